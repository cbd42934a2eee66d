// libFuzzer target: any bytes as a UTF-8 text through ToNumber's text grammar and
// ToString. The number a text reads as is written by ToString and reads back as the
// same number (zeros up to their sign); a string value converts to itself; the
// first eight bytes as a double also go through ToString and back. parseInt
// answers NaN or a 32-bit integer, parseFloat NaN or a finite number, and a
// character that cannot continue a number changes neither.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/value/js_to_number.h"
#include "core/value/value.h"
#include "script/js_convert.h"
#include "script/js_global.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameNumber(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

// ToString of x, read back through the text grammar.
void RoundTrip(double x) {
    ScriptValue number = ScriptValue::Real(x);
    ScriptValue text = ScriptValue::Unset();
    Check(JS_ToString(&text, &number) == 0);
    const char* written = ScriptValue_GetString(&text);
    Check(written != nullptr && *written != '\0');
    Check(SameNumber(JS_TextToNumber(written), x));
    ScriptValue_Free(&text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RoundTrip(JS_TextToNumber(text.c_str()));

    ScriptValue string = ScriptValue::Undefined();
    ScriptValue_SetString(&string, text.c_str());
    ScriptValue converted = ScriptValue::Unset();
    Check(JS_ToString(&converted, &string) == 0);
    Check(std::strcmp(ScriptValue_GetString(&converted), text.c_str()) == 0);
    ScriptValue number = ScriptValue::Undefined();
    Check(JS_ToNumber(&number, &string) == 0 && number.Kind() == KIND_REAL);
    ScriptValue_Free(&converted);
    ScriptValue_Free(&string);

    const int32_t radix = size > 0 ? data[0] % 40 : 0;
    const double integer = JS_ParseIntText(text.c_str(), radix);
    Check(std::isnan(integer) ||
          (integer == std::trunc(integer) && integer >= -2147483648.0 && integer < 2147483648.0));
    Check(SameNumber(integer, JS_ParseIntText((text + "\x01").c_str(), radix)));
    const double real = JS_ParseFloatText(text.c_str());
    Check(std::isnan(real) || std::isfinite(real));
    Check(SameNumber(real, JS_ParseFloatText((text + "x").c_str())));

    if (size >= sizeof(double)) {
        double x;
        std::memcpy(&x, data, sizeof x);
        RoundTrip(x);
    }
    return 0;
}
