// mkdataimage: writes a game data image from a JSON description.
//
//   mkdataimage DESCRIPTION.json OUTPUT
//
// tools/dataimage/example.json is a small game in this form: one object whose code,
// given as assembly, prints a line and moves it.
//
// The description (every member optional):
//   "header":    {"tag", "version", "debuggerDisabled", "fileName", "config", "project",
//                 "display", "gameId", "lastInstanceId", "lastTileId", "width", "height",
//                 "flags", "objectModel" (sets flag 0x8000), "steamAppId", "roomOrder": [..],
//                 "optionBits" (the feature word, all ones when absent)}
//   "options":   {"newLayout", "layoutNumber", "flags", "valueA", "windowColour",
//                 "colourDepth", "resolution", "frequency", "valueB", "valueC", "valueD",
//                 "oldFields": [35 ints], "constants": {"name": "value", ..}} or null
//   "scripts":   [{"name", "code"}]
//   "code":      [{"name", "words": [ints], "locals", "arguments", "sharesCodeOf",
//                  "sharedBodyOffset"}]
//                or, all of them as assembly (tools/qasm's syntax), [{"name", "asm": "text"
//                or [lines], "locals", "arguments"}]: a call names its function
//                (call.i show_debug_message(1)) and a builtin variable is named after its
//                selector (self.x, builtin.argument0); vN slots are instance, global or
//                local slots by selector. Every name is linked through FUNC and VARI, and
//                "variableCounts" defaults to the slots the code uses.
//   "variableCounts": [globals, instances, locals]
//   "variables": [{"name", "instanceType", "id", "refs": [[code, word], ..]}]
//   "functions": [{"name", "refs": [[code, word], ..]}]
//   "localTables": [{"code", "names": [..]}]
//   "objects":   [{"name", "sprite", "visible", "solid", "depth", "persistent", "parent",
//                  "mask", "events": {"create"|"destroy"|"alarm"|"step"|"collision"|
//                  "keyboard"|"mouse"|"other"|"draw"|"keypress"|"keyrelease"|"trigger":
//                  [{"number", "code"}]}} or null]
//   "rooms":     [{"name", "caption", "width", "height", "speed", "persistent", "colour",
//                  "showColour", "creationCode", "viewsEnabled", "recordVersion",
//                  "instances": [{"x", "y", "object", "id", "code"}]} or null]
//   "sprites":   [{"name", "width", "height", "xOrigin", "yOrigin", "colour": "#RRGGBB"}]:
//                sprites the writer draws itself (the colour inside a border of it at
//                half brightness), written as the SPRT, TPAG and TXTR chunks
//   "sounds":    [{"name", "kind", "type", "fileName", "effects", "volume", "pitch", "group",
//                  "audo"} or null]: the SOND chunk
//   "audio":     [ENTRY or null]: the AUDO chunk, an ENTRY being {"file": path (relative
//                to the description's folder)}, {"hex": "bytes"} or {"tone": frames} (a
//                16-bit mono 44100 Hz WAV of a tone)
//   "audioGroups": ["name", ..]: the AGRP chunk
//   "groupFiles": [{"group", "entries": [ENTRY or null]}]: each written beside OUTPUT as
//                "audiogroup%d.dat"
//   "chunks":    [{"tag", "records": [{"name", "payload": "hex bytes"} or null]}]
//   "damage":    [{"kind": "truncate", "bytes"} | {"kind": "chunkPastEnd", "tag"} |
//                 {"kind": "recordOutside", "tag"} | {"kind": "poke", "offset", "value"}]
#include <json-c/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>

#include "data_image_audio.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_sprites.h"
#include "data_image_writer.h"
#include "sample_game.h"

using namespace dataimage;

namespace {

// Returns null both for a member that is absent and for one written as JSON null, since json-c
// stores null as a null pointer. The readers below therefore treat the two alike and leave the
// default in place; code that must tell them apart, as for "options", calls
// json_object_object_get_ex itself. A null `object` is accepted too, so a null list entry reads as
// one with no members.
json_object* Member(json_object* object, const char* name) {
    json_object* value = nullptr;
    if (object != nullptr && json_object_object_get_ex(object, name, &value)) return value;
    return nullptr;
}

// Leaves `out` untouched when the member is absent, so the defaults of the description structs
// stand. The value goes through 64 bits because json_object_get_int limits its result to the
// signed 32-bit range: 4294967295 read into a uint32_t arrives as 0xFFFFFFFF, where the 32-bit
// getter would give 0x7FFFFFFF.
template <typename T>
void ReadInt(json_object* object, const char* name, T& out) {
    if (json_object* v = Member(object, name)) out = static_cast<T>(json_object_get_int64(v));
}

// json-c hands back the JSON text of a value that is not a string, so a name given as 5 becomes
// "5". The returned pointer belongs to the JSON object; assigning it to the std::string makes the
// copy that outlives the tree.
void ReadText(json_object* object, const char* name, std::string& out) {
    if (json_object* v = Member(object, name)) out = json_object_get_string(v);
}

// json-c converts other types here: a non-zero number counts as true, and so does a string that is
// not empty, even "false". Descriptions should use real JSON booleans.
void ReadBool(json_object* object, const char* name, bool& out) {
    if (json_object* v = Member(object, name)) out = json_object_get_boolean(v);
}

// Turns "refs" into code and word index pairs for the variable and function lists. An absent list
// gives no references, and a number left out of a pair reads as 0, because json-c returns null
// past the end of an array and 0 for the integer of null.
std::vector<RefDesc> ReadRefs(json_object* object) {
    std::vector<RefDesc> refs;
    json_object* list = Member(object, "refs");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* pair = json_object_array_get_idx(list, i);
        refs.push_back({json_object_get_int(json_object_array_get_idx(pair, 0)),
                        json_object_get_int(json_object_array_get_idx(pair, 1))});
    }
    return refs;
}

// Collects digits two at a time and skips every character that is not a hex digit, so spaces and
// line breaks may stand anywhere: "0A 1b" gives 0x0A, 0x1B, and "1 23 4" gives 0x12, 0x34. A "0x"
// prefix is not understood, as its 0 counts as a digit and shifts the pairing.
std::vector<uint8_t> ParseHex(const char* text) {
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, or -1 while none is waiting. A digit still held when the
    // text ends produces no byte.
    int high = -1;
    for (const char* p = text; *p; ++p) {
        int digit = (*p >= '0' && *p <= '9')   ? *p - '0'
                    : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                    : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                               : -1;
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

// The bytes of an audio entry; relative file names count from `folder`.
std::vector<uint8_t> ReadAudioEntry(json_object* entry, const std::string& folder) {
    // The forms are tried in the order file, hex, tone, and the first one present wins, so an
    // entry giving several uses only that one.
    if (json_object* file = Member(entry, "file")) {
        std::string path = json_object_get_string(file);
        // Only a leading slash marks a path as absolute. `folder` already ends in a slash or is
        // empty, so plain concatenation is enough: "data/" and "beep.wav" give "data/beep.wav".
        if (!path.empty() && path[0] != '/') path = folder + path;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::invalid_argument("cannot read audio file " + path);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (json_object* hex = Member(entry, "hex")) return ParseHex(json_object_get_string(hex));
    if (json_object* tone = Member(entry, "tone")) return ToneWav(static_cast<uint32_t>(json_object_get_int(tone)));
    throw std::invalid_argument("an audio entry gives \"file\", \"hex\" or \"tone\"");
}

// Shared by the "audio" chunk and the group files. A null `list` gives an empty result, so callers
// may pass what Member returns without testing it.
std::vector<std::optional<std::vector<uint8_t>>> ReadAudioEntries(json_object* list, const std::string& folder) {
    std::vector<std::optional<std::vector<uint8_t>>> entries;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* entry = json_object_array_get_idx(list, i);
        if (entry == nullptr) {
            // A null entry still takes a place in the vector. Leaving it out would shift the index
            // of every later entry, and sounds refer to audio by index.
            entries.emplace_back();
        } else {
            entries.emplace_back(ReadAudioEntry(entry, folder));
        }
    }
    return entries;
}

// The SOND chunk of "sounds"; null entries are empty slots.
CustomChunkDesc ReadSounds(json_object* list) {
    // Position in this vector is the sound's index, which is why a null entry is pushed as an
    // empty optional instead of being passed over.
    std::vector<std::optional<SoundDesc>> sounds;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* s = json_object_array_get_idx(list, i);
        if (s == nullptr) {
            sounds.emplace_back();
            continue;
        }
        SoundDesc sound;
        ReadText(s, "name", sound.name);
        ReadInt(s, "kind", sound.kind);
        ReadText(s, "type", sound.type);
        ReadText(s, "fileName", sound.fileName);
        ReadInt(s, "effects", sound.effects);
        // Volume and pitch are fractions, so they can't go through ReadInt, which would cut 0.5
        // down to 0.
        if (json_object* v = Member(s, "volume")) sound.volume = static_cast<float>(json_object_get_double(v));
        if (json_object* v = Member(s, "pitch")) sound.pitch = static_cast<float>(json_object_get_double(v));
        ReadInt(s, "group", sound.group);
        ReadInt(s, "audo", sound.audoIndex);
        sounds.emplace_back(sound);
    }
    return SoundChunk(std::move(sounds));
}

// The ROOM chunk of "rooms"; null entries are empty slots.
CustomChunkDesc ReadRooms(json_object* list) {
    // As with sounds, a room's place in the list is its index, the number the header's "roomOrder"
    // uses. Null entries keep their place so the numbering holds.
    std::vector<std::optional<RoomDesc>> rooms;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* r = json_object_array_get_idx(list, i);
        if (r == nullptr) {
            rooms.emplace_back();
            continue;
        }
        RoomDesc room;
        ReadText(r, "name", room.name);
        ReadText(r, "caption", room.caption);
        ReadInt(r, "width", room.width);
        ReadInt(r, "height", room.height);
        ReadInt(r, "speed", room.speed);
        ReadBool(r, "persistent", room.persistent);
        ReadInt(r, "colour", room.colour);
        ReadBool(r, "showColour", room.showColour);
        ReadInt(r, "creationCode", room.creationCode);
        ReadBool(r, "viewsEnabled", room.viewsEnabled);
        ReadInt(r, "recordVersion", room.recordVersion);
        json_object* instances = Member(r, "instances");
        for (size_t k = 0; instances && k < json_object_array_length(instances); ++k) {
            // Placed instances have no empty slots: a null entry here is still added, with the
            // default values of RoomInstanceDesc.
            json_object* p = json_object_array_get_idx(instances, k);
            RoomInstanceDesc placed;
            ReadInt(p, "x", placed.x);
            ReadInt(p, "y", placed.y);
            ReadInt(p, "object", placed.objectIndex);
            ReadInt(p, "id", placed.id);
            ReadInt(p, "code", placed.creationCode);
            room.instances.push_back(placed);
        }
        rooms.emplace_back(room);
    }
    return RoomChunk(std::move(rooms));
}

// The OBJT chunk of "objects"; null entries are empty slots.
CustomChunkDesc ReadObjects(json_object* list, int32_t version) {
    // The position of a name is the event type used to index object.events: "create" is 0, "step"
    // is 3, "trigger" is 11. Reordering the table would file events under the wrong type, and
    // adding a name means changing the bound of 12 in the search and its check as well.
    static const char* const kEventTypes[12] = {"create", "destroy", "alarm", "step",     "collision",  "keyboard",
                                                "mouse",  "other",   "draw",  "keypress", "keyrelease", "trigger"};
    std::vector<std::optional<ObjectDesc>> objects;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* o = json_object_array_get_idx(list, i);
        if (o == nullptr) {
            objects.emplace_back();
            continue;
        }
        ObjectDesc object;
        ReadText(o, "name", object.name);
        ReadInt(o, "sprite", object.sprite);
        ReadBool(o, "visible", object.visible);
        ReadBool(o, "solid", object.solid);
        ReadInt(o, "depth", object.depth);
        ReadBool(o, "persistent", object.persistent);
        ReadInt(o, "parent", object.parent);
        ReadInt(o, "mask", object.mask);
        if (json_object* events = Member(o, "events")) {
            // The json-c macro declares `type` as the member's name and `entries` as its value. A
            // value of null is passed over by the loop below, so such an event type has no events.
            json_object_object_foreach(events, type, entries) {
                size_t t = 0;
                while (t < 12 && std::strcmp(type, kEventTypes[t]) != 0) ++t;
                // A misspelt event type stops the build with the object's name in the message;
                // otherwise its code would silently never be attached.
                if (t == 12) throw std::invalid_argument(object.name + ": no event type " + type);
                for (size_t e = 0; entries && e < json_object_array_length(entries); ++e) {
                    json_object* entry = json_object_array_get_idx(entries, e);
                    EventDesc event;
                    ReadInt(entry, "number", event.number);
                    ReadInt(entry, "code", event.codeIndex);
                    object.events[t].push_back(event);
                }
            }
        }
        objects.emplace_back(object);
    }
    return ObjectChunk(std::move(objects), version);
}

// The text of a code entry's "asm": one text, or an array of lines.
std::string AssemblyText(json_object* asmText) {
    // Anything but an array is taken as the whole program in one text. In an array each element
    // gets its own line end, so the assembler sees one instruction per line and the elements need
    // none themselves.
    if (!json_object_is_type(asmText, json_type_array)) return json_object_get_string(asmText);
    std::string text;
    for (size_t i = 0; i < json_object_array_length(asmText); ++i) {
        text += json_object_get_string(json_object_array_get_idx(asmText, i));
        text += '\n';
    }
    return text;
}

// Names in assembly become the assembler's numbered placeholders: call.i NAME(n) is
// call.i K(n), K the function's entry in `functions`, and SELECTOR.NAME is
// SELECTOR.bK, K the builtin variable's entry in `builtins` (both from 1). Text
// literals are left as they are.
std::string NumberTheNames(const std::string& text, std::vector<std::string>& functions,
                           std::vector<std::string>& builtins) {
    // Matches only at the start of a line and only where a bracket follows the name. A call that
    // already has a number does not match, because a name must begin with a letter or underscore,
    // so numbered calls pass through unchanged.
    static const std::regex kCall(R"(^(\s*call\.i\s+)([A-Za-z_]\w*)(\s*\())");
    // The selector is one of the listed words or a number, followed by a dot and a name. In "
    // -5.score" the match begins at the 5, since no word boundary lies before the minus; the minus
    // is copied over as plain text and the result still reads " -5.b1".
    static const std::regex kVariable(R"(\b(self|other|all|noone|global|builtin|local|stack|-?\d+)\.([A-Za-z_]\w*))");
    // Tested against the whole name: v12 and b3 are already numbered and must stay, while
    // "visible" or "b3x" are names to be looked up.
    static const std::regex kSlot(R"([vb]\d+)");
    // Finds a name or appends it, and returns its index. The search starts at 1 because element 0
    // is the empty filler put there by AssembledCode; with {"", "x"}, "x" gives 1 and a new "y"
    // gives 2. The same name thus gets the same number in every program.
    auto entry = [](std::vector<std::string>& names, const std::string& name) {
        for (size_t i = 1; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        names.push_back(name);
        return names.size() - 1;
    };
    std::string out;
    size_t start = 0;
    // The comparison is <= so that a text without a final line end still has its last line
    // handled, and an empty text gives one empty line. A text that does end in a line break gains
    // an empty line at its end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::smatch m;
        // Calls are looked for first, because a call line may hold a quoted text as well, and its
        // function name still has to be numbered. The rest of the line after the bracket is copied
        // as it stands.
        if (std::regex_search(line, m, kCall)) {
            line = m[1].str() + std::to_string(entry(functions, m[2].str())) + m[3].str() + m.suffix().str();
        } else if (line.find('"') == std::string::npos) {
            // The mnemonic (push.v, pop.v.i) is left alone: only operands name variables.
            const size_t operands = line.find_first_of(" \t", line.find_first_not_of(" \t"));
            // There is nothing to rewrite on a blank line or an instruction without operands; both
            // searches then give npos.
            if (operands != std::string::npos) {
                std::string rest = line.substr(operands);
                std::string rewritten;
                // `from` marks the end of what has been copied so far. It and the regex iterator
                // both point into `rest`, so `rest` must not change during the loop; the new text
                // is built in `rewritten`. For "push.v self.x" with x as the first name, " self.x"
                // becomes " self.b1" and is put back behind "push.v".
                auto from = rest.cbegin();
                for (std::sregex_iterator it(rest.begin(), rest.end(), kVariable), done; it != done; ++it) {
                    const std::smatch& v = *it;
                    rewritten.append(from, v[0].first);
                    const std::string name = v[2].str();
                    if (std::regex_match(name, kSlot)) {
                        rewritten += v[0].str();
                    } else {
                        rewritten += v[1].str() + ".b" + std::to_string(entry(builtins, name));
                    }
                    from = v[0].second;
                }
                // Copies what follows the last match, or the whole operand text when nothing
                // matched.
                rewritten.append(from, rest.cend());
                line = line.substr(0, operands) + rewritten;
            }
        }
        out += line;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// A description whose code is all assembly: the programs assembled in code-index
// order, their text literals in the string table and every function and variable
// they name linked by name; "variableCounts" defaults to the slots used.
GameImageDesc AssembledCode(json_object* list) {
    std::vector<std::pair<std::string, std::string>> programs;
    // One pair of name lists serves all programs, so a function called from two of them has one
    // entry. The empty first element makes the numbers begin at 1, as NumberTheNames and its
    // lookup expect.
    std::vector<std::string> functions{""};
    std::vector<std::string> builtins{""};
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* c = json_object_array_get_idx(list, i);
        json_object* text = Member(c, "asm");
        // IsAssembly answers yes on a single "asm" entry, so this is where a list that mixes both
        // forms is turned away. A null entry ends here too.
        if (text == nullptr) throw std::invalid_argument("code entries give either all \"asm\" or all \"words\"");
        std::string name;
        ReadText(c, "name", name);
        programs.emplace_back(name, NumberTheNames(AssemblyText(text), functions, builtins));
    }
    const qasm::SampleGameCode parts = qasm::AssembleGameCode(programs, functions, builtins);
    GameImageDesc desc = qasm::LinkedImage(parts);
    // ReadDescription writes through desc.options without testing it when the description has an
    // "options" object, so the optional must hold a value by then.
    desc.options = OptionsDesc{};
    uint32_t counts[3] = {0, 0, 0};  // global, instance, local slots
    for (const qasm::SampleLink& link : parts.links) {
        // Function links and variables with a negative id take up no numbered slot, so they must
        // not affect the counts.
        if (link.function || link.variableId < 0) continue;
        // Instance type -5 counts as global, -7 as local and any other as an instance slot.
        uint32_t& count = counts[link.instanceType == -5 ? 0 : link.instanceType == -7 ? 2 : 1];
        // A count is the highest id used plus one, not the number of different variables: global
        // ids 0 and 3 give a count of 4, leaving room for slots 1 and 2.
        count = std::max(count, static_cast<uint32_t>(link.variableId) + 1);
    }
    desc.globalCount = counts[0];
    desc.instanceCount = counts[1];
    desc.localCount = counts[2];
    // Relies on desc.code being in the order of `list`, which is the order the programs were
    // handed over in. "locals" and "arguments" replace the linked values only where the entry
    // gives them.
    for (size_t i = 0; i < desc.code.size(); ++i) {
        json_object* c = json_object_array_get_idx(list, i);
        ReadInt(c, "locals", desc.code[i].locals);
        ReadInt(c, "arguments", desc.code[i].arguments);
    }
    return desc;
}

// One entry with "asm" is enough to choose the assembly path for the whole list; an absent or
// empty list counts as not assembly.
bool IsAssembly(json_object* list) {
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        if (Member(json_object_array_get_idx(list, i), "asm") != nullptr) return true;
    }
    return false;
}

// "#RRGGBB" as 0xRRGGBB.
uint32_t ReadColour(json_object* sprite, const std::string& name) {
    json_object* value = Member(sprite, "colour");
    if (value == nullptr) return 0xFFFFFF;
    const char* text = json_object_get_string(value);
    char* end = nullptr;
    // `end` stays null when the # is missing, and the check below tests for that before it looks
    // at *end. "#FF8000" gives 0xFF8000; "#12345G" has the right length but parsing stops at the
    // G, so it is refused.
    const unsigned long colour = text[0] == '#' ? std::strtoul(text + 1, &end, 16) : 0;
    if (text[0] != '#' || std::strlen(text) != 7 || end == nullptr || *end != '\0')
        throw std::invalid_argument("sprite " + name + ": the colour is written #RRGGBB");
    return static_cast<uint32_t>(colour);
}

// There are no empty slots among generated sprites: a null entry becomes a sprite with default
// values and a white colour.
std::vector<GeneratedSpriteDesc> ReadSprites(json_object* list) {
    std::vector<GeneratedSpriteDesc> sprites;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* entry = json_object_array_get_idx(list, i);
        GeneratedSpriteDesc sprite;
        ReadText(entry, "name", sprite.name);
        ReadInt(entry, "width", sprite.width);
        ReadInt(entry, "height", sprite.height);
        ReadInt(entry, "xOrigin", sprite.xOrigin);
        ReadInt(entry, "yOrigin", sprite.yOrigin);
        sprite.colour = ReadColour(entry, sprite.name);
        sprites.push_back(sprite);
    }
    return sprites;
}

// Fills the image description from the JSON tree in a fixed order. Assembled code comes first
// because it supplies the whole starting description, which the later sections change or add to;
// the header comes before the objects, which need its version. `folder` is where relative audio
// paths start. Malformed parts that are checked throw, and main reports them.
GameImageDesc ReadDescription(json_object* root, const std::string& folder) {
    json_object* codeList = Member(root, "code");
    const bool assembly = IsAssembly(codeList);
    GameImageDesc desc = assembly ? AssembledCode(codeList) : GameImageDesc{};
    if (json_object* h = Member(root, "header")) {
        HeaderDesc& d = desc.header;
        ReadText(h, "tag", d.tag);
        ReadInt(h, "version", d.version);
        ReadInt(h, "debuggerDisabled", d.debuggerDisabled);
        ReadText(h, "fileName", d.fileName);
        ReadText(h, "config", d.configName);
        ReadText(h, "project", d.projectName);
        ReadText(h, "display", d.displayName);
        ReadInt(h, "gameId", d.gameId);
        ReadInt(h, "lastInstanceId", d.lastInstanceId);
        ReadInt(h, "lastTileId", d.lastTileId);
        ReadInt(h, "width", d.windowWidth);
        ReadInt(h, "height", d.windowHeight);
        ReadInt(h, "flags", d.flags);
        // The bit as given by "flags" is the default, and "objectModel" overrides it in both
        // directions: flags 0x8001 with false gives 1, flags 1 with true gives 0x8001. "flags"
        // must therefore be read before this.
        bool objectModel = (d.flags & 0x8000u) != 0;
        ReadBool(h, "objectModel", objectModel);
        d.flags = objectModel ? d.flags | 0x8000u : d.flags & ~0x8000u;
        ReadInt(h, "steamAppId", d.steamAppId);
        ReadInt(h, "optionBits", d.optionBits);
        if (json_object* rooms = Member(h, "roomOrder")) {
            for (size_t i = 0; i < json_object_array_length(rooms); ++i) {
                d.roomOrder.push_back(json_object_get_int(json_object_array_get_idx(rooms, i)));
            }
        }
    }
    json_object* options = nullptr;
    // Member can't be used here because it hides the difference between absent and null: an absent
    // "options" keeps the defaults, while null removes the options altogether.
    if (json_object_object_get_ex(root, "options", &options)) {
        if (options == nullptr) {
            desc.options.reset();
        } else {
            OptionsDesc& o = *desc.options;
            ReadBool(options, "newLayout", o.newLayout);
            ReadInt(options, "layoutNumber", o.layoutNumber);
            ReadInt(options, "flags", o.flags);
            ReadInt(options, "valueA", o.valueA);
            ReadInt(options, "windowColour", o.windowColour);
            ReadInt(options, "colourDepth", o.colourDepth);
            ReadInt(options, "resolution", o.resolution);
            ReadInt(options, "frequency", o.frequency);
            ReadInt(options, "valueB", o.valueB);
            ReadInt(options, "valueC", o.valueC);
            ReadInt(options, "valueD", o.valueD);
            if (json_object* fields = Member(options, "oldFields")) {
                // Values beyond the size of the fixed array are ignored, and a shorter list leaves
                // the remaining fields at their defaults.
                for (size_t i = 0; i < json_object_array_length(fields) && i < o.oldFields.size(); ++i) {
                    o.oldFields[i] = json_object_get_int(json_object_array_get_idx(fields, i));
                }
            }
            if (json_object* constants = Member(options, "constants")) {
                // json-c walks members in the order they were added, so the constants keep the
                // order of the description. Numbers are accepted as values and stored as their
                // text.
                json_object_object_foreach(constants, key, value) {
                    o.constants.emplace_back(key, json_object_get_string(value));
                }
            }
        }
    }
    json_object* list = Member(root, "scripts");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* s = json_object_array_get_idx(list, i);
        ScriptDesc script;
        ReadText(s, "name", script.name);
        ReadInt(s, "code", script.codeIndex);
        desc.scripts.push_back(script);
    }
    // Assembled code is already in desc.code; clearing the list keeps the loop below from adding
    // every entry a second time without its words.
    list = assembly ? nullptr : codeList;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* c = json_object_array_get_idx(list, i);
        CodeDesc code;
        ReadText(c, "name", code.name);
        ReadInt(c, "locals", code.locals);
        ReadInt(c, "arguments", code.arguments);
        ReadInt(c, "sharesCodeOf", code.sharesCodeOf);
        ReadInt(c, "sharedBodyOffset", code.sharedBodyOffset);
        if (json_object* words = Member(c, "words")) {
            for (size_t w = 0; w < json_object_array_length(words); ++w) {
                // Read as 64 bits for the same reason as in ReadInt: instruction words often have
                // the top bit set. Both 4294967295 and -1 are stored as 0xFFFFFFFF.
                code.words.push_back(static_cast<uint32_t>(json_object_get_int64(json_object_array_get_idx(words, w))));
            }
        }
        desc.code.push_back(code);
    }
    // Comes after the code so that given counts replace those worked out from assembly. All three
    // are replaced together, and a number missing from the array becomes 0, not the computed
    // value.
    if (json_object* counts = Member(root, "variableCounts")) {
        desc.globalCount = static_cast<uint32_t>(json_object_get_int(json_object_array_get_idx(counts, 0)));
        desc.instanceCount = static_cast<uint32_t>(json_object_get_int(json_object_array_get_idx(counts, 1)));
        desc.localCount = static_cast<uint32_t>(json_object_get_int(json_object_array_get_idx(counts, 2)));
    }
    list = Member(root, "variables");
    // Entries are added behind whatever desc.variables already holds, as they are for functions
    // below; nothing from assembled code is replaced.
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* v = json_object_array_get_idx(list, i);
        VariableDesc variable;
        ReadText(v, "name", variable.name);
        ReadInt(v, "instanceType", variable.instanceType);
        ReadInt(v, "id", variable.variableId);
        variable.refs = ReadRefs(v);
        desc.variables.push_back(variable);
    }
    list = Member(root, "functions");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* f = json_object_array_get_idx(list, i);
        FunctionDesc function;
        ReadText(f, "name", function.name);
        function.refs = ReadRefs(f);
        desc.functions.push_back(function);
    }
    list = Member(root, "localTables");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* t = json_object_array_get_idx(list, i);
        LocalTableDesc table;
        ReadText(t, "code", table.codeName);
        json_object* names = Member(t, "names");
        for (size_t n = 0; names && n < json_object_array_length(names); ++n) {
            table.names.emplace_back(json_object_get_string(json_object_array_get_idx(names, n)));
        }
        desc.localTables.push_back(table);
    }
    if (json_object* objects = Member(root, "objects")) {
        // From here on the custom chunks are appended in the order of these statements, whatever
        // the order of the members in the JSON.
        desc.customChunks.push_back(ReadObjects(objects, desc.header.version));
    }
    if (json_object* sprites = Member(root, "sprites")) AddGeneratedSprites(desc, ReadSprites(sprites));
    if (json_object* rooms = Member(root, "rooms")) desc.customChunks.push_back(ReadRooms(rooms));
    if (json_object* sounds = Member(root, "sounds")) desc.customChunks.push_back(ReadSounds(sounds));
    if (json_object* audio = Member(root, "audio"))
        desc.customChunks.push_back(AudioChunk(ReadAudioEntries(audio, folder)));
    if (json_object* groups = Member(root, "audioGroups")) {
        std::vector<std::string> names;
        for (size_t i = 0; i < json_object_array_length(groups); ++i) {
            names.emplace_back(json_object_get_string(json_object_array_get_idx(groups, i)));
        }
        desc.customChunks.push_back(AudioGroupChunk(std::move(names)));
    }
    list = Member(root, "chunks");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* c = json_object_array_get_idx(list, i);
        ListChunkDesc chunk;
        ReadText(c, "tag", chunk.tag);
        json_object* records = Member(c, "records");
        for (size_t r = 0; records && r < json_object_array_length(records); ++r) {
            json_object* record = json_object_array_get_idx(records, r);
            if (record == nullptr) {
                // An empty record slot, kept so that the records after it hold their index.
                chunk.records.emplace_back();
                continue;
            }
            RecordDesc desc_record;
            ReadText(record, "name", desc_record.name);
            if (json_object* payload = Member(record, "payload"))
                desc_record.payload = ParseHex(json_object_get_string(payload));
            chunk.records.emplace_back(desc_record);
        }
        // The length is counted in bytes, so a tag with a character outside ASCII can fail even if
        // it shows four letters.
        if (chunk.tag.size() != 4) throw std::invalid_argument("a chunk tag has four letters");
        desc.listChunks.push_back(chunk);
    }
    return desc;
}

// Damages the finished image in place, for making faulty input on purpose. The steps run in list
// order and each works on what the one before left, so a "truncate" ahead of a "poke" lowers the
// size the poke is checked against.
void ApplyDamage(json_object* root, std::vector<uint8_t>& image) {
    json_object* list = Member(root, "damage");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* d = json_object_array_get_idx(list, i);
        std::string kind;
        std::string tag;
        ReadText(d, "kind", kind);
        ReadText(d, "tag", tag);
        if (kind == "truncate") {
            size_t bytes = 1;
            ReadInt(d, "bytes", bytes);
            Truncate(image, bytes);
        } else if (kind == "chunkPastEnd") {
            // The tag's length is tested first, so the image is searched only for tags of four
            // bytes.
            if (tag.size() != 4 || !ChunkPastEnd(image, tag)) throw std::invalid_argument("no chunk " + tag);
        } else if (kind == "recordOutside") {
            if (tag.size() != 4 || !RecordOffsetOutside(image, tag))
                throw std::invalid_argument("no list chunk " + tag);
        } else if (kind == "poke") {
            size_t offset = 0;
            uint32_t value = 0;
            ReadInt(d, "offset", offset);
            ReadInt(d, "value", value);
            if (offset + 4 > image.size()) throw std::out_of_range("poke outside the image");
            WriteU32(image, offset, value);
        } else {
            throw std::invalid_argument("unknown damage kind " + kind);
        }
    }
}

// "groupFiles": each group's file beside the output image.
void WriteGroupFiles(json_object* root, const std::string& folder, const std::string& outputFolder) {
    json_object* list = Member(root, "groupFiles");
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* g = json_object_array_get_idx(list, i);
        int32_t group = 1;
        ReadInt(g, "group", group);
        const std::vector<uint8_t> bytes = AudioGroupFile(ReadAudioEntries(Member(g, "entries"), folder));
        const std::string path = outputFolder + "audiogroup" + std::to_string(group) + ".dat";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // If the file could not be opened, the stream is already in a failed state and the write
        // does nothing, so this one test covers that case too.
        if (!out) throw std::runtime_error("cannot write " + path);
    }
}

// The folder part of a path, with its slash ("" for none).
std::string FolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? std::string(path, static_cast<size_t>(slash - path + 1)) : std::string();
}

}  // namespace

// Exit status is 2 for wrong usage, 1 for any failure and 0 for success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkdataimage DESCRIPTION.json OUTPUT\n");
        return 2;
    }
    json_object* root = json_object_from_file(argv[1]);
    if (root == nullptr) {
        std::fprintf(stderr, "mkdataimage: cannot read JSON from %s\n", argv[1]);
        return 1;
    }
    int status = 0;
    try {
        // The image is complete in memory before any file is opened for writing, so an error in
        // the description leaves an existing OUTPUT as it was.
        std::vector<uint8_t> image = BuildGameImage(ReadDescription(root, FolderOf(argv[1])));
        WriteGroupFiles(root, FolderOf(argv[1]), FolderOf(argv[2]));
        // Runs after the group files are written, so damage touches only the main image. If a
        // damage step throws, the group files are already on disk but OUTPUT has not been opened.
        ApplyDamage(root, image);
        FILE* out = std::fopen(argv[2], "wb");
        if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size()) {
            std::fprintf(stderr, "mkdataimage: cannot write %s\n", argv[2]);
            status = 1;
        }
        // Buffered data may reach the disk only in fclose, so its result counts as well as that of
        // fwrite. Testing `out` first covers a failed open.
        if (out != nullptr && std::fclose(out) != 0) status = 1;
        if (status == 0) std::printf("%s: %zu bytes\n", argv[2], image.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkdataimage: %s\n", e.what());
        status = 1;
    }
    // Releases the whole JSON tree. It stands behind the try block so that it runs after success
    // and after a caught exception alike.
    json_object_put(root);
    return status;
}
