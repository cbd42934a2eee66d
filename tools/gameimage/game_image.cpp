/*
 * Turns the game's inventory into the description that the data image writer serialises, resolving
 * names to indexes on the way. GameImage_Describe first maps routine names to code indexes, fills
 * the header and tables, then appends the chunks through the helpers here and AddArtChunks. The
 * asset helpers walk their assets in index order, so a record's position in its chunk is the
 * asset's index. The room helper numbers placed instances as it goes, and the header takes the
 * last id afterwards. Audio groups are built separately, in the order by which the sound records
 * were numbered. Bad input throws std::runtime_error.
 */
#include "game_image.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "data_image_assets.h"
#include "data_image_audio.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "game_image_art.h"

namespace gameimage {

using namespace dataimage;
using gameinv::Inventory;

// A const at namespace scope has internal linkage by default; the extern declaration in the header
// is what lets other sources link to this text. The three attribute names must match the list that
// Shaders stores.
const char* const kScreenShaderVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform mat4 qx_Matrices[5];
void main() {
    gl_Position = qx_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
)";

// A three-tap blur across and a three-tap blur down, averaged (alpha kept whole),
// then pushed towards b*b + b by the contrast threshold.
const char* const kScreenShaderFragment = R"(precision mediump float;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D qx_BaseTexture;
uniform vec2 u_blur_resolution;
uniform float u_blur_amount;
uniform float u_hicontrast_threshold;
void main() {
    vec4 centre = texture2D(qx_BaseTexture, v_vTexcoord);
    vec2 bx = vec2(u_blur_amount / u_blur_resolution.x, 0.0);
    vec2 by = vec2(0.0, u_blur_amount / u_blur_resolution.y);
    vec4 h = 0.22 * texture2D(qx_BaseTexture, v_vTexcoord - bx) + 0.5 * centre +
             0.22 * texture2D(qx_BaseTexture, v_vTexcoord + bx);
    vec4 v = 0.22 * texture2D(qx_BaseTexture, v_vTexcoord - by) + 0.5 * centre +
             0.22 * texture2D(qx_BaseTexture, v_vTexcoord + by);
    vec4 b = (h + v) * vec4(0.5, 0.5, 0.5, 1.0);
    gl_FragColor = mix(b, b * b + b, u_hicontrast_threshold);
}
)";

namespace {

// The desktop GLSL programs: the same text without the precision line.
std::string DesktopGlsl(const char* source) {
    // The precision line is dropped only where it opens the text, so the vertex source, which has
    // none, passes through whole. The version directive goes in front because GLSL wants it before
    // any other statement.
    std::string text = source;
    const std::string precision = "precision mediump float;\n";
    if (text.compare(0, precision.size(), precision) == 0) text.erase(0, precision.size());
    return "#version 120\n" + text;
}

// The matrix stands on the left in mul, as in the GLSL product, so both vertex programs treat the
// position as a column vector.
const char* const kScreenShaderHlslVertex = R"(float4x4 qx_Matrices[5];
struct VertexIn { float3 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
struct VertexOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
VertexOut main(VertexIn input) {
    VertexOut output;
    output.pos = mul(qx_Matrices[4], float4(input.pos, 1.0));
    output.colour = input.colour;
    output.uv = input.uv;
    return output;
}
)";

// The weights of one direction add to 0.94 (0.22 + 0.5 + 0.22); the two directions sum to 1.88,
// and halving brings a flat white area to 0.94 in colour, while alpha is not halved. At threshold
// 1 that 0.94 becomes 0.94 * 0.94 + 0.94, about 1.82. The arithmetic mirrors the GLSL fragment
// text, so a change to one belongs in the other too.
const char* const kScreenShaderHlslFragment = R"(sampler2D qx_BaseTexture : register(s0);
float2 u_blur_resolution;
float u_blur_amount;
float u_hicontrast_threshold;
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
    float4 centre = tex2D(qx_BaseTexture, uv);
    float2 bx = float2(u_blur_amount / u_blur_resolution.x, 0.0);
    float2 by = float2(0.0, u_blur_amount / u_blur_resolution.y);
    float4 h = 0.22 * tex2D(qx_BaseTexture, uv - bx) + 0.5 * centre + 0.22 * tex2D(qx_BaseTexture, uv + bx);
    float4 v = 0.22 * tex2D(qx_BaseTexture, uv - by) + 0.5 * centre + 0.22 * tex2D(qx_BaseTexture, uv + by);
    float4 b = (h + v) * float4(0.5, 0.5, 0.5, 1.0);
    return lerp(b, b * b + b, u_hicontrast_threshold);
}
)";

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// A missing routine stops the build here, so no event or script is bound to a made-up code index.
int32_t CodeIndexOf(const std::map<std::string, int32_t>& codes, const std::string& routine) {
    auto it = codes.find(routine);
    if (it == codes.end()) Fail("no routine " + routine + " in the routine table");
    return it->second;
}

// The event type of an event name's first part.
int32_t EventType(const std::string& kind) {
    // The numbers double as subscripts of ObjectDesc's event lists, so "Alarm" files its events in
    // list 2. An unknown kind gives -1, which the caller must test before using it as a subscript.
    static const std::map<std::string, int32_t> kTypes = {
        {"Create", 0}, {"Destroy", 1}, {"Alarm", 2}, {"Step", 3},     {"Collision", 4},   {"Keyboard", 5},
        {"Mouse", 6},  {"Other", 7},   {"Draw", 8},  {"KeyPress", 9}, {"KeyRelease", 10}, {"Trigger", 11}};
    auto it = kTypes.find(kind);
    return it == kTypes.end() ? -1 : it->second;
}

// Maps a name to the asset's own index field, not to its place in the vector. With a duplicate
// name the first asset wins, because emplace does not overwrite.
template <typename Asset>
std::map<std::string, int32_t> IndexByName(const std::vector<Asset>& assets) {
    std::map<std::string, int32_t> out;
    for (const Asset& a : assets) out.emplace(a.name, a.index);
    return out;
}

// Puts the assets in index order: indexes 2, 0, 1 come back as 0, 1, 2. A negative, too large or
// repeated index fails, and n distinct indexes below n must fill n slots, so no null pointer is
// left in the result. The pointers reach into `assets`, which must outlive them unchanged. An
// empty vector gives an empty result.
template <typename Asset>
std::vector<const Asset*> ByIndex(const std::vector<Asset>& assets, const char* kind) {
    std::vector<const Asset*> out(assets.size(), nullptr);
    for (const Asset& a : assets) {
        if (a.index < 0 || static_cast<size_t>(a.index) >= assets.size() ||
            out[static_cast<size_t>(a.index)] != nullptr)
            Fail(std::string("the ") + kind + " indexes are not 0 to " + std::to_string(assets.size() - 1));
        out[static_cast<size_t>(a.index)] = &a;
    }
    return out;
}

// An empty name means "none" and gives -1; a name that is given but unknown is an error.
int32_t Named(const std::map<std::string, int32_t>& names, const std::string& name, const char* what) {
    if (name.empty()) return -1;
    auto it = names.find(name);
    if (it == names.end()) Fail(std::string("no ") + what + " named " + name);
    return it->second;
}

// Builds one record per object, with its events filed by type and bound to code indexes. `codes`
// is the routine map made in GameImage_Describe, and `version` goes on to the chunk writer.
CustomChunkDesc Objects(const Inventory& inv, const std::map<std::string, int32_t>& codes, int32_t version) {
    const auto sprites = IndexByName(inv.sprites);
    const auto objects = IndexByName(inv.objects);
    std::vector<std::optional<ObjectDesc>> out;
    for (const gameinv::Object* o : ByIndex(inv.objects, "object")) {
        ObjectDesc d;
        d.name = o->name;
        d.sprite = Named(sprites, o->sprite, "sprite");
        d.visible = o->visible;
        d.solid = false;
        d.depth = o->depth;
        d.persistent = o->persistent;
        // The name map covers the whole inventory before the loop starts, so a parent may have a
        // higher index than its child.
        d.parent = Named(objects, o->parent, "object");
        for (const std::string& e : o->events) {
            // The kind is the part before the first underscore: "Alarm_0" gives "Alarm", type 2. A
            // name without an underscore is refused along with an unknown kind.
            const size_t cut = e.find('_');
            const int32_t type = cut == std::string::npos ? -1 : EventType(e.substr(0, cut));
            if (type < 0) Fail("object " + o->name + ": no event kind in " + e);
            const std::string routine = gameinv::Inventory_EventRoutine(inv, *o, e);
            if (routine.empty()) Fail("object " + o->name + ": " + e + " names no object");
            // The event number comes from the tail of the routine's name, not from the event's own
            // text. Without an underscore rfind gives npos, the + 1 wraps to 0, and the whole name
            // is put to the digit test below.
            const std::string number = routine.substr(routine.rfind('_') + 1);
            // Nine digits at most keep std::stoi in range, since 999999999 is below the 32-bit
            // limit of 2147483647.
            if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
                Fail("object " + o->name + ": " + e + " has no event number");
            d.events[static_cast<size_t>(type)].push_back({std::stoi(number), CodeIndexOf(codes, routine)});
        }
        // Within a type the events go in ascending number; the stable sort keeps the inventory's
        // order for equal numbers.
        for (auto& list : d.events)
            std::stable_sort(list.begin(), list.end(),
                             [](const EventDesc& a, const EventDesc& b) { return a.number < b.number; });
        out.push_back(std::move(d));
    }
    return ObjectChunk(std::move(out), version);
}

// Instance ids run on from room to room in index order. With three instances in room 0 and two in
// room 1, they get 100000 to 100002 and 100003 to 100004, and `*lastInstanceId` becomes 100004.
// With no instances it becomes 99999, one below the first id.
CustomChunkDesc Rooms(const Inventory& inv, int32_t* lastInstanceId) {
    const auto objects = IndexByName(inv.objects);
    const auto backgrounds = IndexByName(inv.backgrounds);
    int32_t id = kFirstInstanceId;
    std::vector<std::optional<RoomDesc>> out;
    for (const gameinv::Room* r : ByIndex(inv.rooms, "room")) {
        RoomDesc d;
        d.name = r->name;
        d.width = r->width;
        d.height = r->height;
        d.speed = r->speed;
        d.persistent = r->persistent;
        d.colour = static_cast<uint32_t>(r->colour);
        d.showColour = true;
        // Eight background slots and eight views, as every room record has them.
        d.backgrounds.resize(8);
        // The inventory lists just the slots in use, so tiling is switched off everywhere first
        // and a slot that is not listed stays untiled.
        for (RoomBackgroundDesc& b : d.backgrounds) b.tileHorizontal = b.tileVertical = false;
        for (const gameinv::RoomBackground& b : r->backgrounds) {
            // The range is checked before the slot is used as a subscript. If a slot is listed
            // twice, the later entry overwrites the earlier one.
            if (b.slot < 0 || b.slot >= 8) Fail("room " + r->name + ": background slot " + std::to_string(b.slot));
            RoomBackgroundDesc& s = d.backgrounds[static_cast<size_t>(b.slot)];
            s.visible = b.visible;
            s.index = Named(backgrounds, b.background, "background");
            s.x = b.x;
            s.y = b.y;
            s.tileHorizontal = b.htiled;
            s.tileVertical = b.vtiled;
            s.hSpeed = static_cast<int32_t>(b.hspeed);
            s.vSpeed = static_cast<int32_t>(b.vspeed);
        }
        d.views.resize(8);
        for (const gameinv::RoomView& v : r->views) {
            if (v.view < 0 || v.view >= 8) Fail("room " + r->name + ": view " + std::to_string(v.view));
            RoomViewDesc& s = d.views[static_cast<size_t>(v.view)];
            s.visible = v.enabled;
            s.viewX = v.x;
            s.viewY = v.y;
            s.viewWidth = v.width;
            s.viewHeight = v.height;
            s.portX = v.portX;
            s.portY = v.portY;
            s.portWidth = v.portWidth;
            s.portHeight = v.portHeight;
            // One enabled view is enough to switch views on for the room.
            d.viewsEnabled = d.viewsEnabled || v.enabled;
        }
        for (const gameinv::RoomInstance& i : r->instances) {
            RoomInstanceDesc p;
            p.x = i.x;
            p.y = i.y;
            p.objectIndex = Named(objects, i.object, "object");
            // The counter lives outside the room loop, which is what keeps ids unique across
            // rooms.
            p.id = id++;
            d.instances.push_back(p);
        }
        out.push_back(std::move(d));
    }
    *lastInstanceId = id - 1;
    return RoomChunk(std::move(out));
}

CustomChunkDesc Paths(const Inventory& inv) {
    std::vector<std::optional<PathDesc>> out;
    for (const gameinv::Path* p : ByIndex(inv.paths, "path")) {
        PathDesc d;
        d.name = p->name;
        // Anything but the two known kinds is refused, so a misspelt kind cannot pass as a
        // straight path.
        if (p->kind == "smooth") {
            d.kind = 1;
        } else if (p->kind == "straight") {
            d.kind = 0;
        } else {
            Fail("path " + p->name + ": kind " + p->kind);
        }
        d.closed = p->closed;
        d.precision = p->precision;
        for (const gameinv::PathPoint& point : p->points)
            d.points.push_back(
                {static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.speed)});
        out.push_back(std::move(d));
    }
    return PathChunk(std::move(out));
}

// The program texts are written by hand for a single shader, so a shader of another name stops the
// build until its texts are added here.
CustomChunkDesc Shaders(const Inventory& inv) {
    std::vector<std::optional<ShaderDesc>> out;
    for (const gameinv::Shader* s : ByIndex(inv.shaders, "shader")) {
        if (s->name != "shd_qra") Fail("shader " + s->name + ": no program is written for it");
        ShaderDesc d;
        d.name = s->name;
        d.type = 1;  // GLSL ES
        // The six sources are vertex and fragment pairs: GLSL ES in 0 and 1, desktop GLSL in 2 and
        // 3, HLSL in 4 and 5. The desktop pair is derived from the first, so the GLSL is edited in
        // one place.
        d.sources[0] = kScreenShaderVertex;
        d.sources[1] = kScreenShaderFragment;
        d.sources[2] = DesktopGlsl(kScreenShaderVertex);
        d.sources[3] = DesktopGlsl(kScreenShaderFragment);
        d.sources[4] = kScreenShaderHlslVertex;
        d.sources[5] = kScreenShaderHlslFragment;
        d.attributes = {std::string("in_Position"), std::string("in_Colour"), std::string("in_TextureCoord")};
        out.push_back(std::move(d));
    }
    return ShaderChunk(std::move(out));
}

// The AUDO index of each sound: its place among the sounds of its group, in index
// order; streamed music has none.
std::vector<int32_t> AudioIndexes(const Inventory& inv) {
    // `next` holds a counter per group, starting at 0 when a group is first met. Sounds wav in
    // group 1, ogg, wav in group 2, wav in group 1 give 0, -1, 0, 1. GameImage_BuildAudioGroup
    // must walk the sounds in the same order with the same "wav" test, or a sound would play
    // another one's samples.
    std::vector<int32_t> out;
    std::map<int, int32_t> next;
    for (const gameinv::Sound* s : ByIndex(inv.sounds, "sound"))
        out.push_back(s->kind == "wav" ? next[s->group]++ : -1);
    return out;
}

CustomChunkDesc Sounds(const Inventory& inv) {
    const std::vector<int32_t> audo = AudioIndexes(inv);
    std::vector<std::optional<SoundDesc>> out;
    for (const gameinv::Sound* s : ByIndex(inv.sounds, "sound")) {
        SoundDesc d;
        d.name = s->name;
        d.group = s->group;
        // `audo` was filled in index order, so the sound's index finds its own entry.
        d.audoIndex = audo[static_cast<size_t>(s->index)];
        if (s->kind == "wav") {
            d.kind = 101;
            d.type = ".wav";
            d.fileName = s->name + ".wav";
        } else if (s->kind == "ogg") {
            if (s->file.empty()) Fail("sound " + s->name + ": streamed music names no file");
            d.kind = 100;
            d.type = ".ogg";
            d.fileName = s->file;
        } else {
            Fail("sound " + s->name + ": kind " + s->kind);
        }
        out.push_back(std::move(d));
    }
    return SoundChunk(std::move(out));
}

// No font assets: the game makes its fonts from sprites at start-up, through the
// code table at the chunk's end (the byte value for 0-127, '?' above).
CustomChunkDesc Fonts() {
    // The chunk is a zero count followed by 256 two-byte codes, 4 + 512 = 516 bytes. Byte 65 maps
    // to 65, byte 200 to '?'.
    return {"FONT", [](ImageBuilder&, ChunkBuilder& c) {
                c.U32(0);
                for (int i = 0; i < 256; ++i) c.U16(static_cast<uint16_t>(i < 128 ? i : '?'));
            }};
}

}  // namespace

// Writes a 44-byte header and then the samples into a buffer sized beforehand. The count is
// rounded to the nearest sample: 0.5 seconds at 22050 gives 11025 samples, 22050 data bytes and
// 22094 bytes in total. A negative length counts as zero and leaves the bare header.
std::vector<uint8_t> GameImage_ToneWav(double seconds, int rate, double frequency) {
    const uint32_t samples = static_cast<uint32_t>(std::max(0.0, seconds) * rate + 0.5);
    const uint32_t bytes = samples * 2;
    std::vector<uint8_t> out(44 + static_cast<size_t>(bytes), 0);
    // The lambdas below share this write position, so the calls must follow the layout of the file
    // exactly.
    size_t at = 0;
    // Taking an array of five accepts just a four-letter literal with its terminator, so a tag of
    // another length does not compile.
    auto text = [&](const char(&t)[5]) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(t[i]);
    };
    // RIFF numbers are little-endian; shifting writes them so on any host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        out[at++] = static_cast<uint8_t>(v);
        out[at++] = static_cast<uint8_t>(v >> 8);
    };
    text("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 + bytes - 8 = 36 + bytes.
    u32(36 + bytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per sample frame, then bits per sample, all for one 16-bit
    // channel.
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    text("data");
    u32(bytes);
    // The buffer was filled with zeros, so a frequency of 0 or less needs no loop to give silence.
    if (frequency > 0) {
        const double step = 2.0 * std::numbers::pi * frequency / rate;
        for (uint32_t i = 0; i < samples; ++i) {
            // The angle is computed from `i` afresh, so rounding errors do not add up over a long
            // tone. The peak of 16384 fits in 16 signed bits.
            const auto v = static_cast<int16_t>(std::lround(16384.0 * std::sin(step * i)));
            u16(static_cast<uint16_t>(v));
        }
    }
    return out;
}

std::vector<uint8_t> GameImage_SilentWav(double seconds, int rate) { return GameImage_ToneWav(seconds, rate, 0); }

double GameImage_SoundFrequency(const std::string& name) {
    // A 32-bit FNV-1a hash; reading the characters as unsigned gives the same tone where plain
    // char is signed. The remainder is 0 to 66, so 66 makes 220 + 660 = 880. Two names may share a
    // tone.
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return 220.0 + 10.0 * static_cast<double>((h ^ (h >> 13)) % 67);  // 220 to 880 Hz
}

// Builds the description in full without serialising it. `h` refers to the header inside `d`, so
// the last instance id can still be filled in once the rooms are made.
dataimage::GameImageDesc GameImage_Describe(const Inventory& inv) {
    std::map<std::string, int32_t> codes;
    // A routine's code index is its position in the inventory's list, which is why that order must
    // match the compiled link.
    for (size_t i = 0; i < inv.routines.size(); ++i) codes.emplace(inv.routines[i], static_cast<int32_t>(i));
    const auto rooms = IndexByName(inv.rooms);

    GameImageDesc d;
    HeaderDesc& h = d.header;
    h.projectName = inv.game.name;
    h.displayName = inv.game.displayName.empty() ? inv.game.name : inv.game.displayName;
    h.fileName = inv.game.name;
    h.steamAppId = static_cast<uint32_t>(inv.game.steamAppId);
    // Full screen from the first frame when the game asks for it; the script object
    // model (0x8000) stays off.
    h.flags = inv.game.fullScreen ? 0x1u : 0u;
    // An empty name comes back as -1 and fails here, while an unknown one has already thrown
    // inside Named. After this line the first entry of the room order is a valid index.
    if (Named(rooms, inv.game.firstRoom, "room") < 0) Fail("no first room");
    h.roomOrder.push_back(Named(rooms, inv.game.firstRoom, "room"));
    // The first room moves to the front and the others keep their order: a, b, c with first room b
    // becomes b, a, c.
    for (const std::string& r : inv.game.roomOrder) {
        if (r != inv.game.firstRoom) h.roomOrder.push_back(Named(rooms, r, "room"));
    }
    if (!inv.rooms.empty()) {
        const gameinv::Room* first = ByIndex(inv.rooms, "room")[static_cast<size_t>(h.roomOrder[0])];
        h.windowWidth = first->width;
        h.windowHeight = first->height;
    }

    OptionsDesc o;
    // Bits 0x1 and 0x4 are cleared before they are set from the game's settings, so the defaults
    // cannot leak through; the other default bits stay.
    o.flags = (o.flags & ~uint64_t{0x5}) | (inv.game.fullScreen ? 0x1 : 0) | (inv.game.newAudio ? 0x4 : 0);
    o.windowColour = inv.game.windowColour;
    d.options = o;

    for (const gameinv::Script* s : ByIndex(inv.scripts, "script"))
        d.scripts.push_back({s->name, CodeIndexOf(codes, "qsl_Script_" + s->name)});

    // No bytecode: the link's routines take the code indexes. The variable table
    // names the slots the link fixed; the function table lists the builtins it calls.
    d.globalCount = static_cast<uint32_t>(inv.globalSlotCount);
    d.instanceCount = static_cast<uint32_t>(inv.instanceSlotCount);
    // Globals carry -5 and instance variables -1 as their second value, and the third is the slot,
    // which is the position in the inventory's list. Builtin variables have no such slot and carry
    // -6 in its place.
    for (size_t i = 0; i < inv.globals.size(); ++i)
        d.variables.push_back({inv.globals[i], -5, static_cast<int32_t>(i), {}});
    for (size_t i = 0; i < inv.instanceVariables.size(); ++i)
        d.variables.push_back({inv.instanceVariables[i], -1, static_cast<int32_t>(i), {}});
    for (const std::string& name : inv.builtinVariables) d.variables.push_back({name, -1, -6, {}});
    for (const gameinv::Builtin& b : inv.builtins) d.functions.push_back({b.name, {}});

    ListChunkDesc groups{"AGRP", {}};
    for (const std::string& g : inv.audioGroups) groups.records.push_back(RecordDesc{g, {}});
    d.listChunks.push_back(std::move(groups));

    int32_t lastInstanceId = kFirstInstanceId - 1;
    d.customChunks.push_back(Sounds(inv));
    // Adds the four art chunks in one go, and throws if a listed pair of colours fails the
    // contrast check.
    AddArtChunks(inv, d);
    d.customChunks.push_back(Paths(inv));
    d.customChunks.push_back(Shaders(inv));
    d.customChunks.push_back(Fonts());
    d.customChunks.push_back(TimelineChunk({}));
    d.customChunks.push_back(Objects(inv, codes, h.version));
    d.customChunks.push_back(Rooms(inv, &lastInstanceId));
    d.customChunks.push_back(AudioChunk({}));  // group 0 keeps no samples in the image
    // Must come after Rooms, which sets the value while numbering the instances.
    h.lastInstanceId = static_cast<uint32_t>(lastInstanceId);
    return d;
}

std::vector<uint8_t> GameImage_Build(const Inventory& inv) { return BuildGameImage(GameImage_Describe(inv)); }

// Streamed sounds do not make a group count, so a group holding nothing but music gets no file.
std::vector<int> GameImage_AudioGroupFiles(const Inventory& inv) {
    std::vector<int> groups;
    for (const gameinv::Sound& s : inv.sounds)
        if (s.kind == "wav" && s.group > 0 && std::find(groups.begin(), groups.end(), s.group) == groups.end())
            groups.push_back(s.group);
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Filters the sounds just as AudioIndexes counts them, so the entry position equals the AUDO index
// in the sound record. The tone depends on the name alone and the length on the inventory, so
// repeated builds give the same samples.
std::vector<uint8_t> GameImage_BuildAudioGroup(const Inventory& inv, int group) {
    constexpr int kRate = 22050;
    std::vector<std::optional<std::vector<uint8_t>>> entries;
    for (const gameinv::Sound* s : ByIndex(inv.sounds, "sound"))
        if (s->kind == "wav" && s->group == group)
            entries.emplace_back(GameImage_ToneWav(s->length, kRate, GameImage_SoundFrequency(s->name)));
    ImageBuilder image;
    CustomChunkDesc audio = AudioChunk(std::move(entries));
    // No image description is involved here; the chunk's writer is called directly on a chunk
    // opened in a fresh builder.
    audio.write(image, image.AddChunk("AUDO"));
    return image.Build();
}

}  // namespace gameimage
