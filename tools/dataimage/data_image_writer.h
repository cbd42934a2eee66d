// Builds game data images: a "FORM" container of chunks whose texts live in one
// deduplicated string table and whose offsets are patched once the layout is known.
//
// Two levels:
// - ImageBuilder / ChunkBuilder: chunks of raw fields with labels, text references
//   and offset fix-ups; any chunk kind can be written with them.
// - GameImageDesc / BuildGameImage: a whole game image from a description of its
//   header, options, code, variables, functions and list chunks of records.
// Damage helpers spoil finished images on purpose, for tests of the loader.
//
// A chunk by hand (texts and offsets are patched when the image is built):
//
//   ImageBuilder image;
//   ChunkBuilder& c = image.AddChunk("PATH");
//   std::vector<Label> records = c.ListHeader(2);   // count + two offsets
//   c.Bind(records[0]);                             // record 0 starts here
//   c.Text("pth_loop").U32(1).F64(0.5);             // name offset, fields
//   // records[1] stays unbound: an empty slot (offset 0)
//   std::vector<uint8_t> bytes = image.Build();     // STRG appended, offsets patched
//
// A whole game: fill a GameImageDesc (header, options, code as raw bytecode words,
// variables and functions with their references, list chunks, custom chunks) and
// call BuildGameImage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dataimage {

constexpr uint32_t Tag(std::string_view letters) {
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

// A position in the image, known once the image is laid out. A label that was never
// bound (or the default label) resolves to offset 0, the image's "none".
struct Label {
    int32_t id = -1;
    int32_t addend = 0;  // bytes past the bound position
    bool IsValid() const { return id >= 0; }
    Label operator+(int32_t bytes) const { return Label{id, addend + bytes}; }
};

class ImageBuilder;

class ChunkBuilder {
public:
    uint32_t Tag() const { return tag_; }
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    ChunkBuilder& U8(uint8_t value);
    ChunkBuilder& U16(uint16_t value);
    ChunkBuilder& U32(uint32_t value);
    ChunkBuilder& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    ChunkBuilder& U64(uint64_t value);
    ChunkBuilder& F32(float value);
    ChunkBuilder& F64(double value);
    ChunkBuilder& Raw(const void* data, size_t size);
    ChunkBuilder& Zeros(size_t count);
    ChunkBuilder& Align(uint32_t boundary);

    // The offset of a text's first byte in the string table (0 for no text).
    ChunkBuilder& Text(std::string_view text);
    ChunkBuilder& NoText() { return U32(0); }
    // The image offset of a label (0 when it is unbound).
    ChunkBuilder& OffsetOf(Label label);
    // The label's image offset minus this field's own image offset.
    ChunkBuilder& RelativeOffsetOf(Label label);

    // Binds a label to the current end of the chunk; Here() makes a new one.
    void Bind(Label label);
    Label Here();
    // A list header: the count, then one offset per record. Bind each returned label
    // where its record begins; an unbound one leaves an empty slot (offset 0).
    std::vector<Label> ListHeader(uint32_t count);

    // Overwrites a field already written.
    void PatchU32(uint32_t position, uint32_t value);

private:
    friend class ImageBuilder;
    ChunkBuilder(ImageBuilder* owner, uint32_t tag, int32_t index) : owner_(owner), tag_(tag), index_(index) {}

    ImageBuilder* owner_;
    uint32_t tag_;
    int32_t index_;
    std::vector<uint8_t> bytes_;
};

class ImageBuilder {
public:
    ImageBuilder() = default;
    ImageBuilder(const ImageBuilder&) = delete;
    ImageBuilder& operator=(const ImageBuilder&) = delete;

    // Appends a chunk; chunks are laid out in the order they were added.
    ChunkBuilder& AddChunk(std::string_view tag);
    // Appends the string table chunk "STRG" here; it is filled when the image is
    // built. Without one, the table is appended as the last chunk.
    void AddStringTable();

    Label NewLabel();
    // Interns a text; answers its index in the string table.
    int32_t InternText(std::string_view text);
    int32_t TextCount() const { return static_cast<int32_t>(texts_.size()); }

    // A field of `chunk` at `position` whose bits under `mask` become
    // (target - base), the other bits staying as written. Reference chains use it.
    void AddMergedRelative(const ChunkBuilder& chunk, uint32_t position, Label target, Label base, uint32_t mask);

    // Lays the image out, patches every offset and answers its bytes.
    std::vector<uint8_t> Build();

private:
    friend class ChunkBuilder;
    enum class FixupKind : uint8_t { Absolute, Relative, Text, MergedRelative };
    struct Fixup {
        int32_t chunk;
        uint32_t position;
        FixupKind kind;
        Label target;
        Label base;
        int32_t text;
        uint32_t mask;
    };
    struct LabelPlace {
        int32_t chunk = -1;
        uint32_t position = 0;
    };

    void BuildStringTable(ChunkBuilder& chunk);
    uint32_t Resolve(Label label, const std::vector<uint32_t>& chunkData) const;

    std::deque<ChunkBuilder> chunks_;
    std::vector<LabelPlace> labels_;
    std::vector<Fixup> fixups_;
    std::vector<std::string> texts_;
    std::unordered_map<std::string, int32_t> textIndex_;
    std::vector<Label> textLabels_;
    int32_t stringChunk_ = -1;
};

// ---- Whole game images ----------------------------------------------------------

struct HeaderDesc {
    std::string tag = "GEN8";  // or "GEN7", "GENL"
    uint8_t debuggerDisabled = 1;
    uint8_t version = 15;
    std::string fileName = "data";
    std::string configName = "Default";
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    int32_t gameId = 0;
    std::array<uint8_t, 16> identity{};
    std::string projectName = "Game";
    std::array<int32_t, 4> versionNumbers{1, 0, 0, 0};
    int32_t windowWidth = 1024;
    int32_t windowHeight = 768;
    uint32_t flags = 0;
    std::string displayName = "Game";
    uint64_t value64 = 0;
    uint64_t optionBits = ~uint64_t{0};
    uint32_t steamAppId = 0;
    int32_t value7C = 0;
    std::vector<int32_t> roomOrder;
};

struct OptionsDesc {
    bool newLayout = true;
    int32_t layoutNumber = 2;  // new layout only
    // New layout: the flags word and values. Old layout: the 35 fields at 0x00..0x88
    // come from `oldFields` (flags and values are ignored then).
    uint64_t flags = 0x10 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x10000 | 0x40000;
    int32_t valueA = 100;
    int32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t frequency = 0;
    int32_t valueB = 0;
    int32_t valueC = 0;
    int32_t valueD = 0;
    std::array<int32_t, 35> oldFields{};
    std::vector<std::pair<std::string, std::string>> constants;
};

// A reference from a variable or function into code: the instruction at word
// `word` of code `code`; the operand is the word after it.
struct RefDesc {
    int32_t code = 0;
    int32_t word = 0;
};

struct CodeDesc {
    std::string name;
    std::vector<uint32_t> words;  // raw bytecode words
    uint16_t locals = 0;
    uint16_t arguments = 0;
    // New format: share the bytecode of an earlier code (its index), starting at
    // `sharedBodyOffset` bytes into it; `words` is then ignored.
    int32_t sharesCodeOf = -1;
    int32_t sharedBodyOffset = 0;
};

struct VariableDesc {
    std::string name;
    int32_t instanceType = -1;  // new format
    int32_t variableId = 0;     // new format
    std::vector<RefDesc> refs;
};

struct FunctionDesc {
    std::string name;
    std::vector<RefDesc> refs;
};

struct LocalTableDesc {
    std::string codeName;
    std::vector<std::string> names;
};

// A record of a list chunk: its name, then payload bytes written as they are.
struct RecordDesc {
    std::string name;
    std::vector<uint8_t> payload;
};

// A list chunk of records; an empty optional is an empty slot.
struct ListChunkDesc {
    std::string tag;
    std::vector<std::optional<RecordDesc>> records;
};

// A chunk written by a function of its own (sprites, sounds, rooms ... as their
// writers land). It shares the image's string table and labels: `write` fills the
// chunk through `chunk` and may make labels through `image`.
struct CustomChunkDesc {
    std::string tag;
    std::function<void(ImageBuilder& image, ChunkBuilder& chunk)> write;
};

// A script record {name, code index} (the SCPT chunk).
struct ScriptDesc {
    std::string name;
    int32_t codeIndex = 0;
};

struct GameImageDesc {
    HeaderDesc header;
    std::optional<OptionsDesc> options = OptionsDesc{};
    std::vector<ScriptDesc> scripts;
    std::vector<CodeDesc> code;
    uint32_t globalCount = 0;
    uint32_t instanceCount = 0;
    uint32_t localCount = 0;
    std::vector<VariableDesc> variables;
    std::vector<FunctionDesc> functions;
    std::vector<LocalTableDesc> localTables;
    std::vector<ListChunkDesc> listChunks;      // any other chunk, laid out at its tag's place
    std::vector<CustomChunkDesc> customChunks;  // likewise, after the list chunks of the same tag
    std::vector<std::string> extraTexts;        // texts with no record
    // Texts that take the first entries of the string table, in this order (each
    // once), so bytecode can name them by index.
    std::vector<std::string> leadingTexts;
    // Writes empty CODE, VARI, FUNC and DAFL chunks when there is nothing in them.
    bool writeEmptyChunks = true;
    // The order of the chunks by tag; empty for the usual order (GEN8, OPTN, EXTN,
    // SOND, AGRP, SPRT, BGND, PATH, SCPT, SHDR, FONT, TMLN, OBJT, ROOM, DAFL, TPAG,
    // CODE, VARI, FUNC, STRG, TXTR, AUDO). List and custom chunks whose tag is not
    // named follow; CODE must come before VARI and FUNC (their references name it).
    std::vector<std::string> order;
};

// True when the header's version selects the new code, variable and function format.
inline bool IsNewFormat(const GameImageDesc& desc) { return desc.header.version >= 15; }

std::vector<uint8_t> BuildGameImage(const GameImageDesc& desc);

// ---- Damage -------------------------------------------------------------------

// The image offset of the first chunk header with the tag, or -1.
int64_t FindChunk(const std::vector<uint8_t>& image, std::string_view tag);
uint32_t ReadU32(const std::vector<uint8_t>& image, size_t offset);
void WriteU32(std::vector<uint8_t>& image, size_t offset, uint32_t value);
// Cuts `bytes` bytes off the end (the FORM size is left as it was).
void Truncate(std::vector<uint8_t>& image, size_t bytes);
// Makes the chunk's size run `extra` bytes past the end of the image, and the FORM
// size agree with the file, so only the chunk is wrong.
bool ChunkPastEnd(std::vector<uint8_t>& image, std::string_view tag, uint32_t extra = 16);
// Points the first record offset of a list chunk outside the image.
bool RecordOffsetOutside(std::vector<uint8_t>& image, std::string_view tag);

}  // namespace dataimage
