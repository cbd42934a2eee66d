// The constants registry.
#include "core/registry/constants.h"

#include <cstring>

#include "core/common.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/registry/constants_tables.h"
#include "core/value/value.h"
#include "core/value/value_string.h"

// Keeps the script constants in two parallel arrays and answers what a name stands for.
// Registrations end in Constant_Add, which appends without looking for duplicates; look-ups run
// from the newest entry down, so a later entry hides an earlier one of the same name.
// Constant_Resolve asks the installed asset look-ups before it searches the arrays.
// Constant_FreeAll empties the arrays but leaves those look-ups installed.
constinit ConstantTable Constant;

namespace {

// Indexed by ConstantAssetKind. Constant_Resolve walks it from the front, so the enum's order
// decides which asset wins when two kinds share a name.
ConstantAssetLookup g_assetLookups[static_cast<int32_t>(ConstantAssetKind::Count)] = {};

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    }
    // True only when both texts ended together: "ab" against "abc" compares '\0' with 'c' and
    // fails.
    return *a == *b;
}

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// The cast keeps bytes from 0x80 up, such as parts of UTF-8 characters, from turning negative
// where char is signed and passing as blanks.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

void Constant_Add(const char* name, const ScriptValue* value) {
    const auto n = static_cast<size_t>(Constant.Count) + 1;
    // Each array grows by exactly one zero-filled entry.
    Constant.Names = static_cast<char**>(MEM_REALLOC(Constant.Names, n * sizeof(char*)));
    // The arrays may move here, so a pointer from Constant_Find holds only until the next
    // registration.
    Constant.Values = static_cast<ScriptValue*>(MEM_REALLOC(Constant.Values, n * sizeof(ScriptValue)));
    Constant.Names[Constant.Count] = String_Dup(name != nullptr ? name : "");
    ScriptValue_CopyNew(&Constant.Values[Constant.Count], value);
    // Raised last, because the lines above use the old Count as the index of the new entry.
    ++Constant.Count;
}

void Constant_AddReal(const char* name, double number) {
    const ScriptValue value = ScriptValue::Real(number);
    Constant_Add(name, &value);
}

const ScriptValue* Constant_Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = Constant.Count - 1; i >= 0; --i) {
        if (EqualIgnoringCase(Constant.Names[i], name)) return &Constant.Values[i];
    }
    return nullptr;
}

bool Constant_IsValidName(const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    if (!IsAsciiLetter(text[0]) && text[0] != '_') return false;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (!IsAsciiLetter(*p) && !IsAsciiDigit(*p) && *p != '_') return false;
    }
    return true;
}

bool Constant_AddExtension(const char* text) {
    char* name = nullptr;
    // A null text leaves name null, which the validity check refuses and the message prints as an
    // empty text.
    String_AssignTrimmed(&name, text);
    const bool valid = Constant_IsValidName(name);
    if (valid) {
        Constant_AddReal(name, 0.0);
    } else {
        char message[1024];
        Format_Bounded(message, sizeof message, "Constant name %s  is not valid.", name != nullptr ? name : "");
        ShowMessage(message);
    }
    // The registry made its own copy of the name, so the trimmed one is freed on both paths.
    MEM_FREE(name);
    return valid;
}

bool Code_Constant_Prepare(const char* const* names, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Names registered before the failing one stay registered.
        if (!Constant_AddExtension(names[i])) return false;
    }
    return true;
}

ConstantAssetLookup Constant_AssetLookup(ConstantAssetKind kind) {
    const int32_t i = static_cast<int32_t>(kind);
    return i >= 0 && i < static_cast<int32_t>(ConstantAssetKind::Count) ? g_assetLookups[i] : nullptr;
}

void Constant_SetAssetLookup(ConstantAssetKind kind, ConstantAssetLookup lookup) {
    const auto i = static_cast<int32_t>(kind);
    if (i >= 0 && i < static_cast<int32_t>(ConstantAssetKind::Count)) g_assetLookups[i] = lookup;
}

bool Constant_Resolve(const char* text, ScriptValue* out) {
    // Set first, so that a failed look-up leaves -1 and the asset branch below need only fill in
    // the number.
    ScriptValue_SetReal(out, -1.0);
    if (text == nullptr) return false;
    for (ConstantAssetLookup lookup : g_assetLookups) {
        const int32_t index = lookup != nullptr ? lookup(text) : -1;
        if (index >= 0) {
            out->real = static_cast<double>(index);
            return true;
        }
    }
    for (int32_t i = Constant.Count - 1; i >= 0; --i) {
        // Exact case, unlike Constant_Find: an entry `c_red` is not found here as `C_RED`.
        if (std::strcmp(Constant.Names[i], text) == 0) {
            ScriptValue_Copy(out, &Constant.Values[i]);
            return true;
        }
    }
    return false;
}

void Constant_RegisterBuiltins() {
    for (int32_t i = 0; i < kBuiltinConstantsCount; ++i)
        Constant_AddReal(kBuiltinConstants[i].name, kBuiltinConstants[i].value);
    // Added second, so a platform constant would hide a built-in one of the same name.
    for (int32_t i = 0; i < kPlatformConstantsCount; ++i)
        Constant_AddReal(kPlatformConstants[i].name, kPlatformConstants[i].value);
}

void Constant_FreeAll() {
    for (int32_t i = 0; i < Constant.Count; ++i) {
        MEM_FREE(Constant.Names[i]);
        ScriptValue_Free(&Constant.Values[i]);
    }
    MEM_FREE(Constant.Names);
    MEM_FREE(Constant.Values);
    Constant = ConstantTable{};
}

void String_AssignTrimmed(char** target, const char* text) {
    // The old text goes before `text` is read, so `text` must not point into it.
    MEM_FREE(*target);
    *target = nullptr;
    if (text == nullptr) return;
    const char* begin = text;
    while (*begin != '\0' && IsBlank(*begin)) ++begin;
    // For a text of blanks only, begin already stands on the terminator and the length is 0; " a b
    // " keeps its inner blank and gives "a b".
    const char* end = begin + std::strlen(begin);
    while (end > begin && IsBlank(end[-1])) --end;
    const auto length = static_cast<size_t>(end - begin);
    *target = String_DupRange(begin, length);
}
