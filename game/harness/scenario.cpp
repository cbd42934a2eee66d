/*
 * Reads a scenario file in JSON into a list of legs ready to play. Scenario_Load parses the file
 * and has a Reader fill one Scenario from the root; if there is a "legs" list, each entry is then
 * read over a copy of that Scenario, so the root supplies the legs' defaults. The Reader's methods
 * check a member's type and range before storing it and stop at the first failure, whose message
 * stays in `error`. Finish settles the values left open and has to come after a leg has been
 * merged. Scenario_KeyCode translates the key names used in steps.
 */
#include "scenario.h"

#include <json-c/json.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "sci_codec.h"

namespace harness {
namespace {

using Json = json_object;

// Null when the member is missing, and also for an explicit JSON null, which json-c hands over as
// a null pointer: both count as not given. The pointer is borrowed from the parent object and must
// not be released.
Json* Member(Json* object, const char* name) {
    Json* value = nullptr;
    return json_object_object_get_ex(object, name, &value) ? value : nullptr;
}

bool IsType(Json* value, json_type type) { return value != nullptr && json_object_get_type(value) == type; }
bool IsNumber(Json* value) { return IsType(value, json_type_int) || IsType(value, json_type_double); }

class Reader {
public:
    std::string error;

    bool Fail(const std::string& where, const std::string& what) {
        // Keeps the first message only. Inner checks fail before outer ones, so the more exact
        // text survives: for a pad of 1.5, Integer's "a whole number in range" stays and the
        // caller's "a pad from 0 to 3" is dropped. Returning false lets callers write `return
        // Fail(...)`.
        if (error.empty()) error = where + ": " + what;
        return false;
    }

    bool Value(Json* json, const std::string& where, ScenarioValue* out) {
        // Booleans are stored as numbers, true as 1 and false as 0. Lists, objects, null and a
        // missing member are refused.
        if (IsNumber(json) || IsType(json, json_type_boolean)) {
            out->isText = false;
            out->number = json_object_get_double(json);
            return true;
        }
        if (IsType(json, json_type_string)) {
            out->isText = true;
            out->text = json_object_get_string(json);
            return true;
        }
        return Fail(where, "a number or a text");
    }

    bool Integer(Json* json, const std::string& where, int64_t low, int64_t* out) {
        if (!IsNumber(json)) return Fail(where, "a whole number");
        const double d = json_object_get_double(json);
        // Judged by value, not by JSON type, so 3.0 passes as 3. The upper limit keeps the
        // conversion to int64_t in range and turns an infinity away; a nan fails because it
        // differs from itself.
        if (d != std::floor(d) || d < static_cast<double>(low) || d > 1e12)
            return Fail(where, "a whole number in range");
        *out = static_cast<int64_t>(d);
        return true;
    }

    bool Texts(Json* json, const std::string& where, std::vector<std::string>* out) {
        // A missing list is no error and leaves `out` as it is. Found names are appended, so a
        // caller that wants to replace a list has to clear it first.
        if (json == nullptr) return true;
        if (!IsType(json, json_type_array)) return Fail(where, "a list of names");
        for (size_t i = 0; i < json_object_array_length(json); ++i) {
            Json* item = json_object_array_get_idx(json, i);
            if (!IsType(item, json_type_string)) return Fail(where, "a list of names");
            out->push_back(json_object_get_string(item));
        }
        return true;
    }

    bool Keys(Json* json, const std::string& where, std::vector<int32_t>* out) {
        if (json == nullptr) return true;
        if (!IsType(json, json_type_array)) return Fail(where, "a list of keys");
        for (size_t i = 0; i < json_object_array_length(json); ++i) {
            Json* item = json_object_array_get_idx(json, i);
            int32_t code = -1;
            if (IsNumber(item)) {
                const double d = json_object_get_double(item);
                // The range is tested before the cast, since converting a double that does not fit
                // an integer is undefined. Anything that fails leaves the code at -1 and is
                // reported below.
                if (d >= 0 && d <= 255 && d == std::floor(d)) code = static_cast<int32_t>(d);
            } else if (IsType(item, json_type_string)) {
                // A digit as text is the key with that digit, while a number is the code itself:
                // "5" gives 53, but 5 gives 5.
                code = Scenario_KeyCode(json_object_get_string(item));
            }
            if (code < 0) return Fail(where, std::string("unknown key ") + json_object_to_json_string(item));
            out->push_back(code);
        }
        return true;
    }

    bool Pads(Json* json, const std::string& where, std::vector<int32_t>* out) {
        if (json == nullptr) return true;
        int64_t pad = 0;
        if (IsNumber(json)) {
            // A single pad may stand without a list: 2 means the same as [2]. Integer sets only
            // the lower limit, so the upper one is tested here, before the narrowing cast.
            if (!Integer(json, where, 0, &pad) || pad > 3) return Fail(where, "a pad from 0 to 3");
            out->push_back(static_cast<int32_t>(pad));
            return true;
        }
        if (!IsType(json, json_type_array)) return Fail(where, "a pad or a list of pads");
        for (size_t i = 0; i < json_object_array_length(json); ++i) {
            if (!Integer(json_object_array_get_idx(json, i), where, 0, &pad) || pad > 3) {
                return Fail(where, "a pad from 0 to 3");
            }
            out->push_back(static_cast<int32_t>(pad));
        }
        return true;
    }

    bool Controls(Json* json, const std::string& where, std::vector<std::pair<std::string, double>>* out) {
        if (json == nullptr) return true;
        if (!IsType(json, json_type_object)) return Fail(where, "an object of control names and values");
        json_object_object_foreach(json, name, value) {
            // Booleans are let through for controls that are simply on or off, and are stored as 1
            // or 0. The control names are not checked here; they are kept in the order the object
            // lists them.
            if (!IsNumber(value) && !IsType(value, json_type_boolean)) return Fail(where + "." + name, "a number");
            out->emplace_back(name, json_object_get_double(value));
        }
        return true;
    }

    // Reads one entry of "steps" into a fresh StepInput. Only "step" is required, and it counts
    // from 1; any other member may be missing and then leaves its field at the default. `where`
    // grows with the nesting, so a message can point to a place such as "steps[2].calls[0].args".
    bool Step(Json* json, const std::string& where, StepInput* step) {
        if (!IsType(json, json_type_object)) return Fail(where, "a step object");
        if (!Integer(Member(json, "step"), where + ".step", 1, &step->step)) return false;
        if (!Keys(Member(json, "keys_down"), where + ".keys_down", &step->keysDown)) return false;
        if (!Keys(Member(json, "keys_up"), where + ".keys_up", &step->keysUp)) return false;
        if (!Pads(Member(json, "pad_connect"), where + ".pad_connect", &step->padConnect)) return false;
        if (!Pads(Member(json, "pad_lose"), where + ".pad_lose", &step->padLose)) return false;
        if (Json* pad = Member(json, "pad")) {
            int64_t p = 0;
            if (!Integer(pad, where + ".pad", 0, &p) || p > 3) return Fail(where + ".pad", "a pad from 0 to 3");
            step->pad = static_cast<int32_t>(p);
        }
        if (!Controls(Member(json, "buttons"), where + ".buttons", &step->buttons)) return false;
        if (!Controls(Member(json, "axes"), where + ".axes", &step->axes)) return false;
        if (Json* calls = Member(json, "calls")) {
            if (!IsType(calls, json_type_array)) return Fail(where + ".calls", "a list of calls");
            for (size_t i = 0; i < json_object_array_length(calls); ++i) {
                Json* call = json_object_array_get_idx(calls, i);
                const std::string at = where + ".calls[" + std::to_string(i) + "]";
                Json* script = Member(call, "script");
                if (!IsType(script, json_type_string)) return Fail(at, "a script name");
                ScriptCall made;
                made.script = json_object_get_string(script);
                // Without a "self" the call keeps the default of ScriptCall. Unlike the self of an
                // assignment, an empty text is accepted here.
                if (Json* self = Member(call, "self")) {
                    if (!IsType(self, json_type_string)) return Fail(at + ".self", "an object or \"@name\"");
                    made.self = json_object_get_string(self);
                }
                if (Json* timed = Member(call, "timed")) {
                    if (!IsType(timed, json_type_boolean)) return Fail(at + ".timed", "true or false");
                    made.timed = json_object_get_boolean(timed) != 0;
                }
                if (Json* args = Member(call, "args")) {
                    if (!IsType(args, json_type_array)) return Fail(at + ".args", "a list");
                    for (size_t a = 0; a < json_object_array_length(args); ++a) {
                        ScenarioValue v;
                        if (!Value(json_object_array_get_idx(args, a), at + ".args", &v)) return false;
                        made.args.push_back(v);
                    }
                }
                step->calls.push_back(std::move(made));
            }
        }
        if (Json* creates = Member(json, "create")) {
            if (!IsType(creates, json_type_array)) return Fail(where + ".create", "a list of creations");
            for (size_t i = 0; i < json_object_array_length(creates); ++i) {
                Json* item = json_object_array_get_idx(creates, i);
                const std::string at = where + ".create[" + std::to_string(i) + "]";
                Creation made;
                if (!Text(Member(item, "object"), at + ".object", "an object name", &made.object)) return false;
                // An "at" takes precedence, and "x" and "y" are then not even looked at. Without
                // it both are required: json-c would read a missing number as 0, so their presence
                // is tested before the values are fetched.
                if (Json* place = Member(item, "at")) {
                    if (!Text(place, at + ".at", "an object or \"@name\"", &made.at)) return false;
                } else {
                    if (!IsNumber(Member(item, "x")) || !IsNumber(Member(item, "y"))) {
                        return Fail(at, "an \"x\" and a \"y\", or an \"at\"");
                    }
                    made.x = json_object_get_double(Member(item, "x"));
                    made.y = json_object_get_double(Member(item, "y"));
                }
                if (Json* name = Member(item, "name")) {
                    if (!Text(name, at + ".name", "a name", &made.name)) return false;
                }
                step->creates.push_back(std::move(made));
            }
        }
        if (Json* sets = Member(json, "set")) {
            if (!IsType(sets, json_type_array)) return Fail(where + ".set", "a list of assignments");
            for (size_t i = 0; i < json_object_array_length(sets); ++i) {
                Json* item = json_object_array_get_idx(sets, i);
                const std::string at = where + ".set[" + std::to_string(i) + "]";
                Assignment made;
                // An assignment has to say where the variable lives, so a missing or empty self is
                // an error.
                if (!Text(Member(item, "self"), at + ".self", "\"global\", an object or \"@name\"", &made.self)) {
                    return false;
                }
                if (!Text(Member(item, "variable"), at + ".variable", "a variable name", &made.variable)) return false;
                if (!Value(Member(item, "value"), at + ".value", &made.value)) return false;
                step->sets.push_back(std::move(made));
            }
        }
        if (Json* frame = Member(json, "save_frame")) {
            if (!Text(frame, where + ".save_frame", "a file name", &step->saveFrame)) return false;
            const std::string& n = step->saveFrame;
            // Text has already refused an empty name, so n[0] exists. Slashes and a leading dot
            // are refused, which leaves a bare file name and rules out "." and "..".
            if (n.find('/') != std::string::npos || n[0] == '.') {
                return Fail(where + ".save_frame", "a plain file name: " + n);
            }
        }
        // Taken by json-c's conversion to a boolean, so a number other than 0 also switches the
        // probe on. "timed" below insists on a real true or false.
        if (Json* probe = Member(json, "probe")) step->probe = json_object_get_boolean(probe) != 0;
        if (Json* timed = Member(json, "timed")) {
            if (!IsType(timed, json_type_boolean)) return Fail(where + ".timed", "true or false");
            step->timed = json_object_get_boolean(timed) != 0;
        }
        return true;
    }

    // A text member that is not empty.
    bool Text(Json* json, const std::string& where, const char* what, std::string* out) {
        // The type is tested first, so the length is only asked of a string. A missing member
        // fails as well, which makes the member required wherever the caller has not tested for
        // it.
        if (!IsType(json, json_type_string) || json_object_get_string_len(json) == 0) return Fail(where, what);
        *out = json_object_get_string(json);
        return true;
    }

    bool End(Json* json, EndCondition* end) {
        if (!IsType(json, json_type_object)) return Fail("end", "an object");
        // The first member found in this order decides, and later ones are ignored: an end with
        // both "steps" and "room" is a Steps end. Only the fields of the chosen kind are written,
        // so in a leg the others may still hold inherited values; `kind` tells which ones count.
        if (Json* steps = Member(json, "steps")) {
            end->kind = EndCondition::Kind::Steps;
            return Integer(steps, "end.steps", 1, &end->steps);
        }
        if (Json* room = Member(json, "room")) {
            if (!IsType(room, json_type_string)) return Fail("end.room", "a room name");
            end->kind = EndCondition::Kind::Room;
            end->name = json_object_get_string(room);
            return true;
        }
        if (Json* global = Member(json, "global")) {
            if (!IsType(global, json_type_string)) return Fail("end.global", "a global's name");
            end->kind = EndCondition::Kind::Global;
            end->name = json_object_get_string(global);
            // The comparison value is required: a missing "equals" reaches Value as null and fails
            // there.
            return Value(Member(json, "equals"), "end.equals", &end->equals);
        }
        if (Json* object = Member(json, "object")) {
            if (!IsType(object, json_type_string)) return Fail("end.object", "an object's name");
            end->kind = EndCondition::Kind::Object;
            end->name = json_object_get_string(object);
            return true;
        }
        if (Json* ended = Member(json, "game_end")) {
            // Only true makes sense as a condition; false would name no end at all, so it is
            // refused.
            if (!IsType(ended, json_type_boolean) || !json_object_get_boolean(ended))
                return Fail("end.game_end", "true");
            end->kind = EndCondition::Kind::GameEnd;
            return true;
        }
        return Fail("end", "one of steps, room, global, object or game_end");
    }

    // Fills `s` from the members of `json` that it holds (a leg over its defaults).
    bool Scenario(Json* json, const std::string& saveKey, harness::Scenario* s) {
        // Runs once for the root and once more for each leg, each time over a Scenario that may
        // already be filled. A member that is not given must therefore leave its field untouched.
        if (!IsType(json, json_type_object)) return Fail("scenario", "an object");
        if (Json* name = Member(json, "name")) s->name = json_object_get_string(name);
        if (Json* pending = Member(json, "pending")) s->pending = json_object_get_boolean(pending) != 0;
        if (Json* seed = Member(json, "seed")) {
            int64_t v = 0;
            // Integer lets values up to 1e12 through, so the 32-bit limit has to be tested before
            // the cast.
            if (!Integer(seed, "seed", 0, &v) || v > INT32_MAX) return Fail("seed", "a whole number from 0");
            s->seed = static_cast<int32_t>(v);
        }
        if (Json* display = Member(json, "display")) {
            int64_t v = 0;
            if (Json* w = Member(display, "width")) {
                if (!Integer(w, "display.width", 1, &v)) return false;
                s->displayWidth = static_cast<int32_t>(v);
            }
            if (Json* h = Member(display, "height")) {
                if (!Integer(h, "display.height", 1, &v)) return false;
                s->displayHeight = static_cast<int32_t>(v);
            }
            if (Json* f = Member(display, "fullscreen")) s->fullScreen = json_object_get_boolean(f) != 0;
        }
        if (Json* save = Member(json, "save")) {
            if (!IsType(save, json_type_array)) return Fail("save", "a list of files");
            // A given list replaces the inherited one instead of adding to it, so a leg with an
            // empty "save" list has no save files even when the root names some.
            s->save.clear();
            for (size_t i = 0; i < json_object_array_length(save); ++i) {
                Json* file = json_object_array_get_idx(save, i);
                const std::string at = "save[" + std::to_string(i) + "]";
                Json* name = Member(file, "name");
                if (!IsType(name, json_type_string)) return Fail(at, "a file name");
                SaveFile made;
                made.name = json_object_get_string(name);
                if (made.name.empty() || made.name.find('/') != std::string::npos || made.name[0] == '.') {
                    return Fail(at, "a plain file name: " + made.name);
                }
                // "text" becomes the file's bytes as it stands; "ini" is encoded with the save key
                // first. When both are strings, "text" wins.
                if (Json* text = Member(file, "text"); IsType(text, json_type_string)) {
                    made.bytes = json_object_get_string(text);
                } else if (Json* ini = Member(file, "ini"); IsType(ini, json_type_string)) {
                    made.bytes = Sci_Encode(saveKey, json_object_get_string(ini));
                } else {
                    return Fail(at, "a \"text\" or an \"ini\"");
                }
                s->save.push_back(std::move(made));
            }
        }
        if (Json* start = Member(json, "start")) {
            Json* room = Member(start, "room");
            if (!IsType(room, json_type_string)) return Fail("start.room", "a room name");
            s->startRoom = json_object_get_string(room);
            // "start" is replaced as a whole: a leg that gives its own start loses the root's
            // globals even if it lists none itself.
            s->startGlobals.clear();
            if (Json* globals = Member(start, "globals")) {
                if (!IsType(globals, json_type_object)) return Fail("start.globals", "an object");
                json_object_object_foreach(globals, name, value) {
                    ScenarioValue v;
                    if (!Value(value, std::string("start.globals.") + name, &v)) return false;
                    s->startGlobals.emplace_back(name, v);
                }
            }
        }
        if (Json* probe = Member(json, "probe")) {
            if (Json* every = Member(probe, "every")) {
                if (!Integer(every, "probe.every", 0, &s->probeEvery)) return false;
            }
            // The probe is merged member by member, unlike "start". A list is emptied only if it
            // is given again, because Texts appends: with x and y from the root, a leg asking for
            // hp gets just hp, and a leg that sets only "every" keeps x and y.
            if (Member(probe, "variables") != nullptr) s->probeVariables.clear();
            if (Member(probe, "globals") != nullptr) s->probeGlobals.clear();
            if (!Texts(Member(probe, "variables"), "probe.variables", &s->probeVariables)) return false;
            if (!Texts(Member(probe, "globals"), "probe.globals", &s->probeGlobals)) return false;
            if (Member(probe, "objects") != nullptr) s->probeObjects.clear();
            if (!Texts(Member(probe, "objects"), "probe.objects", &s->probeObjects)) return false;
        }
        if (Member(json, "watch") != nullptr) s->watch.clear();
        if (!Texts(Member(json, "watch"), "watch", &s->watch)) return false;
        if (Json* steps = Member(json, "steps")) {
            if (!IsType(steps, json_type_array)) return Fail("steps", "a list");
            // A leg's steps also replace the root's. The index in a message is the position in
            // this list, not the number of the step.
            s->steps.clear();
            for (size_t i = 0; i < json_object_array_length(steps); ++i) {
                StepInput step;
                if (!Step(json_object_array_get_idx(steps, i), "steps[" + std::to_string(i) + "]", &step)) {
                    return false;
                }
                s->steps.push_back(std::move(step));
            }
        }
        if (Json* end = Member(json, "end")) {
            if (!End(end, &s->end)) return false;
        }
        if (Json* bound = Member(json, "bound")) {
            if (!Integer(bound, "bound", 1, &s->bound)) return false;
        }
        return true;
    }
};

// Here 0 stands for "not given", which works because the reader refuses 0 for both "end.steps" and
// "bound". A Steps end without a count gets 600.
void Finish(Scenario* s) {
    if (s->end.kind == EndCondition::Kind::Steps && s->end.steps == 0) s->end.steps = 600;
    // The bound depends on the final kind of end: a Steps end of 200 is bounded by 200, and an end
    // of another kind by 3600. Settled on the root before the legs are read, it would be inherited
    // by legs with a different end.
    if (s->bound == 0) s->bound = s->end.kind == EndCondition::Kind::Steps ? s->end.steps : 3600;
}

}  // namespace

bool Scenario_Load(const std::string& path, const std::string& saveKey, std::vector<Scenario>* legs,
                   std::string* error) {
    Json* root = json_object_from_file(path.c_str());
    if (root == nullptr) {
        *error = path + ": not a readable JSON file (" + json_util_get_last_err() + ")";
        return false;
    }
    Reader reader;
    // Emptied at the start and filled as the legs are read, so after a failure it may hold some of
    // them. The list is meant for use only when the result is true.
    legs->clear();
    Scenario defaults;
    bool ok = reader.Scenario(root, saveKey, &defaults);
    Json* list = Member(root, "legs");
    if (ok && list != nullptr) {
        if (!IsType(list, json_type_array) || json_object_array_length(list) == 0) {
            ok = reader.Fail("legs", "a list of legs");
        }
        for (size_t i = 0; ok && i < json_object_array_length(list); ++i) {
            Scenario leg = defaults;
            // Name and pending state belong to a single leg and are not inherited. Clearing the
            // name lets the test after reading notice a leg that gives none.
            leg.name.clear();
            leg.pending = false;
            ok = reader.Scenario(json_object_array_get_idx(list, i), saveKey, &leg);
            if (ok && leg.name.empty()) ok = reader.Fail("legs[" + std::to_string(i) + "]", "a name");
            Finish(&leg);
            legs->push_back(std::move(leg));
        }
    } else if (ok) {
        // Without "legs" the root is itself the only leg, and its name is not required.
        Finish(&defaults);
        legs->push_back(std::move(defaults));
    }
    // Frees the whole tree with the one reference held here, on success and on failure. The texts
    // were copied into std::string while reading, so nothing in the legs points into it.
    json_object_put(root);
    if (!ok) *error = path + ": " + reader.error;
    return ok;
}

int32_t Scenario_KeyCode(const std::string& name) {
    static const struct {
        const char* name;
        int32_t code;
    } kKeys[] = {{"enter", 13},    {"escape", 27}, {"space", 32}, {"left", 37},    {"up", 38},
                 {"right", 39},    {"down", 40},   {"shift", 16}, {"control", 17}, {"alt", 18},
                 {"backspace", 8}, {"tab", 9},     {"pause", 19}};
    for (const auto& key : kKeys) {
        // Names match exactly and in lower case: "enter" is found, "Enter" is not.
        if (name == key.name) return key.code;
    }
    // Letters and digits have the code of their capital character, so "a" and "A" both give 65 and
    // "7" gives 55. The cast is needed because isalnum and toupper are undefined for negative char
    // values. A lone "f" is the letter, since the function keys below need two characters.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return std::toupper(static_cast<unsigned char>(name[0]));
    }
    if (name.size() >= 2 && (name[0] == 'f' || name[0] == 'F')) {
        const int n = std::atoi(name.c_str() + 1);
        // Building the name again from the number refuses what atoi overlooks: "f05" and "f5x"
        // both read as 5 but are not "f5". F1 gives 112 and F12 gives 123.
        if (n >= 1 && n <= 12 && name == std::string(1, name[0]) + std::to_string(n)) return 111 + n;
    }
    return -1;
}

}  // namespace harness
