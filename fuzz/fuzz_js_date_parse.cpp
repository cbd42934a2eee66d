// libFuzzer target: any bytes as a text through Date.parse's reading. The answer
// is always a finite time value; when it is a valid one whose year lies in 0 to
// 9999, its ISO text reads back as the same time value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/builtins/date_time.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double t = Date_ParseText(text.c_str());
    Check(std::isfinite(t));
    char iso[64];
    if (Date_FormatISO(t, iso, sizeof iso)) {
        const double year = Date_YearFromTime(t);
        if (year >= 0 && year <= 9999) Check(Date_ParseText(iso) == t);
    } else {
        Check(std::fabs(t) > DATE_MAX_TIME);
    }
    return 0;
}
