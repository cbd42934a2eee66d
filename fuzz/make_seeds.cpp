// Writes the seed images of the game data fuzzer: images from the data-image
// writer with every chunk kind the loader reads, in the new and the old format,
// and a game whose bytecode uses what games need (strings, scripts, globals,
// locals, instance variables, with-blocks) and one that uses builtin variables.
#include <cstdio>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_objects.h"
#include "data_image_writer.h"
#include "sample_game.h"
#include "variables_game.h"

using namespace dataimage;

namespace {

// The file is closed even after a short write, because fclose stands first in the condition. A
// failed close fails the save too, since buffered bytes may reach the disk only then.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The version also decides whether code entry c exists, how objects are written and which version
// the second shader gets. The options layout is chosen apart from it, so version 7 can carry the
// new one.
GameImageDesc Seed(uint8_t version, bool newOptions) {
    GameImageDesc d;
    d.header.version = version;
    d.header.roomOrder = {0, 1};
    OptionsDesc o;
    o.newLayout = newOptions;
    o.constants = {{"VersionMajor", "1"}, {"Name", "seed"}};
    d.options = o;
    d.code = {{"a", {0xC0500000u, 0x0u, 0xD9020000u, 0x0u, 0x9C000000u}, 1, 0},
              {"b", {0x45550000u, 0x0u, 0x56000000u, 0x0u, 0x0u, 0x11000000u}, 0, 1}};
    if (version >= 15) d.code.push_back({"c", {}, 0, 0, 1, 4});
    d.globalCount = 2;
    d.instanceCount = 3;
    d.variables = {{"x", -1, 0, {{0, 0}, {1, 0}}}, {"y", -5, 1, {}}};
    d.functions = {{"f", {{0, 2}}}};
    d.localTables = {{"a", {"i", "j"}}};
    d.scripts = {{"scr", 1}};
    d.listChunks = {{"TPAG", {RecordDesc{"", std::vector<uint8_t>(18, 0)}}}, {"AUDO", {}}};
    SpriteDesc sprite;
    sprite.name = "s";
    sprite.width = 13;
    sprite.height = 3;
    sprite.frameCount = 2;
    // One byte for each pixel, 13 x 3 = 39, so a new width or height needs a new length here.
    sprite.masks = {std::vector<uint8_t>(39, 1)};
    SpriteDesc skeleton;
    skeleton.name = "k";
    skeleton.extendedKind = 2;
    skeleton.extendedData = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 'a', 'b', 'c', 0};
    // The nullopt leaves slot 1 empty, so the skeleton sits at index 2 and the loader meets a gap
    // between two assets.
    d.customChunks.push_back(SpriteChunk({sprite, std::nullopt, skeleton}));
    PathDesc path;
    path.name = "p";
    path.kind = 1;
    path.closed = true;
    path.points = {{0, 0, 100}, {64, 0, 50}, {64, 64, 100}};
    d.customChunks.push_back(PathChunk({path, std::nullopt}));
    ObjectDesc parent;
    parent.name = "o";
    parent.events[3] = {{0, 0}, {2, 1}};
    parent.events[4] = {{1, 0}};
    parent.points = {{1.0f, 2.0f}};
    ObjectDesc child;
    child.name = "p";
    // An index into the object list below, where the parent takes slot 0; reordering that list
    // changes what this names.
    child.parent = 0;
    d.customChunks.push_back(ObjectChunk({parent, std::nullopt, child}, version));
    d.customChunks.push_back(TimelineChunk({TimelineDesc{"t", {{0, 0}, {5, 1}}}, std::nullopt}));
    d.customChunks.push_back(TextureChunk({SamplePagePng(), {}, SamplePagePng()}));
    ShaderDesc plain;
    plain.name = "s";
    plain.sources[0] = "void main() {}";
    plain.attributes = {"in_Position", std::nullopt};
    // Copied once plain is filled, so both shaders share name, source and attributes.
    ShaderDesc extended = plain;
    // The versions main asks for give all three remainders: 15 gives 0, 14 gives 2, 7 gives 1.
    extended.version = version % 3;
    extended.blobs = {{1, 2}, {3}, {}, {4}, {5}, {6}};
    d.customChunks.push_back(ShaderChunk({plain, std::nullopt, extended}));
    // Two fonts (one slot empty) with glyphs, the second on a texture-page entry of its own.
    d.customChunks.push_back(
        {"FONT", [](ImageBuilder& image, ChunkBuilder& c) {
             std::vector<Label> slots = c.ListHeader(3);
             // Taken before the words are written, so the label marks the first of the eleven, 22
             // bytes that lie in this chunk and not in TPAG.
             Label entry = c.Here();
             for (uint16_t v : {0, 0, 32, 16, 0, 0, 32, 16, 32, 16, 0}) c.U16(v);
             const uint16_t records[2][7] = {{'A', 0, 0, 8, 12, 9, 0}, {0x25AF, 8, 0, 7, 12, 8, 0}};
             // These are slot numbers; slot 1 is never bound and so stays the empty one.
             for (int f : {0, 2}) {
                 c.Bind(slots[f]);
                 c.Text(f == 0 ? "fnt_a" : "fnt_b").Text("Arial").I32(12).U32(1).U32(0);
                 c.U16(32).U8(1).U8(2).I32(127);
                 if (f == 0)
                     c.U32(0);
                 else
                     c.OffsetOf(entry);
                 c.F32(1.0f).F32(1.0f).U32(2);
                 const Label glyphs[2] = {image.NewLabel(), image.NewLabel()};
                 // The offsets come before the records they point to, so the labels are made first
                 // and bound as each record is written.
                 for (const Label& g : glyphs) c.OffsetOf(g);
                 for (int g = 0; g < 2; ++g) {
                     c.Bind(glyphs[g]);
                     for (uint16_t v : records[g]) c.U16(v);
                 }
             }
             // Written once, after both fonts: codes below 128 map to themselves, the rest to the
             // question mark, so 65 stays 65 and 200 becomes 63.
             for (int k = 0; k < 256; ++k) c.U16(static_cast<uint16_t>(k < 128 ? k : '?'));
         }});
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    // The chain stops at the first failure, leaving later images unwritten. The folder must exist,
    // as fopen makes none.
    bool ok = Save(folder + "/new.win", BuildGameImage(Seed(15, true))) &&
              Save(folder + "/old.win", BuildGameImage(Seed(14, false))) &&
              Save(folder + "/v7.win", BuildGameImage(Seed(7, true))) &&
              Save(folder + "/empty.win", BuildGameImage(GameImageDesc{})) &&
              // A game whose bytecode runs: strings, scripts, globals, locals, with-blocks.
              Save(folder + "/sample.win", BuildGameImage(qasm::SampleGame())) &&
              // A game reading and writing builtin variables, with alarms.
              Save(folder + "/variables.win", BuildGameImage(qasm::VariablesGame()));
    return ok ? 0 : 1;
}
