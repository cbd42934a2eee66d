// CD audio: the command texts each operation sends and how it reads the replies,
// against the device without a drive and a scripted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/legacy/cd_audio.h"

namespace cd_audio_test {

// A disc of five tracks; replies from a table, the mode from the test, every
// command recorded.
class ScriptedDevice final : public CdDevice {
public:
    // Records the command before looking it up, so commands the table doesn't know are seen by the
    // tests too. A lookup needs the exact text; anything else answers an empty string, not null.
    // The returned pointer is good only until the next Send.
    const char* Send(const char* command) override {
        sent.emplace_back(command);
        const auto found = replies.find(command);
        last = found != replies.end() ? found->second : "";
        return last.c_str();
    }
    // The commands sent since the last call.
    std::vector<std::string> Take() { return std::exchange(sent, {}); }

    // Keys are whole command texts. The position query has the same text in either time format, so
    // a test that wants a millisecond answer must swap the reply itself.
    std::map<std::string, std::string> replies = {
        {"status cdaudio media present", "true"},  {"status cdaudio number of tracks", "5"},
        {"status cdaudio mode", "playing"},        {"status cdaudio position", "02:00:10:00"},
        {"status cdaudio length wait", "2400000"}, {"status cdaudio length track 2", "181000"}};
    std::vector<std::string> sent;
    // Keeps the reply alive after Send returns, whatever a test then does to the table.
    std::string last;
};

class CdAudioTest : public ::testing::Test {
protected:
    void SetUp() override { CD_SetDevice(&device_); }
    // The device is a member of the fixture, so its pointer must be taken back before the fixture
    // is destroyed.
    void TearDown() override { CD_SetDevice(nullptr); }
    ScriptedDevice device_;
};

const std::string kOpen = "open cdaudio";
const std::string kMedia = "status cdaudio media present";
// Commands are compared as exact text: this one ends in "wait", while the position calls switch
// back with a text that doesn't.
const std::string kTmsf = "set cdaudio time format tmsf wait";
const std::string kMs = "set cdaudio time format milliseconds wait";

bool Has(const std::vector<std::string>& sent, const std::string& command) {
    return std::find(sent.begin(), sent.end(), command) != sent.end();
}

TEST(CdNoDriveTest, QueriesAnswerNothingAndDoorsStillWork) {
    CD_SetDevice(nullptr);
    EXPECT_FALSE(CD_IsMediaPresent());
    EXPECT_FALSE(CD_IsPlaying());
    EXPECT_FALSE(CD_IsPaused());
    for (int32_t answer : {CD_GetTrackCount(), CD_GetPosition(), CD_GetLength(), CD_GetTrackLength(1),
                           CD_GetPositionMs(), CD_GetTrackPosition()}) {
        EXPECT_EQ(answer, 0);
    }
    // No results to check from here on: the test passes if each call returns without a device.
    CD_Play(1, 2);
    CD_Stop();
    CD_Pause();
    CD_Resume();
    CD_SetPosition(1000);
    CD_SetTrackPosition(1000);
    CD_OpenDoor();
    CD_CloseDoor();
    CD_Reopen();
}

TEST_F(CdAudioTest, WithoutADiscPlaysAndSeeksSendOnlyTheMediaCheck) {
    device_.replies[kMedia] = "false";
    CD_Play(1, 2);
    CD_Stop();
    CD_SetPosition(90500);
    const std::vector<std::string> check = {kOpen, kMedia};
    std::vector<std::string> expected;
    // Three operations, each opening the device and checking the media anew: six commands in all.
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), check.begin(), check.end());
    EXPECT_EQ(device_.Take(), expected);
    // The exact comparison also shows that the door command goes out without a media check.
    CD_OpenDoor();
    EXPECT_EQ(device_.Take(), (std::vector<std::string>{kOpen, "set cdaudio door open"}));
}

TEST_F(CdAudioTest, PlayClampsTheFirstTrackAndPlaysToTheEndFromTheLast) {
    const struct {
        int32_t first, last;
        // The end is sent as the track after the last one, so 0 to 2 becomes "from 1 to 3". With
        // last equal to the disc's 5 tracks there is no such track and "to" is left out. A first
        // track above the last sends no play.
        const char* play;  // null: nothing played
    } kCases[] = {{3, 2, nullptr},
                  {0, 2, "play cdaudio from 1 to 3"},
                  {2, 5, "play cdaudio from 2"},
                  {4, 4, "play cdaudio from 4 to 5"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.first * 10 + c.last);
        CD_Play(c.first, c.last);
        const std::vector<std::string> sent = device_.Take();
        // Open, media check and time format come before any decision about the range, so even the
        // refused case has three commands.
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[2], kTmsf);
        if (c.play == nullptr) {
            EXPECT_EQ(sent.size(), 3u);
        } else {
            EXPECT_EQ(sent.back(), c.play);
        }
    }
}

TEST_F(CdAudioTest, PositionsPlayWhilePlayingAndSeekOtherwise) {
    for (const char* mode : {"playing", "paused"}) {
        SCOPED_TRACE(mode);
        device_.replies["status cdaudio mode"] = mode;
        const std::string verb = std::string(mode) == "playing" ? "play cdaudio from " : "seek cdaudio to ";
        CD_SetPosition(90500);
        std::vector<std::string> sent = device_.Take();
        EXPECT_EQ(sent[2], kMs);
        EXPECT_EQ(sent[sent.size() - 2], verb + "90500");
        EXPECT_EQ(sent.back(), "set cdaudio time format tmsf");
        // In track 2: 90500 ms is 1 minute 30 seconds into it.
        CD_SetTrackPosition(90500);
        // The track comes from the scripted position "02:00:10:00"; the half second of 90500 ms is
        // dropped.
        sent = device_.Take();
        EXPECT_EQ(sent[sent.size() - 2], verb + "2:1:30");
        EXPECT_EQ(sent.back(), "set cdaudio time format tmsf");
    }
    // Before the first track nothing is sent past the position query.
    device_.replies["status cdaudio position"] = "00:00:00:00";
    CD_SetTrackPosition(90500);
    EXPECT_EQ(device_.Take().back(), "status cdaudio position");
}

TEST_F(CdAudioTest, QueriesReadTheirReplies) {
    EXPECT_TRUE(CD_IsMediaPresent());
    EXPECT_EQ(CD_GetTrackCount(), 5);
    // The track field of "02:00:10:00".
    EXPECT_EQ(CD_GetPosition(), 2);
    EXPECT_EQ(CD_GetLength(), 2400000);
    EXPECT_EQ(CD_GetTrackLength(2), 181000);
    device_.replies["status cdaudio position"] = "754321";
    EXPECT_EQ(CD_GetPositionMs(), 754321);
    // Every query that switches to milliseconds switches back last.
    device_.Take();
    CD_GetLength();
    EXPECT_EQ(device_.Take().back(), kTmsf);

    // Minutes and seconds of "tt:mm:ss:ff".
    const struct {
        const char* reply;
        // Track and frames don't count: "01:12:34:00" is 12 * 60 + 34 = 754 seconds. Missing
        // fields read as 0, so "01:05" is five minutes.
        int32_t ms;
    } kPositions[] = {{"01:12:34:00", 754000}, {"01:02:03:04", 123000}, {"01:05", 300000}, {"", 0}};
    for (const auto& p : kPositions) {
        device_.replies["status cdaudio position"] = p.reply;
        EXPECT_EQ(CD_GetTrackPosition(), p.ms) << p.reply;
    }

    // Tracks 0 and past the last answer 0 and leave the time format alone.
    for (int32_t track : {0, 6}) {
        // Empties the record, so the check below sees only this query's commands.
        device_.Take();
        EXPECT_EQ(CD_GetTrackLength(track), 0) << track;
        EXPECT_FALSE(Has(device_.Take(), kMs)) << track;
    }

    // A stopped disc counts as paused, not playing.
    const struct {
        const char* mode;
        // An empty mode reply is neither playing nor paused, so the two answers are not simply
        // opposites.
        bool playing, paused;
    } kModes[] = {{"playing", true, false}, {"paused", false, true}, {"stopped", false, true}, {"", false, false}};
    for (const auto& m : kModes) {
        device_.replies["status cdaudio mode"] = m.mode;
        EXPECT_EQ(CD_IsPlaying(), m.playing) << m.mode;
        EXPECT_EQ(CD_IsPaused(), m.paused) << m.mode;
    }
}

}  // namespace cd_audio_test
