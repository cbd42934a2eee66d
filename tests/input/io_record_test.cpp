// Recording every step's input to a file and playing it back: the file is N frame
// records of 3034 bytes, one for each step that ran; a replay gives each step the
// state it had; a file cut short fills what its bytes reach; a damaged record
// changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/io.h"
#include "input/io_record.h"
#include "support/log_capture.h"

namespace io_record_test {

// What a step's game code reads, for comparing steps.
struct Seen {
    std::string text;
    int32_t lastKey, currentKey, lastChar;
    std::vector<uint8_t> keys;   // down, pressed, released
    std::vector<int32_t> mouse;  // per device: buttons, flags, wheels
    int32_t x, y;
    bool operator==(const Seen&) const = default;
};

Seen Look() {
    Seen s;
    s.text = IO_GetKeyboardString();
    s.lastKey = IO_GetLastKey();
    s.currentKey = IO_GetCurrentKey();
    s.lastChar = IO_GetLastChar();
    for (int32_t k = 0; k < kIOKeyCount; ++k) {
        s.keys.push_back(IO_KeyDown(k));
        s.keys.push_back(IO_KeyPressed(k));
        s.keys.push_back(IO_KeyReleased(k));
    }
    for (int32_t d = 0; d < IO_MOUSE_DEVICE_COUNT; ++d) {
        s.mouse.push_back(IO_GetLastButton(d));
        s.mouse.push_back(IO_GetCurrentButton(d));
        for (int32_t b = 1; b <= 3; ++b) {
            s.mouse.push_back(IO_ButtonDown(b, d));
            s.mouse.push_back(IO_ButtonPressed(b, d));
            s.mouse.push_back(IO_ButtonReleased(b, d));
        }
        s.mouse.push_back(IO_WheelUp(d));
        s.mouse.push_back(IO_WheelDown(d));
    }
    s.x = IO_MouseX();
    s.y = IO_MouseY();
    return s;
}

// A scripted session: what arrives from the window before each step.
void Script(int32_t step) {
    switch (step) {
        case 0:
            IO_OnKeyDown('A', false);
            IO_OnChar('a');
            IO_OnMouseMove(10, 20);
            break;
        case 1:
            IO_OnKeyDown('A', true);
            IO_OnChar('a');
            IO_OnMouseDown(1, 11, 21);
            break;
        case 2:
            IO_OnKeyDown(16, false);
            IO_OnKeyDown(160, false);
            IO_OnChar(0x416);
            break;
        case 3:
            IO_OnKeyUp('A');
            IO_OnMouseUp(1, 12, -3);
            {
                bool h;
                IO_OnWheelDown(&h);
            }
            break;
        case 4:
            IO_OnChar(8);
            IO_OnKeyUp(160);
            IO_OnKeyUp(16);
            IO_OnMouseDown(2, 5, 5);
            IO_OnMouseUp(2, 5, 5);
            break;
        default:
            break;
    }
}
constexpr int32_t kSteps = 6;

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/velmor_io_record_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override {
        IO_End();
        IO_SetRecordFile(false, false, nullptr);
        std::remove(path_.c_str());
    }

    // Runs the script over a recording; answers what each step saw.
    std::vector<Seen> Record() {
        IO_SetRecordFile(true, false, path_.c_str());
        IO_Start();
        std::vector<Seen> seen;
        for (int32_t step = 0; step < kSteps; ++step) {
            Script(step);
            IO_Update();
            seen.push_back(Look());
            IO_CommitRecord();  // the step ran
        }
        IO_End();
        return seen;
    }

    void StartPlayback() {
        IO_SetRecordFile(false, true, path_.c_str());
        IO_Start();
    }

    long FileSize() const {
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (f == nullptr) return -1;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        return size;
    }

    std::vector<uint8_t> ReadFile() const {
        std::vector<uint8_t> bytes(static_cast<size_t>(FileSize()));
        FILE* f = std::fopen(path_.c_str(), "rb");
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        return bytes;
    }

    void WriteFile(const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string path_;
};

TEST_F(Recording, ReplayGivesEveryStepTheStateItWasRecordedWith) {
    const std::vector<Seen> recorded = Record();
    // The first step dropped what came before it; the others saw the script.
    EXPECT_FALSE(recorded[0].keys['A' * 3]);
    EXPECT_EQ(recorded[2].text, "a\xD0\x96");
    EXPECT_EQ(FileSize(), kSteps * IO_RECORD_FRAME_BYTES);

    StartPlayback();
    for (int32_t step = 0; step < kSteps; ++step) {
        SCOPED_TRACE(step);
        // Typing during playback changes nothing the game sees.
        IO_OnKeyDown('Z', false);
        IO_OnChar('z');
        IO_OnMouseMove(999, 999);
        IO_Update();
        EXPECT_EQ(Look(), recorded[static_cast<size_t>(step)]);
    }
    // Used up: the last frame stays, with no further presses or releases.
    IO_Update();
    Seen last = recorded.back();
    EXPECT_EQ(Look().text, last.text);
    EXPECT_EQ(Look().x, last.x);
    EXPECT_FALSE(IO_KeyPressed('Z'));
}

// A step's record reaches the file once the step has run: the frame as the step
// began, whatever the game changed meanwhile. The record of a step that did not run
// (not committed before the next step's input, or before the end) is dropped, so a
// replay gives the steps that ran their frames in order.
TEST_F(Recording, OnlyTheStepsThatRanLeaveARecord) {
    IO_SetRecordFile(true, false, path_.c_str());
    IO_Start();
    const bool ran[kSteps] = {true, false, true, true, false, false};
    std::vector<Seen> kept;
    for (int32_t step = 0; step < kSteps; ++step) {
        Script(step);
        IO_Update();
        EXPECT_EQ(FileSize(), static_cast<long>(kept.size()) * IO_RECORD_FRAME_BYTES);  // nothing yet
        const Seen seen = Look();
        IO_Clear();  // what the game does during the step is not recorded
        if (!ran[step]) continue;
        IO_CommitRecord();
        IO_CommitRecord();  // once only
        kept.push_back(seen);
    }
    IO_End();  // the last step's record, never committed, is dropped
    ASSERT_EQ(FileSize(), 3 * IO_RECORD_FRAME_BYTES);

    StartPlayback();
    for (const Seen& seen : kept) {
        IO_Update();
        EXPECT_EQ(Look(), seen);
    }
}

TEST_F(Recording, TheRecordLayoutIsLittleEndianInItsFieldOrder) {
    Record();
    const std::vector<uint8_t> bytes = ReadFile();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kSteps * IO_RECORD_FRAME_BYTES));
    const uint8_t* step3 = bytes.data() + 3 * IO_RECORD_FRAME_BYTES;  // the fourth step's frame
    auto i32 = [](const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
    EXPECT_EQ(step3[0] | step3[1] << 8, 0x416);  // last character
    EXPECT_EQ(step3[2], 'a');                    // text unit 0
    EXPECT_EQ(step3[4] | step3[5] << 8, 0x416);  // text unit 1
    EXPECT_EQ(i32(step3 + 2052), 160);           // last key
    EXPECT_EQ(step3[2060 + 16], 1);              // Shift down
    EXPECT_EQ(step3[2316 + 'A'], 1);             // A released
    EXPECT_EQ(i32(step3 + 2828), 1);             // last button of device 0
    EXPECT_EQ(step3[2938 + 0], 1);               // left released
    EXPECT_EQ(step3[3008], 1);                   // wheel down
    EXPECT_EQ(i32(step3 + 3026), 12);            // mouse x
    EXPECT_EQ(i32(step3 + 3030), -3);            // mouse y
}

TEST_F(Recording, AFileCutShortFillsWhatItsBytesReach) {
    const std::vector<Seen> recorded = Record();
    std::vector<uint8_t> bytes = ReadFile();
    // Steps 1 and 2 whole, then 100 bytes of step 3: its last character and the
    // first 49 units of its text.
    bytes.resize(2 * IO_RECORD_FRAME_BYTES + 100);
    WriteFile(bytes);

    StartPlayback();
    IO_Update();
    EXPECT_EQ(Look(), recorded[0]);
    IO_Update();
    EXPECT_EQ(Look(), recorded[1]);
    IO_Update();
    EXPECT_EQ(IO_GetLastChar(), 0x416);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "a\xD0\x96");
    EXPECT_EQ(IO_GetLastKey(), recorded[1].lastKey);  // beyond the bytes: as before
    EXPECT_EQ(IO_MouseX(), recorded[1].x);
    EXPECT_TRUE(IO_ButtonDown(1, 0));
    EXPECT_FALSE(IO_ButtonPressed(1, 0));  // the per-step flags were cleared
    for (int32_t i = 0; i < 3; ++i) {
        IO_Update();
        EXPECT_EQ(IO_GetLastChar(), 0x416);
        EXPECT_TRUE(IO_ButtonDown(1, 0));
    }
}

TEST_F(Recording, ADamagedRecordChangesNothingAndIsReported) {
    const std::vector<Seen> recorded = Record();
    const std::vector<uint8_t> good = ReadFile();
    struct Damage {
        const char* name;
        size_t offset;  // within the second frame
        uint8_t value;
        const char* fault;
    } damages[] = {
        {"a key flag of 7", 2060 + 'Q', 7, "a key flag"},
        {"a mouse flag of 2", 2968 + 4, 2, "a mouse flag"},
        {"a current button of 9", 2868 + 4 * 5, 9, "a mouse button"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = good;
        bytes[IO_RECORD_FRAME_BYTES + d.offset] = d.value;
        WriteFile(bytes);
        LogCapture log;
        StartPlayback();
        IO_Update();
        EXPECT_EQ(Look(), recorded[0]);
        IO_Update();
        Seen afterDamage = Look();
        EXPECT_EQ(afterDamage.text, recorded[0].text);
        EXPECT_EQ(afterDamage.lastKey, recorded[0].lastKey);
        EXPECT_NE(log.Text().find("is damaged at step 2"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find(d.fault), std::string::npos) << log.Text();
        IO_Update();  // playback stopped there
        EXPECT_EQ(Look().lastKey, recorded[0].lastKey);
        IO_End();
    }
    // A text with no terminator.
    std::vector<uint8_t> bytes = good;
    for (size_t i = 2; i < 2052; i += 2) bytes[i] = 'x';
    WriteFile(bytes);
    LogCapture log;
    StartPlayback();
    IO_Update();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), recorded[0].text);
    EXPECT_NE(log.Text().find("the typed text has no end"), std::string::npos) << log.Text();
}

TEST_F(Recording, TheLastSwitchNamesTheFileAndPlaybackWins) {
    Record();
    // "-record A -playback B" and "-playback B -record A" both leave both flags set
    // and the last name: playback wins, of the file named last.
    IO_SetRecordFile(true, true, path_.c_str());
    IO_Start();
    IO_Update();
    IO_Update();
    EXPECT_TRUE(IO_PlaybackActive());
    EXPECT_FALSE(IO_RecordActive());
    EXPECT_EQ(FileSize(), kSteps * IO_RECORD_FRAME_BYTES);  // not truncated by a recording
    EXPECT_TRUE(IO_KeyDown('A'));
}

// The end of a run forgets the file it was asked for: a start not told again records
// nothing.
TEST_F(Recording, TheEndForgetsTheFileAskedFor) {
    IO_SetRecordFile(true, false, path_.c_str());
    IO_Start();
    EXPECT_TRUE(IO_RecordActive());
    IO_End();
    EXPECT_FALSE(IO_RecordActive());
    std::remove(path_.c_str());
    IO_Start();
    IO_Update();
    IO_CommitRecord();
    EXPECT_FALSE(IO_RecordActive());
    EXPECT_EQ(FileSize(), -1);  // no file made
}

TEST_F(Recording, AFileThatCannotBeOpenedLeavesTheGameWithoutInput) {
    LogCapture log;
    IO_SetRecordFile(false, true, "/nonexistent/velmor/playback.rec");
    IO_Start();
    IO_OnKeyDown('A', false);
    IO_Update();
    IO_OnKeyDown('B', false);
    IO_Update();
    EXPECT_FALSE(IO_KeyDown('B'));
    EXPECT_NE(log.Text().find("Unable to open the playback file"), std::string::npos) << log.Text();
}

TEST(RecordFrames, DecodingLaysTheBytesThereAreOverTheFrame) {
    InputFrameState frame;
    frame.lastKey = 77;
    frame.touch[5].x = 9;
    uint8_t record[IO_RECORD_FRAME_BYTES];
    InputFrameState other;
    other.lastChar = 'w';
    other.text[0] = 'w';
    other.lastKey = 12;
    IO_EncodeFrame(other, record);
    const char* error = "unset";
    ASSERT_TRUE(IO_DecodeFrame(record, 2052, &frame, &error));  // up to the last key
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(frame.lastChar, 'w');
    EXPECT_EQ(frame.lastKey, 77);
    EXPECT_EQ(frame.touch[5].x, 9);                             // never recorded
    ASSERT_TRUE(IO_DecodeFrame(record, 2053, &frame, &error));  // one byte of the last key
    EXPECT_EQ(frame.lastKey, 12);                               // 77 = 0x4D: its low byte replaced by 12
    ASSERT_TRUE(IO_DecodeFrame(record, 0, &frame, &error));
}

}  // namespace io_record_test
