/*
 * Assembles a game image in two stages: fields are appended to chunks with zeros where offsets
 * belong, then Build lays the chunks out and fills those offsets in. ChunkBuilder holds one
 * chunk's bytes and records its labels and fix-ups in the ImageBuilder that owns it, as positions
 * within the chunk. BuildGameImage runs the chunk writers in tag order, and WriteCode hands its
 * bytecode positions to the variable and function writers, which link references through them.
 * Texts can be interned until Build starts, since the string table is filled there. The last
 * functions work on finished bytes.
 */
#include "data_image_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dataimage {

namespace {

// Least significant byte first, whatever the host's own order. The four bytes must already exist:
// nothing here grows the vector or checks `at`.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    bytes[at + 2] = static_cast<uint8_t>(value >> 16);
    bytes[at + 3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

// ---- ChunkBuilder ---------------------------------------------------------------

ChunkBuilder& ChunkBuilder::U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

ChunkBuilder& ChunkBuilder::U16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

ChunkBuilder& ChunkBuilder::U32(uint32_t value) {
    size_t at = bytes_.size();
    bytes_.resize(at + 4);
    PutU32(bytes_, at, value);
    return *this;
}

ChunkBuilder& ChunkBuilder::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    return U32(static_cast<uint32_t>(value >> 32));
}

ChunkBuilder& ChunkBuilder::F32(float value) {
    uint32_t bits;
    // Copies the bit pattern; a cast would convert the value, so that 1.0f became 1 rather than
    // 0x3F800000.
    std::memcpy(&bits, &value, 4);
    return U32(bits);
}

ChunkBuilder& ChunkBuilder::F64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return U64(bits);
}

ChunkBuilder& ChunkBuilder::Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
}

ChunkBuilder& ChunkBuilder::Zeros(size_t count) {
    bytes_.resize(bytes_.size() + count, 0);
    return *this;
}

// Pads with zeros, counting from the start of the chunk's data, not of the image. `boundary` is a
// divisor and must not be 0.
ChunkBuilder& ChunkBuilder::Align(uint32_t boundary) {
    while (bytes_.size() % boundary != 0) bytes_.push_back(0);
    return *this;
}

ChunkBuilder& ChunkBuilder::Text(std::string_view text) {
    int32_t index = owner_->InternText(text);
    // Size() is taken before the placeholder is written, so the fix-up points at the four zero
    // bytes that follow.
    owner_->fixups_.push_back({index_, Size(), ImageBuilder::FixupKind::Text, {}, {}, index, 0});
    return U32(0);
}

ChunkBuilder& ChunkBuilder::OffsetOf(Label label) {
    owner_->fixups_.push_back({index_, Size(), ImageBuilder::FixupKind::Absolute, label, {}, -1, 0});
    return U32(0);
}

ChunkBuilder& ChunkBuilder::RelativeOffsetOf(Label label) {
    owner_->fixups_.push_back({index_, Size(), ImageBuilder::FixupKind::Relative, label, {}, -1, 0});
    return U32(0);
}

// Stores a position within the chunk, since image offsets are not known yet. The label's addend is
// ignored, and binding again replaces the earlier place.
void ChunkBuilder::Bind(Label label) {
    if (!label.IsValid()) return;
    owner_->labels_[static_cast<size_t>(label.id)] = {index_, Size()};
}

Label ChunkBuilder::Here() {
    Label label = owner_->NewLabel();
    Bind(label);
    return label;
}

std::vector<Label> ChunkBuilder::ListHeader(uint32_t count) {
    std::vector<Label> labels;
    labels.reserve(count);
    U32(count);
    // Each slot refers to a fresh label, so the records can be written later in any order. A count
    // of 2 takes 12 bytes.
    for (uint32_t i = 0; i < count; ++i) {
        labels.push_back(owner_->NewLabel());
        OffsetOf(labels.back());
    }
    return labels;
}

// The field must lie within the bytes written so far. On a field made by Text or OffsetOf the
// value is lost, because Build writes over it.
void ChunkBuilder::PatchU32(uint32_t position, uint32_t value) { PutU32(bytes_, position, value); }

// ---- ImageBuilder ---------------------------------------------------------------

ChunkBuilder& ImageBuilder::AddChunk(std::string_view tag) {
    if (tag.size() != 4) throw std::invalid_argument("a chunk tag has four letters");
    // Labels and fix-ups name a chunk by this index. chunks_ is a deque, so the reference returned
    // stays valid when more chunks are added; CodeLayout depends on that.
    chunks_.push_back(ChunkBuilder(this, dataimage::Tag(tag), static_cast<int32_t>(chunks_.size())));
    return chunks_.back();
}

void ImageBuilder::AddStringTable() {
    if (stringChunk_ >= 0) return;
    AddChunk("STRG");
    stringChunk_ = static_cast<int32_t>(chunks_.size()) - 1;
}

Label ImageBuilder::NewLabel() {
    labels_.push_back({});
    return Label{static_cast<int32_t>(labels_.size()) - 1, 0};
}

// Equal texts share one entry, and indexes follow the order of first use. texts_ and textLabels_
// grow together, so one index serves both.
int32_t ImageBuilder::InternText(std::string_view text) {
    auto found = textIndex_.find(std::string(text));
    if (found != textIndex_.end()) return found->second;
    int32_t index = static_cast<int32_t>(texts_.size());
    texts_.emplace_back(text);
    textIndex_.emplace(texts_.back(), index);
    textLabels_.push_back(NewLabel());
    return index;
}

void ImageBuilder::AddMergedRelative(const ChunkBuilder& chunk, uint32_t position, Label target, Label base,
                                     uint32_t mask) {
    fixups_.push_back({chunk.index_, position, FixupKind::MergedRelative, target, base, -1, mask});
}

void ImageBuilder::BuildStringTable(ChunkBuilder& chunk) {
    // {count, offsets of the length fields}, then each text {length, bytes, NUL}.
    std::vector<Label> slots = chunk.ListHeader(static_cast<uint32_t>(texts_.size()));
    for (size_t i = 0; i < texts_.size(); ++i) {
        chunk.Align(4);
        // Each text has two labels: the list slot points at the length field, and the text label,
        // used by Text() fields, points four bytes further at the first character.
        chunk.Bind(slots[i]);
        // The length leaves out the closing NUL: "data" stores 4, fills 9 bytes in all and is
        // padded by 3 before the next text.
        chunk.U32(static_cast<uint32_t>(texts_[i].size()));
        chunk.Bind(textLabels_[i]);
        chunk.Raw(texts_[i].data(), texts_[i].size());
        chunk.U8(0);
    }
    chunk.Align(4);
}

// An invalid or unbound label gives 0 whatever its addend.
uint32_t ImageBuilder::Resolve(Label label, const std::vector<uint32_t>& chunkData) const {
    if (!label.IsValid()) return 0;
    const LabelPlace& place = labels_[static_cast<size_t>(label.id)];
    if (place.chunk < 0) return 0;
    return chunkData[static_cast<size_t>(place.chunk)] + place.position + static_cast<uint32_t>(label.addend);
}

// Meant for one call per builder, because each call appends the contents of the string table
// again. The table must come first, as it adds bytes, labels and fix-ups; then the chunk places
// are settled, the fix-ups are applied to the chunks' own bytes, and the image is joined last.
std::vector<uint8_t> ImageBuilder::Build() {
    if (stringChunk_ < 0 && !texts_.empty()) AddStringTable();
    if (stringChunk_ >= 0) BuildStringTable(chunks_[static_cast<size_t>(stringChunk_)]);

    std::vector<uint32_t> chunkData(chunks_.size());
    // Counting starts after the 8-byte FORM header, and each chunk has an 8-byte header before its
    // data. If the first chunk holds 20 bytes, its data starts at 16 and that of the second at 44.
    // The 64-bit total lets the check below see a size that would wrap in 32 bits.
    uint64_t at = 8;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        chunkData[i] = static_cast<uint32_t>(at + 8);
        at += 8 + chunks_[i].Size();
    }
    if (at > 0xFFFFFFFFull) throw std::length_error("the image is larger than 4 GiB");

    for (const Fixup& f : fixups_) {
        std::vector<uint8_t>& bytes = chunks_[static_cast<size_t>(f.chunk)].bytes_;
        uint32_t field = chunkData[static_cast<size_t>(f.chunk)] + f.position;
        uint32_t value = 0;
        switch (f.kind) {
            case FixupKind::Absolute:
                value = Resolve(f.target, chunkData);
                break;
            case FixupKind::Relative:
                // The subtraction wraps, so a target before the field gives a negative distance: a
                // field at 100 and a target at 60 store 0xFFFFFFD8, or -40.
                value = Resolve(f.target, chunkData) - field;
                break;
            case FixupKind::Text:
                value = Resolve(textLabels_[static_cast<size_t>(f.text)], chunkData);
                break;
            case FixupKind::MergedRelative: {
                uint32_t delta = Resolve(f.target, chunkData) - Resolve(f.base, chunkData);
                // Bits outside the mask come from the word already in the chunk. With mask
                // 0x0FFFFFFF, the word 0xA0000000 and a distance of 32 become 0xA0000020.
                value = (GetU32(bytes, f.position) & ~f.mask) | (delta & f.mask);
                break;
            }
        }
        PutU32(bytes, f.position, value);
    }

    std::vector<uint8_t> image;
    image.reserve(static_cast<size_t>(at));
    image.resize(8);
    image[0] = 'F';
    image[1] = 'O';
    image[2] = 'R';
    image[3] = 'M';
    PutU32(image, 4, static_cast<uint32_t>(at - 8));
    for (const ChunkBuilder& chunk : chunks_) {
        size_t head = image.size();
        image.resize(head + 8);
        PutU32(image, head, chunk.tag_);
        PutU32(image, head + 4, chunk.Size());
        image.insert(image.end(), chunk.bytes_.begin(), chunk.bytes_.end());
    }
    return image;
}

// ---- Whole game images ----------------------------------------------------------

namespace {

// Gives the position of the room count in the header chunk. WriteHeader also picks its fields by
// this value, so the steps must match the field sizes: 0x68 to 0x70 is the 8 bytes of value64.
uint32_t RoomOrderPosition(uint8_t version) {
    if (version < 8) return 0x24;
    if (version < 10) return 0x64;
    if (version == 10) return 0x68;
    if (version == 11) return 0x70;
    if (version == 12) return 0x78;
    if (version == 13) return 0x7C;
    return 0x80;
}

void WriteHeader(ImageBuilder& image, const HeaderDesc& h) {
    ChunkBuilder& c = image.AddChunk(h.tag);
    uint32_t end = RoomOrderPosition(h.version);
    c.U8(h.debuggerDisabled).U8(h.version).U16(0);
    c.Text(h.fileName).Text(h.configName).U32(h.lastInstanceId).U32(h.lastTileId).I32(h.gameId);
    if (end == 0x24) {
        // The fields so far take 0x18 bytes, so 12 of the 16 identity bytes fill the space up to
        // 0x24.
        c.Raw(h.identity.data(), 0x24 - 0x18);
    } else {
        c.Raw(h.identity.data(), h.identity.size());
        c.Text(h.projectName);
        for (int32_t v : h.versionNumbers) c.I32(v);
        c.I32(h.windowWidth).I32(h.windowHeight).U32(h.flags);
        // These 28 bytes bring the header to 0x64. Each test below adds the field that starts at
        // the offset it names: version 11 gets displayName and value64, and its room count lands
        // at 0x70.
        c.Zeros(24).I32(0);
        if (end > 0x64) c.Text(h.displayName);
        if (end > 0x68) c.U64(h.value64);
        if (end > 0x70) c.U64(h.optionBits);
        if (end > 0x78) c.U32(h.steamAppId);
        if (end > 0x7C) c.I32(h.value7C);
    }
    c.U32(static_cast<uint32_t>(h.roomOrder.size()));
    for (int32_t room : h.roomOrder) c.I32(room);
}

void WriteOptions(ImageBuilder& image, const OptionsDesc& o) {
    ChunkBuilder& c = image.AddChunk("OPTN");
    if (o.newLayout) {
        // INT32_MIN takes the place of the old layout's first field. The constants start at 0x3C
        // in this layout and at 0x8C in the old one.
        c.I32(INT32_MIN).I32(o.layoutNumber).U64(o.flags);
        c.I32(o.valueA).I32(o.windowColour).I32(o.colourDepth).I32(o.resolution).I32(o.frequency);
        c.I32(o.valueB).I32(o.valueC).Zeros(8).U32(0).I32(o.valueD);
    } else {
        for (int32_t field : o.oldFields) c.I32(field);
    }
    c.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) c.Text(name).Text(value);
}

void WriteListChunk(ImageBuilder& image, const ListChunkDesc& list) {
    ChunkBuilder& c = image.AddChunk(list.tag);
    std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(list.records.size()));
    for (size_t i = 0; i < list.records.size(); ++i) {
        // An empty slot keeps its label unbound, so its offset becomes 0 while later records keep
        // their indexes.
        if (!list.records[i]) continue;
        c.Align(4);
        c.Bind(slots[i]);
        c.Text(list.records[i]->name);
        c.Raw(list.records[i]->payload.data(), list.records[i]->payload.size());
    }
}

void WriteScripts(ImageBuilder& image, const std::vector<ScriptDesc>& scripts) {
    ChunkBuilder& c = image.AddChunk("SCPT");
    std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i) {
        c.Bind(slots[i]);
        c.Text(scripts[i].name).I32(scripts[i].codeIndex);
    }
}

// Writes CODE; answers the label of each code's first bytecode word and its chunk.
struct CodeLayout {
    // Null until WriteCode adds the chunk; it points into the ImageBuilder and must not outlive
    // it.
    ChunkBuilder* chunk = nullptr;
    std::vector<Label> bytecode;             // first word of each code
    std::vector<uint32_t> bytecodePosition;  // its position in the chunk
};

// An empty code list gives no chunk or, with writeEmptyChunks, one without even a count. The new
// format writes the records together and the bytecode after them; the old one puts each code's
// words right after its name and size.
CodeLayout WriteCode(ImageBuilder& image, const GameImageDesc& desc) {
    CodeLayout layout;
    if (desc.code.empty() && !desc.writeEmptyChunks) return layout;
    ChunkBuilder& c = image.AddChunk("CODE");
    layout.chunk = &c;
    if (desc.code.empty()) return layout;
    std::vector<Label> slots = c.ListHeader(static_cast<uint32_t>(desc.code.size()));
    layout.bytecode.resize(desc.code.size());
    layout.bytecodePosition.resize(desc.code.size());
    if (IsNewFormat(desc)) {
        for (size_t i = 0; i < desc.code.size(); ++i) {
            const CodeDesc& code = desc.code[i];
            // The record comes before the bytecode, so the label is made here and bound in the
            // second loop.
            layout.bytecode[i] = image.NewLabel();
            c.Bind(slots[i]);
            // Sharing takes effect just for an earlier index; with any other value the code's own
            // words are written.
            bool shared = code.sharesCodeOf >= 0 && static_cast<size_t>(code.sharesCodeOf) < i;
            const CodeDesc& body = shared ? desc.code[static_cast<size_t>(code.sharesCodeOf)] : code;
            c.Text(code.name).U32(static_cast<uint32_t>(body.words.size() * 4));
            c.U32(static_cast<uint32_t>(code.locals) | static_cast<uint32_t>(code.arguments) << 16);
            c.RelativeOffsetOf(shared ? layout.bytecode[static_cast<size_t>(code.sharesCodeOf)] : layout.bytecode[i]);
            c.I32(shared ? code.sharedBodyOffset : 0);
        }
        for (size_t i = 0; i < desc.code.size(); ++i) {
            const CodeDesc& code = desc.code[i];
            if (code.sharesCodeOf >= 0 && static_cast<size_t>(code.sharesCodeOf) < i) {
                // A sharing code takes over the owner's label and position, so references into it
                // count words from the start of the owner's bytecode, not from sharedBodyOffset.
                layout.bytecode[i] = layout.bytecode[static_cast<size_t>(code.sharesCodeOf)];
                layout.bytecodePosition[i] = layout.bytecodePosition[static_cast<size_t>(code.sharesCodeOf)];
                continue;
            }
            layout.bytecodePosition[i] = c.Size();
            c.Bind(layout.bytecode[i]);
            for (uint32_t word : code.words) c.U32(word);
        }
    } else {
        for (size_t i = 0; i < desc.code.size(); ++i) {
            const CodeDesc& code = desc.code[i];
            c.Bind(slots[i]);
            c.Text(code.name).U32(static_cast<uint32_t>(code.words.size() * 4));
            layout.bytecodePosition[i] = c.Size();
            layout.bytecode[i] = c.Here();
            for (uint32_t word : code.words) c.U32(word);
        }
    }
    return layout;
}

// Links the references of one variable or function into a chain through the
// operands: each operand's bits under `mask` hold the distance to the next one.
void WriteChain(ImageBuilder& image, ChunkBuilder& owner, const CodeLayout& code, const std::vector<RefDesc>& refs,
                uint32_t mask) {
    if (refs.empty()) {
        owner.U32(0).U32(0);
        return;
    }
    auto instruction = [&](const RefDesc& ref) {
        // This also catches a CODE chunk that is not written yet: the layout is then empty, so a
        // reference throws before code.chunk is used.
        if (ref.code < 0 || static_cast<size_t>(ref.code) >= code.bytecode.size()) {
            throw std::out_of_range("a reference names a code that does not exist");
        }
        return code.bytecode[static_cast<size_t>(ref.code)] + ref.word * 4;
    };
    owner.U32(static_cast<uint32_t>(refs.size())).OffsetOf(instruction(refs[0]));
    for (size_t i = 0; i + 1 < refs.size(); ++i) {
        // The link goes into the word after the instruction. For a code starting at position 100
        // with references at words 2 and 10, the operand at 112 gets the distance 32. refs[i].code
        // has already passed the check in `instruction`, above the loop or as the previous step's
        // target. The last reference's operand stays as written.
        uint32_t operand =
            code.bytecodePosition[static_cast<size_t>(refs[i].code)] + static_cast<uint32_t>(refs[i].word + 1) * 4;
        image.AddMergedRelative(*code.chunk, operand, instruction(refs[i + 1]), instruction(refs[i]), mask);
    }
}

void WriteVariables(ImageBuilder& image, const GameImageDesc& desc, const CodeLayout& code) {
    if (desc.variables.empty() && !desc.writeEmptyChunks) return;
    ChunkBuilder& c = image.AddChunk("VARI");
    bool newFormat = IsNewFormat(desc);
    if (desc.variables.empty() && !newFormat) return;
    if (newFormat) c.U32(desc.globalCount).U32(desc.instanceCount).U32(desc.localCount);
    for (const VariableDesc& v : desc.variables) {
        c.Text(v.name);
        if (newFormat) c.I32(v.instanceType).I32(v.variableId);
        // A linked operand keeps its top four bits in the new format and its top three in the old
        // one.
        WriteChain(image, c, code, v.refs, newFormat ? 0x0FFFFFFFu : 0x1FFFFFFFu);
    }
}

void WriteFunctions(ImageBuilder& image, const GameImageDesc& desc, const CodeLayout& code) {
    if (desc.functions.empty() && desc.localTables.empty() && !desc.writeEmptyChunks) return;
    ChunkBuilder& c = image.AddChunk("FUNC");
    bool newFormat = IsNewFormat(desc);
    if (newFormat) {
        if (desc.functions.empty() && desc.localTables.empty()) return;
        c.U32(static_cast<uint32_t>(desc.functions.size()));
    }
    for (const FunctionDesc& f : desc.functions) {
        c.Text(f.name);
        // The full mask replaces the whole operand of each linked reference.
        WriteChain(image, c, code, f.refs, 0xFFFFFFFFu);
    }
    if (!newFormat) return;
    c.U32(static_cast<uint32_t>(desc.localTables.size()));
    for (const LocalTableDesc& table : desc.localTables) {
        c.U32(static_cast<uint32_t>(table.names.size())).Text(table.codeName);
        for (size_t i = 0; i < table.names.size(); ++i) c.U32(static_cast<uint32_t>(i)).Text(table.names[i]);
    }
}

}  // namespace

std::vector<uint8_t> BuildGameImage(const GameImageDesc& desc) {
    static const std::vector<std::string> kOrder = {"GEN8", "OPTN", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH",
                                                    "SCPT", "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "DAFL", "TPAG",
                                                    "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"};
    const std::vector<std::string>& order = desc.order.empty() ? kOrder : desc.order;
    ImageBuilder image;
    for (const std::string& text : desc.leadingTexts) image.InternText(text);
    std::vector<bool> written(desc.listChunks.size(), false);
    std::vector<bool> customWritten(desc.customChunks.size(), false);
    CodeLayout code;
    for (const std::string& tag : order) {
        std::string_view t(tag);
        // GEN8 in the order stands for the header whatever its tag, so the usual order also serves
        // a GEN7 header.
        if (t == "GEN8" || t == desc.header.tag) {
            WriteHeader(image, desc.header);
        } else if (t == "OPTN") {
            if (desc.options) WriteOptions(image, *desc.options);
        } else if (t == "SCPT" && !desc.scripts.empty()) {
            WriteScripts(image, desc.scripts);
        } else if (t == "CODE") {
            code = WriteCode(image, desc);
        } else if (t == "VARI") {
            WriteVariables(image, desc, code);
        } else if (t == "FUNC") {
            WriteFunctions(image, desc, code);
        } else if (t == "STRG") {
            for (const std::string& text : desc.extraTexts) image.InternText(text);
            // This reserves the place alone; chunks later in the order can still add texts.
            image.AddStringTable();
        } else if (t == "DAFL" && desc.writeEmptyChunks) {
            image.AddChunk("DAFL");
        }
        // These loops run for the tags handled above too, so a list chunk tagged SCPT follows the
        // one made from desc.scripts. The flags keep a tag named twice in the order from writing
        // its chunks twice.
        for (size_t i = 0; i < desc.listChunks.size(); ++i) {
            if (!written[i] && desc.listChunks[i].tag == t) {
                WriteListChunk(image, desc.listChunks[i]);
                written[i] = true;
            }
        }
        for (size_t i = 0; i < desc.customChunks.size(); ++i) {
            if (!customWritten[i] && desc.customChunks[i].tag == t) {
                desc.customChunks[i].write(image, image.AddChunk(desc.customChunks[i].tag));
                customWritten[i] = true;
            }
        }
    }
    for (size_t i = 0; i < desc.listChunks.size(); ++i) {
        if (!written[i]) WriteListChunk(image, desc.listChunks[i]);
    }
    for (size_t i = 0; i < desc.customChunks.size(); ++i) {
        if (!customWritten[i]) desc.customChunks[i].write(image, image.AddChunk(desc.customChunks[i].tag));
    }
    return image.Build();
}

// ---- Damage -------------------------------------------------------------------

uint32_t ReadU32(const std::vector<uint8_t>& image, size_t offset) { return GetU32(image, offset); }

void WriteU32(std::vector<uint8_t>& image, size_t offset, uint32_t value) { PutU32(image, offset, value); }

// Steps from header to header by 8 plus the stored size. A size that runs past the end stops the
// walk, so chunks behind such a one are not found. `tag` needs at least four letters, as Tag reads
// that many.
int64_t FindChunk(const std::vector<uint8_t>& image, std::string_view tag) {
    uint32_t want = Tag(tag);
    size_t at = 8;
    while (at + 8 <= image.size()) {
        if (GetU32(image, at) == want) return static_cast<int64_t>(at);
        at += 8 + static_cast<size_t>(GetU32(image, at + 4));
    }
    return -1;
}

void Truncate(std::vector<uint8_t>& image, size_t bytes) {
    image.resize(bytes < image.size() ? image.size() - bytes : 0);
}

bool ChunkPastEnd(std::vector<uint8_t>& image, std::string_view tag, uint32_t extra) {
    int64_t at = FindChunk(image, tag);
    if (at < 0) return false;
    size_t head = static_cast<size_t>(at);
    // In a 1000-byte image with the chunk header at 900, 92 bytes remain for the data, and an
    // extra of 16 stores 108.
    PutU32(image, head + 4, static_cast<uint32_t>(image.size() - head - 8 + extra));
    return true;
}

bool RecordOffsetOutside(std::vector<uint8_t>& image, std::string_view tag) {
    int64_t at = FindChunk(image, tag);
    // The chunk must hold the count, at header + 8, and one offset, at header + 12, or there is
    // nothing to redirect.
    if (at < 0 || GetU32(image, static_cast<size_t>(at) + 4) < 8) return false;
    PutU32(image, static_cast<size_t>(at) + 12, static_cast<uint32_t>(image.size() + 64));
    return true;
}

}  // namespace dataimage
