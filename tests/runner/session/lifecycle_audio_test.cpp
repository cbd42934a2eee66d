// The audio engine through a game's life: the sound prepare step starts the engine
// and prepares the game's sounds, fades count frames of the current room, and the
// end of a game (a restart) stops every voice hard without resetting the voice
// numbers. Runs on OpenAL Soft's null back end.
#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_voice.h"
#include "audio/sound.h"
#include "data_image_audio.h"
#include "room_test_support.h"
#include "runner/run_state.h"
#include "runner/world/room/room.h"
#include "support/audio/wav_image.h"

namespace roomtest {
namespace {

class LifecycleAudioTest : public RoomWorld {
protected:
    void TearDown() override {
        Sound_Quit();  // frees the pool, the assets and the voices before the block count
        Audio_SetHostHooks({});
        RoomWorld::TearDown();
    }

    bool LoadSoundGame() {
        dataimage::GameImageDesc d = Image();
        d.options->flags |= 0x4;  // the new audio system
        d.header.roomOrder = {0};
        dataimage::SoundDesc loop;
        loop.name = "snd_loop";
        loop.fileName = "loop.wav";
        loop.audoIndex = 0;
        d.customChunks.push_back(dataimage::SoundChunk({loop}));
        d.customChunks.push_back(dataimage::AudioChunk({wavimage::MakeWav(4410)}));
        dataimage::RoomDesc room;
        room.name = "rm_sixty";
        room.speed = 60;
        d.customChunks.push_back(dataimage::RoomChunk({room}));
        return Load(d);
    }
};

TEST_F(LifecycleAudioTest, ARestartStopsEveryVoiceAndTheNumbersGoOn) {
    // As the program's wiring installs it.
    Audio_SetHostHooks({[] { return RunVars.Room != nullptr ? RunVars.Room->speed : 0; }});
    ASSERT_TRUE(LoadSoundGame()) << GameData_LastError();
    ASSERT_TRUE(Audio_IsNewSystem());
    EXPECT_EQ(Audio_SourceCount(), 128);
    ASSERT_NE(Audio_GetAsset(0), nullptr);
    EXPECT_NE(Audio_GetAsset(0)->alBuffer, 0u);  // prepared with the game
    Start(1);
    const int32_t voice = Audio_PlaySimpleSound(Audio_FindAsset("snd_loop"), 1, 1);
    ASSERT_GT(voice, 400000);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    // A fade of one second in a room of speed 60 runs 62 frames.
    Audio_SetGain(voice, 0.0f, 1000);
    EXPECT_EQ(Audio_FindVoice(voice)->fadeFrames, 62);
    Frames(2);
    EXPECT_EQ(Audio_FindVoice(voice)->fadeFrames, 60);

    Run_RequestRestart();
    Frames(1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 1), voice + 1);
}

}  // namespace
}  // namespace roomtest
