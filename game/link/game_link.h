// Quasivex's link with the runner: the routine table in inventory order (written
// routines, and a stub for each routine not written yet), the variable and builtin
// references, and the name check.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "qsl.h"

namespace gamelink {

// ---- Stubs: routines not written yet ------------------------------------------------

namespace detail {

constexpr bool IsScriptName(const char* name) {
    constexpr const char prefix[] = "qsl_Script_";
    for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
        if (name[i] != prefix[i]) return false;
    }
    return true;
}

// Says once in the log that routine I of the table is not written.
template <const char* const* kNames, int I>
void Announce() {
    static bool announced = false;
    if (announced) return;
    announced = true;
    LogConsole->Output("[stub] %s\n", kNames[I]);
}
template <const char* const* kNames, int I>
void EventStub(CInstance*, CInstance*) {
    Announce<kNames, I>();
}
template <const char* const* kNames, int I>
ScriptValue* ScriptStub(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**) {
    Announce<kNames, I>();
    return result;
}
template <const char* const* kNames, int I>
CompiledRoutine Stub() {
    if constexpr (IsScriptName(kNames[I])) {
        return CompiledScript_AsRoutine(&ScriptStub<kNames, I>);
    } else {
        return &EventStub<kNames, I>;
    }
}
// A braced list rather than a fold over the comma: clang limits a fold's nesting
// depth (256), and the table has more routines than that.
template <const char* const* kNames, int... I>
void FillStubs(CompiledRoutineEntry* table, std::integer_sequence<int, I...>) {
    const CompiledRoutine stubs[] = {Stub<kNames, I>()...};
    for (int i = 0; i < static_cast<int>(sizeof...(I)); ++i) table[i] = CompiledRoutineEntry{kNames[i], stubs[i]};
}

}  // namespace detail

// Fills `table` (kCount entries) with a stub for each routine of kNames, a routine
// table's names in code-index order: an event's stub does nothing, a script's leaves
// the caller's result, and each says "[stub] <name>" in the log the first time it
// runs. The link fills its table so before it binds the routines the game's files
// define: a routine not written yet runs its stub.
template <const char* const* kNames, int kCount>
void FillStubs(CompiledRoutineEntry* table) {
    detail::FillStubs<kNames>(table, std::make_integer_sequence<int, kCount>{});
}

// A builtin or builtin variable the game names that the runner's registries lack,
// with the routines that name it (from the inventory).
struct MissingName {
    const char* kind;  // "builtin" or "builtin variable"
    std::string name;
    std::vector<std::string> callers;
};

// Every name of the inventory's lists and of the handles in the link that the
// runner's registries, as they are now, do not hold; builtins first, each list in
// the order of the link.
std::vector<MissingName> MissingNames();

// Puts each defined routine at the code index of its name in `table` (the
// inventory's order) and marks it written. Answers one text per routine whose name
// the inventory does not list or that is defined twice; those are left out.
std::vector<std::string> BindRoutines(const qsl::RoutineDefinition* defined, int32_t count, CompiledRoutineEntry* table,
                                      bool* written);

// Whether the routine of that code index is written (not a stub).
bool IsWritten(int code);

}  // namespace gamelink
