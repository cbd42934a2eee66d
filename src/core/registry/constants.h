// The constants registry: named constants of the script language (`self`,
// `c_red`, `vk_enter` ...), the constants of the game and of its extensions. Two
// parallel arrays (names, values) grow by one entry per registration; a name may
// occur more than once, and look-ups search from the newest entry down.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;

// The two arrays, Count entries each; Constant_FreeAll frees them and puts the
// table back as a process starts.
struct ConstantTable {
    char** Names = nullptr;  // MemoryManager copies
    ScriptValue* Values = nullptr;
    int32_t Count = 0;
};
extern ConstantTable Constant;

// Appends a copy of the name and of the value.
void Constant_Add(const char* name, const ScriptValue* value);
void Constant_AddReal(const char* name, double number);
// The value of the newest entry whose name equals `name` regardless of ASCII
// letter case, or null.
const ScriptValue* Constant_Find(const char* name);
// A non-empty text of ASCII letters, digits and underscores that does not start
// with a digit.
bool Constant_IsValidName(const char* text);
// Registers the trimmed text with the value real 0 when it is a valid name;
// otherwise shows "Constant name %s  is not valid." and answers false.
bool Constant_AddExtension(const char* text);
// Passes each of the game's constant names (the options' list) through
// Constant_AddExtension; the first failure answers false.
bool Code_Constant_Prepare(const char* const* names, int32_t count);

// The asset tables Constant_Resolve tries, in this order.
enum class ConstantAssetKind : int32_t {
    Object,
    Sprite,
    Sound,  // legacy sounds
    Audio,  // audio assets
    Background,
    Path,
    Font,
    Timeline,
    Script,
    Room,
    Shader,
    Count
};
// Answers the index of the asset named exactly `name`, or -1. Each asset table
// installs its own; unset kinds find nothing.
using ConstantAssetLookup = int32_t (*)(const char* name);
void Constant_SetAssetLookup(ConstantAssetKind kind, ConstantAssetLookup lookup);
ConstantAssetLookup Constant_AssetLookup(ConstantAssetKind kind);

// The value of a name used as a constant (asset_get_index): out starts as real
// -1; an asset of that name gives its index as a real; otherwise the newest
// registry entry of exactly that name (case-sensitive). False when neither.
bool Constant_Resolve(const char* text, ScriptValue* out);

// Registers the built-in constants, then the platform constants (start-up).
void Constant_RegisterBuiltins();
// Frees every name and value and both arrays (shut-down).
void Constant_FreeAll();

// Frees the text *target holds and stores a managed copy of `text` without its
// leading and trailing characters at or below the space; a null text gives null.
void String_AssignTrimmed(char** target, const char* text);
