// libFuzzer target: the EXTN reader over any bytes. The input is an image whose
// first 8 bytes place the chunk (offset and size, taken modulo the image size); the
// reader must refuse whatever does not fit without reading outside the image, and
// a table it accepts must answer look-ups. Nothing is bound: binding would load
// the libraries the input names.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "net/extension_packages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 24)) return 0;
    LogConsole = &fuzz::g_quiet;
    const auto imageSize = static_cast<uint32_t>(size);
    // A copy of exactly the input's size, so reads past the end show under ASan.
    auto* image = new uint8_t[size];
    std::memcpy(image, data, size);
    const uint32_t offset = fuzz::Field(image, 0) % imageSize;
    const uint32_t chunkSize = fuzz::Field(image, 4) % (imageSize - offset + 1);
    char why[256];
    if (Extension_Load(image, imageSize, offset, chunkSize, why, sizeof why)) {
        (void)Extension_FindFunction("a");
        (void)Extension_IdCount();
        for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
            if (const CExtensionPackage* package = Extension_Package(p)) (void)package->FindFunction("");
        }
    }
    Extension_Free();
    delete[] image;
    return 0;
}
