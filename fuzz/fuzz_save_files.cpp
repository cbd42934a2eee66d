// libFuzzer target: the game's two save files through the builtins the game reads
// them with, in the game's order. The first byte picks the file, the rest is it.
//   - The protected INI ("qra.sci", byte 0 even), as the game's load unwraps it:
//     file_text_open_read and file_text_read_string take its first line; a line the
//     game's form check (WellFormedLine) refuses goes no further; ds_map_read reads
//     the line into a new map, the value under the game's key is taken, and a text
//     the game counts as whole (CompleteIni; HoldsSaveSections asked too) is opened
//     as INI text with ini_open_from_string, and the sections and keys the game
//     looks up are read as reals and texts.
//   - The secure map ("qra.dat", byte 0 odd): this machine's check text then the
//     bytes (or, with bit 1 set, the bytes alone, check text included), read by
//     ds_map_secure_load; the four groups and each group's first key are looked up
//     as the game does, and every map made is destroyed.
// The game's checks are its own functions (game/shared/scr_data_ini.cpp, built into
// this target), so the target follows them as they change. ds_map_read over lines
// the check refuses is fuzzed by fuzz_ds_text_forms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_secure_map.h"
#include "data/file/file_functions.h"
#include "fuzz_support.h"
#include "protected_ini.h"
#include "save_area_start.h"

namespace {

int32_t Id(const char* name) {
    int32_t id = -1;
    if (!Function_Find(name, &id)) std::abort();
    return id;
}

struct Builtins {
    int32_t textOpenRead, textReadString, textClose, mapCreate, mapRead, mapDestroy, mapFindValue, mapExists;
    int32_t iniOpenFromString, iniReadReal, iniReadString, iniClose, secureLoad;
};

const Builtins& Calls() {
    static const Builtins calls = [] {
        InitFileFunctions();
        InitDSFunctions();
        return Builtins{
            Id("file_text_open_read"),  Id("file_text_read_string"), Id("file_text_close"),   Id("ds_map_create"),
            Id("ds_map_read"),          Id("ds_map_destroy"),        Id("ds_map_find_value"), Id("ds_exists"),
            Id("ini_open_from_string"), Id("ini_read_real"),         Id("ini_read_string"),   Id("ini_close"),
            Id("ds_map_secure_load")};
    }();
    return calls;
}

ScriptValue Text(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

// Calls the builtin with the arguments (released afterwards); its result.
ScriptValue Call(int32_t id, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    Builtin_CallByIndex(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    for (ScriptValue& a : args) ScriptValue_Free(&a);
    return result;
}

void Discard(ScriptValue v) { ScriptValue_Free(&v); }

double Real(const ScriptValue& v) { return (v.kind & KIND_MASK) == KIND_REAL ? v.real : -1.0; }

void ReadIni(const Builtins& c, const char* path) {
    ScriptValue file = Call(c.textOpenRead, {Text(path)});
    if (Real(file) < 0) return;
    ScriptValue line = Call(c.textReadString, {ScriptValue::Real(file.real)});
    Discard(Call(c.textClose, {ScriptValue::Real(file.real)}));
    if (!protected_ini::WellFormedLine(ScriptValue_GetString(&line))) {
        ScriptValue_Free(&line);
        return;
    }
    ScriptValue map = Call(c.mapCreate, {});
    Discard(Call(c.mapRead, {ScriptValue::Real(map.real), line}));
    ScriptValue value = Call(c.mapFindValue, {ScriptValue::Real(map.real), Text(protected_ini::kKey)});
    Discard(Call(c.mapDestroy, {map}));
    const char* found = (value.kind & KIND_MASK) == KIND_STRING ? ScriptValue_GetString(&value) : nullptr;
    std::string text = found != nullptr ? found : "";
    ScriptValue_Free(&value);
    if (text.empty() || !protected_ini::CompleteIni(text.c_str(), text.size())) return;
    // The load asks whether a whole text holds every save's sections (it then
    // decides which file comes first); the text is read either way.
    volatile bool full = protected_ini::HoldsSaveSections(text.c_str());
    (void)full;
    Discard(Call(c.iniOpenFromString, {Text(text.c_str())}));
    static const char* const kSections[] = {"STAGE1", "STAGE6", "SHIP1", "SHIP10", "STATS", "MISC", ""};
    static const char* const kKeys[] = {"unlocked", "cleared", "name", "total_gems", "survival_best_time", ""};
    for (const char* section : kSections) {
        for (const char* key : kKeys) {
            Discard(Call(c.iniReadReal, {Text(section), Text(key), ScriptValue::Real(0)}));
            Discard(Call(c.iniReadString, {Text(section), Text(key), Text("")}));
        }
    }
    Discard(Call(c.iniClose, {}));
}

void ReadSecureMap(const Builtins& c, const char* name) {
    ScriptValue root = Call(c.secureLoad, {Text(name)});
    const double index = Real(root);
    ScriptValue_Free(&root);
    if (index < 0) return;
    for (const char* group : {"stages", "ships", "stats", "misc"}) {
        ScriptValue sub = Call(c.mapFindValue, {ScriptValue::Real(index), Text(group)});
        if ((sub.kind & KIND_MASK) == KIND_REAL) {
            ScriptValue exists = Call(c.mapExists, {ScriptValue::Real(sub.real), ScriptValue::Real(1)});
            if (Real(exists) > 0 && sub.real != index)
                Discard(Call(c.mapFindValue, {ScriptValue::Real(sub.real), Text("1")}));
        }
        ScriptValue_Free(&sub);
    }
    // The secure map's nested maps belong to the maps that hold them.
    Discard(Call(c.mapDestroy, {ScriptValue::Real(index)}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz::StartQuietSaveArea("SaveFuzz");
        Calls();
        ReportRuntimeError("fuzz start", false);
        ready = true;
    }
    if (size < 1 || size > (1u << 20)) return 0;
    const Builtins& c = Calls();
    if ((data[0] & 1) == 0) {
        LoadSave_WriteSaveFile("qra.sci", data + 1, static_cast<int32_t>(size - 1));
        ReadIni(c, "qra.sci");
    } else {
        std::string bytes;
        static const std::string checkText = [] {
            char* made = SecureSave_MakeCheckText();
            std::string text = made;
            MEM_FREE(made);
            return text;
        }();
        if ((data[0] & 2) == 0) bytes = checkText;
        bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
        LoadSave_WriteSaveFile("qra.dat", bytes.data(), static_cast<int32_t>(bytes.size()));
        ReadSecureMap(c, "qra.dat");
    }
    return 0;
}
