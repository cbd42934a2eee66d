// A small extension library for the extension-call tests: functions of every kind
// of argument and result, one export under a decorated stdcall name only, and a
// RegisterCallbacks export that keeps the runner's callbacks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
int g_entered = 0;
std::string g_text;
void (*g_postMapEvent)(int32_t, int32_t) = nullptr;
int32_t (*g_createMap)(int32_t, ...) = nullptr;
bool (*g_mapAddReal)(int32_t, const char*, double) = nullptr;
bool (*g_mapAddString)(int32_t, const char*, const char*) = nullptr;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) double ext_entered() { return g_entered; }

__attribute__((visibility("default"))) double ext_add(double a, double b) {
    ++g_entered;
    return a + b;
}

__attribute__((visibility("default"))) double ext_forty_two() {
    ++g_entered;
    return 42;
}

// (real, text) -> real: the text's length times the real.
__attribute__((visibility("default"))) double ext_scale_length(double factor, const char* text) {
    ++g_entered;
    return factor * static_cast<double>(std::strlen(text));
}

// (text, real, text, real) -> text: "a|1|b|2".
__attribute__((visibility("default"))) const char* ext_join(const char* a, double x, const char* b, double y) {
    ++g_entered;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s|%g|%s|%g", a, x, b, y);
    g_text = buffer;
    return g_text.c_str();
}

__attribute__((visibility("default"))) const char* ext_null_text() {
    ++g_entered;
    return nullptr;
}

// Sixteen reals: a weighted sum that tells every position apart.
__attribute__((visibility("default"))) double ext_sum16(double a0, double a1, double a2, double a3, double a4,
                                                        double a5, double a6, double a7, double a8, double a9,
                                                        double a10, double a11, double a12, double a13, double a14,
                                                        double a15) {
    ++g_entered;
    const double v[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += v[i] * (i + 1);
    return sum;
}

// Five reals -> text.
__attribute__((visibility("default"))) const char* ext_five_text(double a, double b, double c, double d, double e) {
    ++g_entered;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%g,%g,%g,%g,%g", a, b, c, d, e);
    g_text = buffer;
    return g_text.c_str();
}

__attribute__((visibility("default"))) double ext_RegisterCallbacks(
    void (*post)(int32_t, int32_t), int32_t (*create)(int32_t, ...), bool (*addReal)(int32_t, const char*, double),
    bool (*addString)(int32_t, const char*, const char*)) {
    ++g_entered;
    g_postMapEvent = post;
    g_createMap = create;
    g_mapAddReal = addReal;
    g_mapAddString = addString;
    return 0;
}

// Uses the kept callbacks: a map of two entries plus one of each kind added, posted
// as event `subtype`; answers the map index.
__attribute__((visibility("default"))) double ext_post_map(double subtype) {
    ++g_entered;
    if (g_createMap == nullptr) return -1;
    const int32_t map = g_createMap(2, "name", 0.0, "ext", "value", 7.5, static_cast<const char*>(nullptr));
    g_mapAddReal(map, "real", 2.5);
    g_mapAddString(map, "text", "hello");
    g_postMapEvent(map, static_cast<int32_t>(subtype));
    return map;
}
}
