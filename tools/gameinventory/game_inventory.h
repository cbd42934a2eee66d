// The game's asset inventory (game/inventory.json): every asset of Quasivex with its
// index, the room table, the objects with their events, the routine table's order and
// the global variable slots. The JSON file is the only place an asset number is
// written; game_assets.h and the data image are made from what this reads.
#pragma once

#include <string>
#include <vector>

namespace gameinv {

struct GameInfo {
    std::string name;
    std::string displayName;
    std::string firstRoom;
    std::vector<std::string> roomOrder;
    int steamAppId = 0;
    bool newAudio = true;
    bool fullScreen = true;
    int windowColour = 0xFFFFFF;  // BGR: the window around the game's picture
    std::string saveKey;          // the key of the wrapped INI save file
};

struct Sprite {
    int index = 0;
    std::string name;
    int frames = 1;
    int width = 0, height = 0;
    int originX = 0, originY = 0;
    bool hasBox = false;  // a collision box narrower than the whole frame
    int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
};

struct Background {
    int index = 0;
    std::string name;
    int width = 0, height = 0;
};

// A sprite font: one frame of `sprite` per character of `map`, in order.
struct Font {
    std::string global;  // the global variable that holds the font made at start-up
    std::string sprite;
    std::string map;  // UTF-8
    bool proportional = true;
    int separation = 0;
};

struct Sound {
    int index = 0;
    std::string name;
    int group = 0;
    std::string kind;  // "wav" (in the group's file) or "ogg" (streamed from `file`)
    double length = 0;
    double loopPoint = 0;
    std::string file;
};

struct PathPoint {
    double x = 0, y = 0, speed = 100;
};

struct Path {
    int index = 0;
    std::string name;
    std::string kind;  // "smooth" or "straight"
    bool closed = false;
    int precision = 4;
    std::vector<PathPoint> points;
};

struct Shader {
    int index = 0;
    std::string name;
    std::vector<std::string> uniforms;
};

struct Script {
    int index = 0;
    std::string name;
};

// An event of an object, written as the routine name's suffix: "Create_0", "Alarm_3",
// "Other_72", "Draw_77", "Collision_obj_player" (by name, or by object index).
struct Object {
    int index = 0;
    std::string name;
    std::string sprite;  // empty: none
    bool visible = true;
    int depth = 0;
    bool persistent = false;
    std::string parent;  // empty: none
    std::vector<std::string> events;
};

struct RoomInstance {
    std::string object;
    int x = 0, y = 0;
};

struct RoomBackground {
    int slot = 0;
    std::string background;
    bool visible = true, htiled = false, vtiled = false;
    int x = 0, y = 0;
    double hspeed = 0, vspeed = 0;
};

struct RoomView {
    int view = 0;
    bool enabled = true;
    int x = 0, y = 0, width = 0, height = 0;
    int portX = 0, portY = 0, portWidth = 0, portHeight = 0;
};

struct Room {
    int index = 0;
    std::string name;
    int width = 0, height = 0, speed = 60;
    bool persistent = false;
    int colour = 0;
    std::vector<RoomInstance> instances;  // in creation order
    std::vector<RoomBackground> backgrounds;
    std::vector<RoomView> views;
};

// A builtin function the game's routines call, with the routines that call it.
struct Builtin {
    std::string name;
    std::vector<std::string> callers;
};

struct Credit {
    std::string heading, body;
};

struct Inventory {
    GameInfo game;
    std::vector<std::string> audioGroups;
    std::vector<Sprite> sprites;
    std::vector<Background> backgrounds;
    std::vector<Font> fonts;
    std::vector<Sound> sounds;
    std::vector<Path> paths;
    std::vector<Shader> shaders;
    std::vector<Script> scripts;
    std::vector<Object> objects;
    std::vector<Room> rooms;
    std::vector<std::string> routines;           // the code index is the position
    int globalSlotCount = 0;                     // the slots of the global object and of every
    int instanceSlotCount = 0;                   // instance (named variables and the game's unnamed ones)
    std::vector<std::string> globals;            // the global slot is the position
    std::vector<std::string> instanceVariables;  // the instance slot is the position
    std::vector<std::string> builtinVariables;   // the runner's variables the routines name
    std::vector<Builtin> builtins;
    std::vector<Credit> credits;
};

// Reads an inventory from JSON text. False with `error` set when the text is not JSON
// or a member has the wrong type; what the file means is judged by Inventory_Check.
bool Inventory_Parse(const std::string& text, Inventory& out, std::string& error);
bool Inventory_Load(const std::string& path, Inventory& out, std::string& error);

// Every problem that would only show at run time, one line each naming the asset:
// two assets of one name, an index given twice or leaving a gap, a font sprite whose
// frame count is not its map's character count, an event whose routine is not in the
// routine list, a Collision_<n> naming no object, a routine nothing defines, a name
// (parent, sprite, room instance, room order) naming no asset, more named variables
// than slots, a name listed twice, a builtin whose caller is no routine of the list or
// that has an asset's name, a variable with a builtin's name, a save key that is not
// 25 letters and digits. Empty when sound.
std::vector<std::string> Inventory_Check(const Inventory& inv);

// The routine name of an event of an object, with a collision's object as its index
// ("qsl_Object_obj_alien_Collision_61"); empty when the event names no object.
std::string Inventory_EventRoutine(const Inventory& inv, const Object& object, const std::string& event);

// The name of an event of the inventory by what it is, as routines are defined with
// it (QSL_EVENT, game/layer/qsl.h): "Create_0" -> "Create", "Step_1" -> "BeginStep",
// "Other_7" -> "AnimationEnd", "Other_40" -> "OutsideView_0", "Alarm_3" -> "Alarm_3",
// "Collision_obj_player" -> "Collision_obj_player"; a number with no name of its own
// keeps its kind and number ("Other_58").
std::string Inventory_EventKey(const std::string& event);

// The number of characters of UTF-8 text (continuation bytes are not counted).
int Inventory_Utf8Length(const std::string& text);

// Look-ups by name; null when absent.
const Object* Inventory_FindObject(const Inventory& inv, const std::string& name);
const Sprite* Inventory_FindSprite(const Inventory& inv, const std::string& name);

}  // namespace gameinv
