/*
 * Saves a map as JSON in base64 behind a check text derived from the machine id, and loads it only
 * where the same check text can be computed again. Saving runs from the builtin through
 * SecureSave_WriteMap and SecureSave_EncodeMap to the save area; loading runs through
 * SecureSave_ReadMap, which compares the head of the file before it decodes the rest. Both
 * directions depend on SecureSave_MakeCheckText, so a change to its steps makes existing files
 * unloadable.
 */
#include "data/ds/ds_secure_map.h"

#include <cstdio>
#include <cstring>

#include "core/base64.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "data/digest.h"
#include "data/ds/builtins/ds_builtin_support.h"
#include "data/json/json_convert.h"
#include "data/machine_id.h"

namespace {

// Which character of the machine id is mixed in, and the two keys it is mixed
// with (odd and even positions). Files written with other values do not load.
constexpr size_t kCheckIndex = 11;
constexpr unsigned kOddKey = 0x5C;
constexpr unsigned kEvenKey = 0xA7;
// Stands for the machine id when there is none to read.
constexpr const char kNoMachineText[] = "velmor-machine-unknown";

void Sha1Of(const char* text, SHA1_Context* context) {
    SHA1_Init(context);
    SHA1_Input(context, text, std::strlen(text) + 1);  // the terminator too
    SHA1_Result(context);
}

}  // namespace

char* SecureSave_MakeCheckText() {
    char* guid = OS_GetMachineGuid();
    const char* machine = guid != nullptr && guid[0] != '\0' ? guid : kNoMachineText;
    const size_t length = std::strlen(machine);
    const auto code = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(machine[at])); };
    // An empty id was replaced above, so the length is at least 1 and neither remainder divides by
    // zero. For the id "abc", 11 % 3 picks 'c' (99), 99 % 3 gives position 0, and 'a' (97) mixed
    // with the even key gives 198, so the joined text is "198abc".
    const size_t position = code(kCheckIndex % length) % length;
    char mixed[8];
    // Both operands fit in one byte, so the result is at most 255 and the format yields exactly
    // three digits.
    std::snprintf(mixed, sizeof mixed, "%03u", code(position) ^ ((position & 1) != 0 ? kOddKey : kEvenKey));
    const size_t mixedLength = std::strlen(mixed);
    auto* joined = static_cast<char*>(MEM_ALLOC(length + mixedLength + 1));
    std::memcpy(joined, machine, position);
    std::memcpy(joined + position, mixed, mixedLength);
    std::memcpy(joined + position + mixedLength, machine + position, length - position + 1);
    // Freed only now because machine may point into this block.
    MEM_FREE(guid);

    SHA1_Context a;
    SHA1_Context b;
    Sha1Of(joined, &a);
    Sha1Of(mixed, &b);
    MEM_FREE(joined);
    auto* text = static_cast<char*>(MEM_ALLOC(SECURE_CHECK_LENGTH + 1));
    // Each group ends with a zero byte that the next group overwrites; the last one lands at index
    // 80, the final byte of the block.
    for (int32_t i = 0; i < 5; ++i) {
        std::snprintf(text + i * 16, 17, "%08x%08x", a.digest[i], b.digest[i]);
    }
    return text;
}

bool SecureSave_CheckText(const char* head) {
    char* expected = SecureSave_MakeCheckText();
    // The expected text has no zero byte in its 80 characters, so a shorter head differs at its
    // terminator and the comparison stops there.
    const bool same = std::strncmp(head, expected, SECURE_CHECK_LENGTH) == 0;
    MEM_FREE(expected);
    return same;
}

char* SecureSave_EncodeMap(int32_t mapIndex, int32_t* sizeOut) {
    char* json = JSON_EncodeMap(mapIndex);
    const char* text = json != nullptr ? json : "{ }";
    const size_t textLength = std::strlen(text) + 1;  // the zero byte is encoded too
    // Four characters for each started group of three bytes: "{ }" with its zero byte is 4 bytes,
    // which gives 8 characters and a file of 88.
    const size_t encodedLength = 4 * ((textLength + 2) / 3);
    // Keeps the total within the int32_t that *sizeOut and the file writer use; on this path
    // *sizeOut is not set.
    if (encodedLength > static_cast<size_t>(INT32_MAX) - SECURE_CHECK_LENGTH - 1) {
        MEM_FREE(json);
        return nullptr;
    }
    auto* file = static_cast<char*>(MEM_ALLOC(SECURE_CHECK_LENGTH + encodedLength + 1));
    char* check = SecureSave_MakeCheckText();
    std::memcpy(file, check, SECURE_CHECK_LENGTH);
    MEM_FREE(check);
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(textLength), file + SECURE_CHECK_LENGTH);
    MEM_FREE(json);
    *sizeOut = static_cast<int32_t>(SECURE_CHECK_LENGTH + encodedLength);
    return file;
}

bool SecureSave_WriteMap(int32_t mapIndex, const char* fileName) {
    if (fileName == nullptr) return false;
    int32_t size = 0;
    char* file = SecureSave_EncodeMap(mapIndex, &size);
    if (file == nullptr) return false;
    const bool written = LoadSave_WriteSaveFile(fileName, file, size);
    MEM_FREE(file);
    return written;
}

int32_t SecureSave_ReadMap(const char* fileName) {
    if (fileName == nullptr) return -1;
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof path, fileName);
    if (path[0] == '\0') return -1;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_LoadWholeFile(path, &size);
    if (bytes == nullptr) return -1;
    int32_t answer = -1;
    char head[SECURE_CHECK_LENGTH + 1] = {};
    std::memcpy(head, bytes, static_cast<size_t>(size < SECURE_CHECK_LENGTH ? size : SECURE_CHECK_LENGTH));
    if (size >= SECURE_CHECK_LENGTH && SecureSave_CheckText(head)) {
        const int32_t rest = size - SECURE_CHECK_LENGTH;
        // The loaded bytes are copied so that a terminator can be put after them for the decoder.
        auto* encoded = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(rest) + 1));
        std::memcpy(encoded, bytes + SECURE_CHECK_LENGTH, static_cast<size_t>(rest));
        encoded[rest] = '\0';
        // Leaves room beyond the decoded data: 8 characters hold at most 6 bytes and the block has
        // 10. The cleared remainder ends the JSON text even if the file's own zero byte is absent.
        const int32_t capacity = rest / 4 * 3 + 4;
        auto* decoded = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity)));
        Base64_Decode(encoded, capacity, decoded, true);
        MEM_FREE(encoded);
        answer = JSON_DecodeToMap(reinterpret_cast<const char*>(decoded), -1);
        MEM_FREE(decoded);
    }
    MEM_FREE(bytes);
    return answer;
}

DS_BUILTIN(F_DsMapSecureSave) {
    ScriptValue_SetReal(&result, 0);
    DS_NEED_ARGS(2);
    const int32_t map = ZQGI32(args, 0);
    // The outcome is dropped, so a script gets 0 for a failed save too.
    SecureSave_WriteMap(map, ZQGS(args, 1));
}

DS_BUILTIN(F_DsMapSecureLoad) {
    ScriptValue_SetReal(&result, -1);
    DS_NEED_ARGS(1);
    ScriptValue_SetReal(&result, SecureSave_ReadMap(ZQGS(args, 0)));
}
