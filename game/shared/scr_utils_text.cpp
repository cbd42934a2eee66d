// The text scripts of the utilities family: word wrapping for the bitmap fonts and
// minutes-and-seconds.
#include "qsl.h"

using namespace qsl;

// text, width, font: the text with " #" (the text drawing's line break) between
// lines no wider than the width in the font, which stays set. Words are split at
// single spaces (two spaces make an empty word); a word wider than the width keeps
// a line of its own and is never split.
QSL_SCRIPT(scr_utils_text_to_multiline) {
    call(fn::draw_set_font, arg(2));
    Value text = arg(0);
    Value words;
    Value count = 0;
    Value space = call(fn::string_pos, " ", text);
    while (space > 0) {
        words[whole(count)] = call(fn::string_copy, text, 1, space - 1);
        text = call(fn::string_delete, text, 1, space);
        count += 1;
        space = call(fn::string_pos, " ", text);
    }
    words[whole(count)] = text;
    count += 1;

    Value line = words[0];
    Value result = "";
    for (Value i = 1; i < count; i += 1) {
        Value candidate = line + " " + words[whole(i)];
        if (call(fn::string_width, candidate) <= arg(1)) {
            line = candidate;
        } else {
            result += line + " #";
            line = words[whole(i)];
        }
    }
    return result + line;
}

// seconds: "m:ss", the minutes without leading zeros (65 gives "1:05"), the
// fraction of a second dropped.
QSL_SCRIPT(scr_utils_strings_seconds_to_time) {
    Value minutes = call(fn::floor, arg(0) / 60);
    Value seconds = call(fn::floor, mod(arg(0), 60));
    if (seconds < 10) return call(fn::string, minutes) + ":0" + call(fn::string, seconds);
    return call(fn::string, minutes) + ":" + call(fn::string, seconds);
}
