#include "net/extension_packages.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/chunk_reader.h"
#include "core/common.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/constants.h"
#include "core/value/value.h"
#include "net/extension_calls.h"

namespace {

constexpr int32_t kRouteLibrary = 0;
constexpr int32_t kRouteScript = 2;
constexpr const char* kMakersPackage = "KavoWorks";

// The binding tables, indexed by extension id 0..M.
struct Binding {
    int32_t libraryIndex = -1;
    int32_t route = kRouteLibrary;
    bool unboundLogged = false;
};

// The game's packages and its functions' bindings.
struct Extensions {
    std::vector<std::unique_ptr<CExtensionPackage>> packages;
    std::vector<Binding> bindings;
};
Extensions g_extensions;

bool IsMakersPackage(const CExtensionPackage& package) { return package.name == kMakersPackage; }

template <class T>
void Resize(std::vector<std::unique_ptr<T>>& list, int32_t count) {
    if (count < 0) count = 0;
    list.resize(static_cast<size_t>(count));
    for (auto& entry : list) {
        if (!entry) entry = std::make_unique<T>();
    }
}

// ---- The chunk ----------------------------------------------------------------

class PackageReader {
public:
    PackageReader(const uint8_t* image, uint32_t imageSize, uint32_t offset, uint32_t size, char* why, size_t capacity)
        : r_(image, imageSize, offset, static_cast<uint32_t>(uint64_t{offset} + size), why, capacity),
          begin_(offset),
          maxId_(size / 4) {}

    bool Read(std::vector<std::unique_ptr<CExtensionPackage>>* out) {
        if (!r_.Has(begin_, 4)) return r_.Fail("the extension chunk has no package count");
        const uint32_t count = r_.U32(begin_);
        if (!r_.Has(uint64_t{begin_} + 4, uint64_t{count} * 4))
            return r_.Fail("the extension chunk cannot hold its %u package offsets", count);
        out->resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = r_.U32(uint64_t{begin_} + 4 + uint64_t{i} * 4);
            if (at == 0) continue;
            auto package = std::make_unique<CExtensionPackage>();
            if (!ReadPackage(at, package.get())) return r_.Fail("extension package %u: %s", i, detail_);
            (*out)[i] = std::move(package);
        }
        return true;
    }

private:
    bool Bad(const char* what) {
        std::snprintf(detail_, sizeof detail_, "%s", what);
        return false;
    }
    bool Text(uint32_t at, std::string* out) {
        const char* text = nullptr;
        if (!r_.Text(r_.U32(at), &text)) return false;
        *out = text != nullptr ? text : "";
        return true;
    }
    // A count at `at` followed by that many offsets, all inside the chunk.
    bool Count(uint64_t at, uint32_t* count) {
        if (!r_.Has(at, 4)) return false;
        *count = r_.U32(at);
        return r_.Has(at + 4, uint64_t{*count} * 4);
    }

    bool ReadPackage(uint32_t at, CExtensionPackage* package) {
        uint32_t files = 0;
        if (!r_.Has(at, 12) || !Count(uint64_t{at} + 12, &files)) return Bad("its record lies outside the chunk");
        if (!Text(at, &package->name) || !Text(at + 4, &package->text2) || !Text(at + 8, &package->text3))
            return Bad("a text lies outside the image");
        package->files.resize(files);
        for (uint32_t f = 0; f < files; ++f) {
            package->files[f] = std::make_unique<CExtensionFile>();
            const uint32_t fileAt = r_.U32(uint64_t{at} + 16 + uint64_t{f} * 4);
            if (fileAt != 0 && !ReadFile(fileAt, package->files[f].get())) return false;
        }
        return true;
    }

    bool ReadFile(uint32_t at, CExtensionFile* file) {
        uint32_t functions = 0;
        if (!r_.Has(at, 16) || !Count(uint64_t{at} + 16, &functions))
            return Bad("a file record lies outside the chunk");
        if (!Text(at, &file->fileName) || !Text(at + 4, &file->finalName) || !Text(at + 8, &file->initName))
            return Bad("a file's text lies outside the image");
        file->kind = r_.I32(at + 12);
        file->functions.resize(functions);
        for (uint32_t i = 0; i < functions; ++i) {
            file->functions[i] = std::make_unique<CExtensionFunction>();
            const uint32_t functionAt = r_.U32(uint64_t{at} + 20 + uint64_t{i} * 4);
            if (functionAt != 0 && !ReadFunction(functionAt, file->functions[i].get())) return false;
        }
        return true;
    }

    bool ReadFunction(uint32_t at, CExtensionFunction* function) {
        if (!r_.Has(at, 24)) return Bad("a function record lies outside the chunk");
        const int32_t argCount = r_.I32(at + 20);
        if (argCount < 0 || !r_.Has(uint64_t{at} + 24, uint64_t(argCount) * 4))
            return Bad("a function's argument types lie outside the chunk");
        if (!Text(at, &function->name) || !Text(at + 16, &function->externalName))
            return Bad("a function's text lies outside the image");
        function->id = r_.I32(at + 4);
        if (function->id < 0) return Bad("a function has a negative extension id");
        // Ids index a table of bindings: a chunk names at most one function per
        // offset word it holds, so an id past that number is damage, not a game.
        if (static_cast<uint64_t>(function->id) >= maxId_)
            return Bad("a function's extension id is beyond what the chunk can hold");
        function->kind = r_.I32(at + 8);
        function->returnType = r_.I32(at + 12);
        function->argCount = argCount;
        for (int32_t a = 0; a < argCount && a < EXTENSION_MAX_ARGUMENT_TYPES; ++a)
            function->SetArgType(a, r_.I32(uint64_t{at} + 24 + uint64_t(a) * 4));
        return true;
    }

    ChunkRecordReader r_;
    uint32_t begin_;
    uint64_t maxId_;
    char detail_[128] = {};
};

// ---- Binding ------------------------------------------------------------------

int32_t HighestId() {
    int32_t highest = -1;
    for (const auto& package : g_extensions.packages) {
        if (!package || IsMakersPackage(*package)) continue;
        for (const auto& file : package->files) {
            for (const auto& function : file->functions) highest = function->id > highest ? function->id : highest;
        }
    }
    return highest;
}

void BindFunction(const CExtensionFile& file, CExtensionFunction* function) {
    Binding& binding = g_extensions.bindings[static_cast<size_t>(function->id)];
    if (file.kind == EXTENSION_FILE_LIBRARY) {
        bool isText[EXTENSION_MAX_ARGUMENT_TYPES + 1] = {};
        for (int32_t a = 0; a < EXTENSION_MAX_ARGUMENT_TYPES; ++a)
            isText[a] = function->GetArgType(a) == EXTENSION_TYPE_TEXT;
        binding.libraryIndex =
            ExternalDefine(file.fileName.c_str(), function->externalName.c_str(), function->kind == 12 ? 0 : 1,
                           function->argCount, isText, function->returnType == EXTENSION_TYPE_TEXT);
        binding.route = kRouteLibrary;
    } else if (file.kind == EXTENSION_FILE_SCRIPTS) {
        function->scriptName.clear();
        binding.route = kRouteScript;
    }
}

}  // namespace

// ---- The classes --------------------------------------------------------------

CExtensionPackage::CExtensionPackage() {
    char made[16];
    std::snprintf(made, sizeof made, "temp%u", Random_IRandom(999));
    name = made;
}

void CExtensionPackage::SetFileCount(int32_t count) { Resize(files, count); }

CExtensionFunction* CExtensionPackage::FindFunction(const char* wanted) const {
    for (const auto& file : files) {
        if (CExtensionFunction* f = file->FindFunction(wanted)) return f;
    }
    return nullptr;
}

void CExtensionFile::SetFunctionCount(int32_t count) { Resize(functions, count); }
void CExtensionFile::SetConstantCount(int32_t count) { Resize(constants, count); }

CExtensionFunction* CExtensionFile::FindFunction(const char* wanted) const {
    if (wanted == nullptr) return nullptr;
    for (const auto& function : functions) {
        if (function->name == wanted) return function.get();
    }
    return nullptr;
}

// ---- The module ---------------------------------------------------------------

bool Extension_Load(const uint8_t* image, uint32_t imageSize, uint32_t offset, uint32_t size, char* why,
                    size_t whyCapacity) {
    std::vector<std::unique_ptr<CExtensionPackage>> packages;
    PackageReader reader(image, imageSize, offset, size, why, whyCapacity);
    if (!reader.Read(&packages)) return false;
    g_extensions.packages = std::move(packages);
    g_extensions.bindings.clear();
    return true;
}

bool Extension_Prepare() {
    for (auto& package : g_extensions.packages) {
        if (!package) continue;
        if (IsMakersPackage(*package)) {
            package.reset();  // the runner provides the maker's functions itself
            continue;
        }
        for (const auto& file : package->files) {
            for (const auto& constant : file->constants) Constant_AddExtension(constant->name.c_str());
        }
    }
    const int32_t highest = HighestId();
    g_extensions.bindings.assign(static_cast<size_t>(highest < 0 ? 1 : highest + 1), Binding{});
    for (auto& package : g_extensions.packages) {
        if (!package) continue;
        for (const auto& file : package->files) {
            for (const auto& function : file->functions) {
                function->package = package.get();
                BindFunction(*file, function.get());
            }
        }
    }
    return true;
}

int32_t Extension_FindFunction(const char* name) {
    if (name == nullptr) return -1;
    for (const auto& package : g_extensions.packages) {
        if (!package || IsMakersPackage(*package)) continue;
        if (const CExtensionFunction* f = package->FindFunction(name)) return f->id;
    }
    return -1;
}

int32_t Extension_IdCount() { return HighestId() + 1; }

bool Extension_Call(int32_t id, int32_t argc, ScriptValue* args, ScriptValue* result) {
    if (id < 0 || static_cast<size_t>(id) >= g_extensions.bindings.size()) return false;
    Binding& binding = g_extensions.bindings[static_cast<size_t>(id)];
    switch (binding.route) {
        case kRouteLibrary:
            ExternalCall(binding.libraryIndex, argc, args, result);
            return true;
        case kRouteScript:
            // Functions written in the game's scripts are bound to nothing here: the
            // call runs nothing and the caller's result stands.
            if (!binding.unboundLogged) {
                binding.unboundLogged = true;
                for (const auto& package : g_extensions.packages) {
                    if (!package) continue;
                    for (const auto& file : package->files) {
                        for (const auto& function : file->functions) {
                            if (function->id == id) {
                                LogConsole->Output("extension function %s is script-backed and unbound\n",
                                                   function->name.c_str());
                                return true;
                            }
                        }
                    }
                }
            }
            return true;
        default:
            return false;
    }
}

void Extension_CallById(int32_t functionId, int32_t argc, ScriptValue* args, ScriptValue* result) {
    Extension_Call(functionId - FUNCTION_ID_EXTENSION_BASE, argc, args, result);
}

int32_t Extension_PackageCount() { return static_cast<int32_t>(g_extensions.packages.size()); }

CExtensionPackage* Extension_Package(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_extensions.packages.size()) return nullptr;
    return g_extensions.packages[static_cast<size_t>(index)].get();
}

void Extension_Free() { g_extensions = Extensions{}; }
