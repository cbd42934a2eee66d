/*
 * Derives a stable UUID-shaped text from the machine's id file, so the raw id itself never leaves
 * this code. The reader checks and decodes the file into 16 bytes, these key an HMAC over the
 * program's constant, and the first 16 bytes of the result are formatted. Nothing is cached: each
 * call reads the file again, and the path override is the one piece of shared state.
 */
#include "data/machine_id.h"

#include <cstdio>
#include <cstring>

#include "core/value/value_string.h"
#include "data/digest.h"

namespace {

// Only the pointer is kept, so the caller's text must outlive every later query; null selects the
// system files.
const char* g_machineIdPath = nullptr;

// This program's key for its machine id (as systemd advises: an application id
// hashed with the machine id, so ids of different programs cannot be linked).
constexpr uint8_t kMachineIdKey[16] = {0x5e, 0x1f, 0x9a, 0x03, 0xc7, 0x42, 0x4d, 0xb8,
                                       0x91, 0x6c, 0x2e, 0xd0, 0x7a, 0x35, 0xf4, 0x8b};

// Writes each digest word with its highest byte first, whatever the host's byte order: 0x01234567
// becomes 01 23 45 67.
void Sha1Bytes(const SHA1_Context& context, uint8_t out[20]) {
    for (int i = 0; i < 5; ++i) {
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(context.digest[i] >> (24 - 8 * b));
    }
}

// HMAC-SHA-1 (RFC 2104) with a key of at most 64 bytes.
void HmacSha1(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t length, uint8_t out[20]) {
    uint8_t pad[64];
    SHA1_Context inner;
    SHA1_Init(&inner);
    // A short key counts as padded with zeros, so with 16 key bytes pad[16] to pad[63] are plain
    // 0x36.
    for (size_t i = 0; i < 64; ++i) pad[i] = static_cast<uint8_t>((i < keyLength ? key[i] : 0) ^ 0x36);
    SHA1_Input(&inner, pad, sizeof pad);
    SHA1_Input(&inner, message, length);
    SHA1_Result(&inner);
    uint8_t innerDigest[20];
    Sha1Bytes(inner, innerDigest);
    SHA1_Context outer;
    SHA1_Init(&outer);
    for (size_t i = 0; i < 64; ++i) pad[i] = static_cast<uint8_t>((i < keyLength ? key[i] : 0) ^ 0x5c);
    SHA1_Input(&outer, pad, sizeof pad);
    SHA1_Input(&outer, innerDigest, sizeof innerDigest);
    SHA1_Result(&outer);
    Sha1Bytes(outer, out);
    std::memset(pad, 0, sizeof pad);
}

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 16 bytes of a machine-id file: 32 hexadecimal digits, then an optional
// newline and nothing else; all-zero ids are not ids.
bool ReadMachineId(const char* path, uint8_t id[16]) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char text[40] = {};
    // Asking for up to 39 bytes lets a file that is too long show itself: a "\r\n" ending gives
    // length 34 and is refused.
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    if (length < 32 || (length > 32 && !(length == 33 && text[32] == '\n'))) return false;
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        // A bad digit can leave id partly filled, so its bytes count only when the answer is true.
        if (high < 0 || low < 0) return false;
        id[i] = static_cast<uint8_t>(high * 16 + low);
        any = any || id[i] != 0;
    }
    std::memset(text, 0, sizeof text);
    return any;
}

}  // namespace

char* OS_GetMachineGuid() {
    uint8_t machine[16];
    bool found = false;
    if (g_machineIdPath != nullptr) {
        found = ReadMachineId(g_machineIdPath, machine);
    } else {
        // The second file is tried only when the first is missing or invalid; an override path has
        // no such fallback.
        found = ReadMachineId("/etc/machine-id", machine) || ReadMachineId("/var/lib/dbus/machine-id", machine);
    }
    if (!found) return String_Dup("NOT SUPPORTED");
    uint8_t mac[20];
    HmacSha1(machine, sizeof machine, kMachineIdKey, sizeof kMachineIdKey, mac);
    std::memset(machine, 0, sizeof machine);
    // The high four bits become the version, so 0xA7 turns into 0x47; below, the top two bits
    // become the variant, so 0xF1 turns into 0xB1.
    mac[6] = static_cast<uint8_t>((mac[6] & 0x0F) | 0x40);
    mac[8] = static_cast<uint8_t>((mac[8] & 0x3F) | 0x80);
    // 32 digits, 4 hyphens and the terminator make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", mac[0],
                  mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10], mac[11], mac[12],
                  mac[13], mac[14], mac[15]);
    return String_Dup(text);
}

void OS_SetMachineIdPath(const char* path) { g_machineIdPath = path; }
