#include "draw/background.h"

#include <cstdio>
#include <cstring>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"

namespace {

// Two parallel arrays of equal length: the backgrounds and their names.
GrowableArray<CBackground*> g_backgrounds;
GrowableArray<char*> g_names;

bool InRange(int32_t index) { return index >= 0 && index < g_backgrounds.Count(); }

}  // namespace

int32_t Background_Number() { return g_backgrounds.Count(); }

bool Background_Exists(int32_t index) { return InRange(index) && g_backgrounds[index] != nullptr; }

CBackground* Background_Data(int32_t index) { return InRange(index) ? g_backgrounds[index] : nullptr; }

const char* Background_GetName(int32_t index) {
    if (!Background_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

int32_t Background_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_backgrounds.Count(); ++i) {
        if (g_backgrounds[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

void Background_AddEmpty() { Background_CreateEmpty(); }

int32_t Background_CreateEmpty() {
    const int32_t index = g_backgrounds.Count();
    char name[256];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    g_backgrounds.Push(new CBackground());
    g_names.Push(String_Dup(name));
    return index;
}

bool Background_Delete(int32_t index) {
    if (!Background_Exists(index)) return false;
    delete g_backgrounds[index];
    g_backgrounds[index] = nullptr;
    MEM_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}

void Background_Free() {
    for (int32_t i = 0; i < g_backgrounds.Count(); ++i) {
        delete g_backgrounds[i];
        MEM_FREE(g_names[i]);
    }
    g_backgrounds.Release();
    g_names.Release();
}
