// libFuzzer target: json_decode and the secure map reader. The first input byte
// chooses the reader: bit 0 clear, the rest is a text for json_decode; bit 0 set,
// the rest is a secure map file in the save area, behind this machine's check
// text when bit 1 is set (so the base64 and JSON parts are reached). Every map
// made must encode to a text that decodes and encodes again to the same text, and
// the input must end with the memory blocks it started with.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_secure_map.h"
#include "data/file/file_functions.h"
#include "data/json/json_convert.h"
#include "fuzz_support.h"

namespace {

struct NullConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Take(char* text) {
    std::string out = text != nullptr ? text : "";
    MEM_FREE(text);
    return out;
}

// A decoded map's text is stable: decoding it and encoding again gives it back.
void CheckStable(int32_t map) {
    if (map < 0) return;
    Check(DS_GetMap(map) != nullptr);
    const std::string text = Take(JSON_EncodeMap(map));
    const int32_t again = JSON_DecodeToMap(text.c_str(), -1);
    Check(again >= 0);
    Check(Take(JSON_EncodeMap(again)) == text);
    DS_MapDestroy(again);
    DS_MapDestroy(map);
}

int32_t Decode(const std::string& text) {
    BuiltinFunction decode = nullptr;
    for (int32_t i = 0; i < kFileFunctionCount; ++i) {
        if (std::strcmp(kFileFunctions[i].name, "json_decode") == 0) decode = kFileFunctions[i].function;
    }
    ScriptValue argument = ScriptValue::Undefined();
    ScriptValue_NewString(&argument, text.c_str());
    ScriptValue result = ScriptValue::Undefined();
    decode(result, nullptr, nullptr, 1, &argument);
    ScriptValue_Free(&argument);
    const auto map = static_cast<int32_t>(result.real);
    ScriptValue_Free(&result);
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullConsole quiet;
    static bool ready = false;
    if (!ready) {
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        MessageConsole = &quiet;
        LogConsole = &quiet;
        const char* folder = fuzz::ScratchFolder();
        ::setenv("XDG_DATA_HOME", folder, 1);
        LoadSave_SetGameFolder(folder);
        LoadSave_SetGameName("fuzz");
        DS.Maps.Allocate();
        DS.Lists.Allocate();
        ReportRuntimeError("fuzz start", false);
        ready = true;
    }
    if (size == 0) return 0;
    const int64_t blocksAtStart = MemoryManager::BlocksInUse();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        CheckStable(Decode(rest));
    } else {
        std::string file = rest;
        if ((data[0] & 2) != 0) file = Take(SecureSave_MakeCheckText()) + rest;
        Check(LoadSave_WriteSaveFile("fuzz.sav", file.data(), static_cast<int32_t>(file.size())));
        CheckStable(SecureSave_ReadMap("fuzz.sav"));
    }
    Error_ResetRun();
    Check(MemoryManager::BlocksInUse() == blocksAtStart);
    return 0;
}
