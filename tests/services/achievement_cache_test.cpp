// The achievement cache: its file form, the sender's states with a fake service
// that reports a login, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/kavo.h"
#include "services/online/achievement_cache.h"
#include "support/temp_save_area.h"

namespace achievement_cache_test {

using Bytes = std::vector<uint8_t>;

// The fake service: records what the sender posted.
std::vector<std::string> g_posted;
// Returning true says only that the post went out. The verdict comes later through
// AchievementCache_Answer.
bool PostCached(uint32_t kind, const char* name, uint32_t value) {
    g_posted.push_back(std::to_string(kind) + ":" + name + ":" + std::to_string(value));
    return true;
}
// std::to_string prints six decimals, so 0.5 is recorded as 0.500000.
bool PostCachedFloat(uint32_t kind, const char* name, float value) {
    g_posted.push_back(std::to_string(kind) + ":" + name + ":" + std::to_string(value));
    return true;
}

class AchievementCacheTest : public ::testing::Test {
protected:
    // The cache and the posted list outlive a single test, so both are emptied first. The service
    // is set last, and the sender stays logged out until a test logs in.
    void SetUp() override {
        g_posted.clear();
        AchievementCache_Free();
        AchievementCache_Load();  // an empty save area: an empty cache
        Achievement_SetService(AchievementService{&PostCached, &PostCachedFloat});
    }
    // Logging out and removing the service come before the entries are freed.
    void TearDown() override {
        Achievement_SetLoggedIn(false);
        Achievement_SetService(AchievementService{});
        AchievementCache_Free();
    }

    std::string FilePath() const { return (area_.Save() / "playerachievementcache.dat").string(); }
    bool FileExists() const { return std::ifstream(FilePath()).good(); }
    // A file that does not exist reads as empty too, so a test that cares about the difference
    // asks FileExists as well.
    Bytes File() const {
        std::ifstream in(FilePath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const Bytes& bytes) {
        // An output stream does not create directories. The stream below is a temporary, closed at
        // the end of its statement, so the bytes are in the file before the next load.
        std::filesystem::create_directories(area_.Save());
        std::ofstream(FilePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const AchievementCacheEntry* e = AchievementCache_Head(); e != nullptr; e = e->next)
            names.emplace_back(e->name);
        return names;
    }
    void Tick(int32_t steps) {
        for (int32_t i = 0; i < steps; ++i) AchievementCache_Tick();
    }

    // A member, so the area exists before SetUp loads the cache and lasts until after TearDown.
    TempSaveArea area_{"achievement_cache_test"};
};

// An entry is a four-byte kind, the name with its terminator and a four-byte value, with no
// padding. Numbers are stored low byte first: 0x01020304 becomes 04 03 02 01. The file is up to
// date after each of the two adds.
TEST_F(AchievementCacheTest, EntryFormOnDisk) {
    AchievementCache_Add(1, "a", 5);
    EXPECT_EQ(File(), (Bytes{0x01, 0, 0, 0, 'a', 0, 0x05, 0, 0, 0}));
    AchievementCache_Add(0x01020304, "bc", 0xA0B0C0D0);
    EXPECT_EQ(File(), (Bytes{0x01, 0,    0,    0,   'a', 0, 0x05, 0,    0,    0,   0x04,
                             0x03, 0x02, 0x01, 'b', 'c', 0, 0xD0, 0xC0, 0xB0, 0xA0}));
}

TEST_F(AchievementCacheTest, LoadKeepsEntriesAndShutdownRewritesThem) {
    // Two entries: kind 2 named xy, whose value bytes are the float 1.0 (0x3F800000), and kind 1
    // with an empty name and the value 7. The empty name is valid and must be kept.
    WriteFile({2, 0, 0, 0, 'x', 'y', 0, 0, 0, 0x80, 0x3f, 1, 0, 0, 0, 0, 7, 0, 0, 0});
    Kavo_Start();  // loads the cache, logged out
    EXPECT_EQ(Names(), (std::vector<std::string>{"xy", ""}));
    Tick(5);  // logged out: the sender does nothing
    EXPECT_TRUE(g_posted.empty());
    // With the file gone, the bytes found after the shutdown can only have been written by it.
    std::filesystem::remove(FilePath());
    Kavo_Shutdown();
    EXPECT_EQ(File(), (Bytes{2, 0, 0, 0, 'x', 'y', 0, 0, 0, 0x80, 0x3f, 1, 0, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(AchievementCache_Count(), 0);
}

// Files cut short or without a terminated name: the walk stops at the last whole entry.
TEST_F(AchievementCacheTest, DamagedFilesStopTheWalk) {
    const Bytes whole = {1, 0, 0, 0, 'a', 0, 5, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes tail;
    };
    const Case cases[] = {
        {"value cut short", {1, 0, 0, 0, 'b', 0, 5, 0}},
        {"name never ends", {1, 0, 0, 0, 'b', 'c', 'd', 'e', 'f'}},
        {"kind only", {1, 0, 0, 0}},
        {"a few stray bytes", {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = whole;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        WriteFile(bytes);
        // Loading replaces the list instead of adding to it, so the names stay at one "a" through
        // the four cases.
        AchievementCache_Load();
        EXPECT_EQ(Names(), std::vector<std::string>{"a"});
        EXPECT_EQ(File(), whole);  // written once after the load, in the list's form
    }
    std::filesystem::remove(FilePath());
    // Without a file the load empties the list and does not create one.
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), 0);
    EXPECT_FALSE(FileExists());
}

TEST_F(AchievementCacheTest, AddsBeyondTheLimitAreDropped) {
    Bytes image;
    for (int32_t i = 0; i < ACHIEVEMENT_CACHE_LIMIT + 5; ++i)
        image.insert(image.end(), {1, 0, 0, 0, 'n', 0, 0, 0, 0, 0});
    // The image holds five entries more than the limit, and the list settles at the limit plus
    // one. The return value counts the entries taken, not those offered.
    EXPECT_EQ(AchievementCache_AddImage(image.data(), static_cast<int32_t>(image.size())), ACHIEVEMENT_CACHE_LIMIT + 1);
    AchievementCache_Add(1, "late", 0);
    EXPECT_EQ(AchievementCache_Count(), ACHIEVEMENT_CACHE_LIMIT + 1);
    EXPECT_FALSE(FileExists()) << "a refused add writes nothing";
}

TEST_F(AchievementCacheTest, UnknownKindIsDroppedThenTheSenderBacksOff) {
    // Kind 7 is neither of the kinds the sender can post, so the entry leaves the list without
    // reaching the service, and the back-off still follows.
    AchievementCache_Add(7, "odd", 0);
    AchievementCache_Add(1, "next", 3);
    Achievement_SetLoggedIn(true);
    Tick(1);
    EXPECT_EQ(Names(), std::vector<std::string>{"next"});
    EXPECT_EQ(AchievementCache_State(), AchievementSendState::BackingOff);
    EXPECT_TRUE(g_posted.empty());
    // The back-off takes one step more than its constant: that many ticks count down to 0, the
    // next one returns to Idle, and only the one after that posts.
    Tick(ACHIEVEMENT_CACHE_BACKOFF_STEPS);  // counts down to 0
    EXPECT_EQ(AchievementCache_State(), AchievementSendState::BackingOff);
    Tick(1);
    EXPECT_EQ(AchievementCache_State(), AchievementSendState::Idle);
    Tick(1);
    EXPECT_EQ(g_posted, std::vector<std::string>{"1:next:3"});
    EXPECT_EQ(AchievementCache_State(), AchievementSendState::Waiting);
}

TEST_F(AchievementCacheTest, RefusedEntryMovesToTheTailAndAcceptedOnesLeave) {
    AchievementCache_Add(1, "first", 1);
    // The cache stores values as 32 bits, so a float goes in as its bit pattern: 0.5 is
    // 0x3F000000, seen in the file as 0, 0, 0, 0x3f. Kind 2 makes the sender turn it back into a
    // float.
    uint32_t bits = 0;
    const float half = 0.5f;
    std::memcpy(&bits, &half, sizeof bits);
    AchievementCache_Add(2, "second", bits);
    Achievement_SetLoggedIn(true);

    Tick(1);
    // A refusal loses nothing: the tick that follows moves the entry behind the others, and the
    // file is rewritten in the new order.
    AchievementCache_Answer(false);
    Tick(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(File(), (Bytes{2, 0, 0, 0, 's', 'e', 'c', 'o', 'n', 'd', 0, 0, 0, 0, 0x3f,
                             1, 0, 0, 0, 'f', 'i', 'r', 's', 't', 0,   1, 0, 0, 0}));
    // The two extra ticks are the return to Idle and the post itself.
    Tick(ACHIEVEMENT_CACHE_BACKOFF_STEPS + 2);  // the back-off, then the next attempt
    EXPECT_EQ(g_posted, (std::vector<std::string>{"1:first:1", "2:second:0.500000"}));

    AchievementCache_Answer(true);
    Tick(1);
    EXPECT_EQ(Names(), std::vector<std::string>{"first"});
    // No back-off follows an acceptance: a single tick lies between the removal of one entry and
    // the answer for the next.
    Tick(1);
    AchievementCache_Answer(true);
    Tick(1);
    EXPECT_EQ(AchievementCache_Count(), 0);
    EXPECT_TRUE(FileExists());
    EXPECT_TRUE(File().empty()) << "an emptied cache leaves an empty file";
}

}  // namespace achievement_cache_test
