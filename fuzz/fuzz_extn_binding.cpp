// libFuzzer target: extension binding after the EXTN chunk is read. The input is
// an image whose first 8 bytes place the chunk, as for the chunk reader's target;
// a table that reads is bound (its constants entered, every library function
// defined from the game folder, which holds "ext.so", a library of harmless
// exports made for this target) and every extension id is called with a real and
// a text. Library names given by absolute path are not bound (they would load the
// system's libraries), and tables claiming more ids than the chunk's bytes could
// describe are left to the chunk reader. Everything bound goes before the next
// input.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/registry/constants.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "fuzz_support.h"
#include "net/extension_calls.h"
#include "net/extension_packages.h"

namespace {

// Whether binding the table would load a library from outside the game folder.
bool NamesAnOutsideLibrary() {
    for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
        const CExtensionPackage* package = Extension_Package(p);
        if (package == nullptr) continue;
        for (const auto& file : package->files) {
            if (!file->fileName.empty() && (file->fileName[0] == '/' || file->fileName[0] == '\\')) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        MessageConsole = &fuzz::g_quiet;
        LogConsole = &fuzz::g_quiet;
        LoadSave_SetGameFolder(fuzz::ScratchFolder());
        std::error_code ec;
        std::filesystem::copy_file(VELMOR_FUZZ_EXTENSION_LIBRARY, std::string(fuzz::ScratchFolder()) + "/ext.so",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) std::abort();
        return true;
    }();
    (void)ready;
    if (size < 8 || size > (1u << 20)) return 0;
    const auto imageSize = static_cast<uint32_t>(size);
    // A copy of exactly the input's size, so reads past the end show under ASan.
    std::vector<uint8_t> image(data, data + size);
    const uint32_t offset = fuzz::Field(image.data(), 0) % imageSize;
    const uint32_t chunkSize = fuzz::Field(image.data(), 4) % (imageSize - offset + 1);
    char why[256];
    if (Extension_Load(image.data(), imageSize, offset, chunkSize, why, sizeof why) && !NamesAnOutsideLibrary() &&
        Extension_IdCount() <= static_cast<int32_t>(chunkSize)) {
        Extension_Prepare();
        ScriptValue args[3] = {ScriptValue::Real(1.5), ScriptValue::Undefined(), ScriptValue::Real(-2.0)};
        ScriptValue_NewString(&args[1], "text");
        for (int32_t id = -1; id <= Extension_IdCount(); ++id) {
            for (int32_t argc : {0, 1, 3}) {
                ScriptValue result = ScriptValue::Undefined();
                Extension_Call(id, argc, args, &result);
                ScriptValue_Free(&result);
            }
        }
        for (ScriptValue& v : args) ScriptValue_Free(&v);
    }
    Extension_Free();
    External_FreeAll();
    Constant_FreeAll();
    return 0;
}
