// Audio groups: the AGRP chunk, the group file's checks, loading on the loader
// thread (progress, the one load event, plays refused meanwhile), unloading once the
// group is idle, and shut-down in the middle of a load.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "audio/assets/audio_group.h"
#include "audio/engine/audio_engine.h"
#include "audio_test_support.h"
#include "core/save_area.h"
#include "data/ds/ds_map.h"
#include "platform/thread/thread.h"
#include "services/async_requests.h"

namespace audio_group_test {

using namespace audiotest;
namespace fs = std::filesystem;

// ---- images --------------------------------------------------------------------------------

struct GroupImage {
    std::vector<uint8_t> bytes;
    // FindChunk gives the position of the four-byte tag, and a four-byte size follows it. For a
    // tag at 100, the size is read at 104 and the payload starts at 108, counted from the start of
    // the image.
    uint32_t Offset(const char* tag) const { return static_cast<uint32_t>(dataimage::FindChunk(bytes, tag) + 8); }
    uint32_t Size(const char* tag) const {
        return dataimage::ReadU32(bytes, static_cast<size_t>(dataimage::FindChunk(bytes, tag) + 4));
    }
};

// Chunks land in the image in the order of the AddChunk calls: SOND, AGRP, AUDO. `entries` become
// the AUDO chunk of the image itself; samples of other groups belong in their own files, see
// SetUpGroups.
GroupImage BuildImage(std::vector<std::optional<dataimage::SoundDesc>> sounds, std::vector<std::string> groups,
                      std::vector<std::optional<std::vector<uint8_t>>> entries) {
    dataimage::ImageBuilder image;
    dataimage::CustomChunkDesc sond = dataimage::SoundChunk(std::move(sounds));
    dataimage::CustomChunkDesc agrp = dataimage::AudioGroupChunk(std::move(groups));
    dataimage::CustomChunkDesc audo = dataimage::AudioChunk(std::move(entries));
    sond.write(image, image.AddChunk("SOND"));
    agrp.write(image, image.AddChunk("AGRP"));
    audo.write(image, image.AddChunk("AUDO"));
    return {image.Build()};
}

// Reads the image's chunks into the engine in the loader's order and prepares group 0.
void LoadImage(const GroupImage& image) {
    char why[256] = "";
    const auto size = static_cast<uint32_t>(image.bytes.size());
    // A failed ASSERT returns from this helper alone, so the caller runs on with a partly loaded
    // engine; `why` is streamed to say which reader refused.
    ASSERT_TRUE(Audio_Load(image.bytes.data(), size, image.Offset("SOND"), image.Size("SOND"), why, sizeof why)) << why;
    ASSERT_TRUE(AudioGroup_Load(image.bytes.data(), size, image.Offset("AGRP"), image.Size("AGRP"), why, sizeof why))
        << why;
    ASSERT_TRUE(Audio_WAVs(image.bytes.data() + image.Offset("AUDO"), image.Size("AUDO"), image.bytes.data(), 0));
    // Comes last because it needs the sounds, their group numbers and the sample entries read
    // above. Sounds of group 1 are left without buffers here until Groups.Load(1).
    Audio_PrepareAll();
}

// `audoIndex` counts within the AUDO chunk of the sound's own group: snd_menu in group 0 and
// snd_fx0 in group 1 both use index 0, one in the image, the other in audiogroup1.dat.
dataimage::SoundDesc GroupSound(const std::string& name, int32_t group, int32_t audoIndex) {
    dataimage::SoundDesc s = Sound(name, kSoundKindWav, audoIndex);
    s.group = group;
    return s;
}

// ---- events ----------------------------------------------------------------------------------

struct GroupEvent {
    // The map's contents are copied out by Fire, so a test can check an event after the dispatch
    // that delivered it has returned.
    int32_t subtype;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;
};
std::vector<GroupEvent> g_events;
// Shared between Async_DispatchRequests, which gets its address, and Fire, which looks up the
// event's map through it; -1 until a dispatch sets it.
int32_t g_asyncLoad = -1;

// Callback for Async_DispatchRequests: turns the current event's map into a GroupEvent. Without a
// live map the loop is skipped but the event is still recorded, so the counts the tests check
// include it.
void Fire(int32_t subtype) {
    GroupEvent seen{subtype, {}, {}};
    CDS_Map* map = DS_GetMap(g_asyncLoad);
    // FindNext continues from the key of the current pair, so the loop body must not add or remove
    // entries.
    for (MapPair* pair = map != nullptr ? map->FindFirst() : nullptr; pair != nullptr;
         pair = map->FindNext(&pair->key)) {
        const std::string key = ScriptValue_GetString(&pair->key);
        if ((pair->value.kind & KIND_MASK) == KIND_STRING) {
            seen.texts[key] = ScriptValue_GetString(&pair->value);
        } else {
            // Whatever is not a string is read through value.real, so a number such as group_id
            // compares as 1.0.
            seen.reals[key] = pair->value.real;
        }
    }
    g_events.push_back(seen);
}

// One audio tick and the asynchronous stage after it.
void Frame() {
    // The tick goes first so that an event it posts is already queued when the dispatch of the
    // same frame runs.
    Audio_Tick();
    Async_DispatchRequests(Fire, &g_asyncLoad);
}

// ---- the fixture -------------------------------------------------------------------------------

// The engine with a game folder of the test's own.
class GroupTest : public AudioEngineTest {
protected:
    void SetUp() override {
        // The tests count the asynchronous events they see: drop what an earlier
        // test's engine shut-down posted (a play queue's shutdown event).
        HTTP_FreeRequests();
        AudioEngineTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function; without this check the
        // code below would go on with an engine that did not start.
        if (HasFatalFailure()) return;
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/velmor-groups-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Passes the member's own text, which keeps its address until TearDown sets the game
        // folder back to null.
        LoadSave_SetGameFolder(folder_.c_str());
        // The list is a global and outlives each fixture object, so events of the previous test
        // would otherwise be counted.
        g_events.clear();
    }
    void TearDown() override {
        // The engine goes down first, while its folder still exists. The requests are dropped
        // after that because the shut-down itself can post events, and the folder is deleted once
        // the engine no longer has its name.
        AudioEngineTest::TearDown();
        HTTP_FreeRequests();
        LoadSave_SetGameFolder(nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void WriteFile(const char* name, const std::vector<uint8_t>& bytes) const {
        // Opening replaces an existing file of that name, which the failed-load cases use. The
        // stream closes on return, so the file is complete before a following Groups.Load.
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // `count` WAV sounds in group 1 (assets 1 ..) after one of group 0 (asset 0), and
    // group 1's file with their samples.
    void SetUpGroups(int32_t count, uint32_t frames = 441) {
        // With count 3 the assets are 0 = snd_menu and 1 to 3 = snd_fx0 to snd_fx2, whose samples
        // are entries 0 to 2 of audiogroup1.dat. Asset number and entry index therefore differ by
        // one.
        std::vector<std::optional<dataimage::SoundDesc>> sounds = {GroupSound("snd_menu", 0, 0)};
        std::vector<std::optional<std::vector<uint8_t>>> fileEntries;
        for (int32_t i = 0; i < count; ++i) {
            sounds.emplace_back(GroupSound("snd_fx" + std::to_string(i), 1, i));
            fileEntries.emplace_back(MakeWav(frames));
        }
        image_ = BuildImage(std::move(sounds), {"audiogroup_default", "audiogroup_sound"}, {MakeWav(441)});
        // Must be the member and not a local: the engine is handed raw pointers into these bytes.
        LoadImage(image_);
        WriteFile("audiogroup1.dat", dataimage::AudioGroupFile(fileEntries));
    }

    // Frames until group 1 is Loaded (at most 10 s).
    void AwaitLoaded() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The load needs both sides to advance: the loader thread prepares, and the ticks in Frame
        // move the group on to Loaded. Waiting without frames would run into the time limit.
        while (!Audio.Groups.IsLoaded(1) && std::chrono::steady_clock::now() < end) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Tells a finished load from a timeout, since the loop ends on either.
        ASSERT_TRUE(Audio.Groups.IsLoaded(1));
        Frame();  // delivers the event
    }

    fs::path folder_;
    GroupImage image_;
};

bool HasBuffer(int32_t asset) {
    const CAudioAsset* a = Audio_GetAsset(asset);
    // Both kAudioNoBuffer and 0 count as having no buffer, and a missing asset answers false.
    return a != nullptr && a->alBuffer != kAudioNoBuffer && a->alBuffer != 0;
}

// ---- the AGRP chunk ----------------------------------------------------------------------------------

TEST(AudioGroupChunkTest, NamesAreReadAndDamageIsRefusedBeforeAnythingChanges) {
    const GroupImage good = BuildImage({}, {"audiogroup_default", "audiogroup_Sound"}, {});
    const uint32_t at = good.Offset("AGRP");
    char why[256] = "";
    LogCapture log;
    ASSERT_TRUE(AudioGroup_Load(good.bytes.data(), static_cast<uint32_t>(good.bytes.size()), at, good.Size("AGRP"), why,
                                sizeof why));
    EXPECT_NE(log.Text().find("AudioGroup_Load()\n"), std::string::npos);
    EXPECT_EQ(Audio.Groups.Count(), 2);
    EXPECT_STREQ(Audio.Groups.GetName(1), "audiogroup_Sound");  // the case as written
    EXPECT_STREQ(Audio.Groups.GetName(2), "<undefined>");
    EXPECT_STREQ(Audio.Groups.GetName(-1), "<undefined>");

    struct Case {
        const char* what;
        // Two values are markers rather than offsets: 0xFFFFFFFF patches the name offset inside
        // the first group's record, and 0xFFFFFFFE patches nothing, leaving the given chunk size
        // as the damage.
        uint32_t patchAt;  // chunk-relative
        uint32_t value;
        uint32_t size;  // chunk size given to the reader (0: the real one)
        const char* reason;
    };
    const uint32_t imageSize = static_cast<uint32_t>(good.bytes.size());
    // The chunk starts with the count, followed by one record offset per group. A count of 1000
    // would need 4 + 4000 bytes; a record at imageSize - 2 has two of its four bytes outside; a
    // chunk size of 2 cannot hold the count.
    const Case cases[] = {
        {"count past the chunk", 0, 1000, 0, "does not fit"},
        {"record outside the image", 4, imageSize - 2, 0, "outside the image"},
        {"name outside the image", 0xFFFFFFFF, imageSize + 10, 0, "outside the image"},
        {"no count", 0xFFFFFFFE, 0, 2, "no count"},
        {"chunk past the image", 0xFFFFFFFE, 0, imageSize, "past the end"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good.bytes;
        if (c.patchAt == 0xFFFFFFFF) {
            // Follows the first record offset, stored right after the count, to reach the field
            // holding the name's offset.
            const uint32_t record = dataimage::ReadU32(bytes, at + 4);
            dataimage::WriteU32(bytes, record, c.value);
        } else if (c.patchAt != 0xFFFFFFFE) {
            dataimage::WriteU32(bytes, at + c.patchAt, c.value);
        }
        // Emptied for each case so that the reason left by the previous refusal cannot satisfy the
        // check.
        why[0] = '\0';
        EXPECT_FALSE(
            AudioGroup_Load(bytes.data(), imageSize, at, c.size != 0 ? c.size : good.Size("AGRP"), why, sizeof why))
            << c.what;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
        // The two groups of the good load must still stand, which shows the reader checks the
        // whole chunk before it replaces the table.
        EXPECT_EQ(Audio.Groups.Count(), 2) << c.what;
        EXPECT_STREQ(Audio.Groups.GetName(1), "audiogroup_Sound") << c.what;
    }
    // This test has no fixture to shut the engine down, so the global group table is emptied here
    // for the tests that follow.
    Audio.Groups.Free();
}

TEST(AudioGroupFileTest, OnlyFilesWhoseEveryEntryLiesInsideAreTaken) {
    const std::vector<uint8_t> minimal = {'F', 'O', 'R', 'M', 12, 0, 0, 0, 'A', 'U', 'D', 'O', 4, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> two = dataimage::AudioGroupFile({std::vector<uint8_t>(10, 7), std::nullopt});
    // The entry count is at byte 16 and the first entry's offset at byte 20. Offsets count from
    // the start of the file, and each points at a length followed by the samples.
    const uint32_t entry = dataimage::ReadU32(two, 20);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    // Both helpers take their bytes by value, so every case damages a fresh copy of `minimal` or
    // `two`.
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        dataimage::WriteU32(bytes, at, value);
        return bytes;
    };
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Several cases sit one step past a limit. The AUDO payload begins at byte 16, so size - 16 is
    // the longest length that fits and size - 15 is one too many; the first entry holds 10 bytes,
    // so a length of 11 is refused.
    const Case cases[] = {
        {"20 bytes: the entry count only", minimal, true},
        {"one entry and an empty one", two, true},
        {"not AUDO first", patched(minimal, 8, 0x444E4F53), false},
        {"AUDO length 0", patched(minimal, 12, 0), false},
        {"AUDO length past the file", patched(two, 12, static_cast<uint32_t>(two.size() - 15)), false},
        {"truncated file", cut(two, two.size() - 1), false},
        {"shorter than the chunk header", cut(minimal, 15), false},
        {"entry count past the chunk", patched(minimal, 16, 1), false},
        {"entry offset inside the header", patched(two, 20, 8), false},
        {"entry offset past the chunk", patched(two, 20, static_cast<uint32_t>(two.size())), false},
        {"entry length past the chunk", patched(two, entry, 11), false},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioGroup_CheckFile(c.bytes.data(), c.bytes.size()), c.taken) << c.what;
}

TEST(AudioGroupProgressTest, CountsWholePercentsOfTheGroupsAssets) {
    CAudioGroup group(1);
    group.state = CAudioGroup::kLoading;
    group.assetCount = 133;
    group.loader = new CThread();  // progress is read under the loader's lock
    // Percentages are rounded down: 2 of 133 is 1.50 and gives 1, and 132 of 133 is 99.2 and gives
    // 99. So 100 is not reported while an asset is outstanding.
    const std::pair<int32_t, int32_t> expected[] = {{1, 0}, {2, 1}, {3, 2}, {132, 99}, {133, 100}};
    int32_t done = 0;
    for (auto [prepared, percent] : expected) {
        while (done < prepared) {
            group.AddPrepared();
            ++done;
        }
        EXPECT_EQ(group.GetProgress(), percent) << prepared;
    }
    group.state = CAudioGroup::kLoaded;
    EXPECT_EQ(group.GetProgress(), 100);
    // The prepared count still stands at 133 of 133, so the 0 comes from the state and not from
    // the division.
    group.state = CAudioGroup::kUnloaded;
    EXPECT_EQ(group.GetProgress(), 0);
}

// ---- loading and unloading ------------------------------------------------------------------------

TEST_F(GroupTest, GroupZeroIsAlwaysLoadedAndCannotBeLoadedOrUnloaded) {
    SetUpGroups(2);
    EXPECT_FALSE(Audio.Groups.Load(0));
    EXPECT_FALSE(Audio.Groups.Unload(0));
    EXPECT_TRUE(Audio.Groups.IsLoaded(0));
    EXPECT_EQ(Audio.Groups.GetProgress(0), 100);
    EXPECT_TRUE(HasBuffer(0));
    // Group 1 is left for its load: nothing of it is prepared, its sounds do not play.
    EXPECT_FALSE(Audio.Groups.IsLoaded(1));
    EXPECT_EQ(Audio.Groups.GetProgress(1), 0);
    EXPECT_FALSE(HasBuffer(1));
    // The image names two groups, so 2 is the first number past the table and -1 lies before it.
    EXPECT_FALSE(Audio.Groups.Load(2));
    EXPECT_FALSE(Audio.Groups.Load(-1));
    EXPECT_FALSE(Audio.Groups.Unload(1));  // not loaded
}

TEST_F(GroupTest, ALoadPreparesTheGroupAndPostsExactlyOneEvent) {
    SetUpGroups(133);
    LogCapture log;
    ASSERT_TRUE(Audio.Groups.Load(1));
    EXPECT_FALSE(Audio.Groups.Load(1));  // already loading
    AwaitLoaded();
    EXPECT_FALSE(Audio.Groups.Load(1));  // loaded
    // Further frames give a second, unwanted event the chance to show up before the count is
    // checked.
    for (int i = 0; i < 3; ++i) Frame();
    // Fatal on purpose, because the lines below index the first element.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].subtype, 72);
    // A missing key makes operator[] insert an empty text, so the comparison fails instead of
    // reading something invalid.
    EXPECT_EQ(g_events[0].texts["type"], "audiogroup_load");
    EXPECT_EQ(g_events[0].reals["group_id"], 1.0);
    EXPECT_EQ(Audio.Groups.GetProgress(1), 100);
    for (int32_t asset = 1; asset <= 133; ++asset) EXPECT_TRUE(HasBuffer(asset)) << asset;
    // Voice numbers start at 400001, so anything above 400000 is a real voice, while a refused
    // play answers -1.
    EXPECT_GT(Audio_PlaySimpleSound(133, 1, 0), 400000);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Audio group 1 -> Loading\n"), std::string::npos);
    EXPECT_NE(text.find("Audio group 1 -> Loaded\n"), std::string::npos);
}

TEST_F(GroupTest, WithoutALoaderThreadTheGroupIsPreparedBeforeItIsReportedLoaded) {
    SetUpGroups(3);
    LogCapture log;
    // Affects just the next thread start, so it has to come directly before the Load. That Load
    // still answers true: the group is prepared without the thread.
    Thread_FailNextStartForTesting(11);
    ASSERT_TRUE(Audio.Groups.Load(1));
    EXPECT_NE(log.Text().find("Error 11 starting the loader of audio group 1"), std::string::npos);
    // Still Loading until the tick: a play is refused with its message.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1, 0), -1);
    EXPECT_NE(log.Text().find("snd_fx0: Audio Group 1 is not loaded\n"), std::string::npos);
    // No AwaitLoaded is needed, as nothing is left running on another thread; a fixed two frames
    // bring the state change and the event.
    Frame();
    Frame();
    EXPECT_TRUE(Audio.Groups.IsLoaded(1));
    ASSERT_EQ(g_events.size(), 1u);
    for (int32_t asset = 1; asset <= 3; ++asset) EXPECT_TRUE(HasBuffer(asset)) << asset;
}

TEST_F(GroupTest, FailedLoadsChangeNothingAndPostNothing) {
    SetUpGroups(2);
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> file;  // none: no file
        const char* message;
    };
    std::vector<uint8_t> oversized = dataimage::AudioGroupFile({MakeWav(441)});
    // The length field now holds the size of the whole file, although the payload starts at byte
    // 16, so it claims 16 bytes too many.
    dataimage::WriteU32(oversized, 12, static_cast<uint32_t>(oversized.size()));
    std::vector<uint8_t> wrongTag = dataimage::AudioGroupFile({MakeWav(441)});
    wrongTag[8] = 'X';
    const Case cases[] = {
        {"missing", std::nullopt, "Failed to load audiogroup1.dat\n"},
        {"oversized AUDO", oversized, "Format error loading audiogroup1.dat\n"},
        {"not AUDO", wrongTag, "Format error loading audiogroup1.dat\n"},
    };
    for (const Case& c : cases) {
        // Takes away the good file from SetUpGroups, or the one of the previous case. Removing a
        // file that is not there is no error, and the "missing" case then has nothing to load.
        fs::remove(folder_ / "audiogroup1.dat");
        if (c.file) WriteFile("audiogroup1.dat", *c.file);
        LogCapture log;
        EXPECT_FALSE(Audio.Groups.Load(1)) << c.what;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what << ": " << log.Text();
        EXPECT_EQ(Audio.Groups.Get(1)->state, CAudioGroup::kUnloaded) << c.what;
        EXPECT_EQ(Audio.Groups.Get(1)->image, nullptr) << c.what;
        // Lets an event posted by mistake be delivered, so that the empty list at the end means
        // something.
        Frame();
    }
    EXPECT_TRUE(g_events.empty());
}

TEST_F(GroupTest, UnloadWaitsForTheGroupsVoicesThenFreesItsBuffers) {
    // 44100 frames are one second of sound, long enough for the voices to be sounding when the
    // unload comes.
    SetUpGroups(2, 44100);
    ASSERT_TRUE(Audio.Groups.Load(1));
    AwaitLoaded();
    const int32_t a = Audio_PlaySimpleSound(1, 1, 1);
    const int32_t b = Audio_PlaySimpleSound(2, 1, 1);
    // A voice of group 0 as the control: unloading group 1 must not stop it.
    const int32_t menu = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_TRUE(Audio_IsPlaying(a) && Audio_IsPlaying(b));
    LogCapture log;
    ASSERT_TRUE(Audio.Groups.Unload(1));
    EXPECT_FALSE(Audio.Groups.Unload(1));
    EXPECT_FALSE(Audio.Groups.IsLoaded(1));
    EXPECT_FALSE(Audio_IsPlaying(a));  // soft-stopped at once
    // OpenAL refuses to delete a buffer that is still attached to a source. After the first frame
    // the stopped voices still hold theirs, so the buffers must survive it; the second frame finds
    // the group idle and frees them.
    Frame();
    EXPECT_TRUE(HasBuffer(1) && HasBuffer(2)) << "freed while its voices were still on their sources";
    Frame();
    EXPECT_FALSE(HasBuffer(1));
    EXPECT_FALSE(HasBuffer(2));
    EXPECT_EQ(Audio.Groups.Get(1)->image, nullptr);
    EXPECT_NE(log.Text().find("Audio group 1 -> Unloaded\n"), std::string::npos);
    EXPECT_TRUE(Audio_IsPlaying(menu));  // group 0 plays on
    // And it loads again.
    ASSERT_TRUE(Audio.Groups.Load(1));
    AwaitLoaded();
    EXPECT_TRUE(HasBuffer(1));
    std::string seen;
    for (const GroupEvent& e : g_events) {
        seen += std::to_string(e.subtype);
        for (const auto& [k, v] : e.texts) seen += " " + k + "=" + v;
        for (const auto& [k, v] : e.reals) seen += " " + k + "=" + std::to_string(v);
        seen += "\n";
    }
    // One event for each of the two loads; the unload between them posts none. `seen` lists what
    // arrived when the count is wrong.
    EXPECT_EQ(g_events.size(), 2u) << seen;
}

TEST_F(GroupTest, QuitInTheMiddleOfALoadJoinsTheLoader) {
    // 133 sounds of 4410 frames give the loader ten times the samples of the default length, so
    // that the quit comes while it is at work.
    SetUpGroups(133, 4410);
    ASSERT_TRUE(Audio.Groups.Load(1));
    Sound_Quit();  // frees what the loader writes only after it has ended
    EXPECT_EQ(Audio.Groups.Count(), 0);
    Sound_Start();  // for the fixture's own shut-down
}

}  // namespace audio_group_test
