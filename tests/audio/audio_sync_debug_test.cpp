// Sync groups (their records, tracks, requests and answers; the mixing function)
// and the overlay's two audio pages, whose drawing calls are recorded.
#include <AL/al.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/audio_debug.h"
#include "audio/engine/audio_sync_group.h"
#include "audio_test_support.h"
#include "render/debug/debug_overlay.h"

namespace audio_sync_debug_test {

using namespace audiotest;

// ---- Mixing ------------------------------------------------------------------------------------

TEST(OggMixTest, SumsAreClampedToTheSymmetricRange) {
    // A sum past either end stops at 32767 or -32767, so -32768 is no possible result even when
    // both inputs hold it. The fraction of a scaled sample is cut, not rounded: 3 x 0.5 = 1.5
    // gives 1, and -3 x 0.5 gives -1.
    const struct {
        int16_t mix, sample;
        float gain;
        int16_t expected;
    } rows[] = {
        {32767, 32767, 1.0f, 32767},
        {-32768, -32768, 1.0f, -32767},
        {-32767, -32767, 1.0f, -32767},
        {1000, 2000, 1.0f, 3000},
        {0, 3, 0.5f, 1},
        {0, -3, 0.5f, -1},  // toward 0
        {20000, -20000, 1.0f, 0},
        {100, 32767, 0.0f, 100},
    };
    for (const auto& row : rows) {
        int16_t mix = row.mix;
        // The length is in bytes, so 2 is one 16-bit sample. Equal start and end gains leave out
        // the ramp, and only the sum, the clamp and the cut are tested.
        Ogg_MixInto(&mix, &row.sample, 2, row.gain, row.gain);
        EXPECT_EQ(mix, row.expected) << row.mix << " + " << row.gain << " x " << row.sample;
    }
}

TEST(OggMixTest, AGainStepIsALinearRampOverOneBlock) {
    constexpr int32_t kSamples = 16384;
    std::vector<int16_t> samples(kSamples, 10000), mix(kSamples, 0);
    Ogg_MixInto(mix.data(), samples.data(), kSamples * 2, 1.0f, 0.0f);
    // Both ends, the quarter points and the second sample, so a ramp that moves in steps or is off
    // by one sample shows up.
    for (int32_t i : {0, 1, 4096, 8192, 12288, kSamples - 1}) {
        // The ramp divides by the sample count, not by count - 1, so the end gain is approached
        // but not reached inside the block. Sample 4096 gets 1 - 0.25 = 0.75, hence 7500; the last
        // one gets 1/16384, and 0.61 is cut to 0.
        const float gain = 1.0f + (static_cast<float>(i) / kSamples) * (0.0f - 1.0f);
        // The gain is worked out in float and the product in double; another mix of precisions
        // could land on the other side of a whole number and differ by one after the cut.
        EXPECT_EQ(mix[i], static_cast<int16_t>(static_cast<double>(gain) * 10000.0)) << i;
    }
    EXPECT_EQ(mix[0], 10000);
    EXPECT_EQ(mix[kSamples / 2], 5000);
    EXPECT_LT(mix[kSamples - 1], 1);
    // An odd byte count mixes whole samples only.
    int16_t two[2] = {0, 0};
    const int16_t in[2] = {7, 7};
    // Three bytes are one sample and a half: the first is mixed, the second stays untouched.
    Ogg_MixInto(two, in, 3, 1.0f, 1.0f);
    EXPECT_EQ(two[0], 7);
    EXPECT_EQ(two[1], 0);
}

// ---- Sync groups -------------------------------------------------------------------------------

// Asset 0 compressed Ogg, asset 1 a WAV.
class SyncGroupTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // check before it uses the engine.
        if (HasFatalFailure()) return;
        ogg_ = ReadFixture("tone_stereo.ogg");
        image_ = BuildSoundImage({Sound("mus_layer", kSoundKindCompressed, 0), Sound("snd_wav", kSoundKindWav, 1)},
                                 {ogg_, MakeWav(4410)});
        LoadSoundImage(image_);
        Audio_PrepareAll();
    }
    std::vector<uint8_t> ogg_;
    SoundImage image_;
};

TEST_F(SyncGroupTest, TheTableGrowsByEightAndReusesSlots) {
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(Audio_CreateSyncGroup(false), i);
        // The first create already makes room for eight, ids 0 to 7; the ninth finds no free slot
        // and lengthens the table to 16.
        EXPECT_EQ(Audio_SyncGroupTableLength(), i < 8 ? 8 : 16);
    }
    // Starts at -1 so that a query which writes nothing cannot pass for a gain of 0.
    ALint gain = -1;
    alGetSourcei(Audio_GetSyncGroup(2)->Source(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0);  // silent until its first start
    Audio_DestroySyncGroup(2);
    EXPECT_EQ(Audio_GetSyncGroup(2), nullptr);
    // The freed slot 2 is taken before the unused ones after id 8, and the new group has its own
    // loop flag, not the old group's.
    EXPECT_EQ(Audio_CreateSyncGroup(true), 2);
    EXPECT_TRUE(Audio_GetSyncGroup(2)->Loops());
}

TEST_F(SyncGroupTest, TracksFillTheGroupUpToItsCapacity) {
    const int32_t group = Audio_CreateSyncGroup(true);
    EXPECT_EQ(Audio_GetSyncGroup(group)->Capacity(), 32);
    // The answer is the track's index. The same asset may be added repeatedly and takes a new
    // track each time.
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), i);
    LogCapture log;
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), -1);
    // The capture begins after the 32 accepted adds, so the whole text belongs to the refused one.
    EXPECT_EQ(log.Text(), "Too many sounds added to sync group, not adding this one.\n");
    EXPECT_EQ(Audio_GetSyncGroup(group)->TrackCount(), 32);
    EXPECT_EQ(Audio_GetSyncGroup(group)->Track(31).pendingAsset, Audio_GetAsset(0));
}

TEST_F(SyncGroupTest, RefusedSoundsAndUnknownGroups) {
    const int32_t group = Audio_CreateSyncGroup(false);
    {
        LogCapture log;
        // Asset 1 exists but is a WAV, while 9 lies past the two loaded sounds; each refusal has
        // its own line and adds no track.
        EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), -1);
        EXPECT_EQ(Audio_PlayInSyncGroup(group, 9), -1);
        EXPECT_EQ(log.Text(),
                  "Error: cannot play uncompressed sounds in a sync group\n"
                  "Error: no sound exists for soundid 9\n");
    }
    EXPECT_EQ(Audio_GetSyncGroup(group)->TrackCount(), 0);
    // A negative id, an empty slot inside the table, the first index past a table of eight, and
    // one far beyond it.
    for (int32_t unknown : {-1, group + 1, 8, 1 << 20}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(Audio_PlayInSyncGroup(unknown, 0), -1);
        Audio_PlaySyncGroup(unknown);
        Audio_StopSyncGroup(unknown);
        Audio_PauseSyncGroup(unknown);
        Audio_ResumeSyncGroup(unknown);
        Audio_DestroySyncGroup(unknown);
        EXPECT_FALSE(Audio_IsSyncGroupPlaying(unknown));
        // -1 tells an unknown group from one standing at its start, which would be 0.
        EXPECT_EQ(Audio_GetSyncGroupTrackPos(unknown), -1.0f);
    }
}

TEST_F(SyncGroupTest, AGroupPlaysOnlyWithTracks) {
    const int32_t group = Audio_CreateSyncGroup(false);
    Audio_PlaySyncGroup(group);
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(group));
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    Audio_PlaySyncGroup(group);
    EXPECT_TRUE(Audio_IsSyncGroupPlaying(group));
    Audio_StopSyncGroup(group);
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(group));
    // With the new system off, a play request is ignored even though the group now has a track.
    // The switch is not part of the group, so it is turned back on at the end.
    Audio_SetNewSystem(false);
    Audio_PlaySyncGroup(group);
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(group));
    Audio_SetNewSystem(true);
}

TEST_F(SyncGroupTest, TheGroupTextReachesTheConsoleWhenTheGroupEnds) {
    const int32_t group = Audio_CreateSyncGroup(false);
    LogCapture log;
    // Log formats like printf and keeps the text in the group; nothing is printed until the group
    // is destroyed.
    Audio_GetSyncGroup(group)->Log("ov_read error: %d\n", -3);
    EXPECT_EQ(log.Text(), "");
    Audio_DestroySyncGroup(group);
    EXPECT_EQ(log.Text(), "ov_read error: -3\n");
}

// ---- The debug pages ---------------------------------------------------------------------------

struct DrawCall {
    char kind;  // 'p' print, 'r' rectangle
    float x, y, w, h;
    uint32_t outline, colour;
    std::string text;
};
// The recorder's lambdas capture nothing, so they share this list with the tests. SetUp empties
// it, and a test that draws repeatedly clears it itself.
std::vector<DrawCall> g_calls;

// Every character is 6 pixels wide: w3 18, w5 30, w8 48.
const AudioDebugDrawing kRecorder{
    [](float x, float y, uint32_t outline, uint32_t colour, const char* text) {
        g_calls.push_back({'p', x, y, 0, 0, outline, colour, text});
    },
    [](float x, float y, float w, float h, uint32_t colour) {
        g_calls.push_back({'r', x, y, w, h, 0, colour, ""});
    },
    [](const char* text) { return static_cast<int32_t>(6 * std::strlen(text)); },
};

// Runs the overlay pages against the recorder instead of a screen. The drawing table, the chosen
// sync group and the overlay flags outlive a single test, so TearDown puts them back before the
// engine goes down.
class DebugPageTest : public SyncGroupTest {
protected:
    void SetUp() override {
        SyncGroupTest::SetUp();
        savedFlags_ = Debug_OverlayFlags();
        Audio_SetDebugDrawing(&kRecorder);
        g_calls.clear();
    }
    void TearDown() override {
        Audio_SetDebugDrawing(nullptr);
        Audio_SetSyncDebugGroup(-1);
        Debug_SetOverlayFlags(savedFlags_);
        SyncGroupTest::TearDown();
    }
    uint32_t savedFlags_ = 0;
};

TEST_F(DebugPageTest, TheSwitchesReplaceTheWholeFlagWord) {
    // The steps run in order, each starting from the flags the last one left. Group 0 is a valid
    // choice and turns the sync page on; -1 clears the word, including the audio page's flag set
    // one step earlier.
    const struct {
        int kind;  // 0 Audio_SetDebug, 1 Audio_SetSyncGroupDebug
        int32_t value;
        uint32_t flags;
    } steps[] = {{1, 3, DEBUG_OVERLAY_AUDIO_SYNC},
                 {0, 1, DEBUG_OVERLAY_AUDIO},
                 {1, -1, 0},
                 {0, 1, DEBUG_OVERLAY_AUDIO},
                 {0, 0, 0},
                 {1, 0, DEBUG_OVERLAY_AUDIO_SYNC}};
    // The FPS flag is set here only to be lost: the first step leaves the sync flag alone.
    Debug_SetOverlayFlags(DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_AUDIO);
    for (const auto& step : steps) {
        if (step.kind == 0) {
            Audio_SetDebug(step.value != 0);
        } else {
            Audio_SetSyncGroupDebug(step.value);
            EXPECT_EQ(Audio_SyncDebugGroup(), step.value);
        }
        EXPECT_EQ(Debug_OverlayFlags(), step.flags) << step.kind << " " << step.value;
    }
}

TEST_F(DebugPageTest, TheAudioPageListsEachPlayingSource) {
    // The sounds loop, so neither can end before the page is drawn. The third is paused and must
    // get no line.
    const int32_t a = Audio_PlaySimpleSound(1, 1, 1);
    const int32_t b = Audio_PlaySimpleSound(1, 1, 1);
    const int32_t paused = Audio_PlaySimpleSound(1, 1, 1);
    Audio_Pause(paused);
    Audio_DrawDebug();
    const ALuint sources[] = {Audio_FindVoice(a)->Source(), Audio_FindVoice(b)->Source()};
    ALint buffer = 0, size = 0;
    alGetSourcei(sources[0], AL_BUFFER, &buffer);
    alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
    // Each playing source makes nine calls: six text columns, then the buffer's box, its number
    // and the play head.
    ASSERT_EQ(g_calls.size(), 2u * 9u);
    for (int line = 0; line < 2; ++line) {
        const DrawCall* c = &g_calls[static_cast<size_t>(line) * 9];
        const float y = 100.0f + 14.0f * line;
        // Each column starts where the one before ends, by the recorder's widths: 10 + 48 = 58, +
        // 48 = 106, + 18 = 124, + 18 = 142, + 30 = 172.
        const float xs[] = {10, 58, 106, 124, 142, 172};
        const std::string texts[] = {std::to_string(sources[line]), std::to_string(buffer), "0", "1", "65536"};
        for (int col = 0; col < 6; ++col) {
            EXPECT_EQ(c[col].kind, 'p');
            EXPECT_EQ(c[col].x, xs[col]) << col;
            EXPECT_EQ(c[col].y, y);
            EXPECT_EQ(c[col].outline, 0x0FF00000u);
            EXPECT_EQ(c[col].colour, 0xFFFFFFFFu);
            // The sixth column is the moving sample offset, so it is parsed below instead of
            // compared with a fixed text.
            if (col < 5) {
                EXPECT_EQ(c[col].text, texts[col]) << col;
            }
        }
        // The sample offset in eight hex digits.
        const unsigned offset = std::stoul(c[5].text, nullptr, 16);
        EXPECT_EQ(c[5].text.size(), 8u);
        // One queued buffer: its box, its number and the play head inside it.
        EXPECT_EQ(c[6].kind, 'r');
        EXPECT_EQ(c[6].x, 220.0f);
        EXPECT_EQ(c[6].w, 100.0f);
        EXPECT_EQ(c[6].h, 14.0f);
        EXPECT_EQ(c[7].text, "0");
        EXPECT_EQ(c[7].x, 260.0f);
        EXPECT_EQ(c[7].colour, 0xFF0000FFu);
        EXPECT_EQ(c[8].kind, 'r');
        EXPECT_EQ(c[8].w, 1.0f);
        // The offset comes from the drawn text, since the source plays on after the page is drawn.
        // Times 2 it is in bytes, and its share of the buffer is laid over the 100-pixel box: in
        // 8820 bytes, offset 2205 is half way, x = 270.
        EXPECT_NEAR(c[8].x, 220.0 + offset * 100.0 * 2 / size, 0.01);
    }
}

TEST_F(DebugPageTest, TheSyncPageOfAGroupWithoutTracks) {
    const int32_t group = Audio_CreateSyncGroup(false);
    Audio_DrawSyncDebug();
    EXPECT_TRUE(g_calls.empty());  // no group chosen
    Audio_SetSyncGroupDebug(group + 1);
    Audio_DrawSyncDebug();
    EXPECT_TRUE(g_calls.empty());  // no such group
    Audio_SetSyncGroupDebug(group);
    Audio_DrawSyncDebug();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].text, "Audio Sync Debug 0, 0 channels, 0 fails");
    EXPECT_EQ(g_calls[0].x, 10.0f);
    EXPECT_EQ(g_calls[0].y, 100.0f);
    EXPECT_EQ(g_calls[0].outline, 0xFF000000u);
    EXPECT_EQ(g_calls[1].text, "0 buffers queued");
    // Two lines of 14 below the heading at 100.
    EXPECT_EQ(g_calls[1].y, 128.0f);
}

TEST_F(DebugPageTest, TrackLinesAreColouredBySourceStateAndGain) {
    const int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    const ALuint source = Audio_GetSyncGroup(group)->Source();
    // A queued block on the group's source, to put it in each state.
    std::vector<int16_t> silence(44100 * 2, 0);
    ALuint block = 0;
    alGenBuffers(1, &block);
    alBufferData(block, AL_FORMAT_STEREO16, silence.data(), static_cast<ALsizei>(silence.size() * 2), 44100);
    // A source with an empty queue goes straight to stopped when played, so it needs a block to
    // hold the playing and paused states. One second is ample for the loop below.
    alSourceQueueBuffers(source, 1, &block);
    Audio_SetSyncGroupDebug(group);
    const struct {
        ALint state;
        float gain;
        uint32_t colour;
    } rows[] = {
        {AL_INITIAL, 1.0f, 0xFF00FFFFu}, {AL_PLAYING, 1.0f, 0xFF00FF00u}, {AL_PLAYING, 0.005f, 0xFF0000FFu},
        {AL_PAUSED, 1.0f, 0xFFFF0000u},  {AL_STOPPED, 0.0f, 0xFFFF00FFu},
    };
    // The row order matters: a source is in AL_INITIAL only before its first play, and a pause
    // takes effect only while it plays. The two playing rows differ in gain alone, so the second
    // colour comes from the low gain.
    for (const auto& row : rows) {
        if (row.state == AL_PLAYING) alSourcePlay(source);
        if (row.state == AL_PAUSED) alSourcePause(source);
        if (row.state == AL_STOPPED) alSourceStop(source);
        // The page takes the loudness from the track's asset; the gain of the OpenAL source is not
        // touched here.
        Audio_GetAsset(0)->gain = row.gain;
        g_calls.clear();
        Audio_DrawSyncDebug();
        ASSERT_FALSE(g_calls.empty());
        // The headings come first and the group has one track, so its line is the last call.
        const DrawCall& line = g_calls.back();
        EXPECT_EQ(line.colour, row.colour) << row.state << " " << row.gain;
        EXPECT_EQ(line.outline, 0xFF000000u);
        EXPECT_EQ(line.text.rfind("Channel 0 : mus_layer.ogg : 0 bytes ", 0), 0u) << line.text;
    }
    // OpenAL refuses to detach buffers from a playing or paused source, and to delete a buffer
    // still attached to one; hence stop, detach, delete.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteBuffers(1, &block);
}

}  // namespace audio_sync_debug_test
