/*
 * Tests CDS_Map, a hashed map from script values to script values, along with the functions that
 * reach such maps by index and the text form they are written to and read from. Expected results
 * are worked out apart from the map: helpers recompute the hash with the runtime's CRC routines
 * and derive the walking order from it, and a simple model follows random operations. A walk moves
 * on by handing the current pair's own key back to the map, so it tests lookup as well. Tests of
 * nested containers work on the shared registry DS and release by index what they create there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common.h"
#include "data/ds/ds_map.h"
#include "ds_test_support.h"

namespace ds_map_test {

using MapTest = DsTest;

// Gives a pair's key as text, so that walks can be compared as lists of strings. A null pair
// becomes a visible word instead of a crash. Numbers are printed with %g, six significant digits,
// so two reals that differ only beyond that look the same here; tests that need exact keys compare
// the payload bits instead.
std::string KeyText(const MapPair* pair) {
    if (pair == nullptr) return "<none>";
    if (pair->key.Kind() == KIND_STRING) return TextOf(&pair->key);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", pair->key.real);
    return buffer;
}

// The hash as defined, computed with the runtime's byte-at-a-time CRC.
uint32_t ExpectedHash(const ScriptValue& key) {
    // The raw kind word is compared, so a string whose kind carries extra bits does not match and
    // is hashed by its payload below.
    if (key.kind == KIND_STRING) return CRC32_String(ScriptValue_GetString(&key));
    // Every other kind is hashed over the same eight payload bytes; the kind itself does not enter
    // the hash.
    return CRC32_Bytes(&key.v64, 8);
}

// The iteration order as defined: by bucket (hash & (buckets - 1)), insertion
// order within a bucket.
std::vector<std::string> ExpectedOrder(const std::vector<std::string>& insertedKeys, int32_t buckets) {
    // The mask yields one bucket per key, so each key is pushed exactly once. With 16 buckets the
    // mask is 15, and a hash ending in 0x2B lands in bucket 11. The inner loop runs in insertion
    // order, which settles the order inside a bucket.
    std::vector<std::string> order;
    for (int32_t b = 0; b < buckets; ++b) {
        for (const std::string& k : insertedKeys) {
            if ((CRC32_String(k.c_str()) & static_cast<uint32_t>(buckets - 1)) == static_cast<uint32_t>(b)) {
                order.push_back(k);
            }
        }
    }
    return order;
}

// Each step finds the current pair again from its key, so the walk stops early at a key that the
// map cannot match. The string keys used with this helper do match.
std::vector<std::string> WalkForward(const CDS_Map& map) {
    std::vector<std::string> keys;
    for (const MapPair* p = map.FindFirst(); p != nullptr; p = map.FindNext(&p->key)) keys.push_back(KeyText(p));
    return keys;
}

// Starts at the last pair and puts each key in front of those already collected. The result
// therefore reads in forward order and can be compared with the same expected list as WalkForward.
std::vector<std::string> WalkBackward(const CDS_Map& map) {
    std::vector<std::string> keys;
    for (const MapPair* p = map.FindLast(); p != nullptr; p = map.FindPrevious(&p->key))
        keys.insert(keys.begin(), KeyText(p));
    return keys;
}

// Adds a real value under a string key. The result of Add is ignored, so a key already present
// silently keeps its old value. The key wrapper ends with this call while the map is read later,
// so the map cannot depend on it.
void AddText(CDS_Map& map, const char* key, double value) {
    const Val k(key);
    const ScriptValue v = ScriptValue::Real(value);
    map.Add(k.get(), &v);
}

// Follows one small map through the three ways of storing: Add refuses a present key, Set
// overwrites it, and Replace overwrites it too but also reports whether it was there.
TEST_F(MapTest, AddKeepsSetReplacesAndHandsBack) {
    CDS_Map map;
    const Val a("a");
    const ScriptValue one = ScriptValue::Real(1), two = ScriptValue::Real(2), three = ScriptValue::Real(3);
    EXPECT_TRUE(map.Add(a.get(), &one));
    EXPECT_FALSE(map.Add(a.get(), &two));
    EXPECT_EQ(map.Find(a.get())->value.real, 1.0);

    // The slot starts out as a string, so Set has to change its kind as well as its number when it
    // hands back the old value 1.
    Val previous("stale");
    map.Set(a.get(), &two, previous.get());
    EXPECT_EQ(previous.v.real, 1.0);
    EXPECT_EQ(map.Find(a.get())->value.real, 2.0);
    // A missing key: the previous-value slot gets the new value.
    const Val b("b");
    map.Set(b.get(), &three, previous.get());
    EXPECT_EQ(previous.v.real, 3.0);
    EXPECT_EQ(map.Size(), 2);

    EXPECT_TRUE(map.Replace(a.get(), &three));
    EXPECT_EQ(map.Find(a.get())->value.real, 3.0);
    const Val c("c");
    // Replace returns false for a missing key but still stores the pair, which is why the size
    // goes from 2 to 3.
    EXPECT_FALSE(map.Replace(c.get(), &one));
    EXPECT_EQ(map.Size(), 3);

    EXPECT_TRUE(map.Delete(c.get()));
    // The second deletion finds nothing and says so; the size drops only once.
    EXPECT_FALSE(map.Delete(c.get()));
    EXPECT_FALSE(map.Exists(c.get()));
    EXPECT_EQ(map.Size(), 2);
    // Set with the pair's own value as the new value.
    map.Set(a.get(), &map.Find(a.get())->value);
    // The new value was read from the very storage being overwritten, so it must survive the
    // replacement and still be 3.
    EXPECT_EQ(map.Find(a.get())->value.real, 3.0);
}

// Fixes when two keys count as the same: each row stores one key and looks up another. Kind and
// payload bits must both agree, and a bool key does not match even itself.
TEST_F(MapTest, KeyIdentity) {
    struct Case {
        const char* name;
        ScriptValue stored;
        ScriptValue looked;
        bool found;
    };
    // The table rows hold plain copies of this value, so its text must outlive them and is freed
    // once, at the end of the test.
    ScriptValue textOne = ScriptValue::Undefined();
    ScriptValue_NewString(&textOne, "1");
    const Case cases[] = {
        {"real 1 vs string 1", ScriptValue::Real(1.0), textOne, false},
        {"0.0 vs -0.0", ScriptValue::Real(0.0), ScriptValue::Real(-0.0), false},
        {"real within the maths epsilon but other bits", ScriptValue::Real(1.0),
         ScriptValue::Real(std::nextafter(1.0, 2.0)), false},
        {"int32 by payload", ScriptValue::Int32(7), ScriptValue::Int32(7), true},
        {"int32 vs real", ScriptValue::Int32(7), ScriptValue::Real(7.0), false},
        {"int64 by both words", ScriptValue::Int64(0x100000007), ScriptValue::Int64(0x100000007), true},
        {"undefined", ScriptValue::Undefined(), ScriptValue::Undefined(), true},
        {"bool never matches", ScriptValue::Bool(true), ScriptValue::Bool(true), false},
    };
    for (const Case& c : cases) {
        CDS_Map map;
        const ScriptValue v = ScriptValue::Real(5);
        map.Add(&c.stored, &v);
        // Find and Add must agree: Add refuses exactly the keys that Find can see. With 0.0
        // stored, -0.0 is not found and is added as a second pair.
        EXPECT_EQ(map.Find(&c.looked) != nullptr, c.found) << c.name;
        // A key that never matches adds another pair every time.
        EXPECT_EQ(map.Add(&c.looked, &v), !c.found) << c.name;
    }
    CDS_Map map;
    const ScriptValue yes = ScriptValue::Bool(true), v = ScriptValue::Real(0);
    // Nothing ever matches a bool key, so three additions of the same key all succeed and leave
    // three pairs.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(map.Add(&yes, &v));
    EXPECT_EQ(map.Size(), 3);
    ScriptValue_Free(&textOne);
}

// Compares the map's key hash with the reference for numeric payloads, a pointer, undefined and
// strings of many lengths. The map's order rests on this hash, so a changed result would reorder
// every walk.
TEST_F(MapTest, KeyHashIsTheRuntimeCRC) {
    std::vector<ScriptValue> keys = {
        ScriptValue::Real(0.0), ScriptValue::Real(-0.0),       ScriptValue::Real(1.5),   ScriptValue::Real(-1e300),
        ScriptValue::Int32(-3), ScriptValue::Int64(1LL << 40), ScriptValue::Undefined(), ScriptValue::Pointer(&keys)};
    std::string text;
    // The string is made before the next character is appended, so the lengths run from 0 to 40.
    // The characters stay between 'A' and 'r', so no zero byte cuts a string short.
    for (int32_t length = 0; length <= 40; ++length) {
        ScriptValue s = ScriptValue::Undefined();
        ScriptValue_NewString(&s, text.c_str());
        keys.push_back(s);
        text += static_cast<char>('A' + (length * 7) % 50);
    }
    ScriptValue noText = ScriptValue::Undefined();
    // A string value can have no text at all. Its hash is fixed below as 0xFFFFFFFF, and it must
    // be hashed without reading through the null pointer.
    ScriptValue_NewString(&noText, nullptr);
    keys.push_back(noText);
    for (const ScriptValue& k : keys) EXPECT_EQ(DS_MapKeyHash(&k), ExpectedHash(k)) << k.kind;
    EXPECT_EQ(DS_MapKeyHash(&noText), 0xFFFFFFFFu);
    // A marked string is hashed by its payload: only the exact string kind word
    // hashes the text.
    ScriptValue marked = keys.back();
    // This is a copy of the last key and shares its payload; it is not put into the list, so the
    // loop below does not free that payload twice.
    marked.kind |= 0x40000000u;
    EXPECT_EQ(DS_MapKeyHash(&marked), CRC32_Bytes(&marked.v64, 8));
    // The list holds plain copies of the values made above, so freeing through the list is enough
    // and the locals must not be freed again.
    for (ScriptValue& k : keys) ScriptValue_Free(&k);
}

// Checks the walking order for several bucket counts in both directions, then again after a third
// of the keys is deleted.
TEST_F(MapTest, IterationFollowsTheBuckets) {
    // Enough keys to share buckets of a small map, so that chain order shows too.
    std::vector<std::string> keys;
    for (int32_t i = 0; i < 300; ++i) keys.push_back("key" + std::to_string(i * 37));
    // With 16 buckets, 300 keys average almost 19 to a chain. With a single bucket the mask is 0,
    // so the whole walk is simply the insertion order.
    for (int32_t buckets : {CDS_Map::kDefaultBuckets, 16, 64, 1}) {
        CDS_Map map(buckets);
        EXPECT_EQ(map.BucketCount(), buckets);
        for (const std::string& k : keys) AddText(map, k.c_str(), 1);
        const std::vector<std::string> expected = ExpectedOrder(keys, buckets);
        EXPECT_EQ(WalkForward(map), expected) << buckets;
        EXPECT_EQ(WalkBackward(map), expected) << buckets;
        EXPECT_EQ(KeyText(map.FindFirst()), expected.front());
        EXPECT_EQ(KeyText(map.FindLast()), expected.back());
    }
    // Deleting from the head, middle and tail of chains keeps the walk in order.
    CDS_Map map(8);
    for (const std::string& k : keys) AddText(map, k.c_str(), 1);
    std::vector<std::string> remaining;
    // Removes every third key, 100 of 300. The expected order is that of a map that only ever
    // received the other 200, so a deletion must not disturb the relative order of the pairs that
    // stay.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i % 3 == 0) {
            const Val k(keys[i].c_str());
            EXPECT_TRUE(map.Delete(k.get()));
        } else {
            remaining.push_back(keys[i]);
        }
    }
    // Both directions are checked because a deletion must leave the backward walk intact as well
    // as the forward one.
    EXPECT_EQ(WalkForward(map), ExpectedOrder(remaining, 8));
    EXPECT_EQ(WalkBackward(map), ExpectedOrder(remaining, 8));
}

// The bucket is taken with a mask rather than a remainder, so a count such as 10 is kept as given
// but leaves some buckets empty. The mask 9 is binary 1001, so a hash ending in 0110 goes to
// bucket 0.
TEST_F(MapTest, BucketCountThatIsNotAPowerOfTwo) {
    // Ten buckets: the bucket is hash & 9, so only buckets 0, 1, 8 and 9 are used.
    std::vector<std::string> keys;
    for (int32_t i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(i));
    CDS_Map map(10);
    EXPECT_EQ(map.BucketCount(), 10);
    for (const std::string& k : keys) AddText(map, k.c_str(), 1);
    std::vector<std::string> expected;
    // The reachable buckets are listed in rising order, since that is the order in which the walk
    // visits them.
    for (uint32_t b : {0u, 1u, 8u, 9u}) {
        for (const std::string& k : keys)
            if ((CRC32_String(k.c_str()) & 9u) == b) expected.push_back(k);
    }
    EXPECT_EQ(WalkForward(map), expected);
    EXPECT_EQ(WalkBackward(map), expected);
    // 0 or fewer buckets: a default map.
    CDS_Map fallback(0);
    EXPECT_EQ(fallback.BucketCount(), CDS_Map::kDefaultBuckets);
    // A map that already exists can be set up again with another bucket count; this one is still
    // empty.
    fallback.InitWithBuckets(64);
    EXPECT_EQ(fallback.BucketCount(), 64);
}

// Covers where a walk ends: an empty map has neither first nor last pair, and stepping past either
// end gives null.
TEST_F(MapTest, FindNextAndPreviousAtTheEnds) {
    CDS_Map map;
    EXPECT_EQ(map.FindFirst(), nullptr);
    EXPECT_EQ(map.FindLast(), nullptr);
    for (const char* k : {"alpha", "beta", "gamma"}) AddText(map, k, 1);
    const ScriptValue int32Key = ScriptValue::Int32(1), v = ScriptValue::Real(0);
    map.Add(&int32Key, &v);
    // Which key is last depends on the hashes, so the test asks the map for it instead of naming
    // one. If it is the int32 key, the result is null as well.
    EXPECT_EQ(map.FindNext(&map.FindLast()->key), nullptr);
    EXPECT_EQ(map.FindPrevious(&map.FindFirst()->key), nullptr);
    EXPECT_EQ(map.FindNext(&int32Key), nullptr);  // 32-bit integer keys never match the walk
    const Val missing("missing");
    // A key that is not in the map has no neighbours: the walk does not resume at the nearest
    // pair.
    EXPECT_EQ(map.FindNext(missing.get()), nullptr);
    EXPECT_EQ(map.FindPrevious(missing.get()), nullptr);
}

TEST_F(MapTest, WalkOfRealAndInt64Keys) {
    // Reals match the walk exactly: no epsilon, and 0.0 and -0.0 (different keys)
    // each find their own pair, so the walk over both ends. NaN finds nothing.
    std::vector<ScriptValue> keys;
    // Gives 80 keys from -10 to 9.75. Quarter steps are exact in binary, and 0.0 and 1.0 are among
    // them, to stand beside the -0.0 and the neighbour of 1.0 added below.
    for (int32_t i = -40; i < 40; ++i) keys.push_back(ScriptValue::Real(i * 0.25));
    keys.push_back(ScriptValue::Real(-0.0));
    keys.push_back(ScriptValue::Int64(1LL << 33));
    keys.push_back(ScriptValue::Int64(5));
    keys.push_back(ScriptValue::Real(std::nextafter(1.0, 2.0)));  // within the maths epsilon of 1.0
    for (int32_t buckets : {32, CDS_Map::kDefaultBuckets}) {
        CDS_Map map(buckets);
        const ScriptValue v = ScriptValue::Real(0);
        // Must succeed for each key, since the expected order below counts every one as a separate
        // pair.
        for (const ScriptValue& k : keys) ASSERT_TRUE(map.Add(&k, &v)) << k.real;
        // Payload bits are collected instead of reals, because 0.0 == -0.0 would hide a swap of
        // those two keys.
        std::vector<uint64_t> expected;
        for (uint32_t b = 0; b < static_cast<uint32_t>(buckets); ++b)
            for (const ScriptValue& k : keys)
                if ((ExpectedHash(k) & static_cast<uint32_t>(buckets - 1)) == b)
                    expected.push_back(static_cast<uint64_t>(k.v64));
        std::vector<uint64_t> forward, backward;
        // The size test bounds the walk. If a key led back to an earlier pair, the loop would stop
        // one entry beyond the 84 keys and the comparison would fail, instead of running forever.
        for (const MapPair* p = map.FindFirst(); p != nullptr && forward.size() <= keys.size();
             p = map.FindNext(&p->key))
            forward.push_back(static_cast<uint64_t>(p->key.v64));
        for (const MapPair* p = map.FindLast(); p != nullptr && backward.size() <= keys.size();
             p = map.FindPrevious(&p->key))
            backward.insert(backward.begin(), static_cast<uint64_t>(p->key.v64));
        EXPECT_EQ(forward, expected) << buckets;
        EXPECT_EQ(backward, expected) << buckets;
        const ScriptValue nan = ScriptValue::Real(std::nan(""));
        EXPECT_EQ(map.FindNext(&nan), nullptr);
    }
}

// Builds a map from name, number and text entries: a null text means that the number is the value,
// otherwise the text is. For the repeated "id" the first entry wins, so 4 stays and 9 is dropped,
// leaving two pairs.
TEST_F(MapTest, CreateDsMapDropsRepeatedKeys) {
    const int32_t index = CreateDsMap({{"id", 4, nullptr}, {"status", 0, "ok"}, {"id", 9, nullptr}});
    CDS_Map* map = DS_GetMap(index);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    EXPECT_EQ(map->BucketCount(), CDS_Map::kDefaultBuckets);
    const Val id("id"), status("status");
    EXPECT_EQ(map->Find(id.get())->value.kind, KIND_REAL);
    EXPECT_EQ(map->Find(id.get())->value.real, 4.0);
    EXPECT_EQ(map->Find(status.get())->value.kind, KIND_STRING);
    EXPECT_EQ(TextOf(&map->Find(status.get())->value), "ok");
    DS_MapDestroy(index);
    // Once destroyed, the index leads to null and no longer to the old map.
    EXPECT_EQ(DS_GetMap(index), nullptr);

    const int32_t empty = CreateDsMap(0, nullptr);
    EXPECT_TRUE(DS_GetMap(empty)->Empty());
    // The second call runs only if the first returns true. It repeats the name and is refused,
    // which makes the condition false; the next line shows that the first value stayed.
    EXPECT_FALSE(DS_GetMap(empty)->AddByName("x", 1, nullptr) && DS_GetMap(empty)->AddByName("x", 2, "two"));
    EXPECT_EQ(DS_GetMap(empty)->FindFirst()->value.real, 1.0);
    DS_MapDestroy(empty);
}

// Shows that a map can be filled on another thread before the registry knows of it. The worker
// touches only its own object; DS is used on the main thread alone.
TEST_F(MapTest, AsyncResultMapBuiltOnAWorker) {
    // A worker builds the map privately; the main thread enters it at delivery.
    CDS_Map* built = nullptr;
    std::thread worker([&built] {
        built = new CDS_Map();
        built->AddByName("status", 200, nullptr);
        built->AddByName("result", 0, "payload");
    });
    // Joining comes before any use of the pointer here: it makes the worker's writes visible and
    // ends its access to the map.
    worker.join();
    // From here the map is released through its index, so the test does not delete the pointer
    // itself.
    const int32_t index = DS.Maps.Add(built);
    EXPECT_EQ(DS_GetMap(index), built);
    EXPECT_EQ(built->Size(), 2);
    DS_MapDestroy(index);
}

// Copying takes over pairs, not layout: the target keeps its own 16 buckets, so the same pairs
// come out in another order.
TEST_F(MapTest, CopyIntoAnotherBucketCountReordersTheSamePairs) {
    CDS_Map source;
    std::vector<std::string> keys;
    for (int32_t i = 0; i < 50; ++i) keys.push_back("entry" + std::to_string(i));
    for (const std::string& k : keys) AddText(source, k.c_str(), 2);
    // The mark names index 7000, for which this test creates no map; only its kind is looked at
    // after the copy.
    const ScriptValue nested = Marked(7000, KIND_FLAG_MAP);
    const Val nestedKey("nested");
    source.Add(nestedKey.get(), &nested);
    keys.push_back("nested");

    CDS_Map copy(16);
    // This pair must be gone afterwards, as Copy replaces the contents and does not merge.
    AddText(copy, "old", 1);
    copy.Copy(&source);
    EXPECT_EQ(copy.Size(), source.Size());
    EXPECT_EQ(copy.Find(nestedKey.get())->value.kind, KIND_FLAG_MAP);  // marks kept
    // The copy takes the pairs in the source's order, each to the tail of its
    // bucket here.
    EXPECT_EQ(WalkForward(source), ExpectedOrder(keys, CDS_Map::kDefaultBuckets));
    // The order is derived from the source's walk, not from the first insertions. Suppose a source
    // of 64 buckets got hashes 0x31 and then 0x21: it walks bucket 33 before bucket 49, and in 16
    // buckets both land in bucket 1 with 0x21 first.
    EXPECT_EQ(WalkForward(copy), ExpectedOrder(WalkForward(source), 16));
    EXPECT_NE(WalkForward(copy), WalkForward(source));
    const Val old("old");
    EXPECT_FALSE(copy.Exists(old.get()));

    copy.Copy(&copy);  // onto itself: unchanged
    EXPECT_EQ(copy.Size(), source.Size());
    // A null source empties the target.
    copy.Copy(nullptr);
    EXPECT_TRUE(copy.Empty());
}

// Two different keys with one hash always share a bucket, so only the comparison of the keys
// themselves can tell them apart. Each operation on one must leave the other alone.
TEST_F(MapTest, CollidingKeysStaySeparate) {
    // "plumless" and "buckeroo" have the same CRC-32.
    const Val a("plumless"), b("buckeroo");
    // Stops the test if the hashes differ, because the rest would then say nothing about
    // collisions.
    ASSERT_EQ(DS_MapKeyHash(a.get()), DS_MapKeyHash(b.get()));
    CDS_Map map;
    const ScriptValue one = ScriptValue::Real(1), two = ScriptValue::Real(2), three = ScriptValue::Real(3);
    EXPECT_TRUE(map.Add(a.get(), &one));
    EXPECT_TRUE(map.Add(b.get(), &two));
    EXPECT_EQ(map.Find(a.get())->value.real, 1.0);
    EXPECT_EQ(map.Find(b.get())->value.real, 2.0);
    map.Set(b.get(), &three);
    EXPECT_EQ(map.Find(a.get())->value.real, 1.0);
    EXPECT_EQ(map.Find(b.get())->value.real, 3.0);
    EXPECT_TRUE(map.Delete(a.get()));
    EXPECT_EQ(map.Find(a.get()), nullptr);
    EXPECT_EQ(map.Find(b.get())->value.real, 3.0);
    // The key goes back in behind the other one, so the deletion below removes the front pair of
    // the two, where the earlier one also removed the front.
    EXPECT_TRUE(map.Add(a.get(), &one));
    EXPECT_TRUE(map.Delete(b.get()));
    EXPECT_EQ(map.Find(a.get())->value.real, 1.0);
    EXPECT_EQ(map.Size(), 1);
}

// Contrasts two ways of removing a marked value: Delete drops the mark and leaves the container
// alive, while Clear destroys the containers its marks name.
TEST_F(MapTest, NestedValuesOnDeleteAndClear) {
    const int32_t outer = NewMap();
    const int32_t innerList = NewList();
    const int32_t innerMap = NewMap(16);
    CDS_Map* map = DS.Maps.Get(outer);
    const Val listKey("list"), mapKey("map");
    const ScriptValue listMark = Marked(innerList, KIND_FLAG_LIST);
    const ScriptValue mapMark = Marked(innerMap, KIND_FLAG_MAP);
    map->Add(listKey.get(), &listMark);
    map->Add(mapKey.get(), &mapMark);
    AddText(*DS.Maps.Get(innerMap), "deep", 1);

    EXPECT_TRUE(map->Delete(listKey.get()));  // released like any value
    EXPECT_TRUE(DS.Lists.IsLive(innerList));
    // The mark must go back in, because Clear can only destroy the list if the map still refers to
    // it.
    map->Add(listKey.get(), &listMark);
    map->Clear();
    EXPECT_FALSE(DS.Lists.IsLive(innerList));
    EXPECT_FALSE(DS.Maps.IsLive(innerMap));
    EXPECT_TRUE(map->Empty());
    DS_MapDestroy(outer);
}

// Builds a map that holds a list that holds another map, and destroys the chain from either end.
// Both orders must release each container once, even though a later call is given an index that is
// already gone.
TEST_F(MapTest, DestroyingNestedContainersInEitherOrder) {
    struct Case {
        const char* name;
        bool childFirst;
    };
    for (const Case& c : {Case{"parent first", false}, Case{"child first", true}}) {
        const int32_t parent = NewMap();
        const int32_t child = NewList();
        const int32_t grandchild = NewMap();
        const Val key("child");
        const ScriptValue childMark = Marked(child, KIND_FLAG_LIST);
        const ScriptValue grandchildMark = Marked(grandchild, KIND_FLAG_MAP);
        DS.Maps.Get(parent)->Add(key.get(), &childMark);
        DS.Lists.Get(child)->Add(&grandchildMark);
        // Nothing is created between these calls, so a stale index cannot meanwhile have been
        // given to a new container.
        if (c.childFirst) {
            DestroyList(child);     // destroys the grandchild
            DS_MapDestroy(parent);  // finds its child gone
        } else {
            DS_MapDestroy(parent);  // destroys child and grandchild
            DestroyList(child);     // already gone: nothing
        }
        DS_MapDestroy(grandchild);  // already gone: a free entry, accepted silently
        EXPECT_FALSE(DS.Maps.IsLive(parent)) << c.name;
        EXPECT_FALSE(DS.Lists.IsLive(child)) << c.name;
        EXPECT_FALSE(DS.Maps.IsLive(grandchild)) << c.name;
    }
}

TEST_F(MapTest, MarksThatLeadBackToTheirHolder) {
    // A map holding itself, and a map and a list holding each other: clearing and
    // destroying end, free everything once and leave no entry behind.
    {
        const int32_t self = NewMap();
        const Val key("me");
        const ScriptValue mark = Marked(self, KIND_FLAG_MAP);
        DS.Maps.Get(self)->Add(key.get(), &mark);
        DS.Maps.Get(self)->Clear();  // the map being cleared is not destroyed
        EXPECT_TRUE(DS.Maps.IsLive(self));
        // Clear removed the mark, so it is added again to make the destruction meet the map's own
        // index too.
        DS.Maps.Get(self)->Add(key.get(), &mark);
        DS_MapDestroy(self);
        EXPECT_FALSE(DS.Maps.IsLive(self));
    }
    {
        const int32_t map = NewMap();
        const int32_t list = NewList();
        const Val key("list");
        const ScriptValue listMark = Marked(list, KIND_FLAG_LIST);
        const ScriptValue mapMark = Marked(map, KIND_FLAG_MAP);
        DS.Maps.Get(map)->Add(key.get(), &listMark);
        DS.Lists.Get(list)->Add(&mapMark);
        DS.Lists.Get(list)->Add(&listMark);  // and itself
        DS.Maps.Get(map)->Clear();           // destroys the list, whose marks lead back
        EXPECT_TRUE(DS.Maps.IsLive(map));
        EXPECT_FALSE(DS.Lists.IsLive(list));
        DS_MapDestroy(map);
    }
    {
        const int32_t map = NewMap();
        const int32_t list = NewList();
        const Val key("list");
        const ScriptValue listMark = Marked(list, KIND_FLAG_LIST);
        const ScriptValue mapMark = Marked(map, KIND_FLAG_MAP);
        DS.Maps.Get(map)->Add(key.get(), &listMark);
        DS.Lists.Get(list)->Add(&mapMark);
        DestroyList(list);  // destroys the map, whose mark leads back to the list
        EXPECT_FALSE(DS.Maps.IsLive(map));
        EXPECT_FALSE(DS.Lists.IsLive(list));
    }
}

// A model of the map: per bucket, its pairs in insertion order; keys compared
// the way the map compares them.
struct ModelMap {
    // The key is a plain copy of a pool value and shares its text, so the pool must outlive the
    // model.
    struct Entry {
        ScriptValue key;
        double value;
    };
    explicit ModelMap(int32_t buckets) : chains(static_cast<size_t>(buckets)) {}
    std::vector<std::vector<Entry>> chains;

    // Picks the chain with the same mask as the map, so there must be at least one chain; with 64
    // chains the mask is 63.
    std::vector<Entry>& Chain(const ScriptValue& key) {
        return chains[ExpectedHash(key) & static_cast<uint32_t>(chains.size() - 1)];
    }
    // Returns the first match in insertion order. The hash is compared as well, which keeps 0.0
    // and -0.0 apart even when they share the only chain. The pointer goes into the chain's
    // vector, so adding to or erasing from that chain invalidates it.
    Entry* Find(const ScriptValue& key) {
        for (Entry& e : Chain(key))
            if (ExpectedHash(e.key) == ExpectedHash(key) && ScriptValue_Equal(&e.key, &key)) return &e;
        return nullptr;
    }
    // Joins the chains in bucket order, which gives the sequence a forward walk must produce.
    std::vector<Entry> Order() const {
        std::vector<Entry> all;
        for (const auto& chain : chains) all.insert(all.end(), chain.begin(), chain.end());
        return all;
    }
};

TEST_F(MapTest, RandomOperationsAgainstAModel) {
    // Keys from a pool large enough for the chains to grow long (so the lookup
    // index is built, grown and worked through deletions) and small enough for
    // keys to repeat; the walk and every lookup are checked against the model.
    std::vector<ScriptValue> pool;
    // Adds a string and a real on each pass, 800 keys, with three more special ones below.
    for (int32_t i = 0; i < 400; ++i) {
        ScriptValue s = ScriptValue::Undefined();
        ScriptValue_NewString(&s, ("k" + std::to_string(i)).c_str());
        pool.push_back(s);
        pool.push_back(ScriptValue::Real(i * 0.5));
    }
    pool.push_back(ScriptValue::Real(-0.0));
    pool.push_back(ScriptValue::Int64(-1));
    pool.push_back(ScriptValue::Int64(1LL << 50));
    // Seeded once before the loop: a run can be repeated, while each bucket count gets a different
    // stretch of the sequence.
    Random_Seed(7);
    for (int32_t buckets : {1, 16, 64}) {
        CDS_Map map(buckets);
        ModelMap model(buckets);
        for (int32_t step = 0; step < 6000; ++step) {
            const ScriptValue& key = pool[Random_IRandom(static_cast<int32_t>(pool.size()))];
            const ScriptValue value = ScriptValue::Real(step);
            // Draws 0 to 3 at first, where only 3 deletes, and 0 to 5 from step 3000 on, where 3,
            // 4 and 5 all delete.
            const uint32_t op = Random_IRandom(step < 3000 ? 4 : 6);  // later on, more deletes
            ModelMap::Entry* expected = model.Find(key);
            switch (op) {
                case 0:
                    ASSERT_EQ(map.Add(&key, &value), expected == nullptr) << step;
                    if (expected == nullptr) model.Chain(key).push_back({key, value.real});
                    break;
                case 1:
                    map.Set(&key, &value);
                    if (expected != nullptr)
                        expected->value = value.real;
                    else
                        model.Chain(key).push_back({key, value.real});
                    break;
                case 2:
                    // Replace reports whether the key was present but stores the pair in either
                    // case, so the model appends it when it was missing.
                    ASSERT_EQ(map.Replace(&key, &value), expected != nullptr) << step;
                    if (expected != nullptr)
                        expected->value = value.real;
                    else
                        model.Chain(key).push_back({key, value.real});
                    break;
                default: {
                    ASSERT_EQ(map.Delete(&key), expected != nullptr) << step;
                    if (expected != nullptr) {
                        auto& chain = model.Chain(key);
                        // The pointer lies inside this chain's vector, so its distance from the
                        // start is the position to erase.
                        chain.erase(chain.begin() + (expected - chain.data()));
                    }
                    break;
                }
            }
            const MapPair* found = map.Find(&key);
            // Looked up again because the operation may have moved or erased the entry that the
            // earlier pointer named.
            expected = model.Find(key);
            ASSERT_EQ(found != nullptr, expected != nullptr) << step;
            if (found != nullptr) {
                ASSERT_EQ(found->value.real, expected->value) << step;
            }
            ASSERT_EQ(map.Size(), static_cast<int32_t>(model.Order().size())) << step;
            // The full walks are costlier than one lookup, so they run only at steps 499, 999 and
            // so on, twelve times per bucket count.
            if (step % 500 == 499) {
                const std::vector<ModelMap::Entry> order = model.Order();
                size_t i = 0;
                for (const MapPair* p = map.FindFirst(); p != nullptr; p = map.FindNext(&p->key), ++i) {
                    ASSERT_LT(i, order.size());
                    ASSERT_TRUE(ScriptValue_Equal(&p->key, &order[i].key) && p->key.kind == order[i].key.kind)
                        << step << " at " << i;
                    ASSERT_EQ(p->value.real, order[i].value);
                }
                ASSERT_EQ(i, order.size()) << step;
                i = order.size();
                for (const MapPair* p = map.FindLast(); p != nullptr; p = map.FindPrevious(&p->key)) {
                    // Checked before the decrement, since an unsigned index would wrap round at 0.
                    ASSERT_GT(i, 0u);
                    --i;
                    ASSERT_EQ(p->value.real, order[i].value) << step;
                }
                ASSERT_EQ(i, 0u);
            }
        }
        map.Clear();
        EXPECT_TRUE(map.Empty());
        EXPECT_EQ(map.FindFirst(), nullptr);
    }
    // Freed only now, because the models of all three rounds shared these texts.
    for (ScriptValue& v : pool) ScriptValue_Free(&v);
}

// Write hands over a buffer that the caller must release with MEM_FREE, so the text is copied out
// first. The pointer is used without a null test, so Write has to return a string for an empty map
// too.
std::string WriteText(const CDS_Map& map) {
    char* text = map.Write();
    std::string s = text;
    MEM_FREE(text);
    return s;
}

// Fixes the text of single pairs: a digit, the key and the value, separated by colons. The digit
// is 1 for a string key, 2 for a string value, 3 for both and 0 for neither.
TEST_F(MapTest, TextFormWrite) {
    struct Case {
        const char* name;
        ScriptValue key;
        ScriptValue value;
        const char* text;
    };
    ScriptValue a = ScriptValue::Undefined(), hi = ScriptValue::Undefined(), empty = ScriptValue::Undefined();
    ScriptValue_NewString(&a, "a");
    ScriptValue_NewString(&hi, "hi");
    ScriptValue_NewString(&empty, "");
    // Strings appear as the hex of their bytes, other payloads as 64 bits in hex with trailing
    // zero bytes dropped. So 1.0, 0x3FF0000000000000, becomes 3FF0, and 2.0 becomes 40, not 4. The
    // int32 5 has its one nonzero byte at the end and keeps all sixteen digits. The marked 3 is
    // written as the real 3.0, without its mark.
    const Case cases[] = {
        {"string key, real value", a, ScriptValue::Real(1.0), "1:61:3FF0"},
        {"real key, string value", ScriptValue::Real(2.0), hi, "2:40:6869"},
        {"zeros", ScriptValue::Real(0.0), ScriptValue::Real(0.0), "0::"},
        {"negative", ScriptValue::Real(-1.0), ScriptValue::Real(0.1), "0:BFF0:3FB999999999999A"},
        {"both strings", hi, empty, "3:6869:"},
        {"int32 payload", ScriptValue::Real(1.0), ScriptValue::Int32(5), "0:3FF0:0000000000000005"},
        {"marked value", ScriptValue::Real(1.0), Marked(3, KIND_FLAG_LIST), "0:3FF0:4008"},
    };
    for (const Case& c : cases) {
        CDS_Map map;
        map.Add(&c.key, &c.value);
        EXPECT_EQ(WriteText(map), c.text) << c.name;
    }
    CDS_Map map;
    EXPECT_EQ(WriteText(map), "");
    ScriptValue_Free(&a);
    ScriptValue_Free(&hi);
    ScriptValue_Free(&empty);
}

// Writes a mixed map, reads it into another and compares the pairs in step. Both have 64 buckets;
// with different counts the walks could not be compared this way.
TEST_F(MapTest, TextFormRoundTripKeepsPairsAndOrder) {
    CDS_Map map(64);
    for (int32_t i = 0; i < 200; ++i) {
        const Val key(("name" + std::to_string(i)).c_str());
        const Val text(("value " + std::to_string(i * 3)).c_str());
        const ScriptValue real = ScriptValue::Real(i * -0.75);
        // Alternates string keys with real keys; the values are strings in both cases.
        if (i % 2 == 0)
            map.Add(key.get(), text.get());
        else
            map.Add(&real, key.get());
    }
    // Holds bytes above 0x7F, which are negative where char is signed and must still come out as
    // two hex digits each.
    const Val utf8("\xC3\xA9t\xC3\xA9");
    const ScriptValue minusZero = ScriptValue::Real(-0.0);
    map.Add(utf8.get(), &minusZero);
    const std::string text = WriteText(map);

    CDS_Map read(64);
    // Reading has to replace what the map held, so this pair must not show up in the size or the
    // rewritten text.
    AddText(read, "stale", 1);
    EXPECT_TRUE(read.Read(text.c_str()));
    EXPECT_EQ(read.Size(), map.Size());
    EXPECT_EQ(WriteText(read), text);
    const MapPair* p = map.FindFirst();
    const MapPair* q = read.FindFirst();
    for (; p != nullptr && q != nullptr; p = map.FindNext(&p->key), q = read.FindNext(&q->key)) {
        EXPECT_EQ(p->key.kind, q->key.kind);
        EXPECT_TRUE(ScriptValue_Equal(&p->key, &q->key));
        EXPECT_EQ(p->value.kind, q->value.kind);
        EXPECT_TRUE(ScriptValue_Equal(&p->value, &q->value) || p->value.v64 == q->value.v64);
    }
    // The loop ends with the shorter walk, so both pointers must be null to show that neither map
    // had pairs left over.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(q, nullptr);
    // The sign is tested directly, because -0.0 compares equal to 0.0 and a lost sign would pass
    // unnoticed.
    EXPECT_TRUE(std::signbit(read.Find(utf8.get())->value.real));
}

TEST_F(MapTest, TextFormReadKeepsRepeatedKeys) {
    CDS_Map map;
    // Both pairs have the key "a", with values 1.0 and 2.0. Add would refuse the second, but
    // reading keeps both, and Find returns the one that came first.
    EXPECT_TRUE(map.Read("1:61:3FF0,1:61:40"));
    EXPECT_EQ(map.Size(), 2);
    const Val a("a");
    EXPECT_EQ(map.Find(a.get())->value.real, 1.0);
    // Reading does not destroy nested containers of the pairs it replaces.
    const int32_t nested = NewList();
    const ScriptValue mark = Marked(nested, KIND_FLAG_LIST);
    map.Add(a.get(), &mark);
    map.Read("");
    EXPECT_TRUE(map.Empty());
    EXPECT_TRUE(DS.Lists.IsLive(nested));
    DestroyList(nested);
}

TEST_F(MapTest, TextFormReadOfDamagedText) {
    // Texts no writer produced: each reads without a fault into whatever pairs
    // the field rules make of it.
    struct Case {
        const char* text;
        int32_t pairs;
    };
    // The counts show that a colon and a comma end a field alike and that three fields make a
    // pair. Three commas give one pair; five colons give two, the last field being ended by the
    // end of the text.
    const Case cases[] = {
        {"1", 1},      {"1:", 1},         {"3:6", 1},     {"0:GG:zz", 1},
        {"1:61", 1},   {",,,", 1},        {":::::", 2},   {"0:0123456789ABCDEF0123:1", 1},
        {"3:616:", 1}, {"2:40:6869,", 1}, {"9:41:42", 1}, {"0::,0::,0::", 3},
    };
    for (const Case& c : cases) {
        CDS_Map map;
        EXPECT_TRUE(map.Read(c.text)) << c.text;
        EXPECT_EQ(map.Size(), c.pairs) << c.text;
        char* again = map.Write();  // and what was read writes again
        MEM_FREE(again);
    }
    CDS_Map map;
    map.Read("0:0123456789ABCDEF0123:1");
    // Only the first sixteen digits count; the surplus 0123 is ignored.
    EXPECT_EQ(static_cast<uint64_t>(map.FindFirst()->key.v64), 0x0123456789ABCDEFull);
    // Digits fill the payload from the top, so a lone 1 becomes the highest four bits.
    EXPECT_EQ(static_cast<uint64_t>(map.FindFirst()->value.v64), 0x1000000000000000ull);
    map.Read("3:616:");
    // The odd last digit 6 is taken as the high half of a byte, giving 0x60, the backquote.
    EXPECT_EQ(TextOf(&map.FindFirst()->key), "a`");
    // Null text counts as success and leaves the map empty.
    EXPECT_TRUE(map.Read(nullptr));
    EXPECT_TRUE(map.Empty());
}

}  // namespace ds_map_test
