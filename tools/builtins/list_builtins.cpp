// Registers the builtin families as the runner does and prints one line per
// builtin: its name, its family, and its function's offset in this program (which
// tools/list_builtins.sh turns into a source file and line).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "runner/builtin_families.h"

namespace {

constexpr const char* kFamilyNames[] = {
    "Steam",
    "HighscoreLoad",
    "Game",
    "Math",
    "Graphic",
    "Action",
    "File",
    "Resource",
    "Interaction",
    "Graphics3D",
    "Particle",
    "Misc",
    "DataStructures",
    "Sound",
    "Physics",
    "Gamepad",
    "Buffer",
    "VertexBuffer",
    "Networking",
    "Shader",
    "VertexFormat",
    "PlatformServices",
    "PushNotification",
    "Kavo",
    "ObjectModel",
    "InAppPurchase",
    "OtherPlatforms",
};
static_assert(sizeof kFamilyNames / sizeof kFamilyNames[0] == BUILTIN_FAMILY_COUNT);

// The offset of a function in the file it was loaded from.
uintptr_t OffsetOf(BuiltinFunction function) {
    Dl_info info{};
    void* address = reinterpret_cast<void*>(function);
    if (function == nullptr || dladdr(address, &info) == 0) return 0;
    return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
}

}  // namespace

int main() {
    TErrStreamConsole quiet;
    LogConsole = &quiet;  // the registration's log line
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    for (int32_t f = 0; f < BUILTIN_FAMILY_COUNT; ++f) {
        int32_t first = 0, count = 0;
        Builtin_GetFamilyRange(static_cast<BuiltinFamily>(f), &first, &count);
        for (int32_t i = first; i < first + count; ++i) {
            const BuiltinFunctionEntry& entry = Builtin.Functions[i];
            std::printf("%s\t%s\t0x%zx\n", entry.name, kFamilyNames[f], static_cast<size_t>(OffsetOf(entry.function)));
        }
    }
    return 0;
}
