// The sound builtins in a whole run of the velmor program on OpenAL Soft's null back
// end: games whose code calls them print what they answer, and the "-output" file
// and the log are compared with what the builtins must answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_image_audio.h"
#include "data_image_writer.h"
#include "one_object_game.h"
#include "program_fixture.h"
#include "support/audio/wav_image.h"
#include "support/program/frames.h"

namespace audio_program_tests {

namespace fs = std::filesystem;

using program_frames::Int;
using program_test::ReadFile;

// The functions the games call, as call.i K(n) with K from 1.
const std::vector<std::string> kFunctions = {"",           "show_debug_message", "string",          "sound_play",
                                             "sound_loop", "sound_fade",         "sound_isplaying", "cd_present",
                                             "cd_number",  "audio_system",       "sound_stop",      "audio_play_sound"};

std::string Call(const std::string& name, int arguments) {
    for (size_t k = 1; k < kFunctions.size(); ++k) {
        if (kFunctions[k] == name) return "call.i " + std::to_string(k) + "(" + std::to_string(arguments) + ")\n";
    }
    ADD_FAILURE() << name;
    return "";
}
// show_debug_message(string(<value on the stack>))
std::string Print() { return Call("string", 1) + Call("show_debug_message", 1) + "popz.v\n"; }

// One object whose Create event runs `create`, placed once in the one room, with
// the sounds of the legacy table or the engine (options flag 4).
std::vector<uint8_t> SoundGame(const std::string& create, bool newSystem,
                               std::vector<std::optional<dataimage::SoundDesc>> sounds,
                               std::vector<std::optional<std::vector<uint8_t>>> waves) {
    program_test::OneObjectGame game("SoundGame", create, kFunctions);
    game.displayName = "Sound game";
    dataimage::GameImageDesc d = program_test::OneObjectGameDesc(game);
    if (newSystem) d.options->flags |= 4;
    d.customChunks.push_back(dataimage::SoundChunk(std::move(sounds)));
    d.customChunks.push_back(dataimage::AudioChunk(std::move(waves)));
    return dataimage::BuildGameImage(d);
}

dataimage::SoundDesc Legacy(const std::string& name, int32_t kind, const std::string& type, int32_t audoIndex) {
    dataimage::SoundDesc s;
    s.name = name;
    s.kind = kind;
    s.type = type;
    s.fileName = name + type;
    s.group = 1;  // preloaded
    s.audoIndex = audoIndex;
    return s;
}

class AudioProgramTest : public program_test::ProgramTest {
protected:
    // Runs the game for `frames` frames; answers the exit status.
    int Run(const std::vector<uint8_t>& image, int frames, const std::vector<std::string>& extra = {}) {
        fs::remove(folder_ / "output.txt");
        Write("game.win", image);
        std::vector<std::string> args = {"-game", "game.win", "-virtualclock", "-frames", std::to_string(frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        return Velmor(args).status;
    }
    std::string Output() const { return ReadFile(folder_ / "output.txt"); }
    std::string Log() const { return ReadFile(folder_ / "out.txt") + ReadFile(folder_ / "err.txt"); }
};

// Options flag 4 clear: the legacy sound system plays samples and its MP3 music;
// the CD functions answer the device without a drive.
TEST_F(AudioProgramTest, TheLegacySystemPlaysLoopsFadesAndAnswersTheCdQueries) {
    const std::string create = Int(0) + Call("sound_play", 1) + "popz.v\n" +    // sound_play(snd_a)
                               Int(1) + Call("sound_loop", 1) + "popz.v\n" +    // sound_loop(snd_b)
                               Int(100) + "push.d 0.5\nconv.d.v\n" + Int(1) +   //
                               Call("sound_fade", 3) + "popz.v\n" +             // sound_fade(snd_b, 0.5, 100)
                               Int(1) + Call("sound_isplaying", 1) + Print() +  // 1
                               Int(2) + Call("sound_play", 1) + "popz.v\n" +    // the MP3 music
                               Int(9) + Call("sound_isplaying", 1) + Print() +  // no such sound: 0
                               Int(1) + Call("sound_stop", 1) + "popz.v\n" +    //
                               Int(1) + Call("sound_isplaying", 1) + Print() +  // 0
                               Call("cd_present", 0) + Print() +                // 0
                               Call("cd_number", 0) + Print() +                 // 0
                               Call("audio_system", 0) + Print();               // 0: the legacy system
    const std::vector<uint8_t> image =
        SoundGame(create, false,
                  {Legacy("snd_a", 0, ".wav", 0), Legacy("snd_b", 0, ".wav", 1), Legacy("mus_theme", 1, ".mp3", -1)},
                  {wavimage::MakeWav(44100), wavimage::MakeWav(44100)});
    ASSERT_EQ(Run(image, 10), 0) << Log();
    EXPECT_EQ(Output(), "1\n0\n0\n0\n0\n0\n") << Log();
    EXPECT_NE(Log().find("error opening mp3 file"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Sound does not exist."), std::string::npos) << Log();
}

// With the new system selected the legacy functions stay silent and do nothing;
// under "-noaudio" the engine's functions return at once (the interpreter's 0, not
// the -1 a play answers with audio off).
TEST_F(AudioProgramTest, TheSwitchesGateTheLegacyAndEngineFunctions) {
    const std::string create = Int(0) + Call("sound_play", 1) + "popz.v\n" +             //
                               Call("audio_system", 0) + Print() +                       // 1, or 0 with no audio
                               Int(0) + Int(1) + Int(0) + Call("audio_play_sound", 3) +  //
                               Print() +                                                 // the first voice id
                               Int(0) + Call("sound_isplaying", 1) + Print();            // 0
    const std::vector<uint8_t> image =
        SoundGame(create, true, {Legacy("snd_a", 101, ".wav", 0)}, {wavimage::MakeWav(4410)});
    ASSERT_EQ(Run(image, 5), 0) << Log();
    EXPECT_EQ(Output(), "1\n400001\n0\n") << Log();
    ASSERT_EQ(Run(image, 5, {"-noaudio"}), 0) << Log();
    EXPECT_EQ(Output(), "0\n0\n0\n") << Log();
    EXPECT_EQ(Log().find("Sound does not exist."), std::string::npos) << Log();
}

}  // namespace audio_program_tests
