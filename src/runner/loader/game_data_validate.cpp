// The check of a whole game data image before anything is taken from it: the FORM
// size, every chunk's bounds, every record, text and offset of the chunks the loader
// reads, the names of the list chunks' records, and the reference chains of the
// variables and functions (which must stay inside code and never visit a place
// twice). An image that passes can be read and patched without further checks.
#include <algorithm>
#include <cstdarg>
#include <vector>

#include "core/format.h"
#include "runner/loader/game_data_internal.h"

// Leaves *out untouched when the four bytes do not lie whole inside the view, so a caller may rely
// on the value only after true. U32 is the variant without the bounds test.
bool GameImageView::ReadU32(uint32_t offset, uint32_t* out) const {
    if (!Contains(offset, 4)) return false;
    *out = gamedata::LoadU32(base + offset);
    return true;
}

bool GameImageView::ReadI32(uint32_t offset, int32_t* out) const {
    uint32_t v;
    if (!ReadU32(offset, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Does no bounds test: the caller must already have shown that offset + 4 lies inside the image.
// The checks below first bound a list or a record and then read its fields through this.
uint32_t GameImageView::U32(uint32_t offset) const { return gamedata::LoadU32(base + offset); }

// The offset names the first character; the text's length stands in the four bytes before it and a
// zero byte must follow the last character. With offset 100 and a length of 5 at 96, bytes 100 to
// 105 must lie inside the image and byte 105 must be zero. Returns null when any of this fails,
// and leaves *length alone then.
const char* GameImageView::Text(uint32_t offset, uint32_t* length) const {
    if (offset < 4 || offset > size) return nullptr;
    uint32_t n = gamedata::LoadU32(base + offset - 4);
    // The sum is made in 64 bits: a stored length of 0xFFFFFFFF would wrap to 0 in 32 bits and
    // pass the bounds test. That test has to come first, since it is what allows reading
    // base[offset + n].
    if (!Contains(offset, static_cast<uint64_t>(n) + 1) || base[offset + n] != 0) return nullptr;
    if (length) *length = n;
    return reinterpret_cast<const char*>(base + offset);
}

namespace gamedata {

namespace {

// Chunks that share one shape as far as this check goes: a list of offsets to records that each
// begin with the offset of a name. A tag neither here nor in the switch of Run has only its bounds
// checked.
constexpr uint32_t kNamedListTags[] = {
    ChunkTag("EXTN"), ChunkTag("SOND"), ChunkTag("AGRP"), ChunkTag("SPRT"), ChunkTag("BGND"), ChunkTag("PATH"),
    ChunkTag("SHDR"), ChunkTag("FONT"), ChunkTag("TMLN"), ChunkTag("OBJT"), ChunkTag("ROOM"),
};

// One bit per image byte, packed into 64-bit words. Test and Set do no bounds test, so Resize must
// have run and the bit must lie below the size given to it; Empty tells whether that has happened.
class BitSet {
public:
    // Rounds up to whole words and clears them all: 100 bits take two words.
    void Resize(uint64_t bits) { words_.assign(static_cast<size_t>((bits + 63) / 64), 0); }
    bool Empty() const { return words_.empty(); }
    bool Test(uint64_t bit) const { return (words_[bit >> 6] >> (bit & 63)) & 1; }
    void Set(uint64_t bit) { words_[bit >> 6] |= uint64_t{1} << (bit & 63); }

private:
    std::vector<uint64_t> words_;
};

// A half-open range of image offsets: end is the first byte after it, so [100, 120) and [120, 140)
// touch without overlapping.
struct Extent {
    uint32_t begin;
    uint32_t end;
};

// Holds what one pass over one image learns. The version, the code record count and the code
// extents come from early chunks and steer the checks of later ones, and the extents and bit sets
// only grow, so an instance serves a single Run.
class Checker {
public:
    Checker(const uint8_t* image, uint32_t size, int32_t routineCount, char* error, size_t capacity)
        : routineCount_(routineCount), error_(error), capacity_(capacity) {
        view_.base = image;
        view_.size = size;
    }

    bool Run(ImageLayout* layout);

private:
    // Gives false in every case, so a check can report and leave in one return statement. A null
    // chunk is for faults of the image as a whole.
    bool Fail(const GameDataChunk* chunk, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Offset 0 stands for a text that is absent and is accepted. Where a name is required, as for
    // variables and functions, the checks call Text directly, which refuses 0.
    bool TextOk(uint32_t offset) const { return offset == 0 || view_.Text(offset) != nullptr; }

    bool CheckList(const GameDataChunk& c, uint32_t* count);
    bool CheckHeader(const GameDataChunk& c);
    bool CheckStrings(const GameDataChunk& c);
    bool CheckCode(const GameDataChunk& c);
    bool CheckVariables(const GameDataChunk& c);
    bool CheckFunctions(const GameDataChunk& c);
    bool CheckChain(const GameDataChunk& c, uint32_t record, const char* name, uint32_t count, uint32_t first,
                    int chainBits);
    bool CheckOptions(const GameDataChunk& c);
    bool CheckScripts(const GameDataChunk& c);
    bool CheckNamedList(const GameDataChunk& c);
    bool CheckFixedList(const GameDataChunk& c, uint32_t recordSize, bool dataOffsetAt4);
    bool CheckAudio(const GameDataChunk& c);
    bool CheckTexturePages(const GameDataChunk& c);
    bool CheckEntryOffsets(const std::vector<GameDataChunk>& chunks);
    bool InCode(uint32_t site) const;
    // Whether [at, at + length) meets one of the sorted, disjoint extents.
    static bool Overlaps(const std::vector<Extent>& extents, uint32_t at, uint32_t length);

    GameImageView view_;
    // Used by CheckScripts to bound code indices when the image has no code records of its own.
    int32_t routineCount_;
    char* error_;
    size_t capacity_;
    int32_t version_ = 0;
    bool newFormat_ = false;
    // Set by CheckCode and read by CheckScripts, so the code chunk has to be checked before the
    // scripts.
    uint32_t codeRecords_ = 0;
    std::vector<Extent> code_;  // merged, sorted bytecode extents
    BitSet instructionStarts_;  // old format: where the upgrade walk finds instructions
    // Shared by the variable and the function chains, so an operand claimed by one record cannot
    // be claimed again by another of either kind.
    BitSet patched_;            // operand bytes a reference chain patches
};

bool Checker::Fail(const GameDataChunk* chunk, const char* format, ...) {
    char what[768];
    va_list args;
    va_start(args, format);
    // The message is formatted on its own first and then passed on through %s, because it can hold
    // names taken from the image, whose percent signs must not be read as format directives.
    Format_BoundedV(what, sizeof what, format, args);
    va_end(args);
    if (chunk != nullptr) {
        // A chunk's offset is that of its data; the tag and size take the 8 bytes before it, so
        // subtracting 8 reports where the chunk itself starts.
        Format_Bounded(error_, capacity_, "chunk %s at offset %u: %s", TagName(chunk->tag).text, chunk->offset - 8,
                       what);
    } else {
        Format_Bounded(error_, capacity_, "%s", what);
    }
    return false;
}

bool Checker::CheckList(const GameDataChunk& c, uint32_t* count) {
    if (c.size < 4) return Fail(&c, "the list has no count (%u bytes)", c.size);
    *count = view_.U32(c.offset);
    // Dividing the room that is left avoids the overflow that 4 * count could have. A chunk of 20
    // bytes has room for (20 - 4) / 4 = 4 offsets. Once this passes, the callers read every list
    // entry without another bounds test; where the entries point is still theirs to check.
    if (*count > (c.size - 4) / 4) return Fail(&c, "a count of %u records does not fit the chunk", *count);
    return true;
}

bool Checker::CheckHeader(const GameDataChunk& c) {
    if (c.size < 2) return Fail(&c, "the header record is %u bytes long", c.size);
    // The second byte of the record is the version, which is why two bytes must be there before
    // anything else. From 15 on, the code, variable and function chunks use their newer layouts.
    version_ = c.data[1];
    newFormat_ = version_ >= 15;
    // The room order has a position that depends on the version, and the fixed fields end where it
    // begins. Its count has to fit before it can be read, and then its four-byte entries have to
    // fit in what remains.
    uint32_t rooms = RoomOrderPosition(version_);
    if (c.size < rooms + 4) {
        return Fail(&c, "the header record of version %d needs %u bytes and has %u", version_, rooms + 4, c.size);
    }
    uint32_t roomCount = view_.U32(c.offset + rooms);
    if (roomCount > (c.size - rooms - 4) / 4) return Fail(&c, "the room order of %u rooms does not fit", roomCount);
    struct Field {
        uint32_t at;
        const char* name;
    };
    const Field texts[] = {
        {0x04, "file name"}, {0x08, "configuration name"}, {0x28, "project name"}, {0x64, "display name"}};
    for (const Field& f : texts) {
        // A field that would reach into the room order does not exist in this version's record,
        // and the display name is only looked at from version 10 on. Reading them regardless would
        // take other data for a text offset.
        if (f.at + 4 > rooms || (f.at == 0x64 && version_ < 10)) continue;
        if (!TextOk(view_.U32(c.offset + f.at))) return Fail(&c, "the %s lies outside the image", f.name);
    }
    return true;
}

bool Checker::CheckStrings(const GameDataChunk& c) {
    uint32_t count;
    if (!CheckList(c, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = view_.U32(c.offset + 4 + 4 * i);
        // The entries of this list name the length field, four bytes before the characters,
        // whereas Text wants the characters themselves. The first comparison keeps at + 4 from
        // wrapping past 32 bits.
        if (at != 0 && (at > UINT32_MAX - 4 || view_.Text(at + 4) == nullptr)) {
            return Fail(&c, "text %u (offset %u) does not lie whole inside the image", i, at);
        }
    }
    return true;
}

bool Checker::CheckCode(const GameDataChunk& c) {
    if (c.size == 0) return true;
    if (!CheckList(c, &codeRecords_)) return false;
    // Loading patches bytecode in place: records and bytecode must lie inside the
    // chunk, after its list, and no bytecode may cover a record's fields.
    uint64_t listEnd = static_cast<uint64_t>(c.offset) + 4 + 4ull * codeRecords_;
    uint64_t chunkEnd = static_cast<uint64_t>(c.offset) + c.size;
    // Takes 64-bit values and compares the length with the room left after the start, so that no
    // sum can wrap. A start exactly at the chunk's end is accepted for a length of 0.
    auto inChunk = [&](uint64_t at, uint64_t length) {
        return at >= listEnd && at <= chunkEnd && length <= chunkEnd - at;
    };
    std::vector<Extent> extents;
    std::vector<Extent> heads;
    extents.reserve(codeRecords_);
    heads.reserve(codeRecords_);
    for (uint32_t i = 0; i < codeRecords_; ++i) {
        uint32_t record = view_.U32(c.offset + 4 + 4 * i);
        if (record == 0) continue;
        uint32_t recordSize = newFormat_ ? 20 : 8;
        if (!inChunk(record, recordSize)) {
            return Fail(&c, "code record %u (offset %u) lies outside the chunk's records", i, record);
        }
        heads.push_back({record, record + recordSize});
        if (!TextOk(view_.U32(record))) return Fail(&c, "the name of code record %u lies outside the image", i);
        uint32_t length = view_.U32(record + 4);
        int64_t bytecode = record + 8;
        if (newFormat_) {
            // The field at record + 12 is a signed distance counted from the field itself, so
            // bytecode may lie before its record. For a record at 1000 holding -212, the bytecode
            // starts at 1012 - 212 = 800. The sum is 64-bit so that a result below zero shows as
            // such.
            bytecode = static_cast<int64_t>(record) + 12 + static_cast<int32_t>(view_.U32(record + 12));
            uint32_t shared = view_.U32(record + 16);
            // Several records of the newer format can use one body, each starting at its own
            // distance into it. That start may equal the length but not exceed it.
            if (shared > length) {
                return Fail(&c, "code record %u starts %u bytes into a body of %u bytes", i, shared, length);
            }
        }
        if (bytecode < 0 || !inChunk(static_cast<uint64_t>(bytecode), length)) {
            return Fail(&c, "the bytecode of code record %u (%u bytes) lies outside the chunk", i, length);
        }
        // An empty body is left out, so an extent always covers at least one byte.
        if (length > 0) extents.push_back({static_cast<uint32_t>(bytecode), static_cast<uint32_t>(bytecode) + length});
    }
    // Sorting by start lets one pass merge the extents, since an overlap can then only be with the
    // last one kept. In the newer format [100, 140) and [120, 160) become [100, 160). Extents that
    // merely touch stay separate.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    for (const Extent& e : extents) {
        if (!code_.empty() && e.begin < code_.back().end) {
            // Old-format records own their bytes and are upgraded in place: no overlap.
            if (!newFormat_) return Fail(&c, "two code records share bytecode at offset %u", e.begin);
            code_.back().end = std::max(code_.back().end, e.end);
        } else {
            code_.push_back(e);
        }
    }
    std::sort(heads.begin(), heads.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    size_t h = 0;
    // Both lists are in ascending order and the record heads are all of one size, so the index h
    // never has to move back: a head that ends before this extent also ends before every later
    // one.
    for (const Extent& e : code_) {
        while (h < heads.size() && heads[h].end <= e.begin) ++h;
        if (h < heads.size() && heads[h].begin < e.end) {
            return Fail(&c, "bytecode at offset %u covers the code record at offset %u", e.begin, heads[h].begin);
        }
    }
    if (!newFormat_) {
        // The upgrade walk of old bytecode: an instruction with bit 30 set is followed
        // by an operand. References must name instructions this walk sees.
        instructionStarts_.Resize(view_.size);
        for (const Extent& e : code_) {
            uint64_t at = e.begin;
            // The walk starts anew at each extent and steps over operands, so that an operand's
            // bytes are not marked as an instruction. A remainder of fewer than four bytes at the
            // end of an extent is not read as one.
            while (at + 4 <= e.end) {
                uint32_t word = view_.U32(static_cast<uint32_t>(at));
                instructionStarts_.Set(at);
                at += 4;
                if (word & 0x40000000u) at += OperandSize((word >> 16) & 0xF);
            }
        }
    }
    return true;
}

bool Checker::Overlaps(const std::vector<Extent>& extents, uint32_t at, uint32_t length) {
    const uint64_t end = static_cast<uint64_t>(at) + length;
    // Finds the first extent that ends after at; every earlier one is wholly before the range, so
    // only this one needs comparing. With the extent [100, 120), four bytes at 96 end at 100 and
    // do not meet it, while eight bytes at 96 do.
    auto it = std::upper_bound(extents.begin(), extents.end(), at,
                               [](uint32_t value, const Extent& e) { return value < e.end; });
    return it != extents.end() && it->begin < end;
}

bool Checker::InCode(uint32_t site) const {
    // Finds the last extent that begins at or before the site. The instruction word and its
    // four-byte operand must both fit in it: with code [100, 120), site 112 is accepted and site
    // 116 is not, even if another extent begins at 120.
    auto it = std::upper_bound(code_.begin(), code_.end(), site,
                               [](uint32_t value, const Extent& e) { return value < e.begin; });
    if (it == code_.begin()) return false;
    --it;
    return static_cast<uint64_t>(site) + 8 <= it->end;
}

// Follows one record's references through the code: each site holds an instruction word and then
// an operand, whose low chainBits give the signed distance to the next site. The name and record
// number serve only the messages. A record with no references passes whatever its first offset is.
bool Checker::CheckChain(const GameDataChunk& c, uint32_t record, const char* name, uint32_t count, uint32_t first,
                         int chainBits) {
    if (count == 0) return true;
    if (patched_.Empty()) patched_.Resize(view_.size);
    uint32_t site = first;
    for (uint32_t k = 0; k < count; ++k) {
        // This has to be the first test. It keeps the site inside the image for the reads and bit
        // tests below, and it refuses every site when there is no code, in which case
        // instructionStarts_ was never given a size.
        if (!InCode(site)) {
            return Fail(&c, "reference %u of %s (record %u) at offset %u lies outside the code", k, name, record, site);
        }
        if (!newFormat_ && (!instructionStarts_.Test(site) || !(view_.U32(site) & 0x40000000u))) {
            return Fail(&c, "reference %u of %s (record %u) at offset %u names no instruction with an operand", k, name,
                        record, site);
        }
        // All four operand bytes are claimed, so even a partial overlap with an earlier operand is
        // refused. This also ends a chain that loops: a distance of 0 leads back to the same site,
        // whose bytes are already set. As each step claims four new bytes, a huge count cannot
        // keep the walk going beyond the size of the code.
        for (uint32_t b = site + 4; b < site + 8; ++b) {
            if (patched_.Test(b)) {
                return Fail(&c, "the references of %s (record %u) meet an operand twice at offset %u", name, record,
                            site);
            }
            patched_.Set(b);
        }
        uint32_t operand = view_.U32(site + 4);
        // A full 32-bit distance is converted directly, since shifting 1u by 32 is undefined. As
        // an example, the operand 0xFFFFFFF0 is then -16 and leads from site 1000 to 984.
        int32_t delta =
            chainBits == 32 ? static_cast<int32_t>(operand) : SignExtend(operand & ((1u << chainBits) - 1), chainBits);
        int64_t next = static_cast<int64_t>(site) + delta;
        // The distance in the last operand leads nowhere and is not judged. For the others the
        // range is tested in 64 bits before narrowing, so that a negative target cannot wrap into
        // a valid offset.
        if (k + 1 < count) {
            if (next < 0 || next >= view_.size) {
                return Fail(&c, "reference %u of %s (record %u) leads outside the image", k + 1, name, record);
            }
            site = static_cast<uint32_t>(next);
        }
    }
    return true;
}

bool Checker::CheckVariables(const GameDataChunk& c) {
    if (c.size == 0) return true;
    // The newer chunk opens with three counts, for global, instance and local variables, and has
    // 20-byte records after them; the older one is nothing but 12-byte records. The number of
    // records follows from the chunk's size: 72 bytes in the newer format give (72 - 12) / 20 = 3.
    uint32_t start = newFormat_ ? 12 : 0;
    uint32_t recordSize = newFormat_ ? 20 : 12;
    if (c.size < start) return Fail(&c, "the variable counts need 12 bytes, the chunk has %u", c.size);
    if ((c.size - start) % recordSize != 0) {
        return Fail(&c, "%u bytes after the last whole variable record", (c.size - start) % recordSize);
    }
    uint32_t records = (c.size - start) / recordSize;
    if (newFormat_) {
        const char* kinds[3] = {"global", "instance", "local"};
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t count = view_.U32(c.offset + 4 * k);
            if (count > static_cast<uint32_t>(kMaxVariableSlots)) {
                return Fail(&c, "%u %s variables are declared, more than the %d a game may have", count, kinds[k],
                            kMaxVariableSlots);
            }
        }
    } else if (records > static_cast<uint32_t>(kMaxVariableSlots)) {
        // The older format declares no counts, so the number of records is held to the slot limit
        // instead.
        return Fail(&c, "%u variables are named, more than the %d a game may have", records, kMaxVariableSlots);
    }
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t at = c.offset + start + i * recordSize;
        const char* name = view_.Text(view_.U32(at));
        if (name == nullptr) return Fail(&c, "the name of variable record %u lies outside the image", i);
        if (newFormat_) {
            const int32_t slot = static_cast<int32_t>(view_.U32(at + 8));
            if (slot >= kMaxVariableSlots) {
                return Fail(&c, "variable record %u (%s) names slot %d, beyond the %d a game may have", i, name, slot,
                            kMaxVariableSlots);
            }
        }
        // In both layouts the last two fields are the reference count and the first site: at 12
        // and 16 in a 20-byte record, at 4 and 8 in a 12-byte one.
        uint32_t refs = view_.U32(at + recordSize - 8);
        uint32_t first = view_.U32(at + recordSize - 4);
        if (!CheckChain(c, i, name, refs, first, newFormat_ ? kVariableChainBitsNew : kVariableChainBitsOld)) {
            return false;
        }
    }
    return true;
}

bool Checker::CheckFunctions(const GameDataChunk& c) {
    if (c.size == 0) return true;
    uint32_t records;
    uint32_t start = 0;
    if (newFormat_) {
        // CheckList only proves room for four bytes per record, so the count is compared again for
        // 12: a chunk of 100 bytes can hold (100 - 4) / 12 = 8 records.
        if (!CheckList(c, &records)) return false;  // a count, then 12-byte records
        if (records > (c.size - 4) / 12) return Fail(&c, "%u function records do not fit the chunk", records);
        start = 4;
    } else {
        if (c.size % 12 != 0) return Fail(&c, "%u bytes after the last whole function record", c.size % 12);
        records = c.size / 12;
    }
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t at = c.offset + start + 12 * i;
        const char* name = view_.Text(view_.U32(at));
        if (name == nullptr) return Fail(&c, "the name of function record %u lies outside the image", i);
        // Function chains use the whole operand as the distance, in both formats.
        if (!CheckChain(c, i, name, view_.U32(at + 4), view_.U32(at + 8), 32)) return false;
    }
    if (!newFormat_) return true;
    // The local-variable tables follow the records.
    uint64_t at = start + 12ull * records;
    uint64_t end = c.size;
    if (at + 4 > end) return Fail(&c, "the local-variable tables have no count");
    uint32_t tables = view_.U32(c.offset + static_cast<uint32_t>(at));
    at += 4;
    // The number of tables is not bounded beforehand. Each table takes at least its 8-byte head,
    // so a count that is too large runs into the end of the chunk and is refused there.
    for (uint32_t t = 0; t < tables; ++t) {
        if (at + 8 > end) return Fail(&c, "local-variable table %u runs past the end of the chunk", t);
        uint32_t locals = view_.U32(c.offset + static_cast<uint32_t>(at));
        if (!TextOk(view_.U32(c.offset + static_cast<uint32_t>(at) + 4))) {
            return Fail(&c, "the code name of local-variable table %u lies outside the image", t);
        }
        at += 8;
        // Each local takes 8 bytes, of which the second four are the offset of its name. Testing
        // them all here lets the loop below read without further bounds tests while it moves on to
        // the next table.
        if (static_cast<uint64_t>(locals) * 8 > end - at) {
            return Fail(&c, "local-variable table %u of %u names runs past the end of the chunk", t, locals);
        }
        for (uint32_t l = 0; l < locals; ++l, at += 8) {
            if (!TextOk(view_.U32(c.offset + static_cast<uint32_t>(at) + 4))) {
                return Fail(&c, "local %u of local-variable table %u lies outside the image", l, t);
            }
        }
    }
    return true;
}

bool Checker::CheckOptions(const GameDataChunk& c) {
    if (c.size < 4) return Fail(&c, "the options record is %u bytes long", c.size);
    // The sign of the first field tells the layouts apart: negative means the newer one, which has
    // its image offset and constant count at other places.
    bool newLayout = static_cast<int32_t>(view_.U32(c.offset)) < 0;
    uint32_t countAt = newLayout ? 0x3C : 0x8C;
    uint32_t imageAt = newLayout ? 0x34 : 0x68;
    if (newLayout && (c.size < 8 || view_.U32(c.offset + 4) != 2)) return true;  // refused by the reader, not read
    if (c.size < countAt + 4) return Fail(&c, "the options record needs %u bytes and has %u", countAt + 4, c.size);
    uint32_t image = view_.U32(c.offset + imageAt);
    if (image >= view_.size) return Fail(&c, "the option image offset %u lies outside the image", image);
    uint32_t count = view_.U32(c.offset + countAt);
    // A constant is a pair of text offsets, 8 bytes, and the subtraction cannot wrap because
    // countAt + 4 was tested above. In the newer layout the constants start at 64, so a chunk of
    // 80 bytes has room for two.
    if (count > (c.size - countAt - 4) / 8) return Fail(&c, "%u constants do not fit the chunk", count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = c.offset + countAt + 4 + 8 * i;
        if (!TextOk(view_.U32(at)) || !TextOk(view_.U32(at + 4))) {
            return Fail(&c, "a text of constant %u lies outside the image", i);
        }
    }
    return true;
}

bool Checker::CheckScripts(const GameDataChunk& c) {
    uint32_t count;
    if (!CheckList(c, &count)) return false;
    // A script record's second field has two meanings. With code records or compiled routines it
    // is an index into them, the image's own records taking precedence for the limit; with neither
    // it is the offset of the script's text.
    bool codeIndices = codeRecords_ > 0 || routineCount_ > 0;
    uint32_t codeCount = codeRecords_ > 0 ? codeRecords_ : static_cast<uint32_t>(routineCount_);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = view_.U32(c.offset + 4 + 4 * i);
        if (record == 0) continue;
        if (!view_.Contains(record, 8)) return Fail(&c, "script record %u lies outside the image", i);
        // Script records may lie anywhere in the image, not just in this chunk, so they could be
        // placed on bytecode, which loading rewrites.
        if (Overlaps(code_, record, 8)) return Fail(&c, "script record %u (offset %u) lies inside the code", i, record);
        if (!TextOk(view_.U32(record))) return Fail(&c, "the name of script record %u lies outside the image", i);
        uint32_t second = view_.U32(record + 4);
        // The comparison is unsigned, so an index of -1 counts as 0xFFFFFFFF and is refused,
        // though the message prints it signed.
        if (codeIndices && second >= codeCount) {
            return Fail(&c, "script %u names code %d outside the %u code entries", i, static_cast<int32_t>(second),
                        codeCount);
        }
        if (!codeIndices && !TextOk(second)) return Fail(&c, "the text of script %u lies outside the image", i);
    }
    return true;
}

bool Checker::CheckNamedList(const GameDataChunk& c) {
    uint32_t count;
    if (!CheckList(c, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = view_.U32(c.offset + 4 + 4 * i);
        if (record == 0) continue;
        // The record must be inside the image before its first field can be read as a name offset.
        // Only these four bytes are covered here; the rest of the record has a layout this check
        // does not look at.
        if (!view_.Contains(record, 4)) return Fail(&c, "record %u (offset %u) lies outside the image", i, record);
        if (!TextOk(view_.U32(record))) return Fail(&c, "the name of record %u lies outside the image", i);
        if (Overlaps(code_, record, 4)) return Fail(&c, "record %u (offset %u) lies inside the code", i, record);
    }
    return true;
}

bool Checker::CheckFixedList(const GameDataChunk& c, uint32_t recordSize, bool dataOffsetAt4) {
    uint32_t count;
    if (!CheckList(c, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = view_.U32(c.offset + 4 + 4 * i);
        if (record == 0) continue;
        if (!view_.Contains(record, recordSize)) {
            return Fail(&c, "record %u (offset %u) lies outside the image", i, record);
        }
        // Only the start of the data is bounded, as the record gives no length.
        // GameData_ReadTextures works out the length of a page from its image data. An offset of 0
        // passes and means a page without an image.
        if (dataOffsetAt4 && view_.U32(record + 4) >= view_.size) {
            return Fail(&c, "the data of record %u lies outside the image", i);
        }
        // Loading rewrites bytecode: a record lying on it would be read changed.
        if (Overlaps(code_, record, recordSize)) {
            return Fail(&c, "record %u (offset %u) lies inside the code", i, record);
        }
    }
    return true;
}

bool Checker::CheckTexturePages(const GameDataChunk& c) {
    // The page numbers of the entries are rewritten in place when the pages are
    // made: the entries must lie in the chunk, after its list.
    uint32_t count;
    if (!CheckList(c, &count)) return false;
    uint64_t listEnd = static_cast<uint64_t>(c.offset) + 4 + 4ull * count;
    uint64_t chunkEnd = static_cast<uint64_t>(c.offset) + c.size;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = view_.U32(c.offset + 4 + 4 * i);
        if (entry == 0) continue;
        // An entry's page number is the two bytes at 20, so 22 bytes must be there for
        // PatchTexturePageEntries to rewrite it. Starting after the list keeps that write from
        // changing the offsets themselves.
        if (entry < listEnd || entry + uint64_t{22} > chunkEnd) {
            return Fail(&c, "texture-page entry %u (offset %u) lies outside the chunk's entries", i, entry);
        }
    }
    return true;
}

// Every texture-page entry offset of a BGND record, of a SPRT record's frames and of
// a FONT record names the start of a TPAG record (any TPAG chunk's): the tables keep
// a pointer to the record and read it as one. These chunks come before TPAG in the
// image, so this waits for the whole image's lists. Records outside the image are
// left to the chunks' readers, which refuse them.
bool Checker::CheckEntryOffsets(const std::vector<GameDataChunk>& chunks) {
    std::vector<uint32_t> starts;
    for (const GameDataChunk& c : chunks) {
        if (c.size == 0 || c.tag != ChunkTag("TPAG")) continue;
        // Count and entries are read without a test because Run has already put each of these
        // chunks through CheckList. The same holds for the background, sprite and font lists
        // below.
        const uint32_t count = view_.U32(c.offset);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = view_.U32(c.offset + 4 + 4 * i);
            if (entry != 0) starts.push_back(entry);
        }
    }
    // The binary search in isStart needs the offsets in order. Duplicates, as when two entries
    // name one record, do no harm.
    std::sort(starts.begin(), starts.end());
    auto isStart = [&starts](uint32_t entry) {
        return entry == 0 || std::binary_search(starts.begin(), starts.end(), entry);
    };
    constexpr uint32_t kSpriteHeader = 60;  // the fields before a sprite's frame entries
    constexpr uint32_t kSpriteFrameCount = 56;
    for (const GameDataChunk& c : chunks) {
        if (c.size == 0) continue;
        const bool background = c.tag == ChunkTag("BGND"), sprite = c.tag == ChunkTag("SPRT");
        const bool font = c.tag == ChunkTag("FONT");
        if (!background && !sprite && !font) continue;
        const uint32_t count = view_.U32(c.offset);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = view_.U32(c.offset + 4 + 4 * i);
            if (record == 0) continue;
            if (background && view_.Contains(record, 20) && !isStart(view_.U32(record + 16))) {
                return Fail(&c, "background %u: its texture-page entry offset %u is not the start of a TPAG record", i,
                            view_.U32(record + 16));
            }
            if (font && view_.Contains(record, 32) && !isStart(view_.U32(record + 28))) {
                return Fail(&c, "font %u: its texture-page entry offset %u is not the start of a TPAG record", i,
                            view_.U32(record + 28));
            }
            if (!sprite || !view_.Contains(record, kSpriteHeader)) continue;
            const auto frames = static_cast<int32_t>(view_.U32(record + kSpriteFrameCount));
            // The size is computed in 64 bits so that a huge frame count cannot wrap. Frame
            // entries follow the header at four bytes each, so frame 2 of a record at 1000 is read
            // at 1000 + 60 + 8 = 1068.
            if (frames <= 0 || !view_.Contains(record + kSpriteHeader, 4ull * static_cast<uint32_t>(frames))) continue;
            for (int32_t f = 0; f < frames; ++f) {
                const uint32_t entry = view_.U32(record + kSpriteHeader + 4 * static_cast<uint32_t>(f));
                if (!isStart(entry)) {
                    return Fail(&c,
                                "sprite %u: the texture-page entry offset %u of frame %d is not the start of a TPAG "
                                "record",
                                i, entry, f);
                }
            }
        }
    }
    return true;
}

bool Checker::CheckAudio(const GameDataChunk& c) {
    uint32_t count;
    if (!CheckList(c, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = view_.U32(c.offset + 4 + 4 * i);
        if (record == 0) continue;
        // An audio record is a length followed by that many bytes. The first test must hold before
        // the length can be read, and it also keeps record + 4 from wrapping.
        if (!view_.Contains(record, 4) || !view_.Contains(record + 4, view_.U32(record))) {
            return Fail(&c, "audio record %u (offset %u) lies outside the image", i, record);
        }
    }
    return true;
}

bool Checker::Run(ImageLayout* layout) {
    if (view_.size < 8 || std::memcmp(view_.base, "FORM", 4) != 0) {
        return Fail(nullptr, "the file is not a game data image (no FORM header)");
    }
    uint32_t body = view_.U32(4);
    // The header's size leaves out its own 8 bytes, so an image of 1000 bytes must give 992. Image
    // and size have to agree exactly; trailing bytes are refused as well as missing ones.
    if (static_cast<uint64_t>(body) + 8 != view_.size) {
        return Fail(nullptr, "the image is %u bytes long but its FORM header gives %llu", view_.size,
                    static_cast<unsigned long long>(body) + 8);
    }
    std::vector<GameDataChunk> chunks;
    uint32_t at = 8;
    while (at < view_.size) {
        if (view_.size - at < 8) return Fail(nullptr, "%u stray bytes after the last chunk", view_.size - at);
        GameDataChunk c;
        c.tag = view_.U32(at);
        c.size = view_.U32(at + 4);
        c.offset = at + 8;
        // The check never writes through this pointer. It is made writable because the chunks
        // handed out in the layout are the ones loading later patches in place.
        c.data = const_cast<uint8_t*>(view_.base) + c.offset;
        if (c.size > view_.size - c.offset) {
            return Fail(&c, "the chunk's %u bytes run past the end of the image (%u bytes left)", c.size,
                        view_.size - c.offset);
        }
        chunks.push_back(c);
        at = c.offset + c.size;
    }

    // Each points at the first chunk of its tag that is not empty. They point into the vector, so
    // nothing may be added to it from here on.
    GameDataChunk* header = nullptr;
    GameDataChunk* strings = nullptr;
    GameDataChunk* code = nullptr;
    GameDataChunk* variables = nullptr;
    GameDataChunk* functions = nullptr;
    for (GameDataChunk& c : chunks) {
        if (c.size == 0) continue;
        if (!header && (c.tag == ChunkTag("GEN8") || c.tag == ChunkTag("GEN7") || c.tag == ChunkTag("GENL")))
            header = &c;
        if (!strings && c.tag == ChunkTag("STRG")) strings = &c;
        if (!code && c.tag == ChunkTag("CODE")) code = &c;
        if (!variables && c.tag == ChunkTag("VARI")) variables = &c;
        if (!functions && c.tag == ChunkTag("FUNC")) functions = &c;
    }
    // The header first: its version chooses every other layout. Then the code, whose
    // extents bound the reference chains.
    for (GameDataChunk& c : chunks) {
        bool isHeader = c.tag == ChunkTag("GEN8") || c.tag == ChunkTag("GEN7") || c.tag == ChunkTag("GENL");
        if (c.size == 0 || !isHeader) continue;
        // One header: its version chooses the layout every reader applies.
        if (&c != header) return Fail(&c, "a second header chunk");
        if (!CheckHeader(c)) return false;
    }
    if (header) {
        version_ = header->data[1];
        newFormat_ = version_ >= 15;
    }
    for (GameDataChunk& c : chunks) {
        if (c.size != 0 && c.tag == ChunkTag("CODE") && &c != code) {
            return Fail(&c, "a second code chunk");  // code indices would be ambiguous
        }
    }
    if (code && !CheckCode(*code)) return false;

    // Every chunk that is not empty is checked, repeated tags included, although the layout
    // records only the first of each. An image without a header comes here with version 0 and is
    // checked by the older layouts.
    for (GameDataChunk& c : chunks) {
        if (c.size == 0) continue;
        bool ok = true;
        switch (c.tag) {
            case ChunkTag("STRG"):
                ok = CheckStrings(c);
                break;
            case ChunkTag("VARI"):
                ok = CheckVariables(c);
                break;
            case ChunkTag("FUNC"):
                ok = CheckFunctions(c);
                break;
            case ChunkTag("OPTN"):
                ok = CheckOptions(c);
                break;
            case ChunkTag("SCPT"):
                ok = CheckScripts(c);
                break;
            case ChunkTag("TPAG"):
                ok = CheckTexturePages(c);
                break;
            case ChunkTag("TXTR"):
                ok = CheckFixedList(c, 8, true);
                break;
            case ChunkTag("AUDO"):
                ok = CheckAudio(c);
                break;
            default:
                for (uint32_t tag : kNamedListTags) {
                    if (c.tag == tag) ok = CheckNamedList(c);
                }
                break;
        }
        if (!ok) return false;
    }
    // Has to stay after the loop, which proves the lists that this reads.
    if (!CheckEntryOffsets(chunks)) return false;

    // Filled in only once everything has passed, so a failed check leaves the caller's layout as
    // it was. The chunks in it point into the image and are valid only as long as that is.
    if (layout != nullptr) {
        *layout = ImageLayout{};
        if (header) layout->header = *header;
        layout->version = version_;
        if (code) layout->code = *code;
        if (strings) layout->strings = *strings;
        if (variables) layout->variables = *variables;
        if (functions) layout->functions = *functions;
    }
    return true;
}

}  // namespace

bool ValidateImage(const uint8_t* image, size_t size, int32_t routineCount, ImageLayout* layout, char* error,
                   size_t capacity) {
    // Offsets in the image are 32-bit, so a larger size is refused here, before the cast below
    // could cut it down to a wrong one.
    if (image == nullptr || size > UINT32_MAX) {
        Format_Bounded(error, capacity, "%s",
                       image == nullptr ? "there is no game data image" : "the image is larger than 4 GiB");
        return false;
    }
    Checker checker(image, static_cast<uint32_t>(size), routineCount, error, capacity);
    return checker.Run(layout);
}

}  // namespace gamedata

// Passes no layout: the caller learns only whether the image passes and, if it does not, the
// reason in error.
bool GameData_Validate(const uint8_t* image, size_t size, int32_t routineCount, char* error, size_t capacity) {
    return gamedata::ValidateImage(image, size, routineCount, nullptr, error, capacity);
}
