/*
 * Wraps the machine queries, base64 coding and the MD5 and SHA-1 digests as script builtins. The
 * table at the end ties script names to functions that leave their answer in result and, where
 * they take a text, read it through TextArg. A digest builtin goes from F_Digest to one of the
 * public OS_ functions; the unicode and file forms go on to a template that feeds pieces of input
 * to Md5Digest or Sha1Digest. No state is kept between calls.
 */
#include "services/os_functions.h"

#include <cstdio>
#include <cstring>

#include "core/base64.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/digest.h"
#include "services/os_queries.h"

namespace {

constexpr size_t kFilePiece = 2048;

// Feeds the text's UTF-16 little-endian code units (no terminator) to a digest.
template <typename Feed>
void ForEachUtf16Piece(const char* text, Feed feed) {
    // Two bytes go in per unit, so an even size is filled exactly and no unit is split between
    // pieces. With an odd size the test for a full buffer would never match and the writes would
    // run past the end. The text "A" goes in as the bytes 41 00.
    uint8_t units[256];
    size_t used = 0;
    const char* cursor = text;
    while (*cursor != 0) {
        const uint32_t unit = UTF8_Decode(&cursor);
        units[used++] = static_cast<uint8_t>(unit);
        units[used++] = static_cast<uint8_t>(unit >> 8);
        if (used == sizeof units) {
            feed(units, used);
            used = 0;
        }
    }
    // Empty text feeds nothing, so its result is the digest of zero bytes, not "".
    if (used > 0) feed(units, used);
}

// Feeds a named file to a digest: the save area's file in pieces, else the game
// folder's whole file. False when the name is in neither or does not open.
template <typename Feed>
bool DigestFile(const char* name, Feed feed) {
    if (name == nullptr) return false;
    // A file found in the save area settles the search: if it cannot be opened the answer is
    // false, and a game file of the same name is not tried.
    if (LoadSave_SaveFileExists(name)) {
        char path[4096];
        LoadSave_MapSavePath(path, sizeof path, name);
        FILE* file = path[0] != 0 ? std::fopen(path, "rb") : nullptr;
        if (file == nullptr) return false;
        uint8_t piece[kFilePiece];
        size_t read;
        while ((read = std::fread(piece, 1, sizeof piece, file)) > 0) feed(piece, read);
        std::fclose(file);
        return true;
    }
    if (LoadSave_GameFileExists(name)) {
        int32_t size = 0;
        uint8_t* bytes = LoadSave_LoadGameFile(name, &size);
        if (bytes == nullptr) return false;
        feed(bytes, static_cast<size_t>(size));
        // The loader hands over the whole file as a block this function must free, so feed may not
        // keep the pointer.
        MEM_FREE(bytes);
        return true;
    }
    return false;
}

const char* TextArg(ScriptValue* args) {
    // A null text becomes "", so the callers can take its length without a check of their own.
    const char* text = ZQGS(args, 0);
    return text != nullptr ? text : "";
}

void F_OsGetLanguage(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetString(&result, OS_GetLanguage());
}

void F_OsGetRegion(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The region comes as a block owned by this function, freed once the result is set.
    char* region = OS_GetRegion();
    ScriptValue_SetString(&result, region);
    MEM_FREE(region);
}

void F_DisplayGetDpiX(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, Display_GetDpiX());
}

void F_DisplayGetDpiY(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, Display_GetDpiY());
}

void F_OsIsNetworkConnected(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, OS_IsNetworkConnected());
}

void F_OsGetInfo(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The number is the index of a ds_map made anew on each call; nothing here destroys it.
    ScriptValue_SetReal(&result, OS_GetInfo());
}

void F_Base64Encode(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* text = TextArg(args);
    const size_t length = std::strlen(text);
    // Keeps the length within int32_t for the cast below; a longer text answers "".
    if (length > 0x5FFFFFFF) {
        ScriptValue_SetString(&result, "");
        return;
    }
    // Four characters for each whole group of three bytes, four more for a partial group and one
    // for the terminator. A text of 4 bytes needs 8 + 1, and 4 / 3 * 4 + 5 gives 9.
    char* encoded = static_cast<char*>(MEM_ALLOC_CLEAR(length / 3 * 4 + 5));
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length), encoded);
    ScriptValue_SetString(&result, encoded);
    MEM_FREE(encoded);
}

void F_Base64Decode(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* text = TextArg(args);
    const size_t length = std::strlen(text);
    if (length > 0x7FFFFFF0) {
        ScriptValue_SetString(&result, "");
        return;
    }
    // Four characters carry three bytes, so 8 characters decode to at most 6 and the block has 10.
    // The spare bytes are zero from the clearing allocation and end the text read below.
    const int32_t size = static_cast<int32_t>(length * 3 / 4 + 4);
    auto* decoded = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(size)));
    Base64_Decode(text, size, decoded, true);
    ScriptValue_SetString(&result, reinterpret_cast<const char*>(decoded));  // up to the first zero byte
    MEM_FREE(decoded);
}

// A digest builtin over one of the text forms below (out of 41 bytes fits both).
template <void (*Digest)(const char*, char*)>
void F_Digest(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    char hex[41];
    Digest(TextArg(args), hex);
    ScriptValue_SetString(&result, hex);
}

// The two digests behind one face: Init, Update, then Hex.
struct Md5Digest {
    MD5_Context context;
    Md5Digest() { MD5_Init(&context); }
    void Update(const uint8_t* bytes, size_t length) { MD5_Update(&context, bytes, length); }
    // Ends the digest before turning it into text, so it is the last call on the object: no Update
    // may follow.
    void Hex(char* out) {
        MD5_Final(&context);
        MD5_ToHex(&context, out);
    }
};

struct Sha1Digest {
    SHA1_Context context;
    Sha1Digest() { SHA1_Init(&context); }
    void Update(const uint8_t* bytes, size_t length) { SHA1_Input(&context, bytes, length); }
    void Hex(char* out) {
        SHA1_Result(&context);
        SHA1_ToHex(&context, out);
    }
};

template <typename Digest>
void UnicodeHex(const char* text, char* out) {
    Digest digest;
    ForEachUtf16Piece(text, [&](const uint8_t* bytes, size_t length) { digest.Update(bytes, length); });
    digest.Hex(out);
}

template <typename Digest>
void FileHex(const char* name, char* out) {
    Digest digest;
    // Only a file that was not read answers "". An empty save file still gets the digest of zero
    // bytes.
    if (!DigestFile(name, [&](const uint8_t* bytes, size_t length) { digest.Update(bytes, length); })) {
        out[0] = 0;
        return;
    }
    digest.Hex(out);
}

}  // namespace

void OS_Md5StringUtf8(const char* text, char out[33]) { MD5_Hex(text, std::strlen(text), out); }
void OS_Md5StringUnicode(const char* text, char out[33]) { UnicodeHex<Md5Digest>(text, out); }
void OS_Md5File(const char* name, char out[33]) { FileHex<Md5Digest>(name, out); }
void OS_Sha1StringUtf8(const char* text, char out[41]) { SHA1_Hex(text, std::strlen(text), out); }
void OS_Sha1StringUnicode(const char* text, char out[41]) { UnicodeHex<Sha1Digest>(text, out); }
void OS_Sha1File(const char* name, char out[41]) { FileHex<Sha1Digest>(name, out); }

// The functions of the rows with 1 read argument 0 without looking at the argument count. Each
// F_Digest row is its own instance of the template, with the digest fixed at compile time.
const BuiltinFunctionDef kOsQueryFunctions[] = {
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"display_get_dpi_x", F_DisplayGetDpiX, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Digest<OS_Md5StringUnicode>, 1},
    {"md5_string_utf8", F_Digest<OS_Md5StringUtf8>, 1},
    {"md5_file", F_Digest<OS_Md5File>, 1},
    {"sha1_string_unicode", F_Digest<OS_Sha1StringUnicode>, 1},
    {"sha1_string_utf8", F_Digest<OS_Sha1StringUtf8>, 1},
    {"sha1_file", F_Digest<OS_Sha1File>, 1},
};
// Counted here because the header declares the array without a size, so sizeof works only beside
// the definition.
const int32_t kOsQueryFunctionCount = static_cast<int32_t>(sizeof kOsQueryFunctions / sizeof kOsQueryFunctions[0]);
