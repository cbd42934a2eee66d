#include "core/common.h"

#include <array>
#include <cstdio>

#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "platform/dialog/message_box.h"

// ---------------------------------------------------------------------------
// CRC-32

namespace {

constexpr std::array<uint32_t, 256> MakeCRCTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCRCTable = MakeCRCTable();

}  // namespace

const uint32_t* Common_InitCRCTable() { return kCRCTable.data(); }

uint32_t CRC32_String(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        crc = (crc >> 8) ^ kCRCTable[(crc ^ *p) & 0xFFu];
    }
    return crc;
}

uint32_t CRC32_Bytes(const void* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCRCTable[(crc ^ p[i]) & 0xFFu];
    return crc;
}

// ---------------------------------------------------------------------------
// WELL512

namespace {

constexpr uint32_t kTemperMask = 0xDA442D24u;
constexpr uint32_t kTemperMaskOld = 0xDA442D20u;

struct RandomState {
    uint32_t state[16];
    uint32_t index;
    int32_t lastSeed;
    uint32_t mask;
};

constinit RandomState g_random{{}, 0, 0, kTemperMask};

// The start-up state is the one seed 0 gives.
VELMOR_STATIC_TABLE(StaticTableOrder::RandomSeed, "random seed", &Random_Reset, nullptr);

}  // namespace

int32_t Random_Seed(int32_t seed) {
    g_random.lastSeed = seed;
    // 32-bit wrap-around arithmetic; the shift's top bits are masked off, so the
    // step gives the same words whether the value shifted is signed or not.
    uint32_t x = static_cast<uint32_t>(seed);
    for (uint32_t& word : g_random.state) {
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
        word = x;
    }
    g_random.index = 0;
    return seed;
}

void Random_Reset() {
    g_random.mask = kTemperMask;
    Random_Seed(0);
}

int32_t Random_GetSeed() { return g_random.lastSeed; }

void Random_SetOldVersion(bool oldVersion) { g_random.mask = oldVersion ? kTemperMaskOld : kTemperMask; }

uint32_t Random_Next() {
    uint32_t* s = g_random.state;
    uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    uint32_t d = a ^ ((a << 5) & g_random.mask);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return s[i];
}

double Random_Real(double x) {
    double r = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? r : r * x;
}

uint32_t Random_IRandom(int32_t n) {
    if (n == 0) return 0;
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return Random_Next() % magnitude;
}

uint32_t Random_StateWord(int index) { return g_random.state[index & 15]; }
int32_t Random_StateIndex() { return static_cast<int32_t>(g_random.index); }

// ---------------------------------------------------------------------------
// Message box

namespace {
ShowMessageLeaveFullscreen g_leaveFullscreen = nullptr;
ShowMessageCaption g_caption = nullptr;
}  // namespace

bool ShowMessage_HooksComplete() { return g_leaveFullscreen != nullptr && g_caption != nullptr; }
ShowMessageHooks ShowMessage_Hooks() { return {g_leaveFullscreen, g_caption}; }

void ShowMessage_SetHooks(ShowMessageLeaveFullscreen leaveFullscreen, ShowMessageCaption caption) {
    g_leaveFullscreen = leaveFullscreen;
    g_caption = caption;
}

int ShowMessage(const char* text) {
    const char* caption = g_caption != nullptr ? g_caption() : nullptr;
    if (caption == nullptr) caption = "";
    if (text == nullptr) text = "";
    if (RunFlags.HeadlessNoDialogs) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return 0;
    }
    if (g_leaveFullscreen != nullptr) g_leaveFullscreen();
    return MessageBox_Show(caption, text, MessageBoxKind::Info);
}

// ---------------------------------------------------------------------------
// Text helpers

char* String_WideToNarrow(std::u16string_view text) {
    auto* out = static_cast<char*>(MEM_ALLOC(text.size() + 1));
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
    out[text.size()] = '\0';
    return out;
}

char* String_WideToNarrow(const char16_t* text) {
    if (text == nullptr) return nullptr;
    return String_WideToNarrow(std::u16string_view(text));
}

namespace {

// Length in bytes of the UTF-8 sequence its lead byte starts (1 to 3; a 4-byte
// lead byte is read as a 3-byte sequence, as the runtime's decoder does).
int Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    return (lead & 0x20) == 0 ? 2 : 3;
}

// Decodes one sequence of n bytes, kept to 16 bits.
uint32_t Utf8Decode(const unsigned char* p, int n) {
    switch (n) {
        case 1:
            return p[0];
        case 2:
            return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        default:
            return (((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)) & 0xFFFFu;
    }
}

// Encodes a 16-bit code point; answers the bytes written (never more than the
// sequence it was decoded from, so rewriting in place is safe).
int Utf8Encode(unsigned char* out, uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace

int32_t String_HashToNewline(char* text) {
    if (text == nullptr) return 0;
    auto* in = reinterpret_cast<unsigned char*>(text);
    unsigned char* out = in;
    unsigned char* lastWritten = nullptr;  // start of the last code point written
    uint32_t previous = 0;                 // previous code point of the input
    int32_t count = 0;
    while (*in != 0) {
        int n = Utf8SequenceLength(*in);
        // A sequence cut short by the terminator is copied as it is and ends the text.
        int available = 1;
        while (available < n && in[available] != 0) ++available;
        if (available < n) {
            for (int k = 0; k < available; ++k) *out++ = in[k];
            in += available;
            ++count;
            break;
        }
        uint32_t cp = Utf8Decode(in, n);
        in += n;
        if (cp == '#') {
            if (previous == '\\' && lastWritten != nullptr) {
                *lastWritten = '#';  // "\#" is a literal "#": the backslash becomes it
            } else {
                lastWritten = out;
                *out++ = '\r';
                ++count;
            }
        } else {
            lastWritten = out;
            out += Utf8Encode(out, cp);
            ++count;
        }
        previous = cp;
    }
    *out = 0;
    return count;
}

// ---------------------------------------------------------------------------

void Common_SleepFrameTime(int64_t microseconds) { Timing_Sleep(microseconds); }

bool Common_ReturnFalse() { return false; }
