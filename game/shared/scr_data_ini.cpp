// Opening and closing the protected INI save. ini_open_protect unwraps the file's
// INI text into a work file and opens that as the current INI file;
// ini_close_protect closes it and wraps the work file's text again, writing the
// wrapped line to a temporary file that is renamed over the save, so an
// interrupted save leaves the previous file whole and a load never empties it.
#include "protected_ini.h"

#include <cstring>

using namespace qsl;

namespace protected_ini {

namespace {

// A line that opens a section: "[" at the start of the text or of a line.
bool HasSectionLine(const char* text) {
    if (text[0] == '[') return true;
    for (const char* p = std::strchr(text, '\n'); p != nullptr; p = std::strchr(p + 1, '\n'))
        if (p[1] == '[') return true;
    return false;
}

// The whole line is one text entry, "3:" key ":" value, each an even count of
// upper-case hexadecimal digits: a file cut short or altered is not read as a save.
bool WellFormed(const char* line) {
    if (line == nullptr || std::strncmp(line, "3:", 2) != 0) return false;
    size_t digits = 0;
    int separators = 0;
    for (const char* p = line + 2; *p != '\0'; ++p) {
        if (*p == ':') {
            if (++separators > 1 || digits % 2 != 0) return false;
            digits = 0;
        } else if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')) {
            ++digits;
        } else {
            return false;
        }
    }
    return separators == 1 && digits % 2 == 0;
}

}  // namespace

Value Unwrap(Frame& frame, const Value& path) {
    if (!frame.call(fn::file_exists, path)) return Value::Undefined();
    Value file = frame.call(fn::file_text_open_read, path);
    if (file == -1) return Value::Undefined();
    Value line = frame.call(fn::file_text_read_string, file);
    frame.call(fn::file_text_close, file);
    if (!WellFormed(ScriptValue_GetString(line.raw()))) return Value::Undefined();
    Value map = frame.call(fn::ds_map_create);
    frame.call(fn::ds_map_read, map, line);
    Value text = frame.call(fn::ds_map_find_value, map, kKey);
    frame.call(fn::ds_map_destroy, map);
    const char* content = ScriptValue_GetString(text.raw());
    if (content == nullptr || !HasSectionLine(content)) return Value::Undefined();
    return text;
}

}  // namespace protected_ini

// path: the INI text of the wrapped file at `path` (none when it is absent or does
// not unwrap) becomes the current INI file, through the work file. Answers 1 when
// the file unwrapped, else 0 (the INI then opens empty).
QSL_SCRIPT(ini_open_protect) {
    Value text = protected_ini::Unwrap(*this, arg(0));
    global[gv::encrypted_ini] = arg(0);
    Value work = arg(0) + ".open";
    // A work file left by an interrupted run is never read as the save.
    call(fn::file_delete, work);
    if (protected_ini::Found(text)) {
        // A work file that cannot be written leaves the save as it is: the INI
        // opens empty and its close finds nothing to wrap.
        Value file = call(fn::file_text_open_write, work);
        if (file != -1) {
            call(fn::file_text_write_string, file, text);
            call(fn::file_text_close, file);
        }
    }
    call(fn::ini_open, work);
    return protected_ini::Found(text) ? 1 : 0;
}

// Closes the current INI file (written out when a value was written) and wraps its
// text, line by line with CR LF ends, into the file named by `encrypted_ini`.
QSL_SCRIPT(ini_close_protect) {
    Value lineEnd = call(fn::ansi_char, 13) + call(fn::ansi_char, 10);
    Value path = global[gv::encrypted_ini];
    Value work = path + ".open";
    Value map = call(fn::ds_map_create);
    Value text = "";
    call(fn::ini_close);
    Value file = call(fn::file_text_open_read, work);
    if (file == -1) {
        call(fn::ds_map_destroy, map);
        return {};
    }
    while (!call(fn::file_text_eof, file)) {
        text += call(fn::file_text_read_string, file) + lineEnd;
        call(fn::file_text_readln, file);
    }
    call(fn::file_text_close, file);
    call(fn::ds_map_add, map, protected_ini::kKey, text);
    Value line = call(fn::ds_map_write, map);
    call(fn::ds_map_destroy, map);
    Value temp = path + ".tmp";
    file = call(fn::file_text_open_write, temp);
    if (file == -1) return {};
    call(fn::file_text_write_string, file, line);
    call(fn::file_text_close, file);
    if (call(fn::file_rename, temp, path)) call(fn::file_delete, work);
    return {};
}
