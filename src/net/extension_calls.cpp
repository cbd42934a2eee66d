#include "net/extension_calls.h"

#include <dlfcn.h>
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"

namespace {

struct ExternalFunction {
    std::string libraryPath;
    void* module = nullptr;  // null after ExternalFree
    std::string functionName;
    void* procedure = nullptr;
    bool stdcall = false;
    int32_t argumentCount = 0;
    bool argumentIsText[EXTERNAL_MAX_ARGUMENTS] = {};
    bool resultIsText = false;
};

std::vector<ExternalFunction> g_functions;
bool g_callsDisabled = false;

// Where a library may be loaded from. Never the save area: the game itself writes
// there (downloads, saves) and cloud sync fills it, so a library placed there would
// run native code. An absolute path is taken as the game gives it; any other name
// is first a file of the game folder (a "name.dll" also as "name.so"); failing
// that, a bare name (no folder part) is left to the system's library search, which
// looks in the system's folders only. A name with a relative folder part found
// nowhere in the game folder, and a name containing "..", are refused. Answers
// false with the system's error code for a refused or missing library.
bool LibraryPath(const char* name, std::string* path, int* error) {
    if (std::strstr(name, "..") != nullptr) {
        *error = EACCES;
        return false;
    }
    if (name[0] == '\0') {
        // dlopen would answer the program itself for an empty name.
        *error = ENOENT;
        return false;
    }
    if (name[0] == '/') {
        *path = name;
        return true;
    }
    std::string candidates[2] = {name, {}};
    const size_t length = std::strlen(name);
    if (length > 4 && strcasecmp(name + length - 4, ".dll") == 0) candidates[1] = std::string(name, length - 4) + ".so";
    for (const std::string& candidate : candidates) {
        if (candidate.empty() || !LoadSave_GameFileExists(candidate.c_str())) continue;
        char mapped[LOADSAVE_PATH_CAPACITY];
        LoadSave_MapGamePath(mapped, sizeof mapped, candidate.c_str());
        if (mapped[0] == '\0') continue;
        *path = mapped;
        return true;
    }
    if (std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr) {
        *path = name;
        return true;
    }
    *error = ENOENT;
    return false;
}

// The module of the last definition from that path (null when none or released).
void* LoadedModule(const std::string& path) {
    for (auto it = g_functions.rbegin(); it != g_functions.rend(); ++it) {
        if (it->libraryPath == path) return it->module;
    }
    return nullptr;
}

// The map maker handed to RegisterCallbacks: count, then count triples of key
// text, real and text (null for a real entry).
extern "C" int32_t External_CreateDsMapCallback(int32_t count, ...) {
    if (count < 0) count = 0;
    std::vector<DsMapEntry> entries(static_cast<size_t>(count));
    va_list list;
    va_start(list, count);
    for (DsMapEntry& entry : entries) {
        entry.key = va_arg(list, const char*);
        entry.real = va_arg(list, double);
        entry.text = va_arg(list, const char*);
    }
    va_end(list);
    return CreateDsMap(count, entries.data());
}

using PostMapEventFn = void (*)(int32_t, int32_t);
using CreateMapFn = int32_t (*)(int32_t, ...);
using MapAddRealFn = bool (*)(int32_t, const char*, double);
using MapAddStringFn = bool (*)(int32_t, const char*, const char*);
using RegisterCallbacksFn = void (*)(PostMapEventFn, CreateMapFn, MapAddRealFn, MapAddStringFn);

// ---------------------------------------------------------------------------
// Call sites. Each argument is a double or a character pointer; with at most four
// arguments every mix is one call site (31 per result kind), with more every
// argument is a double (5 to 16).

template <typename R, typename... Done>
R CallMixed(void* procedure, int32_t count, const bool* isText, const double* reals, const char* const* texts,
            Done... done) {
    constexpr int32_t k = static_cast<int32_t>(sizeof...(Done));
    if constexpr (k == EXTERNAL_MAX_MIXED_ARGUMENTS) {
        return reinterpret_cast<R (*)(Done...)>(procedure)(done...);
    } else {
        if (k >= count) return reinterpret_cast<R (*)(Done...)>(procedure)(done...);
        if (isText[k]) return CallMixed<R>(procedure, count, isText, reals, texts, done..., texts[k]);
        return CallMixed<R>(procedure, count, isText, reals, texts, done..., reals[k]);
    }
}

template <size_t>
using Real = double;

template <typename R, size_t... I>
R CallRealsN(void* procedure, const double* reals, std::index_sequence<I...>) {
    return reinterpret_cast<R (*)(Real<I>...)>(procedure)(reals[I]...);
}

template <typename R, size_t N = EXTERNAL_MAX_MIXED_ARGUMENTS + 1>
R CallReals(void* procedure, int32_t count, const double* reals) {
    if constexpr (N > EXTERNAL_MAX_ARGUMENTS) {
        return R{};
    } else {
        if (count == static_cast<int32_t>(N)) return CallRealsN<R>(procedure, reals, std::make_index_sequence<N>{});
        return CallReals<R, N + 1>(procedure, count, reals);
    }
}

template <typename R>
R CallFunction(const ExternalFunction& f, const double* reals, const char* const* texts) {
    if (f.argumentCount <= EXTERNAL_MAX_MIXED_ARGUMENTS)
        return CallMixed<R>(f.procedure, f.argumentCount, f.argumentIsText, reals, texts);
    return CallReals<R>(f.procedure, f.argumentCount, reals);
}

// A value as a C double: numbers by value, anything else 0.
double RealOf(const ScriptValue& v) {
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            return v.real;
        case KIND_INT32:
            return static_cast<double>(v.v32);
        case KIND_INT64:
            return static_cast<double>(v.v64);
        default:
            return 0.0;
    }
}

// A value as a C text: a string's characters, a pointer value's address, and for
// anything else the empty text (never null: libraries read what they are given).
const char* TextOf(const ScriptValue& v) {
    if (v.Kind() == KIND_STRING) {
        const char* text = ScriptValue_GetString(&v);
        return text != nullptr ? text : "";
    }
    if (v.Kind() == KIND_PTR && v.ptr != nullptr) return static_cast<const char*>(v.ptr);
    return "";
}

}  // namespace

std::string External_DecoratedName(const char* function, int32_t argumentBytes) {
    char decorated[512];
    std::snprintf(decorated, sizeof decorated, "_%s@%d", function, argumentBytes);
    return decorated;
}

int32_t ExternalDefine(const char* library, const char* function, int32_t /*callType*/, int32_t argumentCount,
                       const bool* argumentIsText, bool resultIsText) {
    if (library == nullptr || function == nullptr) return -1;
    if (argumentCount < 0 || argumentCount > EXTERNAL_MAX_ARGUMENTS) return -1;
    int32_t argumentBytes = 0;
    for (int32_t i = 0; i < argumentCount; ++i) {
        const bool text = argumentIsText != nullptr && argumentIsText[i];
        if (text && argumentCount > EXTERNAL_MAX_MIXED_ARGUMENTS) return -1;
        argumentBytes += text ? 4 : 8;
    }

    ExternalFunction f;
    int error = 0;
    if (!LibraryPath(library, &f.libraryPath, &error)) {
        LogConsole->Output("LoadLibraryA failed with error code %d\n", error);
        return -1;
    }
    f.module = LoadedModule(f.libraryPath);
    bool loadedHere = false;
    if (f.module == nullptr) {
        dlerror();
        errno = 0;
        f.module = dlopen(f.libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (f.module == nullptr) {
            const char* reason = dlerror();
            // A name the system's search found nowhere leaves errno alone; it is a
            // missing file all the same.
            int error = errno != 0 ? errno : ENOEXEC;
            if (errno == 0 && reason != nullptr && std::strstr(reason, "No such file") != nullptr) error = ENOENT;
            LogConsole->Output("LoadLibraryA failed with error code %d\n", error);
            LogConsole->Output("%s\n", reason != nullptr ? reason : f.libraryPath.c_str());
            return -1;
        }
        loadedHere = true;
    }
    f.functionName = function;
    f.procedure = dlsym(f.module, function);
    if (f.procedure == nullptr) {
        f.procedure = dlsym(f.module, External_DecoratedName(function, argumentBytes).c_str());
        f.stdcall = f.procedure != nullptr;
    }
    if (f.procedure == nullptr) {
        // The library stays loaded only for the definitions that use it.
        if (loadedHere) dlclose(f.module);
        return -1;
    }
    f.argumentCount = argumentCount;
    for (int32_t i = 0; i < argumentCount; ++i) f.argumentIsText[i] = argumentIsText != nullptr && argumentIsText[i];
    f.resultIsText = resultIsText;
    g_functions.push_back(std::move(f));
    const ExternalFunction& added = g_functions.back();
    if (std::strstr(function, "RegisterCallbacks") != nullptr) {
        reinterpret_cast<RegisterCallbacksFn>(added.procedure)(Async_PostMapEvent, External_CreateDsMapCallback,
                                                               DS_MapAddReal, DS_MapAddString);
    }
    return static_cast<int32_t>(g_functions.size()) - 1;
}

void ExternalCall(int32_t id, int32_t argc, const ScriptValue* args, ScriptValue* result) {
    ScriptValue_SetReal(result, 0.0);
    if (id < 0 || id >= static_cast<int32_t>(g_functions.size())) return;
    const ExternalFunction& f = g_functions[static_cast<size_t>(id)];
    if (argc != f.argumentCount || f.module == nullptr || g_callsDisabled) return;
    // Only the first argc entries are read by the call sites: no clearing of the rest.
    double reals[EXTERNAL_MAX_ARGUMENTS + 1];
    const char* texts[EXTERNAL_MAX_ARGUMENTS + 1];
    for (int32_t i = 0; i < argc; ++i) {
        reals[i] = RealOf(args[i]);
        texts[i] = TextOf(args[i]);
    }
    if (f.resultIsText) {
        const char* text = CallFunction<const char*>(f, reals, texts);
        ScriptValue_SetString(result, text != nullptr ? text : "");
    } else {
        ScriptValue_SetReal(result, CallFunction<double>(f, reals, texts));
    }
}

namespace {

void ReleasePath(const std::string& path) {
    bool released = false;
    for (ExternalFunction& f : g_functions) {
        if (f.libraryPath != path || f.module == nullptr) continue;
        if (!released) dlclose(f.module);
        released = true;
        f.module = nullptr;
    }
}

}  // namespace

void ExternalFree(const char* library) {
    std::string path;
    int error = 0;
    if (library != nullptr && LibraryPath(library, &path, &error)) ReleasePath(path);
}

void External_SetCallsDisabled(bool disabled) { g_callsDisabled = disabled; }
bool External_CallsDisabled() { return g_callsDisabled; }

int32_t External_Count() { return static_cast<int32_t>(g_functions.size()); }

bool External_IsStdcall(int32_t id) {
    return id >= 0 && id < static_cast<int32_t>(g_functions.size()) && g_functions[static_cast<size_t>(id)].stdcall;
}

void External_FreeAll() {
    for (ExternalFunction& f : g_functions) {
        if (f.module != nullptr) ReleasePath(f.libraryPath);
    }
    g_functions.clear();
}
