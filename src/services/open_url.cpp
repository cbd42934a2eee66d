/*
 * Takes a text from a script and passes it to the desktop opener, either as a URL or as a file of
 * the game. The three opening handlers meet in UrlOpenOne, which checks the arguments and calls
 * URL_Open. Text with no scheme is looked up in the save area and then the game folder, and the
 * path found becomes an encoded file URL. Text that is itself a file URL is refused, and other
 * text goes to the opener as it stands. Each refusal is reported and answers 0.
 */
#include "services/open_url.h"

#include <cstring>

#include "core/code/runtime_error.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/file/desktop_opener.h"

namespace {

constexpr size_t kUrlCapacity = 4096;

void Report(const char* message) { ReportRuntimeError(message, false); }

// Appends the absolute path percent-encoded (all but unreserved characters and
// '/'), so spaces, '#', '?' and '%' in a file name stay part of the path.
bool AppendEncodedPath(char* dest, size_t capacity, size_t* length, const char* path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Bytes are read as unsigned, so one above 127 gives a table index from 0 to 15 and not a
    // negative one. A space, 0x20, becomes %20, and each byte of a UTF-8 letter is encoded by
    // itself.
    for (const auto* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
        const unsigned char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        const size_t need = plain ? 1 : 3;
        // Using >= keeps one byte for the closing zero. With capacity 4096 and length 4094 a plain
        // byte still fits, but an encoded one needs three and fails. On failure the text is left
        // without its end mark and must not be used.
        if (*length + need >= capacity) return false;
        if (plain) {
            dest[(*length)++] = static_cast<char>(c);
        } else {
            dest[(*length)++] = '%';
            dest[(*length)++] = kHex[c >> 4];
            dest[(*length)++] = kHex[c & 15];
        }
    }
    dest[*length] = 0;
    return true;
}

// "file://" + the encoded absolute path; false when it does not fit.
bool FileUrl(char* dest, size_t capacity, const char* path) {
    if (path[0] != '/') return false;
    std::strcpy(dest, "file://");
    size_t length = std::strlen(dest);
    return AppendEncodedPath(dest, capacity, &length, path);
}

void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

void UrlOpenOne(ScriptValue& result, int32_t argc, const ScriptValue* args) {
    SetReal(result, 0);
    if (argc != 1) {
        Report("Illegal argument count");
        return;
    }
    if (args[0].Kind() != KIND_STRING) {
        Report("Illegal argument type");
        return;
    }
    const char* text = args[0].str != nullptr ? args[0].str->text : nullptr;
    // A string without text is passed on as empty, which URL_Open then reports as a missing
    // protocol.
    SetReal(result, URL_Open(text != nullptr ? text : ""));
}

void F_UrlOpen(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    UrlOpenOne(result, argc, args);
}

// url_open_ext and url_open_full: the extra arguments are ignored.
void F_UrlOpenExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Three arguments are passed on as one, but none stays none, so an empty call still gets the
    // count report.
    UrlOpenOne(result, argc > 0 ? 1 : 0, args);
}

void F_UrlGetDomain(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetString(&result, "localhost");
}

}  // namespace

int32_t OpenURL(const char* url) { return Opener_Open(url, OpenerRoad::Url); }

int32_t URL_Open(const char* text) {
    if (text == nullptr) text = "";
    const char* colon = std::strchr(text, ':');
    // A colon at index 1 follows a single letter, as in "C:", and is taken as part of a file name.
    // "mailto:x" has its colon at index 6 and goes on as a URL.
    if (colon == nullptr || colon == text + 1) {
        // A file of the game: the save area's copy first, then the game folder's.
        if (text[0] == '-') {
            Report("url_open: a file name may not begin with '-'.");
            return 0;
        }
        char path[LOADSAVE_PATH_CAPACITY];
        // An empty path marks "not found" for the test below.
        path[0] = 0;
        if (text[0] != 0 && LoadSave_SaveFileExists(text)) {
            LoadSave_MapSavePath(path, sizeof path, text);
        } else if (text[0] != 0 && LoadSave_GameFileExists(text)) {
            LoadSave_MapGamePath(path, sizeof path, text);
        }
        char url[kUrlCapacity];
        if (path[0] == 0 || !FileUrl(url, sizeof url, path)) {
            Report(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                "included file.");
            return 0;
        }
        return Opener_Open(url, OpenerRoad::GameFile);
    }
    // Looked at as the launcher gets it: backslashes after "file:" reach it as slashes.
    char normalised[kUrlCapacity];
    // The changed copy serves only this test; the opener is given the original text.
    Opener_Normalise(normalised, sizeof normalised, text);
    if (Opener_IsFileUrl(normalised)) {
        Report("file URI protocol not support.");
        return 0;
    }
    return OpenURL(text);
}

const BuiltinFunctionDef kUrlFunctions[] = {
    {"url_open", F_UrlOpen, -1},
    {"url_open_ext", F_UrlOpenExt, -1},
    {"url_open_full", F_UrlOpenExt, -1},
    {"Kavo_OpenURL", F_UrlOpen, -1},
    {"Kavo_OpenURL_ext", F_UrlOpenExt, -1},
    {"Kavo_OpenURL_full", F_UrlOpenExt, -1},
    {"url_get_domain", F_UrlGetDomain, 1},
};
// Worked out from the array, so a new row is counted without an edit here.
const int32_t kUrlFunctionCount = static_cast<int32_t>(sizeof kUrlFunctions / sizeof kUrlFunctions[0]);
