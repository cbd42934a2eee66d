// CDS_Map: the ds_map container, and the map through which every asynchronous
// result reaches the game ("async_load").
//
// Pairs live in a chained hash with a bucket count fixed at creation (4096 by
// default). A key's hash is CRC-32 (Common's variant: no final inversion) of its
// text when the key's kind word is exactly a string, else of its 8 payload bytes,
// so reals hash by their exact bits and 0.0 and -0.0 are different keys. A pair
// sits in bucket hash & (bucketCount - 1), at the tail. Keys match when the hashes
// are equal and ScriptValue_Equal holds.
//
// Iteration order (first, last, next, previous, copy, the text form): buckets from
// 0 up, each from head to tail. It depends on the bucket count and is kept exactly,
// since the text form of a map is stored in save files.
//
// The buckets cost nothing until the map holds them: the pairs form one list in
// iteration order, a new pair going in after the last pair of its bucket or of the
// nearest bucket before it. A small map finds that place by a walk back from its
// last pair; a larger one keeps each bucket's last pair (an array over the buckets,
// made when the map passes kSmallPairs pairs and dropped when it is emptied), so an
// empty map costs its object alone and a map grows with what it holds. Lookups
// past a few pairs go through an open-addressing index over the full hash.
//
// A worker thread may build a map that no table knows yet; the main thread enters
// it into the map table when it delivers the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/value/value.h"

struct MapPair {
    ScriptValue key;    // a copy of the key as given
    ScriptValue value;  // a copy of the value; may carry a nesting mark
};

class CDS_Map {
public:
    static constexpr int32_t kDefaultBuckets = 4096;
    // The most buckets a map has: a larger count asked for gives this many.
    static constexpr int32_t kMaxBuckets = 1 << 20;

    // An empty map over bucketCount buckets. A count that is not a power of two
    // leaves buckets unused (the bucket is hash & (count - 1)); a count of 0 or
    // less gives the default.
    explicit CDS_Map(int32_t bucketCount = kDefaultBuckets);
    // Clear (nested containers included).
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    // Empties the map (as Clear) and rebuilds it over n buckets.
    void InitWithBuckets(int32_t n);

    MapPair* Find(const ScriptValue* key) const;
    bool Exists(const ScriptValue* key) const { return Find(key) != nullptr; }
    int32_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    int32_t BucketCount() const { return mask_ + 1; }

    // Adds a pair of copies; false, and no change, when the key is present.
    bool Add(const ScriptValue* key, const ScriptValue* value);
    // Sets the key's value, adding the pair when missing. `previous`, when given,
    // receives a copy of the old value, or of the new one when the key was missing.
    void Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* previous = nullptr);
    // True when the key existed and its value was replaced; false when added.
    bool Replace(const ScriptValue* key, const ScriptValue* value);
    // True when a pair was removed. A nested container its value names survives.
    bool Delete(const ScriptValue* key);
    // Destroys the nested containers of marked values, then removes every pair.
    void Clear();
    // Becomes a copy of the source (marks kept: a shallow copy), in the source's
    // iteration order, each pair at the tail of its bucket here. A map copied onto
    // itself stays as it is; a null source empties the map.
    void Copy(const CDS_Map* source);

    // Hands every pair to visit(const MapPair&) in iteration order; the visit must
    // not change the map.
    template <typename Visit>
    void ForEachPair(Visit visit) const {
        for (const Node* node = first_; node != nullptr; node = node->next) visit(node->pair);
    }

    // First and last pairs in iteration order; null when empty.
    MapPair* FindFirst() const;
    MapPair* FindLast() const;
    // The pair after / before the first pair in iteration order whose key has the
    // same kind word and is exactly equal (reals without epsilon and of the same
    // sign, 64-bit integers by both words, strings by text; other kinds never
    // match); null when there is none or the match is the last / first pair.
    MapPair* FindNext(const ScriptValue* key) const;
    MapPair* FindPrevious(const ScriptValue* key) const;

    // The map's text form: per pair in iteration order a kind digit ('0' + 2 when
    // the value is a string + 1 when the key is), ':', the key field, ':', the
    // value field, joined by ','. A string field is its bytes in uppercase hex; any
    // other field is the 8 payload bytes in hex from the most significant, ending
    // where only zero bytes remain (real 0 gives an empty field, 1.0 "3FF0"). The
    // answer is a MemoryManager block the caller frees ("" for an empty map).
    char* Write() const;
    // Empties the map (nested containers are not destroyed) and adds every pair
    // of the text, each at the tail of its bucket without looking for an equal key.
    // Nothing in the text is trusted: a field ends at ':' or ',' or the end, a
    // character that is not an uppercase hex digit counts as 0, a lone last digit
    // is a high half, real fields beyond 16 digits are cut. Always true.
    bool Read(const char* text);

    // Add with a string key holding a copy of name and a string value holding a
    // copy of text when text is given, else the real. Answers Add's result: a name
    // already present keeps its first value.
    bool AddByName(const char* name, double real, const char* text);

    // True while Clear runs (nested-container destruction skips this map).
    bool IsClearing() const { return clearing_; }

    // A number no other map of this run has: tells this map apart from one made
    // after it was destroyed, at the same index and perhaps at the same address.
    uint64_t Serial() const { return serial_; }

private:
    friend struct DS_NestedWalk;
    // The pairs form one list in iteration order.
    struct Node {
        Node* next;
        Node* prev;
        uint32_t hash;
        MapPair pair;
    };

    // Open-addressing index over the full key hash, built once the chains average
    // more than two pairs: lookups then cost about one probe whatever the bucket
    // count, while the chains alone still decide the iteration order.
    struct IndexSlot {
        uint32_t hash;
        Node* node;  // null: an empty slot
    };

    // Pairs up to this count find their place in the order by a walk back from the
    // last pair; past it the map keeps the last pair of each bucket (tails_, with a
    // bitmap of the non-empty buckets in the same block), until it is emptied.
    static constexpr int32_t kSmallPairs = 64;
    // Pairs up to this count are looked up by a walk; past it through the index.
    static constexpr int32_t kUnindexedPairs = 8;

    Node* first_ = nullptr;
    Node* last_ = nullptr;
    Node** tails_ = nullptr;
    uint64_t* occupied_ = nullptr;
    int32_t mask_ = 0;
    int32_t count_ = 0;
    IndexSlot* index_ = nullptr;
    uint32_t indexMask_ = 0;
    bool clearing_ = false;
    uint64_t serial_;

    void CreateBuckets(int32_t n);
    uint32_t Bucket(const Node* node) const { return node->hash & static_cast<uint32_t>(mask_); }
    void BuildTails();
    void DropTails();
    // The last pair in iteration order whose bucket is at or before the bucket;
    // null when there is none.
    Node* LastAtOrBefore(uint32_t bucket) const;
    Node* FindNode(const ScriptValue* key, uint32_t hash) const;
    void Append(Node* node);
    void Unlink(Node* node);
    // Frees every node, last bucket first; nested containers are not touched.
    void RemoveAll();
    Node* NewNode(uint32_t hash, const ScriptValue* key, const ScriptValue* value);
    static void FreeNode(Node* node);

    // The first node in chain order with the hash for which match(node) holds.
    template <typename Match>
    Node* Lookup(uint32_t hash, Match match) const;
    void BuildIndex(uint32_t capacity);
    void IndexInsert(Node* node);
    void IndexRemove(const Node* node);
    void DropIndex();

    Node* WalkMatch(const ScriptValue* key) const;
};

// The map's key hash.
uint32_t DS_MapKeyHash(const ScriptValue* key);

// One entry of CreateDsMap: a string key with a string value when text is given,
// else a real value.
struct DsMapEntry {
    const char* key;
    double real;
    const char* text;
};

// A new default map holding the entries in order (an entry whose key repeats an
// earlier one is dropped), entered at a free map index; answers the index. Main
// thread only.
int32_t CreateDsMap(int32_t count, const DsMapEntry* entries);
inline int32_t CreateDsMap(std::initializer_list<DsMapEntry> entries) {
    return CreateDsMap(static_cast<int32_t>(entries.size()), entries.begin());
}

// The map at a live index of the map table; null otherwise.
CDS_Map* DS_GetMap(int32_t index);
// ds_map_destroy: deletes the map and frees its entry. A free entry inside the
// table is accepted silently; an index outside it reports the index error.
void DS_MapDestroy(int32_t index);
