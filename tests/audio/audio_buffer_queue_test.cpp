// Buffer sounds, play queues and recording on the null back end. Playback events
// are taken from the asynchronous request list as the game's step would deliver
// them. Capture goes through a fake device here (the null back end has none).
//
// Real capture is checked by hand on a machine with a microphone (the build
// machines have no capture device, so it has not been run there): a game that calls
// audio_start_recording(0) on OpenAL Soft's default capture device should receive
// an Other-73 event about every seventh frame at 60 frames a second, each with 3200
// bytes or a little more, whose samples play back through a buffer sound.
#include <AL/al.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/audio_buffer_sound.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_queue.h"
#include "audio/engine/audio_recording.h"
#include "audio_map_support.h"
#include "audio_test_support.h"
#include "data/buffer/buffer.h"
#include "services/async_requests.h"
#include "support/error_capture.h"

namespace audio_buffer_queue_test {

using namespace audiotest;

// One delivered asynchronous event with the map's values read while it ran.
struct Delivered {
    int32_t subtype;
    // The number on this line is not the whole story: bufferId is filled for recording events (73)
    // as well, and Fire uses it there to find the buffer. The fields that do not belong to the
    // event's kind are read too, but carry no meaning for it.
    double queueId, bufferId, shutdown;  // 74
    double channel, dataLength;          // 73
    // This is a copy, because the buffer of a recording event is gone once the event has run; the
    // recording test checks that Buffer_Data then answers null. It stays empty for other subtypes.
    std::vector<uint8_t> bytes;          // 73: the event's buffer
};

// Async_DispatchRequests gets the address of this variable, and Fire reads the event's map through
// it, so its value matters only while a dispatch is running.
int32_t g_asyncLoad = -1;
std::vector<Delivered> g_delivered;

// Runs inside the dispatch, once for an event. Whatever a test wants to check later must be copied
// here, while the map and a recorded buffer can still be read.
void Fire(int32_t subtype) {
    Delivered d{subtype,
                MapReal(g_asyncLoad, "queue_id"),
                MapReal(g_asyncLoad, "buffer_id"),
                MapReal(g_asyncLoad, "queue_shutdown"),
                MapReal(g_asyncLoad, "channel_index"),
                MapReal(g_asyncLoad, "data_len"),
                {}};
    // The buffers of playback events belong to the tests, which can look at them directly, so only
    // captured data is copied.
    if (subtype == kAudioRecordingEvent) {
        if (IBuffer* buffer = Buffer_Data(static_cast<int32_t>(d.bufferId))) {
            d.bytes.assign(buffer->GetData(), buffer->GetData() + buffer->usedSize);
        }
    }
    g_delivered.push_back(std::move(d));
}

// Runs the pending requests through Fire and hands over the collected events in the order they
// came. Tests also call it without using the result, to empty the request list.
std::vector<Delivered> Deliver() {
    // The list was moved from by the previous call, which leaves its content unspecified, so it
    // has to be cleared before Fire appends to it.
    g_delivered.clear();
    Async_DispatchRequests(Fire, &g_asyncLoad);
    return std::move(g_delivered);
}

// A fixed buffer of `size` used bytes holding a ramp.
int32_t MakeBuffer(int32_t size) {
    const int32_t index = Buffer_Create(size, 0, 1);
    IBuffer* buffer = Buffer_Data(index);
    // The product is cut to a byte: i = 36 gives 252, i = 37 gives 259 and so 3. As 7 is odd, the
    // pattern repeats only after 256 bytes.
    for (int32_t i = 0; i < size; ++i) buffer->GetData()[i] = static_cast<uint8_t>(i * 7);
    return index;
}

// Asks OpenAL itself rather than the asset's own fields. A failed query leaves value untouched, so
// the caller sees -1, which none of the expected rates, sizes or channel counts equals.
ALint BufferInt(const CAudioAsset* asset, ALenum parameter) {
    ALint value = -1;
    alGetBufferi(asset->alBuffer, parameter, &value);
    return value;
}

// Fixture for buffer sounds and play queues. It starts with an empty request list, so tests can
// count events exactly, and it owns the data buffers made through Buffer().
class BufferSoundTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so this one has to
        // look for it before it goes on.
        if (HasFatalFailure()) return;
        Deliver();
    }
    void TearDown() override {
        // The order of this tear-down matters: a data buffer cannot be freed while a buffer sound
        // or a queue still uses it, so those go first. Slots that are already empty simply answer
        // 0.
        for (int32_t i = 0; i < Audio.BufferSounds.Length(); ++i) Audio_FreeBufferSound(kAudioBufferSoundBase + i);
        for (int32_t i = 0; i < Audio.Queues.Length(); ++i) Audio_FreePlayQueue(kAudioQueueBase + i);
        // Freeing a queue that still holds buffers posts shut-down events. They are taken off the
        // list here so that they do not reach the next test.
        Deliver();
        // This is also a check on the use counts: if a test leaves a buffer marked as in use,
        // Buffer_Free refuses it and the failure names its index.
        for (int32_t index : buffers_) EXPECT_TRUE(Buffer_Free(index)) << index;
        AudioEngineTest::TearDown();
    }
    // Makes a buffer that TearDown will free. A test must not free such a buffer itself, or the
    // check in TearDown fails.
    int32_t Buffer(int32_t size) {
        buffers_.push_back(MakeBuffer(size));
        return buffers_.back();
    }
    std::vector<int32_t> buffers_;
};

TEST_F(BufferSoundTest, LengthRateAndRangeOfTheUpload) {
    const int32_t bytes = Buffer(88200);
    const int32_t thousand = Buffer(1000);
    // Seconds are bytes / (bytes per sample * channels) / rate: 88200 / (2 * 2) / 44100 = 0.5 for
    // the first row. Length 0 takes the rest, so offset 100 of 1000 leaves 900. Rates are held
    // within 1000 to 48000: 500 becomes 1000, and 96000 becomes 48000, where 960 bytes last 0.02
    // s. A negative offset is accepted, and 990 + 10 ends exactly at the last used byte.
    const struct {
        int32_t buffer, format, rate, offset, length, channels;
        float seconds;
        int32_t alRate, alSize;
    } rows[] = {
        {bytes, kAudioFormatS16, 44100, 0, 0, kAudioStereo, 0.5f, 44100, 88200},
        {bytes, kAudioFormatU8, 22050, 0, 0, kAudioMono, 4.0f, 22050, 88200},
        {bytes, kAudioFormatS16, 44100, 0, 0, kAudio3d, 1.0f, 44100, 88200},
        {thousand, kAudioFormatU8, 500, 0, 0, kAudioMono, 1.0f, 1000, 1000},
        {thousand, kAudioFormatU8, 96000, 0, 960, kAudioMono, 0.02f, 48000, 960},
        {thousand, kAudioFormatU8, 1000, 100, 0, kAudioMono, 0.9f, 1000, 900},
        {thousand, kAudioFormatU8, 1000, -5, 10, kAudioMono, 0.01f, 1000, 10},
        {thousand, kAudioFormatU8, 1000, 990, 10, kAudioMono, 0.01f, 1000, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate << " offset " << row.offset);
        const int32_t id =
            Audio_CreateBufferSound(row.buffer, row.format, row.rate, row.offset, row.length, row.channels);
        const CAudioAsset* asset = Audio_GetAsset(id);
        ASSERT_NE(asset, nullptr);
        EXPECT_FLOAT_EQ(Audio_GetLength(id), row.seconds);
        EXPECT_EQ(BufferInt(asset, AL_FREQUENCY), row.alRate);
        EXPECT_EQ(BufferInt(asset, AL_SIZE), row.alSize);
        // A 3D sound is uploaded with one channel like a mono one, since OpenAL applies positions
        // to single-channel buffers only.
        EXPECT_EQ(BufferInt(asset, AL_CHANNELS), row.channels == kAudioStereo ? 2 : 1);
        EXPECT_EQ(asset->sourceBuffer, row.buffer);
    }
    // The uploaded bytes start at the offset.
    const int32_t id = Audio_CreateBufferSound(thousand, kAudioFormatU8, 1000, 100, 0, kAudioMono);
    EXPECT_EQ(BufferInt(Audio_GetAsset(id), AL_SIZE), 900);
}

TEST_F(BufferSoundTest, RangesPastTheUsedBytesAreRefused) {
    const int32_t thousand = Buffer(1000);
    // {900, 200} ends 100 bytes too late and {0, 1001} just one. At offset 1000 nothing is left
    // for length 0 to take. {500, INT32_MAX - 100} and {INT32_MAX, 1} have sums that do not fit 32
    // bits, so a plain offset + length would wrap to a negative number and seem to fit.
    const struct {
        int32_t offset, length;
    } rows[] = {{900, 200}, {1000, 0}, {5000, 0}, {0, -1}, {500, INT32_MAX - 100}, {INT32_MAX, 1}, {0, 1001}};
    for (const auto& row : rows) {
        // A fresh capture for each row lets the whole text be compared below, which also shows
        // that nothing else was logged.
        LogCapture log;
        EXPECT_EQ(Audio_CreateBufferSound(thousand, kAudioFormatU8, 1000, row.offset, row.length, kAudioMono), -1);
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                      row.offset, row.length);
        EXPECT_EQ(log.Text(), expected);
    }
    // The table gets its first 16 slots with the first sound that is made, so a length of 0 shows
    // that the refusals came before a slot was taken.
    EXPECT_EQ(Audio.BufferSounds.Length(), 0);
}

// Refusals are reported in two ways: a wrong format or channel value is an error shown to the
// user, a missing or empty buffer only a log line. Each call has a single wrong argument, so the
// reports cannot be mixed up.
TEST_F(BufferSoundTest, RefusedArguments) {
    const int32_t full = Buffer(100);
    const int32_t empty = Buffer(0);
    ErrorCapture errors;
    {
        LogCapture log;
        EXPECT_EQ(Audio_CreateBufferSound(full, 2, 1000, 0, 0, kAudioMono), -1);
        EXPECT_EQ(Audio_CreateBufferSound(full, kAudioFormatU8, 1000, 0, 0, 3), -1);
        EXPECT_EQ(Audio_CreateBufferSound(-1, kAudioFormatU8, 1000, 0, 0, kAudioMono), -1);
        EXPECT_EQ(Audio_CreateBufferSound(empty, kAudioFormatU8, 1000, 0, 0, kAudioMono), -1);
        EXPECT_NE(log.Text().find("audio_create_buffer_sound: Invalid buffer id: -1\n"), std::string::npos);
        EXPECT_NE(log.Text().find("audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) +
                                  " is empty\n"),
                  std::string::npos);
    }
    const std::string shown = errors.Take();
    EXPECT_NE(shown.find("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"),
              std::string::npos);
    EXPECT_NE(shown.find("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"),
              std::string::npos);
    EXPECT_EQ(Audio.BufferSounds.Length(), 0);
}

TEST_F(BufferSoundTest, TheTableGrowsBySixteenReusesSlotsAndHoldsItsBuffer) {
    const int32_t source = Buffer(64);
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(Audio_CreateBufferSound(source, kAudioFormatU8, 8000, 0, 0, kAudioMono), kAudioBufferSoundBase + i);
        // The first sound brings the table to 16 slots, and the seventeenth (i = 16) does not fit
        // and brings it to 32.
        EXPECT_EQ(Audio.BufferSounds.Length(), i < 16 ? 16 : 32);
    }
    // Each of the 17 sounds adds one to the use count of the buffer they share.
    EXPECT_EQ(Buffer_Data(source)->inUseCount, 17);
    EXPECT_EQ(Audio_FreeBufferSound(kAudioBufferSoundBase + 5), 1);
    EXPECT_EQ(Audio_FreeBufferSound(kAudioBufferSoundBase + 5), 0);
    // These ids lie just below the range, one past the 32 slots, in the range of the queues, and
    // at INT32_MIN, where subtracting the base would overflow.
    for (int32_t id : {-1, 0, kAudioBufferSoundBase - 1, kAudioBufferSoundBase + 32, kAudioQueueBase, INT32_MIN}) {
        EXPECT_EQ(Audio_FreeBufferSound(id), 0) << id;
    }
    // Slots 17 to 31 are free as well; the lowest free slot is the one taken.
    EXPECT_EQ(Audio_CreateBufferSound(source, kAudioFormatU8, 8000, 0, 0, kAudioMono), kAudioBufferSoundBase + 5);

    // buffer_delete is refused while a buffer sound uses the buffer.
    const int32_t held = MakeBuffer(64);
    // The buffer comes from MakeBuffer and not from Buffer(), because the test frees it itself at
    // the end and TearDown must not try again.
    const int32_t id = Audio_CreateBufferSound(held, kAudioFormatU8, 8000, 0, 0, kAudioMono);
    EXPECT_FALSE(Buffer_Free(held));
    EXPECT_NE(Buffer_Data(held), nullptr);
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_TRUE(Buffer_Free(held));
}

TEST_F(BufferSoundTest, FreeingAPlayingBufferSoundStopsItsVoice) {
    const int32_t id = Audio_CreateBufferSound(Buffer(88200), kAudioFormatS16, 44100, 0, 0, kAudioMono);
    const int32_t voiceId = Audio_PlaySimpleSound(id, 1, 1);
    // The pointer is fetched before the sound is freed and is still read afterwards: the voice
    // object outlives its playback and is merely marked inactive.
    CAudioVoice* voice = Audio_FindVoice(voiceId);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(Audio_IsPlaying(voiceId));
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_FALSE(voice->active);
    ALint buffer = -1;
    alGetSourcei(voice->Source(), AL_BUFFER, &buffer);
    // The source has to let go of the AL buffer, because OpenAL refuses to delete a buffer that is
    // still attached to a source.
    EXPECT_EQ(buffer, 0);
    EXPECT_EQ(Audio_GetAsset(id), nullptr);
}

TEST_F(BufferSoundTest, AQueuePlaysItsBuffersInOrderAndPostsOneEventForEach) {
    LogCapture log;
    const int32_t queue = Audio_CreatePlayQueue(kAudioFormatS16, 44100, kAudioMono);
    EXPECT_EQ(queue, kAudioQueueBase);
    EXPECT_EQ(log.Text(), "create queue 200000\n");
    // 882 bytes are 441 samples of 16 bits, which is 10 ms at 44100, so the three parts play for
    // about 30 ms.
    const int32_t parts[] = {Buffer(882), Buffer(882), Buffer(882)};
    // The first buffer creates the queue's voice, and the answer is the id of that voice, not of a
    // buffer sound. Later calls answer the same id, also while the voice is playing.
    const int32_t voiceId = Audio_QueueBufferSound(queue, parts[0], 0, 0);
    EXPECT_GT(voiceId, kAudioVoiceBase);
    const CAudioVoice* voice = Audio.Queues[0]->queueVoice;
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->voiceId, voiceId);
    EXPECT_FALSE(voice->active);  // made, not started
    EXPECT_GT(Audio_PlaySimpleSound(queue, 1, 0), kAudioVoiceBase);
    EXPECT_EQ(Audio_QueueBufferSound(queue, parts[1], 0, 0), voice->voiceId);
    EXPECT_EQ(Audio_QueueBufferSound(queue, parts[2], 0, 0), voice->voiceId);
    EXPECT_EQ(Audio_PlaySimpleSound(queue, 1, 0), -1);  // already playing

    std::vector<Delivered> events;
    // The back end consumes the audio in real time on its own thread, so the test has to poll. The
    // deadline turns a queue that never finishes into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (events.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        Audio_Tick();
        // The events may arrive spread over several ticks, so they are gathered across calls.
        for (Delivered& d : Deliver()) events.push_back(std::move(d));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].subtype, kAudioPlaybackEvent);
        EXPECT_EQ(events[i].queueId, queue);
        EXPECT_EQ(events[i].bufferId, parts[i]);
        // Zero marks a buffer that was played to its end; freeing the queue or shutting down gives
        // 1.
        EXPECT_EQ(events[i].shutdown, 0.0);
        EXPECT_EQ(Buffer_Data(parts[i])->inUseCount, 0);
    }
    // Queued data takes a buffer sound slot while it waits, and these slots must be empty again
    // after playback.
    for (int32_t i = 0; i < Audio.BufferSounds.Length(); ++i) EXPECT_EQ(Audio.BufferSounds[i], nullptr);
}

TEST_F(BufferSoundTest, FreeingAQueueGivesBackWhatItHolds) {
    const int32_t queue = Audio_CreatePlayQueue(kAudioFormatU8, 8000, kAudioStereo);
    const int32_t a = Buffer(800), b = Buffer(800);
    ASSERT_GT(Audio_QueueBufferSound(queue, a, 0, 0), 0);
    // Length 400 queues only half of this buffer, yet it comes back with one event like the other.
    ASSERT_GT(Audio_QueueBufferSound(queue, b, 0, 400), 0);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // The queue was never started, so these events come from the freeing alone, in the order in
    // which the buffers were queued.
    const std::vector<Delivered> events = Deliver();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bufferId, a);
    EXPECT_EQ(events[1].bufferId, b);
    for (const Delivered& d : events) {
        EXPECT_EQ(d.queueId, queue);
        EXPECT_EQ(d.shutdown, 1.0);
    }
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
    EXPECT_EQ(Buffer_Data(a)->inUseCount, 0);
    // The slot is taken again by the next queue.
    EXPECT_EQ(Audio_CreatePlayQueue(kAudioFormatU8, 8000, kAudioMono), queue);
}

// Shut-down with buffers queued on a queue that never started gives each of them
// back like a freed queue: its buffer sound freed (its buffer no longer in use) and
// a playback event marked as a shut-down.
TEST_F(BufferSoundTest, ShutDownGivesBackTheBuffersOfAQueueThatNeverStarted) {
    const int32_t queue = Audio_CreatePlayQueue(kAudioFormatS16, 22050, kAudioMono);
    const int32_t a = Buffer(882), b = Buffer(882);
    ASSERT_GT(Audio_QueueBufferSound(queue, a, 0, 0), 0);
    ASSERT_GT(Audio_QueueBufferSound(queue, b, 0, 0), 0);
    Sound_Quit();
    EXPECT_EQ(Buffer_Data(a)->inUseCount, 0);
    EXPECT_EQ(Buffer_Data(b)->inUseCount, 0);
    // The requests posted during the shut-down are still on the list afterwards and can be
    // delivered without a running engine.
    const std::vector<Delivered> events = Deliver();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bufferId, a);
    EXPECT_EQ(events[1].bufferId, b);
    for (const Delivered& d : events) {
        EXPECT_EQ(d.queueId, queue);
        EXPECT_EQ(d.shutdown, 1.0);
    }
    // TearDown goes through the engine's tables and runs the base tear-down, so the engine is
    // started again first.
    Sound_Start();
}

TEST_F(BufferSoundTest, QueueArguments) {
    ErrorCapture errors;
    LogCapture log;
    EXPECT_EQ(Audio_CreatePlayQueue(kAudioFormatU8, 8000, 3), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(2, 8000, kAudioMono), -1);
    const std::string shown = errors.Take();
    EXPECT_NE(shown.find("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"),
              std::string::npos);
    EXPECT_NE(shown.find("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"), std::string::npos);
    // Queue rates are held to the same range as those of buffer sounds: 10 is raised to 1000,
    // 96000 is lowered to 48000 and 22050 is kept.
    const struct { int32_t rate, stored; } rates[] = {{10, 1000}, {96000, 48000}, {22050, 22050}};
    for (const auto& row : rates) {
        const int32_t queue = Audio_CreatePlayQueue(kAudioFormatU8, row.rate, kAudioMono);
        EXPECT_EQ(Audio_GetAsset(queue)->rate, row.stored);
    }
    // The loop above made three queues, at kAudioQueueBase to kAudioQueueBase + 2, so + 3 is the
    // first id without one.
    for (int32_t id : {kAudioQueueBase - 1, kAudioQueueBase + 3, -1}) {
        EXPECT_EQ(Audio_QueueBufferSound(id, Buffer(8), 0, 0), -1);
        EXPECT_NE(log.Text().find("audio_queue_buffer_sound : Invalid queue id: " + std::to_string(id) + "\n"),
                  std::string::npos);
        EXPECT_EQ(Audio_FreePlayQueue(id), 0);
    }
    EXPECT_EQ(Audio_QueueBufferSound(kAudioQueueBase, -1, 0, 0), -1);
    EXPECT_NE(log.Text().find("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"), std::string::npos);
}

// ---- Recording -------------------------------------------------------------------------------

// A capture device that has `waiting` samples, each the low 16 bits of its running number.
struct FakeCapture {
    // Names are separated by a zero byte and the list ends with an empty name, the form in which
    // OpenAL gives its device lists. The terminator of the literal supplies the last zero.
    const char* list = "mic A\0mic B\0";
    int32_t waiting = 0;
    // Counts on across reads, so a lost or repeated sample would show as a jump in the values.
    int32_t produced = 0;
    int32_t opens = 0, closes = 0, starts = 0, stops = 0;
    bool refuseOpen = false;
};
// The functions of the table below are lambdas without captures, so the state they share with the
// tests has to be global.
FakeCapture g_fake;
// Only the address is used, as a device handle that is not null.
int g_device;

const AudioCaptureApi kFakeApi{
    [] { return g_fake.list; },
    [](const char*, uint32_t rate, int32_t format, int32_t bufferSamples) -> void* {
        EXPECT_EQ(rate, 16000u);
        EXPECT_EQ(format, AL_FORMAT_MONO16);
        // 32000 samples at 16000 Hz leave room for two seconds of sound between reads.
        EXPECT_EQ(bufferSamples, 32000);
        // Refused opens are counted too, which TearDown has to allow for.
        ++g_fake.opens;
        return g_fake.refuseOpen ? nullptr : &g_device;
    },
    [](void*) {
        ++g_fake.closes;
        return true;
    },
    [](void*) { ++g_fake.starts; },
    [](void*) { ++g_fake.stops; },
    [](void*, void* out, int32_t samples) {
        // A real device reports an error when asked for more samples than it holds, so the fake
        // insists on the same limit.
        EXPECT_LE(samples, g_fake.waiting);
        auto* bytes = static_cast<uint8_t*>(out);
        for (int32_t i = 0; i < samples; ++i) {
            const uint16_t value = static_cast<uint16_t>(g_fake.produced++);
            // The low byte goes first, as the test below puts the samples together again.
            bytes[2 * i] = static_cast<uint8_t>(value);
            bytes[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        }
        g_fake.waiting -= samples;
    },
    [](void*) { return g_fake.waiting; },
};

// Fixture that puts the fake device in place of the real capture functions, with fresh counters
// for each test.
class RecordingTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        if (HasFatalFailure()) return;
        g_fake = FakeCapture{};
        Audio_SetCaptureApi(&kFakeApi);
        Deliver();
    }
    void TearDown() override {
        AudioEngineTest::TearDown();  // closes what is still open
        // The real functions come back only after the base tear-down, so that a recorder still
        // open is closed through the fake that opened it.
        Audio_SetCaptureApi(nullptr);
        // Successful opens must match closes. The correction allows for one refused open, so a
        // test that sets refuseOpen may try to open just once after that.
        EXPECT_EQ(g_fake.opens - (g_fake.refuseOpen ? 1 : 0), g_fake.closes);
    }
};

TEST_F(RecordingTest, DevicesAndTheirInfo) {
    EXPECT_EQ(Audio_GetRecorderCount(), 2);
    const int32_t info = Audio_GetRecorderInfo(1);
    EXPECT_EQ(MapText(info, "name"), "mic B");
    EXPECT_EQ(MapReal(info, "index"), 1.0);
    // 4 is the value of buffer_s16, and channels 0 below is audio_mono.
    EXPECT_EQ(MapReal(info, "data_format"), 4.0);
    EXPECT_EQ(MapReal(info, "sample_rate"), 16000.0);
    EXPECT_EQ(MapReal(info, "channels"), 0.0);
    // The map belongs to the caller, who has to destroy it.
    DS_MapDestroy(info);
    LogCapture log;
    // Index 2 equals the device count and gets a message of its own, different from the one for 3
    // and -1, though the answer is -1 for all three.
    EXPECT_EQ(Audio_GetRecorderInfo(2), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(3), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(-1), -1);
    EXPECT_EQ(log.Text(),
              "audio_get_recorder_info: device 2 no longer attached\n"
              "audio_get_recorder_info: device 3 not available\n"
              "audio_get_recorder_info: device -1 not available\n");
}

TEST_F(RecordingTest, CapturedSamplesArriveInABufferFreedAfterTheEvent) {
    Audio_EnumerateCaptureDevices();
    // The argument is a device index, the answer a recorder channel: device 1 is recorded on
    // channel 0, the first free one. Events and Audio_StopRecording use the channel.
    EXPECT_EQ(Audio_StartRecording(1), 0);
    EXPECT_EQ(g_fake.starts, 1);
    EXPECT_STREQ(Audio_GetRecorder(0)->deviceName, "mic B");
    EXPECT_EQ(Audio_FindRecorderForDevice(1), Audio_GetRecorder(0));

    // 1600 samples are a tenth of a second at 16000 Hz. Exactly that many is not enough yet; there
    // have to be more.
    g_fake.waiting = 1600;
    Audio_Tick();
    EXPECT_TRUE(Deliver().empty());
    // Nothing was read at 1600, so the running number still starts at 0. With 1601 waiting all of
    // them are taken, which makes 3202 bytes.
    g_fake.waiting = 1601;
    Audio_Tick();
    const std::vector<Delivered> events = Deliver();
    ASSERT_EQ(events.size(), 1u);
    const Delivered& d = events[0];
    EXPECT_EQ(d.subtype, kAudioRecordingEvent);
    EXPECT_EQ(d.channel, 0.0);
    EXPECT_EQ(d.dataLength, 3202.0);
    ASSERT_EQ(d.bytes.size(), 3202u);
    // 800 and 1600 need more than one byte, so these samples also check the byte order.
    for (int32_t i : {0, 1, 800, 1600}) {
        EXPECT_EQ(d.bytes[2 * i] | (d.bytes[2 * i + 1] << 8), i) << i;
    }
    EXPECT_EQ(Buffer_Data(static_cast<int32_t>(d.bufferId)), nullptr);
    EXPECT_EQ(g_fake.waiting, 0);

    EXPECT_EQ(Audio_StopRecording(0), 0);
    EXPECT_EQ(g_fake.stops, 1);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_EQ(Audio_GetRecorder(0), nullptr);
}

TEST_F(RecordingTest, RefusedStartsAndStops) {
    Audio_EnumerateCaptureDevices();
    LogCapture log;
    EXPECT_EQ(Audio_StartRecording(0), 0);
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_EQ(Audio_StartRecording(2), -1);
    EXPECT_EQ(Audio_StartRecording(3), -1);
    EXPECT_EQ(Audio_StartRecording(-1), -1);
    // This takes a recorder channel. Only channel 0 is in use, so 1 is refused.
    EXPECT_EQ(Audio_StopRecording(1), -1);
    EXPECT_EQ(Audio_StopRecording(-7), -1);
    // Set after device 0 was opened, so that only the next attempt fails.
    g_fake.refuseOpen = true;
    EXPECT_EQ(Audio_StartRecording(1), -1);
    EXPECT_EQ(Audio_GetRecorder(1), nullptr);
    EXPECT_EQ(log.Text(),
              "audio_start_recording: device 0 already recording\n"
              "audio_start_recording: device 2 not available\n"
              "audio_start_recording: device 3 out of range\n"
              "audio_start_recording: device -1 out of range\n"
              "audio_stop_recording : recorder 1 is not currently recording\n"
              "audio_stop_recording : recorder -7 is not currently recording\n"
              "audio_start_recording : Unable to open recording device 'mic B'\n");
    // One successful and one refused open: the other starts were turned down before they reached
    // the device.
    EXPECT_EQ(g_fake.opens, 2);
}

}  // namespace audio_buffer_queue_test
