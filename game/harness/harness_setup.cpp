/*
 * Turns the names in a scenario into variable ids, asset indexes and live instances, and writes
 * values as text for the probe. Setup_CheckNames walks the whole scenario without creating
 * anything, following the order in which names come into being. During the run Setup_Create files
 * the id of a named instance in g_named, and Setup_Self and Setup_Value read it back for later
 * placements, targets and values; the map keeps its entries until Setup_Reset. Setup_Set joins the
 * lookups: first the instance, then the variable, then the value. The append functions only add to
 * the string they are given.
 */
#include "harness_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "core/registry/constants.h"
#include "core/registry/variable_access.h"
#include "game_tables.h"
#include "runner/commands/instance_commands.h"
#include "runner/events/event_dispatch.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

namespace harness {
namespace {

std::map<std::string, int32_t> g_named;  // "@name" without the "@", to the instance id

// The position of a name in its table is its slot number, so the tables' order matters here. The
// search is linear and exact, case included; -1 means the name is not in the table.
template <size_t N>
int32_t SlotOf(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<int32_t>(i);
    }
    return -1;
}

// "12" -> 12; false for anything but digits.
bool WholeNumber(const std::string& text, int32_t* out) {
    // Five digits at most keep atoi within int: the largest text let through is "99999". Empty
    // brackets, signs and spaces fail here too.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::atoi(text.c_str());
    // The bound holds for rows and columns alike. A column below the stride cannot run into the
    // next row's range, so two different pairs never share a combined index. The number is stored
    // even when the result is false.
    return *out < ARRAY_ROW_STRIDE;
}

// "name[i]", "name[i,j]", "name[i][j]": the name and the combined element index.
bool SplitIndex(const std::string& text, std::string* name, int32_t* index) {
    const size_t open = text.find('[');
    *index = ARRAY_INDEX_NONE;
    *name = text.substr(0, open);
    // Without a bracket, substr(0, npos) has taken the whole text as the name, and the index stays
    // ARRAY_INDEX_NONE for the whole value.
    if (open == std::string::npos) return !name->empty();
    // A closing bracket at the very end also proves that the text has at least two characters from
    // `open` on, so the subtraction in the next line cannot wrap below zero. "hp[" fails here.
    if (name->empty() || text.back() != ']') return false;
    std::string inside = text.substr(open + 1, text.size() - open - 2);
    const size_t pair = inside.find("][");
    const size_t comma = inside.find(',');
    const size_t split = pair != std::string::npos ? pair : comma;
    int32_t row = 0, column = 0;
    if (split == std::string::npos) {
        if (!WholeNumber(inside, &column)) return false;
    } else {
        // The separator is two characters for "][" and one for a comma. "grid[2][5]" leaves "2][5"
        // inside, split at 1, and "grid[2,5]" leaves "2,5"; both give row 2, column 5 and so 2 *
        // ARRAY_ROW_STRIDE + 5. A single index keeps row 0.
        const size_t skip = pair != std::string::npos ? 2 : 1;
        if (!WholeNumber(inside.substr(0, split), &row) || !WholeNumber(inside.substr(split + skip), &column)) {
            return false;
        }
    }
    *index = row * ARRAY_ROW_STRIDE + column;
    return true;
}

// Picks the lowest id, whatever the order of the live list, so the choice does not depend on how
// the list is arranged. A negative object matches every instance; otherwise the object index must
// be equal, and an instance of another object is passed over. Null without a room or a match.
CInstance* FirstInstance(int32_t object) {
    if (RunVars.Room == nullptr) return nullptr;
    CInstance* first = nullptr;
    const InstanceCollection& live = CollectLiveInstances(nullptr);
    for (int32_t i = 0; i < live.Count(); ++i) {
        if (object >= 0 && live[i]->objectIndex != object) continue;
        if (first == nullptr || live[i]->id < first->id) first = live[i];
    }
    return first;
}

CInstance* GlobalHolder() { return Variable_InstanceOf(Variable.GlobalObject); }

}  // namespace

// The game's own table is asked first, so a game variable hides a builtin of the same name. Slot 3
// becomes VARIABLE_ID_SLOT_BASE + 3, and Setup_Read relies on that base to tell the two sorts
// apart. The element index is already stored in `out` when the name turns out to be unknown.
bool Setup_FindVariable(const std::string& text, bool global, VariableRef* out) {
    std::string name;
    if (!SplitIndex(text, &name, &out->index)) return false;
    const int32_t slot = global ? SlotOf(game::GLOBAL_NAMES, name) : SlotOf(game::INSTANCE_VARIABLE_NAMES, name);
    if (slot >= 0) {
        out->id = VARIABLE_ID_SLOT_BASE + slot;
        return true;
    }
    out->id = BuiltinVariable_Find(name.c_str());
    return out->id >= 0;
}

void Setup_Read(CInstance* instance, const VariableRef& ref, ScriptValue* out) {
    // Whole values and builtins (ids below the slot base) are read directly, index included. Only
    // an element of a game variable takes the longer way below, which looks at the whole value
    // before it touches the element.
    if (ref.index == ARRAY_INDEX_NONE || ref.id < VARIABLE_ID_SLOT_BASE) {
        Variable_GetValue(instance, ref.id, ref.index, out);
        return;
    }
    ScriptValue whole = ScriptValue::Undefined();
    Variable_GetValue(instance, ref.id, ARRAY_INDEX_NONE, &whole);
    if ((whole.kind & KIND_MASK) == KIND_ARRAY && !ScriptValue_ArrayGet(out, &whole, ref.index)) {
        // Nothing of the run's own: the failed access is not left for the game to see.
        Array_AccessError = AccessErrorRecord{};
        ScriptValue_Free(out);
        *out = ScriptValue::Undefined();
    }
    // Released only after the element has been taken from it. Both outcomes of the array access
    // come through here.
    ScriptValue_Free(&whole);
}

// Asks the kinds in the order of the enum and takes the first hit, so a name shared by two kinds
// gives the index of the earlier one. The result does not say which kind it was. Kinds without a
// lookup are skipped.
int32_t Setup_AssetIndex(const std::string& name) {
    for (int32_t kind = 0; kind < static_cast<int32_t>(ConstantAssetKind::Count); ++kind) {
        const ConstantAssetLookup lookup = Constant_AssetLookup(static_cast<ConstantAssetKind>(kind));
        const int32_t index = lookup != nullptr ? lookup(name.c_str()) : -1;
        if (index >= 0) return index;
    }
    return -1;
}

bool Setup_CheckNames(const Scenario& scenario, const std::function<void(const char*, const std::string&)>& unknown) {
    bool ok = true;
    // Names created so far in the walk below. It stands in for g_named, which is filled only when
    // the creations are carried out. A failure does not stop the walk, so one pass reports every
    // unknown name.
    std::set<std::string> created;
    auto fail = [&](const char* what, const std::string& name) {
        unknown(what, name);
        ok = false;
    };
    // A value's "@name" must be created earlier (by step, then list order); a
    // "#asset" must name an asset.
    auto value = [&](const ScenarioValue& v) {
        // A lone "@" or "#" is plain text, by the same length test as in Setup_Value. The two must
        // agree, or a value could pass here and be refused in the run.
        if (!v.isText || v.text.size() < 2) return;
        if (v.text[0] == '@' && !created.count(v.text.substr(1))) fail("name", v.text);
        if (v.text[0] == '#' && Setup_AssetIndex(v.text.substr(1)) < 0) fail("asset", v.text);
    };
    auto self = [&](const std::string& s, bool globalAllowed) {
        if (s.empty() || (globalAllowed && s == "global")) return;
        if (s[0] == '@') {
            if (!created.count(s.substr(1))) fail("name", s);
        } else if (Object_Find(s.c_str()) < 0) {
            fail("object", s);
        }
    };
    // Checked before any step, while no name has been created: an "@name" among the start globals
    // is therefore reported as unknown.
    for (const auto& [name, v] : scenario.startGlobals) value(v);
    std::vector<const StepInput*> steps;
    for (const StepInput& step : scenario.steps) steps.push_back(&step);
    // Sorts pointers, so the scenario keeps its own order. The sort is stable: of entries for
    // steps 30, 10 and 10, the two for step 10 come first, still in list order.
    std::stable_sort(steps.begin(), steps.end(), [](auto* a, auto* b) { return a->step < b->step; });
    for (const StepInput* step : steps) {
        for (const Creation& c : step->creates) {
            if (Object_Find(c.object.c_str()) < 0) fail("object", c.object);
            if (!c.at.empty()) self(c.at, false);
            // Added only after the creation's own place was checked, so an instance cannot be
            // placed at itself. The step's assignments and calls are checked after its creations
            // and may use the new names.
            if (!c.name.empty()) created.insert(c.name);
        }
        for (const Assignment& a : step->sets) {
            self(a.self, true);
            VariableRef ref;
            if (!Setup_FindVariable(a.variable, a.self == "global", &ref)) fail("variable", a.variable);
            value(a.value);
        }
        for (const ScriptCall& call : step->calls) {
            self(call.self, false);
            for (const ScenarioValue& arg : call.args) value(arg);
        }
    }
    return ok;
}

void Setup_Reset() { g_named.clear(); }

bool Setup_Value(const ScenarioValue& value, ScriptValue* out, std::string* unknown) {
    if (!value.isText) {
        *out = ScriptValue::Real(value.number);
        return true;
    }
    if (value.text.size() >= 2 && value.text[0] == '@') {
        const auto it = g_named.find(value.text.substr(1));
        if (it == g_named.end()) {
            *unknown = value.text;
            return false;
        }
        *out = ScriptValue::Real(it->second);
        return true;
    }
    if (value.text.size() >= 2 && value.text[0] == '#') {
        const int32_t index = Setup_AssetIndex(value.text.substr(1));
        if (index < 0) {
            *unknown = value.text;
            return false;
        }
        *out = ScriptValue::Real(index);
        return true;
    }
    // This is the one form that makes a string, so the caller has to free the value, as Setup_Set
    // does. "@name" and "#asset" values end up as plain real numbers.
    ScriptValue_NewString(out, value.text.c_str());
    return true;
}

CInstance* Setup_Self(const std::string& self) {
    if (!self.empty() && self[0] == '@') {
        const auto it = g_named.find(self.substr(1));
        // The map holds ids, not pointers, so the instance is looked up anew at each use.
        return it == g_named.end() ? nullptr : Instance_Find(it->second);
    }
    const int32_t object = self.empty() ? -1 : Object_Find(self.c_str());
    // An unknown object has to stop here: its negative index would mean "any object" to
    // FirstInstance, and some unrelated instance would be returned.
    if (!self.empty() && object < 0) return nullptr;
    return FirstInstance(object);
}

bool Setup_Create(const Creation& creation, std::string* problem) {
    double x = creation.x, y = creation.y;
    if (!creation.at.empty()) {
        const CInstance* at = Setup_Self(creation.at);
        if (at == nullptr) {
            *problem = "create " + creation.object + ": no instance " + creation.at;
            return false;
        }
        x = at->x;
        y = at->y;
    }
    const int32_t id =
        Command_InstanceCreate(static_cast<float>(x), static_cast<float>(y), Object_Find(creation.object.c_str()));
    if (id < 0) {
        *problem = "create " + creation.object + ": not created";
        return false;
    }
    // Filed only once the instance exists, so a failed creation leaves the map as it was. Using a
    // name again makes it stand for the newer instance.
    if (!creation.name.empty()) g_named[creation.name] = id;
    return true;
}

bool Setup_Set(const Assignment& assignment, std::string* problem) {
    const bool global = assignment.self == "global";
    CInstance* self = global ? GlobalHolder() : Setup_Self(assignment.self);
    if (self == nullptr) {
        *problem = "set " + assignment.variable + ": no instance " + assignment.self;
        return false;
    }
    VariableRef ref;
    if (!Setup_FindVariable(assignment.variable, global, &ref)) {
        *problem = "unknown variable " + assignment.variable;
        return false;
    }
    ScriptValue value = ScriptValue::Real(0.0);
    std::string unknown;
    if (!Setup_Value(assignment.value, &value, &unknown)) {
        *problem = "unknown name " + unknown;
        return false;
    }
    const bool set = Variable_SetValue(self, ref.id, ref.index, &value);
    // Freed whether or not the variable took the value, which is why the result is held in `set`
    // until then.
    ScriptValue_Free(&value);
    if (!set) *problem = "set " + assignment.variable + ": not settable";
    return set;
}

void Setup_AppendNumber(std::string& out, double d) {
    char text[64];
    // JSON has no number for nan or the infinities, so they are written as quoted texts. They also
    // have to be caught before the whole number test, which an infinity's comparison with its own
    // floor would not rule out.
    if (std::isnan(d)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "\"inf\"" : "\"-inf\"";
        return;
    }
    // Whole doubles below 1e15 are exact and print in full: 3.0 gives "3". The rest get nine
    // significant digits, so a third gives "0.333333333" and 1e15 gives "1e+15". Negative zero
    // equals 0.0 and is printed as "0", not "-0".
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", d == 0.0 ? 0.0 : d);
    } else {
        std::snprintf(text, sizeof text, "%.9g", d);
    }
    out += text;
}

void Setup_AppendText(std::string& out, const char* text) {
    if (text == nullptr) {
        out += "null";
        return;
    }
    out.push_back('"');
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

namespace {

void AppendValueAt(std::string& out, const ScriptValue& value, int depth);

void AppendRow(std::string& out, const SharedArrayRow& row, int depth) {
    out.push_back('[');
    for (int32_t i = 0; i < row.length; ++i) {
        if (i > 0) out.push_back(',');
        AppendValueAt(out, row.items[i], depth + 1);
    }
    out.push_back(']');
}

void AppendValueAt(std::string& out, const ScriptValue& value, int depth) {
    const uint32_t kind = value.kind & KIND_MASK;
    if (kind == KIND_STRING) {
        Setup_AppendText(out, ScriptValue_GetString(&value));
    } else if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL) {
        Setup_AppendNumber(out, ScriptValue_NumberOf(&value));
    } else if (kind == KIND_UNDEFINED) {
        out += "null";
    } else if (kind == KIND_ARRAY) {
        // Elements in order; a two-dimensional array as its rows. An array nested
        // deeper than a scenario could mean (or holding itself) stays a mark.
        const SharedArray* array = value.arr;
        // The outermost array has depth 0, so nine levels are written and the tenth becomes the
        // mark. That is what ends the recursion for an array that holds itself.
        if (array == nullptr || depth > 8) {
            out += array == nullptr ? "[]" : "\"<array>\"";
            return;
        }
        // One row is written flat, as [1,2]; two rows are nested, as [[1,2],[3]]. Rows may differ
        // in length, and rows do not count towards the depth.
        if (array->rowCount <= 1) {
            if (array->rowCount == 0) {
                out += "[]";
            } else {
                AppendRow(out, array->rows[0], depth);
            }
            return;
        }
        out.push_back('[');
        for (int32_t r = 0; r < array->rowCount; ++r) {
            if (r > 0) out.push_back(',');
            AppendRow(out, array->rows[r], depth);
        }
        out.push_back(']');
    } else {
        out += "\"<kind " + std::to_string(kind) + ">\"";
    }
}

}  // namespace

void Setup_AppendValue(std::string& out, const ScriptValue& value) { AppendValueAt(out, value, 0); }

}  // namespace harness
