// libFuzzer target: a file and a text from outside read into buffers. The input is
// a 16-bit length (little-endian, cut to what follows), that many bytes of calls,
// then the file: it is written as "in.bin" of the game folder and is also the text
// handed to the base64 decoders. Each call takes two or more bytes: the builtin (an
// index into the list below), then one byte per declared argument choosing its
// value: small whole numbers (buffer indices, the data types 1 .. 11, seek bases,
// offsets), the file's name, the file as a text, a missing name, sizes, NaN, huge
// and negative numbers. Buffers grow to at most 1 MiB through sizes given here;
// saving and the surface and vertex-buffer builtins are left out. Every error
// returns (as in a chain-loaded game), and every buffer goes at the end.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_table.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_builtins.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kCalls[] = {
    "buffer_load",     "buffer_load_ext", "buffer_load_partial",  "buffer_read",
    "buffer_peek",     "buffer_seek",     "buffer_base64_decode", "buffer_base64_decode_ext",
    "buffer_create",   "buffer_write",    "buffer_poke",          "buffer_base64_encode",
    "buffer_get_size", "buffer_tell",     "buffer_resize",        "buffer_copy",
    "buffer_fill",     "buffer_md5",      "buffer_sha1",          "buffer_delete",
    "buffer_sizeof",
};
constexpr int32_t kCallCount = static_cast<int32_t>(sizeof kCalls / sizeof kCalls[0]);
constexpr double kMostSize = 1 << 20;

const BuiltinFunctionDef* Find(const char* name) {
    for (int32_t i = 0; i < kBufferFunctionCount; ++i) {
        if (std::strcmp(kBufferFunctions[i].name, name) == 0) return &kBufferFunctions[i];
    }
    for (int32_t i = 0; i < kBufferLaterFunctionCount; ++i) {
        if (std::strcmp(kBufferLaterFunctions[i].name, name) == 0) return &kBufferLaterFunctions[i];
    }
    std::abort();  // a row the list names is gone
}

ScriptValue Argument(uint8_t choice, const std::string& fileText) {
    if (choice < 24) return ScriptValue::Real(static_cast<double>(choice) - 2.0);  // -2 .. 21
    ScriptValue text = ScriptValue::Undefined();
    switch (choice % 10) {
        case 0:
            ScriptValue_NewString(&text, "in.bin");
            return text;
        case 1:
            ScriptValue_NewString(&text, fileText.c_str());
            return text;
        case 2:
            ScriptValue_NewString(&text, choice % 2 == 0 ? "missing.bin" : "");
            return text;
        case 3:
            return ScriptValue::Real(static_cast<double>(choice) * 64.0);
        case 4:
            return ScriptValue::Real(std::nan(""));
        case 5:
            return ScriptValue::Real(choice % 2 == 0 ? 1e300 : -1e300);
        case 6:
            return ScriptValue::Real(-static_cast<double>(choice));
        case 7:
            return ScriptValue::Real(choice / 8.0);
        case 8:
            return ScriptValue::Real(2147483647.0);
        default:
            return ScriptValue::Real(static_cast<double>(choice % 12));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const BuiltinFunctionDef* rows[kCallCount];
    static const bool ready = [] {
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        MessageConsole = &fuzz::g_quiet;
        LogConsole = &fuzz::g_quiet;
        ::setenv("XDG_DATA_HOME", fuzz::ScratchFolder(), 1);
        LoadSave_SetGameFolder(fuzz::ScratchFolder());
        LoadSave_SetGameName("fuzz");
        for (int32_t i = 0; i < kCallCount; ++i) rows[i] = Find(kCalls[i]);
        return true;
    }();
    (void)ready;
    if (size < 2 || size > (1u << 20)) return 0;
    size_t callLength = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    if (callLength > size - 2) callLength = size - 2;
    const uint8_t* calls = data + 2;
    const uint8_t* file = calls + callLength;
    const size_t fileSize = size - 2 - callLength;
    fuzz::WriteScratchFile("in.bin", file, fileSize);
    const std::string fileText(reinterpret_cast<const char*>(file), fileSize);

    size_t at = 0;
    while (at < callLength) {
        const BuiltinFunctionDef& row = *rows[calls[at++] % kCallCount];
        const int32_t argc = row.argumentCount < 0 ? 1 : row.argumentCount;
        std::vector<ScriptValue> values;
        for (int32_t i = 0; i < argc; ++i) values.push_back(Argument(at < callLength ? calls[at++] : 0, fileText));
        // A buffer of two billion bytes is a valid request that ends the process for
        // want of memory, by design: sizes stay below it.
        const bool sizes = std::strcmp(row.name, "buffer_create") == 0 || std::strcmp(row.name, "buffer_resize") == 0 ||
                           std::strcmp(row.name, "buffer_fill") == 0 || std::strcmp(row.name, "buffer_copy") == 0;
        for (ScriptValue& v : values) {
            if (sizes && v.kind == KIND_REAL && std::fabs(v.real) > kMostSize) v.real = kMostSize;
        }
        ScriptValue result = ScriptValue::Undefined();
        row.function(result, nullptr, nullptr, argc, values.data());
        ScriptValue_Free(&result);
        for (ScriptValue& v : values) ScriptValue_Free(&v);
        Error_ResetRun();
        Run_ClearPendingRoom();
    }
    Buffer_FreeAll();
    Error_ResetRun();
    return 0;
}
