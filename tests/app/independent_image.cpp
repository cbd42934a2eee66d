#include "independent_image.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "sample_game.h"

namespace {

// The image as it grows; offsets count from its first byte. Fields whose value is
// only known later are recorded and filled at the end.
class Image {
public:
    size_t Here() const { return bytes_.size(); }
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void F32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void Set(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
    uint32_t Get(size_t at) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at + static_cast<size_t>(i)]) << (8 * i);
        return v;
    }
    // A field holding the offset of a text of the string table.
    void Text(const std::string& text) {
        texts_.emplace_back(Here(), text);
        U32(0);
    }
    // A field filled later with Set.
    size_t Later() {
        const size_t at = Here();
        U32(0);
        return at;
    }
    size_t BeginChunk(const char* tag) {
        bytes_.insert(bytes_.end(), tag, tag + 4);
        return Later();
    }
    void EndChunk(size_t sizeField) { Set(sizeField, static_cast<uint32_t>(Here() - sizeField - 4)); }

    // The string table: every text in `order`, each {length, bytes, NUL}, its list
    // entry the offset of the length. Answers where each text's bytes start.
    std::map<std::string, uint32_t> Strings(const std::vector<std::string>& order) {
        std::map<std::string, uint32_t> at;
        const size_t size = BeginChunk("STRG");
        U32(static_cast<uint32_t>(order.size()));
        std::vector<size_t> slots;
        for (size_t i = 0; i < order.size(); ++i) slots.push_back(Later());
        for (size_t i = 0; i < order.size(); ++i) {
            Set(slots[i], static_cast<uint32_t>(Here()));
            U32(static_cast<uint32_t>(order[i].size()));
            at[order[i]] = static_cast<uint32_t>(Here());
            bytes_.insert(bytes_.end(), order[i].begin(), order[i].end());
            bytes_.push_back(0);
            while (Here() % 4 != 0) bytes_.push_back(0);
        }
        EndChunk(size);
        return at;
    }

    std::vector<uint8_t> Finish(const std::map<std::string, uint32_t>& strings) {
        for (const auto& [field, text] : texts_) Set(field, strings.at(text));
        Set(4, static_cast<uint32_t>(bytes_.size() - 8));
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::pair<size_t, std::string>> texts_;
};

void Header(Image& image) {
    const size_t size = image.BeginChunk("GEN8");
    const size_t start = image.Here();
    image.U32(15u << 8 | 1u);   // debugger disabled, version 15
    image.Text("independent");  // file name
    image.Text("Default");      // configuration
    image.U32(100010);          // last instance id
    image.U32(10000000);        // last tile id
    image.I32(7);               // game id
    image.Zeros(16);            // identity
    image.Text("IndependentGame");
    image.Zeros(16);  // version numbers
    image.I32(320);   // window width
    image.I32(240);   // window height
    image.U32(0);     // flags
    image.Zeros(24 + 4);
    image.Text("Independent game");
    image.Zeros(8);          // 64-bit value
    image.U32(0xFFFFFFFFu);  // option bits
    image.U32(0xFFFFFFFFu);
    image.U32(0);  // Steam application id
    image.I32(0);
    // Room order at 0x80.
    while (image.Here() - start < 0x80) image.U32(0);
    image.U32(1);
    image.I32(0);
    image.EndChunk(size);
}

}  // namespace

std::vector<uint8_t> IndependentSampleImage() {
    qasm::SampleGameCode parts = qasm::SampleGameCodeParts();
    // The texts: every program's literals get entries of this table at its end,
    // after every name (no text is shared between a name and a literal list).
    std::vector<std::string> texts = {"independent", "Default",  "IndependentGame", "Independent game", "rm_main",
                                      "Sample",      "scr_fact", "scr_add",         "obj_controller",   "obj_item",
                                      "half"};
    for (const auto& [name, program] : parts.programs) texts.push_back(name);
    for (const qasm::SampleLink& link : parts.links) texts.push_back(link.name);
    std::map<std::string, int32_t> literalIndex;
    for (auto& [name, program] : parts.programs) {
        for (size_t operand : program.stringOperands) {
            const std::string& literal = program.strings[program.words[operand]];
            auto [at, added] = literalIndex.emplace(literal, static_cast<int32_t>(texts.size()));
            if (added) texts.push_back(literal);
            program.words[operand] = static_cast<uint32_t>(at->second);
        }
    }
    // Texts are stored once each; a name used twice (code names and links may
    // repeat) is kept at its first place.
    std::vector<std::string> unique;
    std::map<std::string, bool> seen;
    for (const std::string& text : texts) {
        if (seen.emplace(text, true).second) unique.push_back(text);
    }
    // The literals' indexes must be those of the stored table.
    for (auto& [name, program] : parts.programs) {
        for (size_t operand : program.stringOperands) {
            const std::string& literal = texts[program.words[operand]];
            for (size_t i = 0; i < unique.size(); ++i) {
                if (unique[i] == literal) program.words[operand] = static_cast<uint32_t>(i);
            }
        }
    }

    // Bytecode of every code, one after another, and where each starts.
    std::vector<uint32_t> words;
    std::vector<size_t> codeStart;
    for (const auto& [name, program] : parts.programs) {
        codeStart.push_back(words.size());
        words.insert(words.end(), program.words.begin(), program.words.end());
    }
    // Reference chains: each operand holds the distance (in bytes) to the next use;
    // a variable keeps the operand's top four bits.
    std::vector<size_t> firstUse(parts.links.size());
    for (size_t l = 0; l < parts.links.size(); ++l) {
        const qasm::SampleLink& link = parts.links[l];
        std::vector<size_t> uses;
        for (const auto& [code, word] : link.refs)
            uses.push_back(codeStart[static_cast<size_t>(code)] + static_cast<size_t>(word));
        firstUse[l] = uses.front();
        for (size_t k = 0; k < uses.size(); ++k) {
            const uint32_t delta = k + 1 < uses.size() ? static_cast<uint32_t>((uses[k + 1] - uses[k]) * 4) : 0u;
            uint32_t& operand = words[uses[k] + 1];
            operand = link.function ? delta : (operand & 0xF0000000u) | (delta & 0x0FFFFFFFu);
        }
    }

    Image image;
    image.U32(0x4D524F46u);  // "FORM"
    image.U32(0);
    Header(image);
    const std::map<std::string, uint32_t> strings = image.Strings(unique);

    // VARI and FUNC come before the code they link: their first uses are filled in
    // once the code is laid out.
    std::vector<std::pair<size_t, size_t>> firstUseFields;  // {field, word index}
    size_t size = image.BeginChunk("VARI");
    image.U32(2);  // globals
    image.U32(2);  // instance variables
    image.U32(1);  // locals
    for (size_t l = 0; l < parts.links.size(); ++l) {
        const qasm::SampleLink& link = parts.links[l];
        if (link.function) continue;
        image.Text(link.name);
        image.I32(link.instanceType);
        image.I32(link.variableId);
        image.U32(static_cast<uint32_t>(link.refs.size()));
        firstUseFields.emplace_back(image.Later(), firstUse[l]);
    }
    image.EndChunk(size);

    size = image.BeginChunk("FUNC");
    uint32_t functionCount = 0;
    for (const qasm::SampleLink& link : parts.links) functionCount += link.function ? 1 : 0;
    image.U32(functionCount);
    for (size_t l = 0; l < parts.links.size(); ++l) {
        const qasm::SampleLink& link = parts.links[l];
        if (!link.function) continue;
        image.Text(link.name);
        image.U32(static_cast<uint32_t>(link.refs.size()));
        firstUseFields.emplace_back(image.Later(), firstUse[l]);
    }
    image.U32(1);  // local-variable tables
    image.U32(1);
    image.Text("gml_Object_obj_controller_Create_0");
    image.U32(0);
    image.Text("half");
    image.EndChunk(size);

    // Scripts: a list whose records come after the list.
    size = image.BeginChunk("SCPT");
    image.U32(2);
    const size_t scriptSlots[2] = {image.Later(), image.Later()};
    image.Set(scriptSlots[1], static_cast<uint32_t>(image.Here()));  // records in reverse order
    image.Text("scr_add");
    image.I32(1);
    image.Set(scriptSlots[0], static_cast<uint32_t>(image.Here()));
    image.Text("scr_fact");
    image.I32(0);
    image.EndChunk(size);

    // Code: the records first, then every body (new format: the record holds the
    // body's offset relative to its own field).
    size = image.BeginChunk("CODE");
    image.U32(static_cast<uint32_t>(parts.programs.size()));
    std::vector<size_t> recordSlots;
    for (size_t i = 0; i < parts.programs.size(); ++i) recordSlots.push_back(image.Later());
    std::vector<size_t> bodyFields;
    for (size_t i = 0; i < parts.programs.size(); ++i) {
        image.Set(recordSlots[i], static_cast<uint32_t>(image.Here()));
        image.Text(parts.programs[i].first);
        image.U32(static_cast<uint32_t>(parts.programs[i].second.words.size() * 4));
        image.U32(i == 2 ? 1u : 0u);  // locals | arguments << 16
        bodyFields.push_back(image.Later());
        image.U32(0);  // owns its bytecode
    }
    const size_t bytecode = image.Here();
    for (uint32_t word : words) image.U32(word);
    for (size_t i = 0; i < parts.programs.size(); ++i) {
        const size_t body = bytecode + codeStart[i] * 4;
        image.Set(bodyFields[i], static_cast<uint32_t>(body - bodyFields[i]));
    }
    image.EndChunk(size);
    for (const auto& [field, word] : firstUseFields) image.Set(field, static_cast<uint32_t>(bytecode + word * 4));

    // Objects: version 15 records with the physics fields, then the event block.
    size = image.BeginChunk("OBJT");
    image.U32(2);
    const size_t objectSlots[2] = {image.Later(), image.Later()};
    const char* objectNames[2] = {"obj_controller", "obj_item"};
    const int32_t createCode[2] = {2, 4};
    const int32_t stepCode[2] = {3, 5};
    for (int o = 0; o < 2; ++o) {
        image.Set(objectSlots[o], static_cast<uint32_t>(image.Here()));
        image.Text(objectNames[o]);
        image.I32(-1);  // sprite
        image.I32(1);   // visible
        image.I32(0);   // solid
        image.I32(0);   // depth
        image.I32(0);   // persistent
        image.I32(-1);  // parent
        image.I32(-1);  // mask
        image.I32(0);   // physics off
        image.I32(0);
        image.I32(1);
        image.F32(0.5f);
        image.F32(0.1f);
        image.I32(0);
        image.F32(0.1f);
        image.F32(0.1f);
        image.I32(0);  // no points
        image.F32(0.2f);
        image.I32(1);
        image.I32(0);
        image.U32(12);
        size_t lists[12];
        for (size_t& list : lists) list = image.Later();
        for (int type = 0; type < 12; ++type) {
            image.Set(lists[type], static_cast<uint32_t>(image.Here()));
            const int32_t code = type == 0 ? createCode[o] : type == 3 ? stepCode[o] : -1;
            if (code < 0) {
                image.U32(0);
                continue;
            }
            image.U32(1);
            const size_t event = image.Later();
            image.Set(event, static_cast<uint32_t>(image.Here()));
            image.I32(0);  // event number
            image.U32(1);  // actions
            const size_t action = image.Later();
            image.Set(action, static_cast<uint32_t>(image.Here()));
            image.Zeros(32);
            image.I32(code);
            image.Zeros(12);
        }
    }
    image.EndChunk(size);

    // The room: an 88-byte record; its instance list after the instances; no
    // backgrounds, views or tiles ("none").
    size = image.BeginChunk("ROOM");
    image.U32(1);
    const size_t roomSlot = image.Later();
    std::vector<size_t> instances;
    const int32_t placed[4][2] = {{0, 100001}, {1, 100002}, {1, 100003}, {1, 100004}};
    for (int i = 0; i < 4; ++i) {
        instances.push_back(image.Here());
        image.I32(32 * i);
        image.I32(16);
        image.I32(placed[i][0]);
        image.I32(placed[i][1]);
        image.I32(-1);  // no creation code
        image.F32(1.0f);
        image.F32(1.0f);
        image.U32(0xFFFFFFFFu);
        image.F32(0.0f);
    }
    const size_t instanceList = image.Here();
    image.U32(4);
    for (size_t at : instances) image.U32(static_cast<uint32_t>(at));
    image.Set(roomSlot, static_cast<uint32_t>(image.Here()));
    image.Text("rm_main");
    image.Text("Sample");
    image.I32(320);
    image.I32(240);
    image.I32(60);  // speed
    image.I32(0);   // persistent
    image.U32(0);   // colour
    image.I32(1);   // show colour
    image.I32(-1);  // creation code
    image.U32(0);   // flags, record version 0
    image.U32(0);   // backgrounds: none
    image.U32(0);   // views: none
    image.U32(static_cast<uint32_t>(instanceList));
    image.U32(0);  // tiles: none
    image.I32(0);  // no physics world
    image.I32(0);
    image.I32(0);
    image.I32(320);
    image.I32(240);
    image.F32(0.0f);
    image.F32(10.0f);
    image.F32(0.1f);
    image.EndChunk(size);

    return image.Finish(strings);
}
