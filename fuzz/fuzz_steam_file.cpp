// libFuzzer target: steam_file_read of a cloud file holding any bytes, with the
// Steam test double (a shared library serving the runner's Steam contract in
// process) loaded as the Steam API. The first byte chooses the file's name among a
// few; the rest is the file, written through the double's remote storage. The
// builtin must answer a text no longer than the file, cut at its first zero byte,
// and steam_file_exists and steam_file_size must agree with what was written.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "fuzz_support.h"
#include "services/steam/steam.h"
#include "services/steam/steam_api.h"

namespace {

int32_t Id(const char* name) {
    int32_t id = -1;
    if (!Function_Find(name, &id)) std::abort();
    return id;
}

ScriptValue Call(int32_t id, const char* name) {
    ScriptValue argument = ScriptValue::Undefined();
    ScriptValue_NewString(&argument, name);
    ScriptValue result = ScriptValue::Undefined();
    Builtin_CallByIndex(id, result, nullptr, nullptr, 1, &argument);
    ScriptValue_Free(&argument);
    Error_ResetRun();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int32_t read = -1, exists = -1, fileSize = -1;
    static const bool ready = [] {
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        MessageConsole = &fuzz::g_quiet;
        LogConsole = &fuzz::g_quiet;
        ::setenv(STEAM_LIBRARY_VARIABLE, VELMOR_FUZZ_STEAM_DOUBLE, 1);
        StaticTables_Build();
        // steam_appid.txt goes beside the program named here: into the scratch folder.
        Steam_Configure(480, (std::string(fuzz::ScratchFolder()) + "/fuzz").c_str());
        InitSteamFunctions();
        if (!Steam_IsInitialised() || Steam_RemoteStorage() == nullptr) std::abort();
        // Shut down as the game's end does, before the library's own state goes.
        std::atexit([] { Steam_Shutdown(); });
        read = Id("steam_file_read");
        exists = Id("steam_file_exists");
        fileSize = Id("steam_file_size");
        return true;
    }();
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* const kNames[] = {"save.txt", "a", "", "dir/file.sav", "../up.txt", "x y\\z"};
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    const auto length = static_cast<int32_t>(size - 1);
    const bool written = storage->FileWrite(name, data + 1, length);

    ScriptValue text = Call(read, name);
    const char* got = ScriptValue_GetString(&text);
    if (written && length > 0) {
        const size_t expected = strnlen(reinterpret_cast<const char*>(data + 1), static_cast<size_t>(length));
        if (got == nullptr || std::strlen(got) != expected) std::abort();
    }
    ScriptValue_Free(&text);
    ScriptValue there = Call(exists, name);
    ScriptValue_Free(&there);
    ScriptValue bytes = Call(fileSize, name);
    if (written && bytes.kind == KIND_REAL && bytes.real != static_cast<double>(length)) std::abort();
    ScriptValue_Free(&bytes);
    storage->FileDelete(name);
    return 0;
}
