// A game's extension packages: groups of files that add functions to the scripting
// language, described by the game data's EXTN chunk. The chunk reader builds the
// package table; binding (the first step of preparing the game) defines every
// function of a library file through the extension-library calls and keys it by
// its extension id; scripts reach a function by name with the function id
// 500000 + its extension id, and the interpreter calls it through Extension_Call.
// The initialisation and finalisation functions of the files are run by the game's
// start and end, which walk the table (Extension_PackageCount, Extension_Package).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ScriptValue;
class CExtensionPackage;

constexpr int32_t EXTENSION_MAX_ARGUMENT_TYPES = 16;
constexpr int32_t EXTENSION_TYPE_TEXT = 1;
constexpr int32_t EXTENSION_TYPE_REAL = 2;
constexpr int32_t EXTENSION_FILE_LIBRARY = 1;
constexpr int32_t EXTENSION_FILE_SCRIPTS = 4;  // functions written in the game's scripts

class CExtensionFunction {
public:
    virtual ~CExtensionFunction() = default;

    // A type beyond the 16 kept reads as real; setting one there is ignored.
    int32_t GetArgType(int32_t i) const {
        return i >= 0 && i < EXTENSION_MAX_ARGUMENT_TYPES ? argTypes[i] : EXTENSION_TYPE_REAL;
    }
    void SetArgType(int32_t i, int32_t type) {
        if (i >= 0 && i < EXTENSION_MAX_ARGUMENT_TYPES) argTypes[i] = type;
    }

    std::string name;          // what scripts call it by
    std::string externalName;  // the library's export
    int32_t kind = 0;          // 12: call type 0, else 1
    int32_t id = 0;            // extension id
    int32_t argCount = -1;
    int32_t argTypes[EXTENSION_MAX_ARGUMENT_TYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t returnType = EXTENSION_TYPE_REAL;
    std::string scriptName;  // cleared when bound
    CExtensionPackage* package = nullptr;
};

class CExtensionConstant {
public:
    virtual ~CExtensionConstant() = default;
    std::string name;
    std::string value;
};

class CExtensionFile {
public:
    virtual ~CExtensionFile() = default;

    // Deletes the entries beyond `count` and makes default ones up to it.
    void SetFunctionCount(int32_t count);
    void SetConstantCount(int32_t count);
    // The first function of that exact name, or null.
    CExtensionFunction* FindFunction(const char* name) const;

    std::string fileName;
    int32_t kind = 0;
    std::string initName;
    std::string finalName;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
    std::vector<std::unique_ptr<CExtensionConstant>> constants;
};

class CExtensionPackage {
public:
    // A new package has no texts and no files and a made-up name "temp%d".
    CExtensionPackage();
    virtual ~CExtensionPackage() = default;

    void SetFileCount(int32_t count);
    // The first function of that name in the files, in order, or null.
    CExtensionFunction* FindFunction(const char* name) const;

    std::string name;
    std::string text2;  // kept, not used by the runner
    std::string text3;
    std::vector<std::unique_ptr<CExtensionFile>> files;
};

// Reads the EXTN chunk at [offset, offset + size) of the image. Every count,
// offset and text is checked first; a damaged chunk changes nothing and answers
// false with the reason in `why`. Otherwise the package table is replaced.
bool Extension_Load(const uint8_t* image, uint32_t imageSize, uint32_t offset, uint32_t size, char* why,
                    size_t whyCapacity);
// Binds the loaded packages (always true): drops the maker's own "KavoWorks"
// package, defines the constants, and defines each library function through the
// extension-library calls. A library or export that cannot be found leaves the
// function unbound: its calls answer 0.
bool Extension_Prepare();
// The extension id of the first function named exactly `name` (packages, files and
// functions in order; never one of "KavoWorks"), or -1.
int32_t Extension_FindFunction(const char* name);
// The number of extension ids scripts may call: the highest id of the loaded
// packages plus one (0 without a function).
int32_t Extension_IdCount();
// Calls extension function `id`; false for an id outside the bound tables. A
// library function sets `result` (the real 0 when unbound); a script-backed one
// runs nothing and leaves `result` as the caller set it.
bool Extension_Call(int32_t id, int32_t argc, ScriptValue* args, ScriptValue* result);
// Extension_Call with a function id (500000 + the extension id).
void Extension_CallById(int32_t functionId, int32_t argc, ScriptValue* args, ScriptValue* result);

// The package table in chunk order; an entry is null for a skipped or dropped package.
int32_t Extension_PackageCount();
CExtensionPackage* Extension_Package(int32_t index);

// Forgets every package and binding (a new game, tests).
void Extension_Free();
