// The handle types of the names routines are written with (game_names.h, made from
// the inventory, holds one handle per name). Each is a constant: a game variable
// carries the slot the inventory fixed; a builtin, a builtin variable or a script
// points at the record or code index the game's link resolves.
#pragma once

#include <cstdint>

#include "core/registry/variable_registry.h"  // VARIABLE_ID_SLOT_BASE
#include "runner/loader/compiled_game_link.h"

namespace qsl {

// An instance variable (iv::) or a global variable (gv::) of the game: its id is
// 100000 + the slot the inventory gives the name.
struct GameVar {
    enum class Scope { Instance, Global };
    Scope scope;
    int32_t slot;
    constexpr int32_t id() const { return VARIABLE_ID_SLOT_BASE + slot; }
};

// A builtin variable of the runner (bv::): its index, written by the loader.
struct BuiltinVar;
struct BuiltinElement {
    const BuiltinVar* var;
    int32_t index;
};
struct BuiltinVar {
    CompiledVariableRef* ref;
    int32_t id() const { return ref->slot; }
    constexpr BuiltinElement operator[](int32_t index) const { return {this, index}; }
};

// A builtin function (fn::): its function id, written by the loader.
struct Builtin {
    CompiledBuiltinRef* ref;
};

// A script of the game (scr::), one name for both its uses: call(scr::x, ...) runs
// the routine at its code index in the link's routine table; where a value is
// wanted (script_execute, a script kept in a variable, a choice among scripts) it
// is the script's index in the script table.
struct ScriptFn {
    int32_t code;
    int32_t index;
    constexpr operator int32_t() const { return index; }
};

}  // namespace qsl
