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

// Spaces and tabs at either end of [begin, end) left out.
void Trim(const char*& begin, const char*& end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
}

enum class LineKind { Empty, Section, Key, Other };

LineKind KindOf(const char* begin, const char* end) {
    Trim(begin, end);
    if (begin == end) return LineKind::Empty;
    if (*begin == '[') return end - begin >= 3 && end[-1] == ']' ? LineKind::Section : LineKind::Other;
    const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
    if (equals == nullptr || equals == begin) return LineKind::Other;
    const char* value = equals + 1;
    Trim(value, end);
    return end - value >= 2 && *value == '"' && end[-1] == '"' ? LineKind::Key : LineKind::Other;
}

}  // namespace

bool WellFormedLine(const char* line) {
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

bool CompleteIni(const char* text, size_t length) {
    if (text == nullptr || length < 2 || text[length - 2] != '\r' || text[length - 1] != '\n') return false;
    bool section = false;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        // Every line ends with CR LF, and a CR or LF stands nowhere else.
        if (lf == nullptr || lf == line || lf[-1] != '\r') return false;
        const char* lineEnd = lf - 1;
        if (std::memchr(line, '\r', static_cast<size_t>(lineEnd - line)) != nullptr) return false;
        const LineKind kind = KindOf(line, lineEnd);
        if (kind == LineKind::Other) return false;
        section = section || kind == LineKind::Section;
        line = lf + 1;
    }
    return section;
}

bool HoldsSaveSections(const char* text) {
    if (text == nullptr) return false;
    static constexpr const char* kEverySave[] = {"[STAGE1]", "[STAGE2]", "[STAGE3]", "[STAGE4]",
                                                 "[STAGE5]", "[STAGE6]", "[STATS]",  "[MISC]"};
    for (const char* header : kEverySave) {
        const size_t n = std::strlen(header);
        bool found = false;
        // A header at the start of a line (the text is whole: lines end with CR LF).
        for (const char* p = std::strstr(text, header); p != nullptr && !found; p = std::strstr(p + 1, header)) {
            const bool lineStart = p == text || p[-1] == '\n';
            found = lineStart && p[n] == '\r';
        }
        if (!found) return false;
    }
    return true;
}

Value Unwrap(Frame& frame, const Value& path, const char** why) {
    const char* reason = nullptr;
    if (why == nullptr) why = &reason;
    *why = "it is not there";
    if (!frame.call(fn::file_exists, path)) return Value::Undefined();
    Value file = frame.call(fn::file_text_open_read, path);
    *why = "it cannot be read";
    if (file == -1) return Value::Undefined();
    Value line = frame.call(fn::file_text_read_string, file);
    frame.call(fn::file_text_close, file);
    *why = "its line does not unwrap (cut short or altered)";
    if (!WellFormedLine(ScriptValue_GetString(line.raw()))) return Value::Undefined();
    Value map = frame.call(fn::ds_map_create);
    frame.call(fn::ds_map_read, map, line);
    Value text = frame.call(fn::ds_map_find_value, map, kKey);
    frame.call(fn::ds_map_destroy, map);
    const char* content = ScriptValue_GetString(text.raw());
    *why = "it holds no text under the game's key";
    if (!Found(text)) return Value::Undefined();
    *why = kNoValues;
    if (content == nullptr || content[0] == '\0') return Value::Undefined();
    *why = "its INI text is cut short or has damaged lines";
    if (!CompleteIni(content, std::strlen(content))) return Value::Undefined();
    *why = nullptr;
    return text;
}

}  // namespace protected_ini

// path: the INI text of the wrapped file at `path` (none when it is absent, does
// not unwrap or is not whole) becomes the current INI file, through the work file.
// Answers 1 when the file unwrapped and its text was staged in the work file, else
// 0 (the INI then opens empty).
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
    // The save counts as opened only once its text is in the work file whole (the
    // runtime's write says which folder it could not write and why).
    return protected_ini::Found(text) && call(fn::file_exists, work) ? 1 : 0;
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
