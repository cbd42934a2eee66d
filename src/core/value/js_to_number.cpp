// ECMAScript ToNumber over runtime values, and the text-to-number grammar it uses
// for strings.
#include "core/value/js_to_number.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/memory_manager.h"
#include "core/value/unicode.h"
#include "core/value/value.h"
#include "core/value/value_string.h"

namespace {

// Turns runtime values and UTF-8 text into doubles. JS_ToNumber switches on a value's kind:
// numeric kinds convert in place, strings go through JS_TextToNumber, and objects go through the
// installed hook, whose primitive result is fed back into JS_ToNumber. JS_TextToNumber skips
// leading white space, picks the hexadecimal, infinity or decimal form from the first characters,
// and passes the end of the number to EndsText, which turns trailing text into NaN. The hook
// pointer is the one piece of shared state and has to be set before objects can convert.
JSToPrimitiveHook g_toPrimitiveHook = nullptr;

// The NaN of ToNumber's failures.
double ParseFailure() {
    // Copying the bits with memcpy gives exactly this NaN pattern, where a computed NaN could
    // differ in sign or payload.
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

const char* SkipWhiteSpace(const char* p) {
    while (*p != '\0') {
        // Decoding moves a second pointer, so p stays at the start of a multi-byte character that
        // turns out not to be white space.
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
    // The terminating NUL also lands here, which ends the digit loop in JS_TextToNumber without a
    // length check.
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of p of the form [sign] digits [. digits] [(e|E) [sign] digits]
// with at least one mantissa digit; answers its end, or p when there is none.
const char* ScanDecimal(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    // One flag covers both sides of the point: "5." and ".5" pass, while "." and "+" leave it
    // false and scan as nothing.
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
        // The exponent is looked at through its own pointer and taken only when a digit follows.
        // For "1e+" the scan stops after "1", and EndsText then finds "e+" and answers NaN.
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
    // Up to 127 characters fit the local buffer with their terminator; from 128 on the copy comes
    // from the memory manager and is freed below.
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
    const int16_t category = Unicode_GetCategory(c).category;
    // The range test relies on the order of the category constants, with UNICODE_ZS to UNICODE_CO
    // contiguous; UNICODE_MC lies outside that range and is tested by itself.
    return category == UNICODE_MC || (category >= UNICODE_ZS && category <= UNICODE_CO);
}

double JS_TextToNumber(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return 0.0;
    // Only an unsigned prefix gets here. "-0x10" goes to ParseDecimal, which scans "-0" and then
    // fails on "x10".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        if (HexDigit(*q) < 0) return ParseFailure();
        double value = 0.0;
        // Summing in a double means long inputs round instead of wrapping. "0x1F" gives 1, then 1
        // * 16 + 15 = 31.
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
            // The hook's own answer is passed on, so a pending exception (2) stays distinct from a
            // failed conversion (1).
            if (g_toPrimitiveHook == nullptr) return 1;
            ScriptValue primitive = ScriptValue::Unset();
            const int answer = g_toPrimitiveHook(&primitive, value);
            // An object as the result counts as failure; converting it again could recurse without
            // end.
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
    // The source has been read completely by now, so `out` and `value` may be the same variable.
    ScriptValue_SetReal(out, number);
    return 0;
}
