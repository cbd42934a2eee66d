// GetCompiledGameLink of the quasivex program: the image is the one built into the
// program when it carries one (quasivex), else it comes from "data.win" or "-game"
// (quasivex_test, the tests); the slot counts, the references and the routine table
// from the inventory (the generated names' records) and from what the game's object
// files define.
#include "game_link.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "game_tables.h"
#include "qsl.h"

// The data image built into the program (game/CMakeLists.txt makes data.win an object
// file that only quasivex links): weak, so both are null in a program without it.
extern "C" const uint8_t _binary_data_win_start[] __attribute__((weak));
extern "C" const uint8_t _binary_data_win_end[] __attribute__((weak));

namespace gamelink {

namespace {

struct Tables {
    CompiledRoutineEntry routines[game::ROUTINE_COUNT];
    bool written[game::ROUTINE_COUNT] = {};
    std::vector<CompiledVariableRef> inventoryVariables;
    std::vector<CompiledVariableRef*> variableRefs;         // null-terminated
    std::vector<CompiledBuiltinRef*> builtinRefs;           // null-terminated
    std::vector<CompiledVariableRef*> builtinVariableRefs;  // put back before each load
    std::vector<std::string> faults;
    std::vector<const char*> faultTexts;  // null-terminated
};

int32_t RoutineIndex(const char* name) {
    for (int32_t i = 0; i < game::ROUTINE_COUNT; ++i) {
        if (std::strcmp(game::ROUTINE_NAMES[i], name) == 0) return i;
    }
    return -1;
}

Tables Build() {
    Tables t;
    FillStubs<game::ROUTINE_NAMES, game::ROUTINE_COUNT>(t.routines);
    int32_t count = 0;
    const qsl::RoutineDefinition* defined = qsl::Routines_Defined(&count);
    t.faults = BindRoutines(defined, count, t.routines, t.written);

    // The inventory's variables: the slots it fixed, and the runner's builtin
    // variables by name (the records the bv:: handles point at). (Reserved before
    // the pointers to them are taken.)
    t.inventoryVariables.reserve(game::GLOBAL_COUNT + game::INSTANCE_VARIABLE_COUNT);
    for (int32_t i = 0; i < game::GLOBAL_COUNT; ++i) {
        t.inventoryVariables.push_back({game::GLOBAL_NAMES[i], VARIABLE_ID_SLOT_BASE + i});
    }
    for (int32_t i = 0; i < game::INSTANCE_VARIABLE_COUNT; ++i) {
        t.inventoryVariables.push_back({game::INSTANCE_VARIABLE_NAMES[i], VARIABLE_ID_SLOT_BASE + i});
    }
    for (CompiledVariableRef& ref : t.inventoryVariables) t.variableRefs.push_back(&ref);
    for (CompiledVariableRef& ref : qsl::detail::builtinVariableRefs) {
        t.variableRefs.push_back(&ref);
        t.builtinVariableRefs.push_back(&ref);
    }
    t.variableRefs.push_back(nullptr);

    // The inventory's builtins: the records the fn:: handles point at.
    for (CompiledBuiltinRef& ref : qsl::detail::builtinRefs) t.builtinRefs.push_back(&ref);
    t.builtinRefs.push_back(nullptr);

    for (const std::string& fault : t.faults) t.faultTexts.push_back(fault.c_str());
    t.faultTexts.push_back(nullptr);
    return t;
}

Tables& TheTables() {
    static Tables tables = Build();
    return tables;
}

// A script called directly (scr::) goes through this table: the written routine or
// the stub.
[[maybe_unused]] const bool kRoutineTableInstalled = [] {
    qsl::detail::routineTableSource = [] { return static_cast<const CompiledRoutineEntry*>(TheTables().routines); };
    return true;
}();

const char* const* CallersOf(const char* name) {
    for (const auto& builtin : game::BUILTINS) {
        if (std::strcmp(builtin.name, name) == 0) return builtin.callers;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> BindRoutines(const qsl::RoutineDefinition* defined, int32_t count, CompiledRoutineEntry* table,
                                      bool* written) {
    std::vector<std::string> faults;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = RoutineIndex(defined[i].name);
        if (code < 0) {
            faults.push_back(std::string("routine not in the inventory: ") + defined[i].name);
        } else if (written[code]) {
            faults.push_back(std::string("routine defined twice: ") + defined[i].name);
        } else {
            table[code].routine = defined[i].routine;
            written[code] = true;
        }
    }
    return faults;
}

std::vector<MissingName> MissingNames() {
    Tables& t = TheTables();
    std::vector<MissingName> missing;
    auto listed = [&](const char* name) {
        for (const MissingName& m : missing) {
            if (m.name == name) return true;
        }
        return false;
    };
    for (CompiledBuiltinRef* const* b = t.builtinRefs.data(); *b != nullptr; ++b) {
        int32_t id = -1;
        if (Function_Find((*b)->name, &id) || listed((*b)->name)) continue;
        MissingName m{"builtin", (*b)->name, {}};
        if (const char* const* callers = CallersOf((*b)->name)) {
            for (; *callers != nullptr; ++callers) m.callers.emplace_back(*callers);
        }
        missing.push_back(std::move(m));
    }
    for (CompiledVariableRef* ref : t.builtinVariableRefs) {
        if (BuiltinVariable_Find(ref->name) >= 0 || listed(ref->name)) continue;
        missing.push_back(MissingName{"builtin variable", ref->name, {}});
    }
    return missing;
}

bool IsWritten(int code) { return code >= 0 && code < game::ROUTINE_COUNT && TheTables().written[code]; }

}  // namespace gamelink

void GetCompiledGameLink(CompiledGameLink* link) {
    gamelink::Tables& t = gamelink::TheTables();
    // A load before this one wrote the ids: the runner's registries may differ now.
    for (CompiledVariableRef* ref : t.builtinVariableRefs) ref->slot = COMPILED_VARIABLE_BUILTIN;
    for (CompiledBuiltinRef* const* b = t.builtinRefs.data(); *b != nullptr; ++b) (*b)->functionId = -1;

    *link = CompiledGameLink{};
    const uint8_t* start = _binary_data_win_start;
    const uint8_t* end = _binary_data_win_end;
    if (start != nullptr && end > start) {
        // The runner copies the image before it patches anything in it.
        link->image = const_cast<uint8_t*>(start);
        link->imageSize = static_cast<uint32_t>(end - start);
    }
    link->globalSlotCount = game::GLOBAL_SLOT_COUNT;
    link->instanceSlotCount = game::INSTANCE_SLOT_COUNT;
    link->routineCount = game::ROUTINE_COUNT;
    link->variableRefs = t.variableRefs.data();
    link->builtinRefs = t.builtinRefs.data();
    link->routines = t.routines;
    link->faults = t.faultTexts.size() > 1 ? t.faultTexts.data() : nullptr;
}
