// Sync groups heard: a group driven pass by pass on an OpenAL Soft loopback device,
// whose mixer the test runs itself, so a run of any length takes no wall time and
// every output sample can be checked against the fixtures' own decoded samples.
// The last test runs a group on its own worker through the engine.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <tremor/ivorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/engine/audio_sync_group.h"
#include "audio_test_support.h"

namespace audio_sync_mix_test {

using namespace audiotest;

constexpr int32_t kBlockFrames = 16384;  // one 64 KB block of 16-bit stereo
constexpr int32_t kToneFrames = 44100;

// The interleaved 16-bit samples of an Ogg fixture, decoded whole with Tremor.
std::vector<int16_t> DecodeFixture(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out;
    const std::string path = std::string(VELMOR_AUDIO_FIXTURES) + "/decode.tmp";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (f == nullptr) return out;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    OggVorbis_File file;
    if (ov_open(f, &file, nullptr, 0) != 0) {
        std::fclose(f);
        return out;
    }
    char block[4096];
    int bitstream = 0;
    for (long got; (got = ov_read(&file, block, sizeof block, &bitstream)) > 0;) {
        const auto* samples = reinterpret_cast<const int16_t*>(block);
        out.insert(out.end(), samples, samples + got / 2);
    }
    ov_clear(&file);
    std::remove(path.c_str());
    return out;
}

class LoopbackSyncGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"));
        auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        ASSERT_NE(open, nullptr);
        ASSERT_NE(render_, nullptr);
        device_ = open(nullptr);
        ASSERT_NE(device_, nullptr);
        // Float output: no dithering and no limiter between the mix and what is read.
        const ALCint attributes[] = {ALC_FREQUENCY,
                                     44100,
                                     ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     ALC_OUTPUT_LIMITER_SOFT,
                                     ALC_FALSE,
                                     0};
        context_ = alcCreateContext(device_, attributes);
        ASSERT_NE(context_, nullptr);
        alcMakeContextCurrent(context_);
        tones_[0] = ReadFixture("tone_stereo.ogg");
        tones_[1] = ReadFixture("tone_stereo_660.ogg");
        mono_ = ReadFixture("tone_mono.ogg");
    }
    void TearDown() override {
        delete group_;
        for (CAudioAsset* asset : assets_) delete asset;
        alcMakeContextCurrent(nullptr);
        if (context_ != nullptr) alcDestroyContext(context_);
        if (device_ != nullptr) alcCloseDevice(device_);
    }

    CAudioAsset* Asset(const std::vector<uint8_t>& bytes, float gain) {
        auto* asset = new CAudioAsset();
        asset->compressed = true;
        asset->compressedData = bytes.data();
        asset->compressedSize = static_cast<int32_t>(bytes.size());
        asset->gain = gain;
        assets_.push_back(asset);
        return asset;
    }

    // A group without a worker (the test runs its passes), its source passing the
    // block's two channels straight to the output's two.
    COggSyncGroup* MakeGroup(bool loop) {
        group_ = new COggSyncGroup();
        group_->SetLoop(loop);
        EXPECT_TRUE(group_->Create(0, 32, false));
        alSourcei(group_->Source(), AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        return group_;
    }

    // Mixes `frames` more output frames.
    void Render(int32_t frames) {
        const size_t at = out_.size();
        out_.resize(at + 2 * static_cast<size_t>(frames));
        render_(device_, out_.data() + at, frames);
    }
    // Mixes `frames` more output frames in steps of `step`, with a pass after each.
    void Run(int64_t frames, int32_t step = 4096) {
        for (int64_t done = 0; done < frames; done += step) {
            Render(static_cast<int32_t>(frames - done < step ? frames - done : step));
            group_->Pass();
        }
    }

    ALint SourceState() {
        ALint state = 0;
        alGetSourcei(group_->Source(), AL_SOURCE_STATE, &state);
        return state;
    }

    LPALCRENDERSAMPLESSOFT render_ = nullptr;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::vector<uint8_t> tones_[2], mono_;
    std::vector<CAudioAsset*> assets_;
    COggSyncGroup* group_ = nullptr;
    std::vector<float> out_;  // interleaved stereo
};

TEST_F(LoopbackSyncGroupTest, AMutedLayerEntersAtTheGroupPositionWithAOneBlockRamp) {
    const std::vector<int16_t> layers[2] = {DecodeFixture(tones_[0]), DecodeFixture(tones_[1])};
    ASSERT_EQ(layers[0].size(), 2u * kToneFrames);
    ASSERT_EQ(layers[1].size(), 2u * kToneFrames);
    COggSyncGroup* group = MakeGroup(true);
    CAudioAsset* quiet = nullptr;
    ASSERT_EQ(group->AddTrack(Asset(tones_[0], 1.0f), false, 0.0f, 1), 0);
    ASSERT_EQ(group->AddTrack(quiet = Asset(tones_[1], 0.0f), false, 0.0f, 1), 1);
    group->Start();
    group->Pass();
    EXPECT_EQ(SourceState(), AL_PLAYING);
    Run(50000);
    // Only the audible layer was decoded, one block each.
    const int64_t raisedAt = group->MixPosition();
    EXPECT_EQ(raisedAt % kBlockFrames, 0);
    EXPECT_EQ(group->TrackDecodes(), raisedAt / kBlockFrames);
    quiet->gain = 1.0f;
    Run(120000);
    EXPECT_EQ(group->Fails(), 0);

    // Every output frame: layer 0 at the group position, layer 1 from the first
    // block mixed after the raise, ramping over that block from 0 to 1.
    int32_t mismatches = 0;
    const int64_t frames = static_cast<int64_t>(out_.size() / 2);
    for (int64_t f = 0; f < frames; ++f) {
        const int64_t blockStart = f - f % kBlockFrames;
        for (int32_t c = 0; c < 2; ++c) {
            const size_t sample = static_cast<size_t>((f % kToneFrames) * 2 + c);
            double mix = layers[0][sample];
            if (blockStart >= raisedAt) {
                const float from = blockStart == raisedAt ? 0.0f : 1.0f;
                const int32_t i = static_cast<int32_t>((f - blockStart) * 2 + c);
                const float gain = from + (static_cast<float>(i) / (2.0f * kBlockFrames)) * (1.0f - from);
                mix = std::trunc(static_cast<double>(gain) * layers[1][sample] + mix);
                mix = mix > 32767.0 ? 32767.0 : (mix < -32767.0 ? -32767.0 : mix);
            }
            const double heard = static_cast<double>(out_[static_cast<size_t>(f * 2 + c)]) * 32768.0;
            if (std::fabs(heard - mix) > 2.0 && mismatches++ < 5) {
                ADD_FAILURE() << "frame " << f << " channel " << c << ": heard " << heard << ", expected " << mix;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(LoopbackSyncGroupTest, ASourceThatRanDryIsRestartedAndCounted) {
    COggSyncGroup* group = MakeGroup(false);
    ASSERT_EQ(group->AddTrack(Asset(tones_[0], 1.0f), false, 0.0f, 1), 0);
    group->Start();
    group->Pass();
    EXPECT_EQ(group->PlayedPosition(), 2 * kBlockFrames);
    // No pass while more than the two queued blocks play: the source stops.
    Render(2 * kBlockFrames + 1000);
    EXPECT_EQ(SourceState(), AL_STOPPED);
    group->Pass();
    EXPECT_EQ(group->Fails(), 1);
    EXPECT_EQ(SourceState(), AL_PLAYING);
    EXPECT_EQ(group->PlayedPosition(), 4 * kBlockFrames);
    // A stop takes the blocks back and is no failure.
    group->Stop();
    group->Pass();
    Run(3 * kBlockFrames);
    EXPECT_EQ(SourceState(), AL_STOPPED);
    EXPECT_EQ(group->Fails(), 1);
    ALint queued = -1;
    alGetSourcei(group->Source(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
}

// Thirty seconds of four stereo layers with a pass every 4096 frames (about 93 ms):
// the source never runs dry, and muted layers cost no decoding.
TEST_F(LoopbackSyncGroupTest, FourLayersPlayThirtySecondsWithoutARestart) {
    for (const int32_t audible : {4, 1}) {
        SCOPED_TRACE(audible);
        out_.clear();
        delete group_;
        COggSyncGroup* group = MakeGroup(true);
        for (int32_t t = 0; t < 4; ++t) {
            ASSERT_EQ(group->AddTrack(Asset(tones_[t % 2], t < audible ? 0.25f : 0.0f), false, 0.0f, 1), t);
        }
        group->Start();
        group->Pass();
        Run(30 * 44100);
        EXPECT_EQ(group->Fails(), 0);
        EXPECT_EQ(SourceState(), AL_PLAYING);
        EXPECT_GE(group->PlayedPosition(), 30 * 44100);
        EXPECT_EQ(group->TrackDecodes(), audible * (group->MixPosition() / kBlockFrames));
        // No gap: no run of more than 64 silent frames once the tone started.
        int32_t run = 0, longest = 0;
        for (size_t i = 0; i < out_.size(); i += 2) {
            run = out_[i] == 0.0f && out_[i + 1] == 0.0f ? run + 1 : 0;
            longest = run > longest ? run : longest;
        }
        EXPECT_LE(longest, 64);
    }
}

TEST_F(LoopbackSyncGroupTest, TracksOfAnotherFormatAreLeftOutWithALine) {
    COggSyncGroup* group = MakeGroup(true);
    std::vector<uint8_t> broken(tones_[0].begin(), tones_[0].begin() + 64);
    ASSERT_EQ(group->AddTrack(Asset(broken, 1.0f), false, 0.0f, 1), 0);
    ASSERT_EQ(group->AddTrack(Asset(tones_[0], 1.0f), false, 0.0f, 1), 1);
    ASSERT_EQ(group->AddTrack(Asset(mono_, 1.0f), false, 0.0f, 1), 2);
    group->Start();
    group->Pass();
    Run(3 * kBlockFrames);
    EXPECT_EQ(group->Fails(), 0);
    // The stereo track plays alone: one decode per block.
    EXPECT_EQ(group->TrackDecodes(), group->MixPosition() / kBlockFrames);
    LogCapture log;
    group->Shutdown();
    const std::string text = log.Text();
    EXPECT_NE(text.find("ov_open_callbacks error"), std::string::npos) << text;
    EXPECT_NE(text.find("Sync group 0: track 2 () is 44100 Hz with 1 channels, not 44100 Hz with 2, and is left out\n"),
              std::string::npos)
        << text;
}

// Through the engine, on the group's own worker: right after a start the position is
// the two queued blocks plus the source's offset into them.
TEST_F(AudioEngineTest, ASyncGroupPositionRightAfterItsStart) {
    const std::vector<uint8_t> ogg = ReadFixture("tone_stereo.ogg");
    const SoundImage image = BuildSoundImage({Sound("mus_layer", kSoundKindCompressed, 0)}, {ogg});
    LoadSoundImage(image);
    Audio_PrepareAll();
    const int32_t id = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(id, 0), 0);
    Audio_PlaySyncGroup(id);
    COggSyncGroup* group = Audio_GetSyncGroup(id);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (group->PlayedPosition() < 2 * 16384 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ALint before = 0, after = 0;
    alGetSourcei(group->Source(), AL_SAMPLE_OFFSET, &before);
    const float position = Audio_GetSyncGroupTrackPos(id);
    alGetSourcei(group->Source(), AL_SAMPLE_OFFSET, &after);
    if (after >= before) {  // not across a block the worker recycled meanwhile
        EXPECT_GE(position * 44100.0f, static_cast<float>(2 * 16384 + before) - 1.0f);
        EXPECT_LE(position * 44100.0f, static_cast<float>(2 * 16384 + after) + 1.0f);
    }
    EXPECT_TRUE(Audio_IsSyncGroupPlaying(id));
    Audio_DestroySyncGroup(id);  // ends the worker while it plays
    EXPECT_EQ(Audio_GetSyncGroup(id), nullptr);
}

}  // namespace audio_sync_mix_test
