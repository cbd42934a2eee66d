#include "data/ds/ds_map.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "data/ds/ds_common.h"

// ---------------------------------------------------------------------------
// Key hash: CRC-32 over the reflected polynomial 0xEDB88320 from 0xFFFFFFFF, no
// final inversion (the same value as CRC32_String / CRC32_Bytes), eight bytes a
// step through the slicing-by-8 tables.

namespace {

struct SlicingTables {
    uint32_t t[8][256];
    constexpr SlicingTables() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
        }
    }
};
constexpr SlicingTables kCRC;

static_assert(std::endian::native == std::endian::little, "the slicing steps read bytes in little-endian words");

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t CRCStep8(uint32_t crc, uint32_t low, uint32_t high) {
    crc ^= low;
    return kCRC.t[7][crc & 0xFFu] ^ kCRC.t[6][(crc >> 8) & 0xFFu] ^ kCRC.t[5][(crc >> 16) & 0xFFu] ^
           kCRC.t[4][crc >> 24] ^ kCRC.t[3][high & 0xFFu] ^ kCRC.t[2][(high >> 8) & 0xFFu] ^
           kCRC.t[1][(high >> 16) & 0xFFu] ^ kCRC.t[0][high >> 24];
}

uint32_t CRCText(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t length = std::strlen(text);
    for (; length >= 8; length -= 8, p += 8) crc = CRCStep8(crc, Load32(p), Load32(p + 4));
    for (; length > 0; --length, ++p) crc = (crc >> 8) ^ kCRC.t[0][(crc ^ *p) & 0xFFu];
    return crc;
}

inline const char* TextOf(const ScriptValue* value) { return ScriptValue_GetString(value); }

}  // namespace

uint32_t DS_MapKeyHash(const ScriptValue* key) {
    if (key->kind == KIND_STRING) return CRCText(TextOf(key));
    const uint64_t payload = static_cast<uint64_t>(key->v64);
    return CRCStep8(0xFFFFFFFFu, static_cast<uint32_t>(payload), static_cast<uint32_t>(payload >> 32));
}

// ---------------------------------------------------------------------------
// Buckets

namespace {

// Maps are also made on worker threads (results built before the main thread
// delivers them).
std::atomic<uint64_t> g_nextSerial{1};

}  // namespace

void* CDS_Map::operator new(size_t size) { return MEM_ALLOC(size); }
void CDS_Map::operator delete(void* object) { MEM_FREE(object); }

CDS_Map::CDS_Map(int32_t bucketCount) : serial_(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {
    CreateBuckets(bucketCount);
}

CDS_Map::~CDS_Map() {
    Clear();
    DropTails();
}

void CDS_Map::CreateBuckets(int32_t n) {
    if (n <= 0) n = kDefaultBuckets;
    if (n > kMaxBuckets) n = kMaxBuckets;
    mask_ = n - 1;
    count_ = 0;
}

void CDS_Map::InitWithBuckets(int32_t n) {
    Clear();
    DropTails();
    CreateBuckets(n);
}

void CDS_Map::BuildTails() {
    const size_t heads = static_cast<size_t>(mask_) + 1;
    const size_t words = (heads + 63) / 64;
    // One block: a tail a bucket, then one bit a bucket for the buckets that hold a
    // pair (a tail is read only when its bit is set).
    tails_ = static_cast<Node**>(MEM_ALLOC(heads * sizeof(Node*) + words * sizeof(uint64_t)));
    occupied_ = reinterpret_cast<uint64_t*>(tails_ + heads);
    std::memset(occupied_, 0, words * sizeof(uint64_t));
    for (Node* node = first_; node != nullptr; node = node->next) {
        const uint32_t b = Bucket(node);
        tails_[b] = node;
        occupied_[b >> 6] |= uint64_t{1} << (b & 63);
    }
}

void CDS_Map::DropTails() {
    MEM_FREE(tails_);
    tails_ = nullptr;
    occupied_ = nullptr;
}

CDS_Map::Node* CDS_Map::LastAtOrBefore(uint32_t bucket) const {
    if (tails_ == nullptr) {
        // A small map: back from the last pair.
        Node* node = last_;
        while (node != nullptr && Bucket(node) > bucket) node = node->prev;
        return node;
    }
    int64_t w = bucket >> 6;
    const unsigned shift = bucket & 63;
    uint64_t bits = occupied_[w] & (shift == 63 ? ~uint64_t{0} : (uint64_t{1} << (shift + 1)) - 1);
    while (bits == 0) {
        if (--w < 0) return nullptr;
        bits = occupied_[w];
    }
    return tails_[w * 64 + 63 - std::countl_zero(bits)];
}

void CDS_Map::Append(Node* node) {
    const uint32_t b = Bucket(node);
    Node* before = LastAtOrBefore(b);
    Node* after = before != nullptr ? before->next : first_;
    node->prev = before;
    node->next = after;
    if (before != nullptr) {
        before->next = node;
    } else {
        first_ = node;
    }
    if (after != nullptr) {
        after->prev = node;
    } else {
        last_ = node;
    }
    ++count_;
    if (tails_ != nullptr) {
        tails_[b] = node;
        occupied_[b >> 6] |= uint64_t{1} << (b & 63);
    } else if (count_ > kSmallPairs) {
        BuildTails();
    }
    if (index_ != nullptr) {
        IndexInsert(node);
    } else if (count_ > kUnindexedPairs) {
        BuildIndex(std::bit_ceil(static_cast<uint32_t>(count_) * 4u));
    }
}

void CDS_Map::Unlink(Node* node) {
    if (tails_ != nullptr) {
        const uint32_t b = Bucket(node);
        if (tails_[b] == node) {
            if (node->prev != nullptr && Bucket(node->prev) == b) {
                tails_[b] = node->prev;
            } else {
                occupied_[b >> 6] &= ~(uint64_t{1} << (b & 63));
            }
        }
    }
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        first_ = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        last_ = node->prev;
    }
    --count_;
    if (index_ != nullptr) IndexRemove(node);
}

CDS_Map::Node* CDS_Map::NewNode(uint32_t hash, const ScriptValue* key, const ScriptValue* value) {
    auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
    node->hash = hash;
    ScriptValue_CopyNew(&node->pair.key, key);
    ScriptValue_CopyNew(&node->pair.value, value);
    return node;
}

void CDS_Map::FreeNode(Node* node) {
    ScriptValue_Free(&node->pair.key);
    ScriptValue_Free(&node->pair.value);
    MEM_FREE(node);
}

void CDS_Map::RemoveAll() {
    DropIndex();
    DropTails();
    // Last bucket first, each bucket from its first pair to its last.
    for (Node* end = last_; end != nullptr;) {
        const uint32_t b = Bucket(end);
        Node* start = end;
        while (start->prev != nullptr && Bucket(start->prev) == b) start = start->prev;
        Node* before = start->prev;
        for (Node* node = start; node != end;) {
            Node* next = node->next;
            FreeNode(node);
            node = next;
        }
        FreeNode(end);
        end = before;
    }
    first_ = nullptr;
    last_ = nullptr;
    count_ = 0;
}

// ---------------------------------------------------------------------------
// Lookup index

namespace {

// Spreads the CRC over the index (its low bits also pick the chain).
inline uint32_t IndexHome(uint32_t hash, uint32_t mask) {
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash & mask;
}

}  // namespace

void CDS_Map::BuildIndex(uint32_t capacity) {
    IndexSlot* const old = index_;
    const uint32_t oldCapacity = old != nullptr ? indexMask_ + 1 : 0;
    index_ = static_cast<IndexSlot*>(MEM_ALLOC_CLEAR(static_cast<size_t>(capacity) * sizeof(IndexSlot)));
    indexMask_ = capacity - 1;
    auto place = [this](uint32_t hash, Node* node) {
        uint32_t i = IndexHome(hash, indexMask_);
        while (index_[i].node != nullptr) i = (i + 1) & indexMask_;
        index_[i] = {hash, node};
    };
    if (old != nullptr) {
        // Growing: the old slots hold every node with its hash.
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].node != nullptr) place(old[i].hash, old[i].node);
        }
        MEM_FREE(old);
    } else {
        for (Node* node = first_; node != nullptr; node = node->next) place(node->hash, node);
    }
}

void CDS_Map::IndexInsert(Node* node) {
    // Kept at most half full.
    if (static_cast<uint64_t>(count_) * 2 > static_cast<uint64_t>(indexMask_) + 1) {
        BuildIndex((indexMask_ + 1) * 2);
    }
    uint32_t i = IndexHome(node->hash, indexMask_);
    while (index_[i].node != nullptr) i = (i + 1) & indexMask_;
    index_[i] = {node->hash, node};
}

void CDS_Map::IndexRemove(const Node* node) {
    uint32_t i = IndexHome(node->hash, indexMask_);
    while (index_[i].node != node) i = (i + 1) & indexMask_;
    // Backward-shift deletion: later slots of the run move into the gap unless
    // their home lies cyclically after the gap, so no probe run is ever broken.
    uint32_t j = i;
    for (;;) {
        j = (j + 1) & indexMask_;
        if (index_[j].node == nullptr) break;
        const uint32_t home = IndexHome(index_[j].hash, indexMask_);
        const bool staysPut = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (staysPut) continue;
        index_[i] = index_[j];
        i = j;
    }
    index_[i] = {0, nullptr};
}

void CDS_Map::DropIndex() {
    MEM_FREE(index_);
    index_ = nullptr;
    indexMask_ = 0;
}

template <typename Match>
CDS_Map::Node* CDS_Map::Lookup(uint32_t hash, Match match) const {
    if (index_ != nullptr) {
        // One match is the answer. A second one (only possible for keys that are
        // equal without being identical, such as reals within the maths epsilon)
        // leaves the choice of the first in chain order to the chain walk.
        Node* found = nullptr;
        bool several = false;
        for (uint32_t i = IndexHome(hash, indexMask_); index_[i].node != nullptr; i = (i + 1) & indexMask_) {
            if (index_[i].hash != hash || !match(index_[i].node)) continue;
            if (found != nullptr) {
                several = true;
                break;
            }
            found = index_[i].node;
        }
        if (!several) return found;
    }
    // The first match in iteration order: the bucket's pairs are consecutive, so a
    // walk back from the last pair at or before the bucket ends at its start.
    const uint32_t bucket = hash & static_cast<uint32_t>(mask_);
    Node* found = nullptr;
    for (Node* node = LastAtOrBefore(bucket); node != nullptr && Bucket(node) == bucket; node = node->prev) {
        if (node->hash == hash && match(node)) found = node;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Iteration

MapPair* CDS_Map::FindFirst() const { return first_ != nullptr ? &first_->pair : nullptr; }

MapPair* CDS_Map::FindLast() const { return last_ != nullptr ? &last_->pair : nullptr; }

// The walk's own key test: same kind word, then reals exactly equal, 64-bit
// integers by both words, strings by text (both present). A real matches only a
// real of the same sign: 0.0 and -0.0 are different keys of the map, and a walk
// that took one for the other would never reach the end of a map holding both.
// Each of these keys hashes as the stored key it matches did, so its first match
// in iteration order is its first match in its bucket.
CDS_Map::Node* CDS_Map::WalkMatch(const ScriptValue* key) const {
    const uint32_t kind = key->kind;
    switch (kind) {
        case KIND_REAL:
            return Lookup(DS_MapKeyHash(key), [key](const Node* node) {
                const ScriptValue& stored = node->pair.key;
                return stored.kind == KIND_REAL && stored.real == key->real &&
                       std::signbit(stored.real) == std::signbit(key->real);
            });
        case KIND_INT64:
            return Lookup(DS_MapKeyHash(key), [key](const Node* node) {
                return node->pair.key.kind == KIND_INT64 && node->pair.key.v64 == key->v64;
            });
        case KIND_STRING: {
            const char* text = TextOf(key);
            if (text == nullptr) return nullptr;
            return Lookup(CRCText(text), [text](const Node* node) {
                if (node->pair.key.kind != KIND_STRING) return false;
                const char* stored = TextOf(&node->pair.key);
                return stored != nullptr && std::strcmp(stored, text) == 0;
            });
        }
        default:
            return nullptr;
    }
}

MapPair* CDS_Map::FindNext(const ScriptValue* key) const {
    const Node* match = WalkMatch(key);
    Node* next = match != nullptr ? match->next : nullptr;
    return next != nullptr ? &next->pair : nullptr;
}

MapPair* CDS_Map::FindPrevious(const ScriptValue* key) const {
    const Node* match = WalkMatch(key);
    Node* previous = match != nullptr ? match->prev : nullptr;
    return previous != nullptr ? &previous->pair : nullptr;
}

// ---------------------------------------------------------------------------
// Pairs

CDS_Map::Node* CDS_Map::FindNode(const ScriptValue* key, uint32_t hash) const {
    return Lookup(hash, [key](const Node* node) { return ScriptValue_Equal(&node->pair.key, key); });
}

MapPair* CDS_Map::Find(const ScriptValue* key) const {
    Node* node = FindNode(key, DS_MapKeyHash(key));
    return node != nullptr ? &node->pair : nullptr;
}

bool CDS_Map::Add(const ScriptValue* key, const ScriptValue* value) {
    const uint32_t hash = DS_MapKeyHash(key);
    if (FindNode(key, hash) != nullptr) return false;
    Append(NewNode(hash, key, value));
    return true;
}

void CDS_Map::Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* previous) {
    const uint32_t hash = DS_MapKeyHash(key);
    Node* node = FindNode(key, hash);
    if (node == nullptr) {
        if (previous != nullptr) ScriptValue_Copy(previous, value);
        Append(NewNode(hash, key, value));
        return;
    }
    // Copy first: the value may be the previous-value slot itself.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    if (previous != nullptr) ScriptValue_Copy(previous, &node->pair.value);
    ScriptValue_Replace(&node->pair.value, copy, &copy);
}

bool CDS_Map::Replace(const ScriptValue* key, const ScriptValue* value) {
    const uint32_t hash = DS_MapKeyHash(key);
    Node* node = FindNode(key, hash);
    if (node == nullptr) {
        Append(NewNode(hash, key, value));
        return false;
    }
    ScriptValue_Copy(&node->pair.value, value);
    return true;
}

bool CDS_Map::Delete(const ScriptValue* key) {
    Node* node = FindNode(key, DS_MapKeyHash(key));
    if (node == nullptr) return false;
    Unlink(node);
    FreeNode(node);
    return true;
}

void CDS_Map::Clear() { DS_ClearNested(this); }

void CDS_Map::Copy(const CDS_Map* source) {
    if (source == this) return;
    RemoveAll();
    if (source == nullptr) return;
    for (const Node* node = source->first_; node != nullptr; node = node->next) {
        Append(NewNode(node->hash, &node->pair.key, &node->pair.value));
    }
}

bool CDS_Map::AddByName(const char* name, double real, const char* text) {
    ScriptValue key = ScriptValue::Undefined();
    ScriptValue_NewString(&key, name);
    const uint32_t hash = DS_MapKeyHash(&key);
    if (FindNode(&key, hash) != nullptr) {
        ScriptValue_Free(&key);
        return false;
    }
    // The new pair takes over the key and value built here.
    auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
    node->hash = hash;
    node->pair.key = key;
    if (text != nullptr) {
        node->pair.value = ScriptValue::Undefined();
        ScriptValue_NewString(&node->pair.value, text);
    } else {
        node->pair.value = ScriptValue::Real(real);
    }
    Append(node);
    return true;
}

// ---------------------------------------------------------------------------
// Text form

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

inline bool IsStringKind(const ScriptValue& v) { return v.kind == KIND_STRING; }

// The longest a field can be: twice the text's bytes, or 16 digits of payload.
size_t FieldLength(const ScriptValue& v) {
    if (!IsStringKind(v)) return 16;
    const char* text = TextOf(&v);
    return text != nullptr ? 2 * std::strlen(text) : 0;
}

char* WriteField(char* out, const ScriptValue& v) {
    if (IsStringKind(v)) {
        const char* text = TextOf(&v);
        for (const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : ""); *p != 0; ++p) {
            *out++ = kHexDigits[*p >> 4];
            *out++ = kHexDigits[*p & 0xFu];
        }
        return out;
    }
    uint64_t payload = static_cast<uint64_t>(v.v64);
    while (payload != 0) {
        const auto byte = static_cast<unsigned>(payload >> 56);
        *out++ = kHexDigits[byte >> 4];
        *out++ = kHexDigits[byte & 0xFu];
        payload <<= 8;
    }
    return out;
}

inline unsigned HexNibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
}

inline bool EndsField(char c) { return c == '\0' || c == ':' || c == ','; }

// Reads one field at the cursor into a new value (a string, or a real holding the
// bytes) and leaves the cursor on the character that ended it.
ScriptValue ReadField(const char** cursor, bool isString) {
    const char* p = *cursor;
    const char* end = p;
    while (!EndsField(*end)) ++end;
    *cursor = end;
    const size_t digits = static_cast<size_t>(end - p);
    ScriptValue v = ScriptValue::Undefined();
    if (isString) {
        if (digits == 0) {
            ScriptValue_NewString(&v, nullptr);
            return v;
        }
        const size_t bytes = (digits + 1) / 2;
        if (bytes > 0x7FFFFFFEu) {  // longer than any string: the field is dropped
            ScriptValue_NewString(&v, nullptr);
            return v;
        }
        auto* text = static_cast<char*>(MEM_ALLOC(bytes + 1));
        for (size_t i = 0; i < bytes; ++i) {
            const unsigned high = HexNibble(p[2 * i]);
            const unsigned low = 2 * i + 1 < digits ? HexNibble(p[2 * i + 1]) : 0;
            text[i] = static_cast<char>((high << 4) | low);
        }
        text[bytes] = '\0';
        ScriptValue_AdoptString(&v, text, static_cast<int32_t>(bytes));
        return v;
    }
    uint64_t payload = 0;
    for (size_t i = 0; i < digits && i < 16; ++i) payload |= static_cast<uint64_t>(HexNibble(p[i])) << (60 - 4 * i);
    v = ScriptValue::Real(0.0);
    v.v64 = static_cast<int64_t>(payload);
    return v;
}

}  // namespace

char* CDS_Map::Write() const {
    size_t length = 0;
    for (const Node* node = first_; node != nullptr; node = node->next) {
        length += 4 + FieldLength(node->pair.key) + FieldLength(node->pair.value);
    }
    auto* text = static_cast<char*>(MEM_ALLOC_CLEAR(length > 0 ? length : 1));
    char* out = text;
    for (const Node* node = first_; node != nullptr; node = node->next) {
        const MapPair& pair = node->pair;
        *out++ = static_cast<char>('0' + (IsStringKind(pair.value) ? 2 : 0) + (IsStringKind(pair.key) ? 1 : 0));
        *out++ = ':';
        out = WriteField(out, pair.key);
        *out++ = ':';
        out = WriteField(out, pair.value);
        *out++ = ',';
    }
    if (out != text) out[-1] = '\0';  // the last ',' ends the text
    return text;
}

bool CDS_Map::Read(const char* text) {
    RemoveAll();
    if (text == nullptr) return true;
    const char* p = text;
    while (*p != '\0') {
        const auto kind = static_cast<unsigned char>(*p++);
        if (*p != '\0') ++p;  // the ':' after the kind
        ScriptValue key = ReadField(&p, (kind & 1u) != 0);
        if (*p != '\0') ++p;  // the ':' between the fields
        ScriptValue value = ReadField(&p, (kind & 2u) != 0);
        // The pair takes over the key and value just built.
        auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        node->hash = DS_MapKeyHash(&key);
        node->pair.key = key;
        node->pair.value = value;
        Append(node);
        if (*p != '\0') ++p;  // the ',' before the next pair
    }
    return true;
}

// ---------------------------------------------------------------------------
// The map table

int32_t CreateDsMap(int32_t count, const DsMapEntry* entries) {
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < count; ++i) map->AddByName(entries[i].key, entries[i].real, entries[i].text);
    return DS.Maps.Add(map);
}

CDS_Map* DS_GetMap(int32_t index) { return DS.Maps.Get(index); }

void DS_MapDestroy(int32_t index) {
    if (!DS.Maps.InRange(index)) {
        DS_ReportNoIndex();
        return;
    }
    CDS_Map* map = DS.Maps.Get(index);
    // A map that is being cleared is destroyed by nobody but its owner.
    if (map == nullptr || map->IsClearing()) return;
    // The entry stays filled while the map is destroyed, so a mark inside it that
    // leads back to it is seen as a cycle.
    delete map;
    DS.Maps.Take(index);
}
