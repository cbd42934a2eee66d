// mkgameassets: checks the game's asset inventory and writes the headers made from it.
//
//   mkgameassets INVENTORY.json OUTPUT_FOLDER
//
// Writes game_assets.h (constexpr indexes per kind, the sprite fonts' character maps,
// the music loop points) and game_tables.h (the routine table's names in code-index
// order, the slot counts, the save key, the ending's credits, the named global,
// instance and builtin variables, the builtins with their callers), game_names.h
// (the names routines are written with: a handle for every builtin, global,
// instance variable, builtin variable and script of the inventory, and the
// runner's named constants) and game_names.cpp (the
// reference records the builtin and builtin-variable handles point at). A file whose
// text is unchanged is left alone, so what includes it is not rebuilt. Any problem
// of the inventory is printed and nothing is written.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/registry/constants_tables.h"
#include "game_inventory.h"

using namespace gameinv;

namespace {

// Three users treat a hit here in different ways: ShortName falls back to the whole name,
// Identifier adds an underscore, and Constants leaves the entry out.
const std::set<std::string> kKeywords = {
    "alignas",  "alignof",  "and",       "asm",     "auto",   "bool",     "break",  "case",     "catch",     "char",
    "class",    "const",    "continue",  "default", "delete", "do",       "double", "else",     "enum",      "explicit",
    "export",   "extern",   "false",     "float",   "for",    "friend",   "goto",   "if",       "inline",    "int",
    "long",     "mutable",  "namespace", "new",     "not",    "operator", "or",     "private",  "protected", "public",
    "register", "return",   "short",     "signed",  "sizeof", "static",   "struct", "switch",   "template",  "this",
    "throw",    "true",     "try",       "typedef", "typeid", "typename", "union",  "unsigned", "using",     "virtual",
    "void",     "volatile", "while",     "xor"};

// The name in its kind's namespace: the kind's prefix dropped when what is left is an
// identifier of its own ("snd_bgm_title" -> bgm_title), else the whole name
// ("bck_4_bottom_l", "vfx_radio_noise", "bg_crt_final").
std::string ShortName(const std::string& name, const std::string& prefix) {
    // A name shorter than the prefix compares unequal, so it falls through to the whole name. The
    // size test rules out a name that is only the prefix, which keeps rest non-empty for the look
    // at rest[0].
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size()) {
        std::string rest = name.substr(prefix.size());
        char c = rest[0];
        // Only the first character is tested; the others are taken as they come. "obj_switch"
        // would leave "switch", a keyword, and so stays obj_switch inside namespace obj.
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') && !kKeywords.count(rest)) return rest;
    }
    return name;
}

// Turns text into a C++ string literal, quotes included. The loop variable is unsigned so that
// UTF-8 bytes from 0x80 up pass through unchanged; as a signed char they would be negative and
// fall into the control character branch.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        // A backslash goes in front of the two characters that would end the literal or start an
        // escape, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Writes one namespace of constants for any asset type with a name and an index. The value is the
// asset's own index field, not its position in the vector, while COUNT is the vector's size.
template <typename T>
void Namespace(std::ostream& out, const char* ns, const char* prefix, const std::vector<T>& assets) {
    out << "namespace " << ns << " {\n";
    for (const T& a : assets) out << "inline constexpr int " << ShortName(a.name, prefix) << " = " << a.index << ";\n";
    out << "inline constexpr int COUNT = " << assets.size() << ";\n}  // namespace " << ns << "\n\n";
}

// Builds the whole header as a string, so that WriteIfChanged can compare it with the file on
// disk. The text depends on the inventory alone; putting anything that varies from run to run in
// it, such as a time, would make every run rewrite the file.
std::string AssetsHeader(const Inventory& inv) {
    std::ostringstream out;
    out << "// Made by mkgameassets from game/inventory.json; edit the inventory, not this file.\n"
           "#pragma once\n\nnamespace game {\n\n";
    Namespace(out, "spr", "spr_", inv.sprites);
    Namespace(out, "bck", "bck_", inv.backgrounds);
    Namespace(out, "snd", "snd_", inv.sounds);
    Namespace(out, "obj", "obj_", inv.objects);
    Namespace(out, "rm", "rm_", inv.rooms);
    Namespace(out, "pth", "pth_", inv.paths);
    Namespace(out, "scr", "scr_", inv.scripts);
    Namespace(out, "shd", "shd_", inv.shaders);
    out << "// The audio groups by index (audio_group_load, audio_group_set_gain).\nnamespace agrp {\n";
    // The groups are plain strings without an index field, so Namespace does not fit them and the
    // position in the list serves as the index. Reordering the list renumbers the groups.
    for (size_t i = 0; i < inv.audioGroups.size(); ++i)
        out << "inline constexpr int " << ShortName(inv.audioGroups[i], "audiogroup_") << " = " << i << ";\n";
    out << "inline constexpr int COUNT = " << inv.audioGroups.size() << ";\n}  // namespace agrp\n\n";

    out << "// The sprite fonts made at start-up: one frame of the sprite per character of the\n"
           "// map (UTF-8), in order.\n"
           "struct SpriteFont {\n    const char* global;\n    int sprite;\n    const char* map;\n"
           "    int characters;\n    bool proportional;\n    int separation;\n};\n"
           "inline constexpr SpriteFont SPRITE_FONTS[] = {\n";
    for (const Font& f : inv.fonts) {
        // The pointer is used at once without a null test, so every font must name a sprite that
        // is in the inventory.
        const Sprite* s = Inventory_FindSprite(inv, f.sprite);
        // The values are matched to SpriteFont's fields by position, so a field added or moved in
        // the struct text above needs the same change here.
        out << "    {" << Quote(f.global) << ", " << s->index << ", " << Quote(f.map) << ", "
            << Inventory_Utf8Length(f.map) << ", " << (f.proportional ? "true" : "false") << ", " << f.separation
            << "},\n";
    }
    out << "};\ninline constexpr int SPRITE_FONT_COUNT = " << inv.fonts.size() << ";\n\n";

    out << "// Music the game loops itself: the track position in seconds it jumps back to.\n"
           "struct LoopPoint {\n    int sound;\n    double seconds;\n};\n"
           "inline constexpr LoopPoint LOOP_POINTS[] = {\n";
    // Counted by hand because only some sounds get an entry; the size of inv.sounds would be too
    // large.
    int loops = 0;
    // Every sound of kind "ogg" gets an entry, even one whose loop point is 0. Entries are not
    // indexed by sound: a reader has to look for the sound number in the first field.
    for (const Sound& s : inv.sounds)
        if (s.kind == "ogg") {
            char buf[64];
            // Seventeen significant digits are enough for a double to come back exactly when the
            // header is compiled; 0.1 is written as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", s.loopPoint);
            out << "    {" << s.index << ", " << buf << "},  // " << s.name << "\n";
            ++loops;
        }
    out << "};\ninline constexpr int LOOP_POINT_COUNT = " << loops << ";\n\n}  // namespace game\n";
    return out.str();
}

// The prefix names both the array and its count: "GLOBAL" gives GLOBAL_NAMES and GLOBAL_COUNT. The
// names keep the order they are given in, since a name's position is its number.
void NameList(std::ostream& out, const char* comment, const char* prefix, const std::vector<std::string>& names) {
    out << "// " << comment << "\ninline constexpr const char* " << prefix << "_NAMES[] = {\n";
    for (const std::string& n : names) out << "    " << Quote(n) << ",\n";
    out << "};\ninline constexpr int " << prefix << "_COUNT = " << names.size() << ";\n\n";
}

// Writes the tables that are looked up by number. ROUTINE_NAMES has to keep the inventory's order,
// because the position of a routine is its code index.
std::string TablesHeader(const Inventory& inv) {
    std::ostringstream out;
    out << "// Made by mkgameassets from game/inventory.json; edit the inventory, not this file.\n"
           "#pragma once\n\nnamespace game {\n\n"
           "// The compiled routines by code index: an event's code entry in the image is a\n"
           "// position in this list.\n"
           "inline constexpr const char* ROUTINE_NAMES[] = {\n";
    for (const std::string& r : inv.routines) out << "    " << Quote(r) << ",\n";
    out << "};\ninline constexpr int ROUTINE_COUNT = " << inv.routines.size() << ";\n\n";
    // Sorts a copy, so inv.routines keeps its code-index order. std::string compares its
    // characters as unsigned bytes, which gives the byte order a binary search must use too. The
    // sorted array gets no count of its own, as ROUTINE_COUNT holds for both.
    std::vector<std::string> sorted = inv.routines;
    std::sort(sorted.begin(), sorted.end());
    out << "// The same names in byte order, for a search while compiling.\n"
           "inline constexpr const char* ROUTINE_NAMES_SORTED[] = {\n";
    for (const std::string& r : sorted) out << "    " << Quote(r) << ",\n";
    out << "};\n\n";
    out << "// The slots of the global object and of every instance.\n"
        << "inline constexpr int GLOBAL_SLOT_COUNT = " << inv.globalSlotCount << ";\n"
        << "inline constexpr int INSTANCE_SLOT_COUNT = " << inv.instanceSlotCount << ";\n\n";
    out << "// The key the game's INI save is wrapped under.\n"
        << "inline constexpr const char* SAVE_KEY = " << Quote(inv.game.saveKey) << ";\n\n";
    out << "// The ending's credit entries in the order they are shown: heading, body.\n"
           "struct CreditEntry {\n    const char* heading;\n    const char* body;\n};\n"
           "inline constexpr CreditEntry CREDITS[] = {\n";
    for (const Credit& c : inv.credits) out << "    {" << Quote(c.heading) << ", " << Quote(c.body) << "},\n";
    out << "};\ninline constexpr int CREDIT_COUNT = " << inv.credits.size() << ";\n\n";
    NameList(out, "The named global variables by slot.", "GLOBAL", inv.globals);
    NameList(out, "The named instance variables by slot.", "INSTANCE_VARIABLE", inv.instanceVariables);
    NameList(out, "The runner's builtin variables the routines name.", "BUILTIN_VARIABLE", inv.builtinVariables);

    out << "// The builtin functions the routines call, each with its callers.\n";
    // Each builtin gets an array numbered by its position, so entry 3 of BUILTINS points at
    // BUILTIN_CALLERS_3. The arrays have to come before the table, which takes their addresses.
    for (size_t i = 0; i < inv.builtins.size(); ++i) {
        out << "inline constexpr const char* BUILTIN_CALLERS_" << i << "[] = {";
        for (const std::string& c : inv.builtins[i].callers) out << Quote(c) << ", ";
        // The closing nullptr tells a reader where to stop, and it also keeps the array from being
        // empty when a builtin has no callers.
        out << "nullptr};\n";
    }
    out << "struct BuiltinUse {\n    const char* name;\n    const char* const* callers;  // null-terminated\n};\n"
        << "inline constexpr BuiltinUse BUILTINS[] = {\n";
    for (size_t i = 0; i < inv.builtins.size(); ++i)
        out << "    {" << Quote(inv.builtins[i].name) << ", BUILTIN_CALLERS_" << i << "},\n";
    out << "};\ninline constexpr int BUILTIN_COUNT = " << inv.builtins.size() << ";\n\n}  // namespace game\n";
    return out.str();
}

// A name usable as a C++ identifier in a namespace of its own: a keyword gets a
// trailing underscore.
std::string Identifier(const std::string& name) { return kKeywords.count(name) ? name + "_" : name; }

// The frame's own members and the layer's words: a constant of such a name would be
// hidden inside a routine body (self, other, global) or clash with the layer.
const std::set<std::string> kLayerWords = {"self",   "other", "global", "call",    "execute",  "with",
                                           "get",    "set",   "mod",    "whole",   "selector", "compare",
                                           "truthy", "arg",   "argc",   "scratch", "Value"};

// Finds a script's code index by looking for its routine in the code-index list: script "scr_hit"
// is searched as "qsl_Script_scr_hit", its own prefix kept. The result is the position of the
// first match, or -1 when the script has no compiled routine.
int32_t ScriptCode(const Inventory& inv, const std::string& script) {
    const std::string routine = "qsl_Script_" + script;
    for (size_t i = 0; i < inv.routines.size(); ++i)
        if (inv.routines[i] == routine) return static_cast<int32_t>(i);
    return -1;
}

// Writes the first count entries of a constant table straight into the open namespace. A whole
// number becomes an int32_t, so it can be used where an integer is needed, and a value with a
// fraction becomes a double.
void Constants(std::ostream& out, const ConstantDef* table, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = table[i].name;
        // A clashing constant is dropped rather than renamed, unlike the names that go through
        // Identifier. Routine code has no constant to use for such an entry.
        if (kKeywords.count(name) || kLayerWords.count(name)) continue;
        const double v = table[i].value;
        char buf[64];
        if (v == static_cast<double>(static_cast<int32_t>(v)) && v >= -2147483648.0 && v <= 2147483647.0) {
            std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(v));
            out << "inline constexpr int32_t " << name << " = " << buf << ";\n";
        } else {
            // A value such as 0.5 ends up here because its integer cast, 0, differs from it. The
            // digits again let the double come back exactly.
            std::snprintf(buf, sizeof buf, "%.17g", v);
            out << "inline constexpr double " << name << " = " << buf << ";\n";
        }
    }
}

// Builds the header of handles. The handles for builtins and builtin variables hold the address of
// a record by position, so this function and NamesSource must walk the same lists in the same
// order; otherwise a handle would point at another name's record.
std::string NamesHeader(const Inventory& inv) {
    std::ostringstream out;
    out << "// Made by mkgameassets from game/inventory.json and the runner's constant table; edit\n"
           "// those, not this file.\n"
           "//\n"
           "// The names a routine is written with: fn:: the builtins, gv:: the globals, iv:: the\n"
           "// instance variables, bv:: the runner's builtin variables, scr:: the scripts (called\n"
           "// directly, and their script index as a value), event_routine:: the events' routine\n"
           "// names, and the runner's named constants under their own names.\n"
           "#pragma once\n\n#include \"qsl_handles.h\"\n\nnamespace qsl {\n\n"
           "namespace detail {\n"
        << "extern CompiledBuiltinRef builtinRefs[" << inv.builtins.size() << "];\n"
        << "extern CompiledVariableRef builtinVariableRefs[" << inv.builtinVariables.size() << "];\n"
        << "}  // namespace detail\n\n";
    out << "namespace fn {\n";
    // A builtin whose name is a keyword gets the underscore only in its handle; the record made by
    // NamesSource keeps the real name.
    for (size_t i = 0; i < inv.builtins.size(); ++i)
        out << "inline constexpr Builtin " << Identifier(inv.builtins[i].name) << "{&detail::builtinRefs[" << i
            << "]};\n";
    out << "}  // namespace fn\n\nnamespace gv {\n";
    // The position in the list is the slot and is compiled into each use of the handle. After a
    // change of order, code built with the old header would reach the wrong variable.
    for (size_t i = 0; i < inv.globals.size(); ++i)
        out << "inline constexpr GameVar " << Identifier(inv.globals[i]) << "{GameVar::Scope::Global, " << i << "};\n";
    out << "}  // namespace gv\n\nnamespace iv {\n";
    for (size_t i = 0; i < inv.instanceVariables.size(); ++i)
        out << "inline constexpr GameVar " << Identifier(inv.instanceVariables[i]) << "{GameVar::Scope::Instance, " << i
            << "};\n";
    out << "}  // namespace iv\n\nnamespace bv {\n";
    // Builtin variables have no fixed slot here: the handle points at a record that is filled in
    // at load time, so the number can differ from what was known when compiling.
    for (size_t i = 0; i < inv.builtinVariables.size(); ++i)
        out << "inline constexpr BuiltinVar " << Identifier(inv.builtinVariables[i]) << "{&detail::builtinVariableRefs["
            << i << "]};\n";
    out << "}  // namespace bv\n\n"
           "// Each script by one name: its code index, where a call goes to the routine the\n"
           "// link holds, and its index in the script table, which it is as a value.\n"
           "namespace scr {\n";
    for (const Script& s : inv.scripts) {
        const int32_t code = ScriptCode(inv, s.name);
        // A script without a routine gets no handle, so using its name in a routine fails to
        // compile instead of calling code index -1. It is still listed in game_assets.h under
        // game::scr.
        if (code >= 0)
            out << "inline constexpr ScriptFn " << ShortName(s.name, "scr_") << "{" << code << ", " << s.index
                << "};\n";
    }
    out << "}  // namespace scr\n\n"
           "// Each object's events by what they are, as QSL_EVENT names them (obj_alien and\n"
           "// Collision(obj_player) give obj_alien_Collision_obj_player): the routine the link\n"
           "// holds for the event. An event the inventory does not list has no entry here.\n"
           "namespace event_routine {\n";
    // All objects share one flat namespace, so the object's full name goes in front of the event
    // key; two objects with a Create event would otherwise define the same constant.
    for (const Object& o : inv.objects)
        for (const std::string& e : o.events) {
            const std::string routine = Inventory_EventRoutine(inv, o, e);
            // An empty string means the event has no routine, and it is passed over.
            if (!routine.empty())
                out << "inline constexpr char " << o.name << "_" << Inventory_EventKey(e) << "[] = " << Quote(routine)
                    << ";\n";
        }
    out << "}  // namespace event_routine\n\n// The runner's named constants.\n";
    // Both tables land in namespace qsl itself, so a name present in both would be defined twice
    // and the header would not compile.
    Constants(out, kBuiltinConstants, kBuiltinConstantsCount);
    Constants(out, kPlatformConstants, kPlatformConstantsCount);
    out << "\n}  // namespace qsl\n";
    return out.str();
}

// Defines the records that game_names.h declares as extern. The array sizes are written out in
// both files and have to agree, which they do as long as both texts come from one inventory.
std::string NamesSource(const Inventory& inv) {
    std::ostringstream out;
    out << "// Made by mkgameassets from game/inventory.json; edit the inventory, not this file.\n"
           "// The records the loader writes the runner's ids into, by name.\n"
           "#include \"game_names.h\"\n\nnamespace qsl::detail {\n\n"
        << "CompiledBuiltinRef builtinRefs[" << inv.builtins.size() << "] = {\n";
    // The names are written as the inventory has them, without Identifier's underscore, because
    // the loader matches the records by name. The second field is a starting value.
    for (const Builtin& b : inv.builtins) out << "    {" << Quote(b.name) << ", -1},\n";
    out << "};\n\nCompiledVariableRef builtinVariableRefs[" << inv.builtinVariables.size() << "] = {\n";
    for (const std::string& v : inv.builtinVariables) out << "    {" << Quote(v) << ", COMPILED_VARIABLE_BUILTIN},\n";
    out << "};\n\n}  // namespace qsl::detail\n";
    return out.str();
}

// Returns true when the file holds the text at the end, whether it was written now or matched
// already, and false after printing a message. Binary mode on both streams makes the comparison
// one of exact bytes.
bool WriteIfChanged(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    // A file that does not exist yet fails to open, which skips the comparison and goes on to
    // create it.
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test matters: buffered text may reach the disk only now, so a full disk
    // would otherwise go unnoticed. A partly written file differs from the text, so the next run
    // writes it again.
    out.close();
    if (!out) {
        std::fprintf(stderr, "mkgameassets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Exits with 2 for a wrong command line and with 1 when loading, checking or writing fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkgameassets INVENTORY.json OUTPUT_FOLDER\n");
        return 2;
    }
    Inventory inv;
    std::string error;
    if (!Inventory_Load(argv[1], inv, error)) {
        std::fprintf(stderr, "mkgameassets: %s\n", error.c_str());
        return 1;
    }
    // The check has to come before any text is made, since the functions above take the inventory
    // as consistent. All problems are listed in one run, each with the inventory's path in front.
    std::vector<std::string> problems = Inventory_Check(inv);
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "%s: %s\n", argv[1], p.c_str());
        return 1;
    }
    std::string folder = argv[2];
    // The chain stops at the first file that fails; files before it keep their new text, and the
    // later ones are not even generated. The folder must already exist, because opening a file
    // does not create it.
    bool ok = WriteIfChanged(folder + "/game_assets.h", AssetsHeader(inv)) &&
              WriteIfChanged(folder + "/game_tables.h", TablesHeader(inv)) &&
              WriteIfChanged(folder + "/game_names.h", NamesHeader(inv)) &&
              WriteIfChanged(folder + "/game_names.cpp", NamesSource(inv));
    return ok ? 0 : 1;
}
