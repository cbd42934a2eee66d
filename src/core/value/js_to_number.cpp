// ECMAScript ToNumber over runtime values, and the text-to-number grammar it uses
// for strings.
#include "core/value/js_to_number.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "core/value/value_string.h"

namespace {

// Code points above 160 that count as white space: the general categories Mc,
// Zs, Zl, Zp, Cc, Cf, Cs and Co of the Basic Multilingual Plane (Unicode 14.0.0),
// as sorted inclusive ranges.
struct CodeRange {
    uint16_t first;
    uint16_t last;
};
constexpr CodeRange kWhiteSpaceRanges[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891},
    {0x08E2, 0x08E2}, {0x0903, 0x0903}, {0x093B, 0x093B}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x094E, 0x094F},
    {0x0982, 0x0983}, {0x09BE, 0x09C0}, {0x09C7, 0x09C8}, {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x0A03, 0x0A03},
    {0x0A3E, 0x0A40}, {0x0A83, 0x0A83}, {0x0ABE, 0x0AC0}, {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03},
    {0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBF},
    {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C41, 0x0C44},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4}, {0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D40}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D82, 0x0D83},
    {0x0DCF, 0x0DD1}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C},
    {0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064}, {0x1067, 0x106D},
    {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1680, 0x1680}, {0x1715, 0x1715},
    {0x1734, 0x1734}, {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E, 0x180E}, {0x1923, 0x1926},
    {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938}, {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57},
    {0x1A61, 0x1A61}, {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35}, {0x1B3B, 0x1B3B},
    {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82}, {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA},
    {0x1BE7, 0x1BE7}, {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35},
    {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},
    {0x3000, 0x3000}, {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3},
    {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5}, {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30},
    {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB}, {0xAAEE, 0xAAEF},
    {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7}, {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

JSToPrimitiveHook g_toPrimitiveHook = nullptr;

// The NaN of ToNumber's failures.
double ParseFailure() {
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

const char* SkipWhiteSpace(const char* p) {
    while (*p != '\0') {
        const char* next = p;
        if (!JS_IsWhiteSpace(UTF8_Decode(&next))) break;
        p = next;
    }
    return p;
}

// The number ends the text when only white space follows it.
double EndsText(const char* p, double value) { return *SkipWhiteSpace(p) == '\0' ? value : ParseFailure(); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of p of the form [sign] digits [. digits] [(e|E) [sign] digits]
// with at least one mantissa digit; answers its end, or p when there is none.
const char* ScanDecimal(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    while (IsDigit(*q)) {
        ++q;
        digits = true;
    }
    if (*q == '.') {
        ++q;
        while (IsDigit(*q)) {
            ++q;
            digits = true;
        }
    }
    if (!digits) return p;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) ++e;
            q = e;
        }
    }
    return q;
}

double ParseDecimal(const char* p) {
    const char* end = ScanDecimal(p);
    if (end <= p) return ParseFailure();
    // strtod on a copy of exactly the scanned number: on the text itself it would
    // also take hexadecimal and infinity forms.
    const size_t length = static_cast<size_t>(end - p);
    char local[128];
    char* copy = length < sizeof local ? local : static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, p, length);
    copy[length] = '\0';
    const double value = std::strtod(copy, nullptr);
    if (copy != local) MEM_FREE(copy);
    return EndsText(end, value);
}

}  // namespace

bool JS_IsWhiteSpace(uint32_t c) {
    if (c <= 160) return c == 32 || (c >= 9 && c <= 13) || c == 160;
    if (c == 8232) return true;
    size_t lo = 0;
    size_t hi = sizeof kWhiteSpaceRanges / sizeof kWhiteSpaceRanges[0];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (c < kWhiteSpaceRanges[mid].first)
            hi = mid;
        else if (c > kWhiteSpaceRanges[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

double JS_TextToNumber(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        if (HexDigit(*q) < 0) return ParseFailure();
        double value = 0.0;
        for (; HexDigit(*q) >= 0; ++q) value = value * 16.0 + HexDigit(*q);
        return EndsText(q, value);
    }
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    if (*p == 'I') return std::strncmp(p, "Infinity", 8) == 0 ? EndsText(p + 8, kInfinity) : ParseFailure();
    if (*p == '-' && std::strncmp(p, "-Infinity", 9) == 0) return EndsText(p + 9, -kInfinity);
    if (*p == '+' && std::strncmp(p, "+Infinity", 9) == 0) return EndsText(p + 9, kInfinity);
    if (*p == '-' || *p == '+' || *p == '.' || IsDigit(*p)) return ParseDecimal(p);
    return ParseFailure();
}

void JS_SetToPrimitiveHook(JSToPrimitiveHook hook) { g_toPrimitiveHook = hook; }
JSToPrimitiveHook JS_ToPrimitiveHook() { return g_toPrimitiveHook; }

int JS_ToNumber(ScriptValue* out, const ScriptValue* value) {
    double number;
    switch (value->Kind()) {
    case KIND_REAL:
    case KIND_BOOL:
        number = value->real;
        break;
    case KIND_INT32:
        number = value->v32;
        break;
    case KIND_INT64:
        number = static_cast<double>(value->v64);
        break;
    case KIND_NULL:
        number = 0.0;
        break;
    case KIND_UNDEFINED:
        number = ParseFailure();
        break;
    case KIND_STRING:
        number = JS_TextToNumber(ScriptValue_GetString(value));
        break;
    case KIND_OBJECT: {
        if (g_toPrimitiveHook == nullptr) return 1;
        ScriptValue primitive = ScriptValue::Unset();
        const int answer = g_toPrimitiveHook(&primitive, value);
        if (answer != 0 || primitive.Kind() == KIND_OBJECT) {
            ScriptValue_Free(&primitive);
            return answer != 0 ? answer : 1;
        }
        const int inner = JS_ToNumber(out, &primitive);
        ScriptValue_Free(&primitive);
        return inner;
    }
    default:
        return 0;
    }
    ScriptValue_SetReal(out, number);
    return 0;
}
