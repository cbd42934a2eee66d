/*
 * Turns the JSON text of an asset inventory into an Inventory and then judges whether its parts
 * agree with each other. Inventory_Load reads a file and hands its text to Inventory_Parse, which
 * builds a json-c tree, has ParseAll copy it into plain structs and frees the tree. Parsing looks
 * at types and a few list lengths and stops at the first mistake, while Inventory_Check takes the
 * finished structs and gathers its findings into one list. The small readers share a convention: a
 * missing member leaves the struct's default standing, and a text such as "rooms[2].instances" is
 * carried along so that an error can say where it was. The event functions turn an object's event
 * into a routine name or a readable key, and Inventory_Check uses the former to match events
 * against the routine list.
 */
#include "game_inventory.h"

#include <json-c/json.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace gameinv {

namespace {

// A member of the wrong type ends the parse with this, naming where it was.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// json-c stores a JSON null as a null pointer, so a member written as null looks the same here as
// one that is absent. The pointer returned is borrowed from the tree and must not be released by
// the caller.
json_object* Member(json_object* object, const char* name) {
    json_object* value = nullptr;
    if (object != nullptr && json_object_object_get_ex(object, name, &value)) return value;
    return nullptr;
}

// A null pointer counts as json_type_null, so a null element of an array fails here like an
// element of a wrong type.
void Expect(json_object* value, json_type type, const std::string& where) {
    if (!json_object_is_type(value, type)) throw ParseError(where + ": wrong type");
}

// Leaves `out` as it was when the member is absent, which is how the defaults in the structs take
// effect. The text is copied, since json-c's string lives only as long as the tree that
// Inventory_Parse frees.
void ReadText(json_object* object, const char* name, std::string& out, const std::string& where) {
    json_object* v = Member(object, name);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return;
    Expect(v, json_type_string, where + "." + name);
    out = json_object_get_string(v);
}

// JSON written as 3 arrives as an integer and 3.0 as a double, so both types have to be accepted
// for a fractional field.
void ReadNumber(json_object* object, const char* name, double& out, const std::string& where) {
    json_object* v = Member(object, name);
    if (v == nullptr) return;
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double))
        throw ParseError(where + "." + name + ": not a number");
    out = json_object_get_double(v);
}

// Stricter than ReadNumber: 4.0 is a double to json-c and is refused, so indexes and sizes must be
// written without a fraction.
void ReadInt(json_object* object, const char* name, int& out, const std::string& where) {
    json_object* v = Member(object, name);
    if (v == nullptr) return;
    Expect(v, json_type_int, where + "." + name);
    out = json_object_get_int(v);
}

void ReadBool(json_object* object, const char* name, bool& out, const std::string& where) {
    json_object* v = Member(object, name);
    if (v == nullptr) return;
    Expect(v, json_type_boolean, where + "." + name);
    out = json_object_get_boolean(v);
}

// Calls `each(item, where)` for every element of the array member `name`.
template <typename F>
void ForEach(json_object* object, const char* name, const std::string& where, F each) {
    // `where` is joined to `name` with nothing between, so the caller supplies the dot: "" at the
    // root, "game." or at + "." further in. An absent list means no calls at all and is not an
    // error.
    json_object* list = Member(object, name);
    if (list == nullptr) return;
    Expect(list, json_type_array, where + name);
    size_t count = json_object_array_length(list);
    for (size_t i = 0; i < count; ++i) {
        // Positions count from 0 and nest: the first instance of the third room is
        // "rooms[2].instances[0]".
        std::string at = where + name + "[" + std::to_string(i) + "]";
        each(json_object_array_get_idx(list, i), at);
    }
}

// Builds a new list in the order of the file, and an absent member gives an empty one. The order
// matters to callers whose list position serves as a number, such as routines and globals.
std::vector<std::string> TextList(json_object* object, const char* name, const std::string& where) {
    std::vector<std::string> out;
    ForEach(object, name, where, [&](json_object* item, const std::string& at) {
        Expect(item, json_type_string, at);
        out.push_back(json_object_get_string(item));
    });
    return out;
}

// An object member that names its asset: "index" and "name" first, as every kind has.
template <typename T>
void ReadNamed(json_object* item, const std::string& at, T& out) {
    // The type is checked before any member is read, because Member answers null for something
    // that is not an object and the defaults would then pass for real values.
    Expect(item, json_type_object, at);
    // A forgotten index stays 0, so it surfaces later as a clash with the asset that really has 0,
    // in CheckIndexes.
    ReadInt(item, "index", out.index, at);
    ReadText(item, "name", out.name, at);
}

// Fills `inv` piece by piece and throws ParseError at the first mistake, leaving it half filled,
// so the caller must pass one it can throw away. Members with names not asked for here are
// ignored.
void ParseAll(json_object* root, Inventory& inv) {
    Expect(root, json_type_object, "inventory");
    json_object* game = Member(root, "game");
    // The game block may be missing as far as parsing goes. Its save key is then empty, which
    // Inventory_Check reports.
    if (game != nullptr) {
        Expect(game, json_type_object, "game");
        ReadText(game, "name", inv.game.name, "game");
        ReadText(game, "display_name", inv.game.displayName, "game");
        ReadText(game, "first_room", inv.game.firstRoom, "game");
        inv.game.roomOrder = TextList(game, "room_order", "game.");
        ReadInt(game, "steam_app_id", inv.game.steamAppId, "game");
        ReadBool(game, "new_audio", inv.game.newAudio, "game");
        ReadBool(game, "full_screen", inv.game.fullScreen, "game");
        ReadInt(game, "window_colour", inv.game.windowColour, "game");
        ReadText(game, "save_key", inv.game.saveKey, "game");
    }
    inv.audioGroups = TextList(root, "audio_groups", "");
    ForEach(root, "sprites", "", [&](json_object* item, const std::string& at) {
        Sprite s;
        ReadNamed(item, at, s);
        ReadInt(item, "frames", s.frames, at);
        ReadInt(item, "width", s.width, at);
        ReadInt(item, "height", s.height, at);
        std::vector<int> origin;
        ForEach(item, "origin", at + ".", [&](json_object* v, const std::string& w) {
            Expect(v, json_type_int, w);
            origin.push_back(json_object_get_int(v));
        });
        // The pair is [x, y]. Only a list of exactly two numbers is taken; otherwise the origin
        // stays at 0, 0.
        if (origin.size() == 2) {
            s.originX = origin[0];
            s.originY = origin[1];
        }
        std::vector<int> box;
        ForEach(item, "box", at + ".", [&](json_object* v, const std::string& w) {
            Expect(v, json_type_int, w);
            box.push_back(json_object_get_int(v));
        });
        // The order is left, top, right, bottom. hasBox is set only together with all four sides,
        // so a reader who finds it true can rely on them having come from the file.
        if (box.size() == 4) {
            s.hasBox = true;
            s.boxLeft = box[0];
            s.boxTop = box[1];
            s.boxRight = box[2];
            s.boxBottom = box[3];
        }
        inv.sprites.push_back(s);
    });
    ForEach(root, "backgrounds", "", [&](json_object* item, const std::string& at) {
        Background b;
        ReadNamed(item, at, b);
        ReadInt(item, "width", b.width, at);
        ReadInt(item, "height", b.height, at);
        inv.backgrounds.push_back(b);
    });
    ForEach(root, "fonts", "", [&](json_object* item, const std::string& at) {
        // A font has neither index nor name, so ReadNamed does not fit and the type check it would
        // make is made here.
        Expect(item, json_type_object, at);
        Font f;
        ReadText(item, "global", f.global, at);
        ReadText(item, "sprite", f.sprite, at);
        ReadText(item, "map", f.map, at);
        ReadBool(item, "proportional", f.proportional, at);
        ReadInt(item, "separation", f.separation, at);
        inv.fonts.push_back(f);
    });
    ForEach(root, "sounds", "", [&](json_object* item, const std::string& at) {
        Sound s;
        ReadNamed(item, at, s);
        ReadInt(item, "group", s.group, at);
        ReadText(item, "kind", s.kind, at);
        ReadNumber(item, "length", s.length, at);
        ReadNumber(item, "loop_point", s.loopPoint, at);
        ReadText(item, "file", s.file, at);
        inv.sounds.push_back(s);
    });
    ForEach(root, "paths", "", [&](json_object* item, const std::string& at) {
        Path p;
        ReadNamed(item, at, p);
        ReadText(item, "kind", p.kind, at);
        ReadBool(item, "closed", p.closed, at);
        ReadInt(item, "precision", p.precision, at);
        ForEach(item, "points", at + ".", [&](json_object* point, const std::string& w) {
            Expect(point, json_type_array, w);
            size_t n = json_object_array_length(point);
            // A point has no optional parts, so another length ends the parse, unlike a sprite's
            // origin or box. It also ensures that the three element reads below stay inside the
            // array.
            if (n != 3) throw ParseError(w + ": a point is [x, y, speed]");
            PathPoint pp;
            pp.x = json_object_get_double(json_object_array_get_idx(point, 0));
            pp.y = json_object_get_double(json_object_array_get_idx(point, 1));
            pp.speed = json_object_get_double(json_object_array_get_idx(point, 2));
            p.points.push_back(pp);
        });
        inv.paths.push_back(p);
    });
    ForEach(root, "shaders", "", [&](json_object* item, const std::string& at) {
        Shader s;
        ReadNamed(item, at, s);
        s.uniforms = TextList(item, "uniforms", at + ".");
        inv.shaders.push_back(s);
    });
    ForEach(root, "scripts", "", [&](json_object* item, const std::string& at) {
        Script s;
        ReadNamed(item, at, s);
        inv.scripts.push_back(s);
    });
    ForEach(root, "objects", "", [&](json_object* item, const std::string& at) {
        Object o;
        ReadNamed(item, at, o);
        ReadText(item, "sprite", o.sprite, at);
        ReadBool(item, "visible", o.visible, at);
        ReadInt(item, "depth", o.depth, at);
        ReadBool(item, "persistent", o.persistent, at);
        ReadText(item, "parent", o.parent, at);
        // Events are kept as written; whether each is a known kind and names an existing object is
        // settled in Inventory_Check, once all objects have been read.
        o.events = TextList(item, "events", at + ".");
        inv.objects.push_back(o);
    });
    ForEach(root, "rooms", "", [&](json_object* item, const std::string& at) {
        Room r;
        ReadNamed(item, at, r);
        ReadInt(item, "width", r.width, at);
        ReadInt(item, "height", r.height, at);
        ReadInt(item, "speed", r.speed, at);
        ReadBool(item, "persistent", r.persistent, at);
        ReadInt(item, "colour", r.colour, at);
        ForEach(item, "instances", at + ".", [&](json_object* v, const std::string& w) {
            Expect(v, json_type_object, w);
            // A new struct for each element keeps the defaults fresh, so nothing carries over from
            // the element before it.
            RoomInstance ri;
            ReadText(v, "object", ri.object, w);
            ReadInt(v, "x", ri.x, w);
            ReadInt(v, "y", ri.y, w);
            r.instances.push_back(ri);
        });
        ForEach(item, "backgrounds", at + ".", [&](json_object* v, const std::string& w) {
            Expect(v, json_type_object, w);
            RoomBackground rb;
            ReadInt(v, "slot", rb.slot, w);
            ReadText(v, "background", rb.background, w);
            ReadBool(v, "visible", rb.visible, w);
            ReadBool(v, "htiled", rb.htiled, w);
            ReadBool(v, "vtiled", rb.vtiled, w);
            ReadInt(v, "x", rb.x, w);
            ReadInt(v, "y", rb.y, w);
            ReadNumber(v, "hspeed", rb.hspeed, w);
            ReadNumber(v, "vspeed", rb.vspeed, w);
            r.backgrounds.push_back(rb);
        });
        ForEach(item, "views", at + ".", [&](json_object* v, const std::string& w) {
            Expect(v, json_type_object, w);
            RoomView rv;
            ReadInt(v, "view", rv.view, w);
            ReadBool(v, "enabled", rv.enabled, w);
            ReadInt(v, "x", rv.x, w);
            ReadInt(v, "y", rv.y, w);
            ReadInt(v, "width", rv.width, w);
            ReadInt(v, "height", rv.height, w);
            ReadInt(v, "port_x", rv.portX, w);
            ReadInt(v, "port_y", rv.portY, w);
            ReadInt(v, "port_width", rv.portWidth, w);
            ReadInt(v, "port_height", rv.portHeight, w);
            r.views.push_back(rv);
        });
        inv.rooms.push_back(r);
    });
    inv.routines = TextList(root, "routines", "");
    // ReadInt puts in the dot itself, so the place is given as "inventory" and an error reads
    // "inventory.global_slot_count".
    ReadInt(root, "global_slot_count", inv.globalSlotCount, "inventory");
    ReadInt(root, "instance_slot_count", inv.instanceSlotCount, "inventory");
    inv.globals = TextList(root, "globals", "");
    inv.instanceVariables = TextList(root, "instance_variables", "");
    inv.builtinVariables = TextList(root, "builtin_variables", "");
    ForEach(root, "builtins", "", [&](json_object* item, const std::string& at) {
        Expect(item, json_type_object, at);
        Builtin b;
        ReadText(item, "name", b.name, at);
        b.callers = TextList(item, "callers", at + ".");
        inv.builtins.push_back(b);
    });
    ForEach(root, "credits", "", [&](json_object* item, const std::string& at) {
        Expect(item, json_type_array, at);
        // A credit is a bare pair without member names, so its length is what shows that both
        // heading and body are there.
        if (json_object_array_length(item) != 2) throw ParseError(at + ": a credit is [heading, body]");
        inv.credits.push_back({json_object_get_string(json_object_array_get_idx(item, 0)),
                               json_object_get_string(json_object_array_get_idx(item, 1))});
    });
}

// Indexes of one kind: each once, and together 0 to n - 1 (the image's lists have no holes).
template <typename T>
void CheckIndexes(const std::vector<T>& assets, const char* kind, std::vector<std::string>& problems) {
    // Holds pointers into `assets`, which is not changed while the map lives.
    std::map<int, const T*> taken;
    for (const T& a : assets) {
        if (a.index < 0) {
            problems.push_back(std::string(kind) + " " + a.name + ": negative index " + std::to_string(a.index));
            // A negative index is left out of the map, so the gap it causes is reported too:
            // indexes -1 and 0 make two assets, and 1 is then given to none.
            continue;
        }
        // emplace keeps the first holder of an index and returns it, so the message for a second
        // one can name the asset that already has it.
        auto [it, fresh] = taken.emplace(a.index, &a);
        if (!fresh)
            problems.push_back(std::string(kind) + " " + a.name + ": index " + std::to_string(a.index) +
                               " is already " + it->second->name + "'s");
    }
    // Looking for 0 to n - 1 among n assets also finds indexes that are too high: 0, 1 and 3 are
    // three assets, and 2 is missing. Only the first gap is reported, since one wrong number can
    // shift many.
    for (int i = 0; i < static_cast<int>(assets.size()); ++i)
        if (taken.find(i) == taken.end()) {
            problems.push_back(std::string(kind) + " index " + std::to_string(i) + " is given to no asset");
            break;
        }
}

// Takes plain ASCII digits only, with no sign or space, and refuses empty text. Callers use it to
// tell a number from a name before std::stoi.
bool IsDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The event kinds an object may have and the numbers each takes.
bool IsEventName(const std::string& event) {
    // The cut is at the first underscore, since the rest may hold more of them:
    // "Collision_obj_player" gives "Collision" and "obj_player".
    size_t cut = event.find('_');
    if (cut == std::string::npos) return false;
    std::string kind = event.substr(0, cut), number = event.substr(cut + 1);
    // A collision may name its object or give its index, so any text will do here. Whether that
    // object exists is found out by Inventory_EventRoutine.
    if (kind == "Collision") return !number.empty();
    if (!IsDigits(number)) return false;
    // IsDigits lets no minus sign through, so n is at least 0 and the tests below need only upper
    // bounds.
    int n = std::stoi(number);
    if (kind == "Create" || kind == "Destroy") return n == 0;
    if (kind == "Alarm") return n < 12;
    if (kind == "Step") return n <= 2;
    // The range is wider than the names in Inventory_EventKey: Draw_70 is accepted here but has no
    // name there and keeps its number.
    if (kind == "Draw") return n == 0 || (n >= 64 && n <= 77);
    if (kind == "Other") return n <= 90;
    if (kind == "Keyboard" || kind == "KeyPress" || kind == "KeyRelease" || kind == "Mouse") return true;
    return false;
}

}  // namespace

// Reads into a local Inventory and moves it to `out` only when everything succeeded, so a failed
// call leaves the caller's `out` unchanged.
bool Inventory_Parse(const std::string& text, Inventory& out, std::string& error) {
    json_tokener* tok = json_tokener_new();
    // The extra byte is the terminating NUL of c_str(). It tells the tokener that the text ends
    // here; without it, an unfinished document would look like one with more input to come.
    json_object* root = json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size()) + 1);
    // The error has to be fetched before the tokener is freed. The tree does not belong to the
    // tokener and outlives it.
    json_tokener_error jerr = json_tokener_get_error(tok);
    json_tokener_free(tok);
    // A document that is just null also yields a null pointer, so the pointer is tested as well as
    // the error code.
    if (root == nullptr || jerr != json_tokener_success) {
        error = std::string("not JSON: ") + json_tokener_error_desc(jerr);
        if (root != nullptr) json_object_put(root);
        return false;
    }
    Inventory inv;
    bool ok = true;
    try {
        ParseAll(root, inv);
    } catch (const ParseError& e) {
        error = e.what();
        ok = false;
    }
    // Reached after success and after a ParseError alike, so the tree is released on both ways
    // out. By now ParseAll has copied what it needs from it.
    json_object_put(root);
    if (ok) out = std::move(inv);
    return ok;
}

// Opened as binary so that the bytes reach the parser without line ending translation. Errors from
// parsing get the path in front, and `out` is changed only on success, as in Inventory_Parse.
bool Inventory_Load(const std::string& path, Inventory& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!Inventory_Parse(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Counts the bytes that begin a character: a continuation byte has 10 as its top bits, so masking
// with 0xC0 gives 0x80. For C3 A9, one accented letter, C3 is counted and A9 is not, which makes
// 1. The text is taken to be valid UTF-8.
int Inventory_Utf8Length(const std::string& text) {
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Returns the first match, as a pointer into inv.objects that is good only while that vector is
// not changed.
const Object* Inventory_FindObject(const Inventory& inv, const std::string& name) {
    for (const Object& o : inv.objects)
        if (o.name == name) return &o;
    return nullptr;
}

// The search is linear and the pointer borrowed, under the same terms as Inventory_FindObject.
const Sprite* Inventory_FindSprite(const Inventory& inv, const std::string& name) {
    for (const Sprite& s : inv.sprites)
        if (s.name == name) return &s;
    return nullptr;
}

// Collisions are brought to one spelling, the index of the other object, whichever way the
// inventory writes them. Other events are appended as they stand without a check, so
// Inventory_Check calls IsEventName first.
std::string Inventory_EventRoutine(const Inventory& inv, const Object& object, const std::string& event) {
    const std::string prefix = "Collision_";
    if (event.compare(0, prefix.size(), prefix) == 0) {
        std::string target = event.substr(prefix.size());
        int index = -1;
        // Text made only of digits is taken as an index, never as a name. It counts only if some
        // object has that index, and going through an int drops leading zeros, so "061" becomes
        // 61.
        if (IsDigits(target)) {
            int wanted = std::stoi(target);
            for (const Object& o : inv.objects)
                if (o.index == wanted) index = wanted;
        } else if (const Object* o = Inventory_FindObject(inv, target)) {
            index = o->index;
        }
        // Still -1 when neither look-up found an object; the empty result is the caller's sign of
        // that.
        if (index < 0) return "";
        return "qsl_Object_" + object.name + "_" + prefix + std::to_string(index);
    }
    return "qsl_Object_" + object.name + "_" + event;
}

// Does not judge whether an event is valid: text without an underscore, or with an unknown kind or
// number, comes back unchanged. A collision given by index also keeps its number, as no inventory
// is at hand to look it up.
std::string Inventory_EventKey(const std::string& event) {
    const size_t cut = event.find('_');
    if (cut == std::string::npos) return event;
    const std::string kind = event.substr(0, cut), number = event.substr(cut + 1);
    if (!IsDigits(number)) return event;  // a collision names its object already
    const int n = std::stoi(number);
    struct Named {
        const char* kind;
        int number;
        const char* key;
    };
    // Pairs of kind and number that have a name of their own. The number alone is not enough,
    // since 0 stands for something different in Create, Step, Draw and Other.
    static const Named kNamed[] = {
        {"Create", 0, "Create"},
        {"Destroy", 0, "Destroy"},
        {"Step", 0, "Step"},
        {"Step", 1, "BeginStep"},
        {"Step", 2, "EndStep"},
        {"Draw", 0, "Draw"},
        {"Draw", 64, "DrawGUI"},
        {"Draw", 65, "WindowResize"},
        {"Draw", 72, "DrawBegin"},
        {"Draw", 73, "DrawEnd"},
        {"Draw", 74, "DrawGUIBegin"},
        {"Draw", 75, "DrawGUIEnd"},
        {"Draw", 76, "PreDraw"},
        {"Draw", 77, "PostDraw"},
        {"Other", 0, "OutsideRoom"},
        {"Other", 1, "IntersectBoundary"},
        {"Other", 2, "GameStart"},
        {"Other", 3, "GameEnd"},
        {"Other", 4, "RoomStart"},
        {"Other", 5, "RoomEnd"},
        {"Other", 6, "NoMoreLives"},
        {"Other", 7, "AnimationEnd"},
        {"Other", 8, "EndOfPath"},
        {"Other", 9, "NoMoreHealth"},
        {"Other", 30, "CloseButton"},
        {"Other", 60, "ImageLoaded"},
        {"Other", 62, "AsyncHTTP"},
        {"Other", 63, "AsyncDialog"},
        {"Other", 66, "AsyncInAppPurchase"},
        {"Other", 67, "AsyncCloud"},
        {"Other", 68, "AsyncNetworking"},
        {"Other", 69, "AsyncSteam"},
        {"Other", 70, "AsyncSocial"},
        {"Other", 71, "AsyncPushNotification"},
        {"Other", 72, "AsyncSaveLoad"},
        {"Other", 73, "AsyncAudioRecording"},
        {"Other", 74, "AsyncAudioPlayback"},
        {"Other", 75, "AsyncSystem"},
    };
    for (const Named& named : kNamed)
        if (kind == named.kind && n == named.number) return named.key;
    // These runs are numbered from 0 by taking off the first number of the run: Other_12 becomes
    // UserEvent_2, Other_47 OutsideView_7 and Other_50 BoundaryView_0. Other_58 lies outside them
    // and stays as it is.
    if (kind == "Other" && n >= 10 && n <= 25) return "UserEvent_" + std::to_string(n - 10);
    if (kind == "Other" && n >= 40 && n <= 47) return "OutsideView_" + std::to_string(n - 40);
    if (kind == "Other" && n >= 50 && n <= 57) return "BoundaryView_" + std::to_string(n - 50);
    return event;  // Alarm_n, Keyboard_n, KeyPress_n, KeyRelease_n, Mouse_n and unnamed numbers
}

// Goes on after a problem so that one run shows as many as it can. The order of the blocks
// matters: the name map, the routine set and the sets of globals and builtins are each filled
// before the checks that look things up in them.
std::vector<std::string> Inventory_Check(const Inventory& inv) {
    std::vector<std::string> problems;

    // Asset names share one space: a name in game code finds one asset.
    std::map<std::string, std::string> names;
    // The first asset to take a name keeps it, so after a clash kindOf answers with the earlier
    // kind. Fonts are not entered, having a global and a sprite but no asset name.
    auto name = [&](const std::string& n, const char* kind) {
        auto [it, fresh] = names.emplace(n, kind);
        if (!fresh) problems.push_back(std::string(kind) + " " + n + ": the name is already a " + it->second + "'s");
    };
    for (const Sprite& s : inv.sprites) name(s.name, "sprite");
    for (const Background& b : inv.backgrounds) name(b.name, "background");
    for (const Sound& s : inv.sounds) name(s.name, "sound");
    for (const Path& p : inv.paths) name(p.name, "path");
    for (const Shader& s : inv.shaders) name(s.name, "shader");
    for (const Script& s : inv.scripts) name(s.name, "script");
    for (const Object& o : inv.objects) name(o.name, "object");
    for (const Room& r : inv.rooms) name(r.name, "room");

    // Each kind is numbered on its own, so sprite 0 and sound 0 do not clash.
    CheckIndexes(inv.sprites, "sprite", problems);
    CheckIndexes(inv.backgrounds, "background", problems);
    CheckIndexes(inv.sounds, "sound", problems);
    CheckIndexes(inv.paths, "path", problems);
    CheckIndexes(inv.shaders, "shader", problems);
    CheckIndexes(inv.scripts, "script", problems);
    CheckIndexes(inv.objects, "object", problems);
    CheckIndexes(inv.rooms, "room", problems);

    // Gives empty text for an unknown name, so comparing the result with the wanted kind catches
    // both a name that does not exist and one that belongs to another kind of asset.
    auto kindOf = [&](const std::string& n) -> std::string {
        auto it = names.find(n);
        return it == names.end() ? "" : it->second;
    };

    for (const Sprite& s : inv.sprites)
        if (s.frames < 1 || s.width < 1 || s.height < 1)
            problems.push_back("sprite " + s.name + ": needs at least one frame and a size");
    for (const Font& f : inv.fonts) {
        const Sprite* s = Inventory_FindSprite(inv, f.sprite);
        if (s == nullptr) {
            problems.push_back("font " + f.global + ": sprite " + f.sprite + " is no sprite");
            continue;
        }
        // Frames are matched to characters, not bytes: a map of two ASCII letters and one two-byte
        // letter is 4 bytes long but needs 3 frames.
        int chars = Inventory_Utf8Length(f.map);
        if (s->frames != chars)
            problems.push_back("font sprite " + f.sprite + ": " + std::to_string(s->frames) + " frames for a map of " +
                               std::to_string(chars) + " characters");
    }
    for (const Sound& s : inv.sounds) {
        // A group is a position in audioGroups, so with three groups 0 to 2 are allowed. The size
        // is cast to int to keep the comparison signed.
        if (s.group < 0 || s.group >= static_cast<int>(inv.audioGroups.size()))
            problems.push_back("sound " + s.name + ": group " + std::to_string(s.group) + " is no audio group");
        if (s.kind != "wav" && s.kind != "ogg") problems.push_back("sound " + s.name + ": kind is neither wav nor ogg");
        if (s.kind == "ogg" && s.file.empty())
            problems.push_back("sound " + s.name + ": a streamed sound names its file");
        // The default length is 0, so a sound whose length was left out is reported here too.
        if (s.length <= 0) problems.push_back("sound " + s.name + ": no length");
    }
    for (const Path& p : inv.paths)
        if (p.points.size() < 2) problems.push_back("path " + p.name + ": fewer than two points");

    // Objects: their sprite and parent exist, the parent chain ends, every event is a
    // routine of the list.
    std::set<std::string> routines;
    // insert reports false in `second` for something already present, which is how this and the
    // later sets find repeats. The set itself goes on to serve the script, event and builtin
    // checks.
    for (const std::string& r : inv.routines)
        if (!routines.insert(r).second) problems.push_back("routine " + r + " is listed twice");
    // Collects the routine names that scripts and events account for, so that the list can
    // afterwards be checked in the other direction.
    std::set<std::string> defined;
    for (const Script& s : inv.scripts) {
        std::string r = "qsl_Script_" + s.name;
        defined.insert(r);
        if (!routines.count(r)) problems.push_back("script " + s.name + ": " + r + " is not in the routine list");
    }
    for (const Object& o : inv.objects) {
        if (!o.sprite.empty() && kindOf(o.sprite) != "sprite")
            problems.push_back("object " + o.name + ": sprite " + o.sprite + " is no sprite");
        if (!o.parent.empty()) {
            const Object* p = Inventory_FindObject(inv, o.parent);
            if (p == nullptr) problems.push_back("object " + o.name + ": parent " + o.parent + " is no object");
            // Climbs from parent to parent until an object without one. A name not found further
            // up merely ends the climb, as it is reported for the object that gives it as its own
            // parent.
            for (size_t steps = 0; p != nullptr && !p->parent.empty(); ++steps) {
                // Coming back to `o` shows a loop that contains it. The step limit is for a loop
                // that `o` only leads into: with A under B, B under C and C under B, the climb
                // from A never meets A again, but a chain without a loop cannot be longer than the
                // number of objects.
                if (steps > inv.objects.size() || p == &o) {
                    problems.push_back("object " + o.name + ": its parents loop");
                    break;
                }
                p = Inventory_FindObject(inv, p->parent);
            }
        }
        // Filled with routine names instead of event texts, so two spellings of one collision
        // count as a repeat: if obj_player has index 4, Collision_obj_player and Collision_4 give
        // the same routine.
        std::set<std::string> seen;
        for (const std::string& e : o.events) {
            if (!IsEventName(e)) {
                problems.push_back("object " + o.name + ": " + e + " is no event");
                continue;
            }
            std::string r = Inventory_EventRoutine(inv, o, e);
            // Only a collision can give an empty name, when its object is not in the inventory.
            if (r.empty()) {
                problems.push_back("object " + o.name + ": " + e + " names no object");
                continue;
            }
            if (!seen.insert(r).second) problems.push_back("object " + o.name + ": " + e + " is given twice");
            defined.insert(r);
            if (!routines.count(r)) problems.push_back("object " + o.name + ": " + r + " is not in the routine list");
        }
    }
    // The reverse of the checks above: those ask that each script and event has its routine in the
    // list, this one that each listed routine has a script or event.
    for (const std::string& r : inv.routines)
        if (!defined.count(r)) problems.push_back("routine " + r + " belongs to no script or event");

    for (const Room& r : inv.rooms) {
        for (const RoomInstance& i : r.instances)
            if (kindOf(i.object) != "object") problems.push_back("room " + r.name + ": " + i.object + " is no object");
        for (const RoomBackground& b : r.backgrounds)
            if (kindOf(b.background) != "background")
                problems.push_back("room " + r.name + ": " + b.background + " is no background");
    }
    if (kindOf(inv.game.firstRoom) != "room")
        problems.push_back("game: first room " + inv.game.firstRoom + " is no room");
    for (const std::string& r : inv.game.roomOrder)
        if (kindOf(r) != "room") problems.push_back("game: room order names " + r + ", no room");
    // The length is decided first and the loop can only turn the answer to false. The ranges are
    // spelled out so that the locale has no say in what a letter is, and the message does not
    // quote the key.
    bool keyOk = inv.game.saveKey.size() == 25;
    for (char c : inv.game.saveKey)
        keyOk = keyOk && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    if (!keyOk) problems.push_back("game: the save key is not 25 letters and digits");
    // An empty room order is allowed, and it must be ruled out before front(), which needs at
    // least one element.
    if (!inv.game.roomOrder.empty() && inv.game.roomOrder.front() != inv.game.firstRoom)
        problems.push_back("game: the room order does not begin with the first room " + inv.game.firstRoom);

    std::set<std::string> globals;
    for (const std::string& g : inv.globals)
        if (!globals.insert(g).second) problems.push_back("global " + g + " is listed twice");
    // Fewer names than slots is fine, because the slots also cover variables without a name. The
    // list's full size is compared, repeats included, as each position takes a slot.
    if (static_cast<int>(inv.globals.size()) > inv.globalSlotCount)
        problems.push_back(std::to_string(inv.globals.size()) + " globals for " + std::to_string(inv.globalSlotCount) +
                           " global slots");
    std::set<std::string> instanceVariables;
    for (const std::string& v : inv.instanceVariables)
        if (!instanceVariables.insert(v).second) problems.push_back("instance variable " + v + " is listed twice");
    if (static_cast<int>(inv.instanceVariables.size()) > inv.instanceSlotCount)
        problems.push_back(std::to_string(inv.instanceVariables.size()) + " instance variables for " +
                           std::to_string(inv.instanceSlotCount) + " instance slots");
    std::set<std::string> builtinVariables;
    for (const std::string& v : inv.builtinVariables)
        if (!builtinVariables.insert(v).second) problems.push_back("builtin variable " + v + " is listed twice");
    std::set<std::string> builtins;
    for (const Builtin& b : inv.builtins) {
        if (!builtins.insert(b.name).second) problems.push_back("builtin " + b.name + " is listed twice");
        // Builtins are looked up in the map of asset names, so a clash with any kind found there
        // is reported along with that kind.
        if (!kindOf(b.name).empty()) problems.push_back("builtin " + b.name + " has the name of a " + kindOf(b.name));
        if (b.callers.empty()) problems.push_back("builtin " + b.name + ": no routine calls it");
        for (const std::string& c : b.callers)
            if (!routines.count(c)) problems.push_back("builtin " + b.name + ": caller " + c + " is no routine");
    }
    // A variable named as a builtin function is a call mistaken for a variable.
    for (const std::string& v : inv.instanceVariables)
        if (builtins.count(v)) problems.push_back("instance variable " + v + " has the name of a builtin");
    // Runs after the loop over the builtins, because the set must be complete before a variable's
    // name is looked up in it.
    for (const std::string& g : inv.globals)
        if (builtins.count(g)) problems.push_back("global " + g + " has the name of a builtin");
    // Compares with the set of globals built above. The message names the font by its sprite, as
    // the global is the part in doubt.
    for (const Font& f : inv.fonts)
        if (!globals.count(f.global)) problems.push_back("font " + f.sprite + ": global " + f.global + " is no global");
    return problems;
}

}  // namespace gameinv
