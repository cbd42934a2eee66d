// The game's data image as the build writes it (data.win, audiogroup1.dat and the
// music beside the program): its chunks, and what the runner reads back from it with
// the quasivex program's link: rooms and their instances, objects and their events,
// paths, the screen shader, every asset at its index, and frames in the first room.
#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "answering_registries.h"
#include "audio/assets/audio_asset.h"
#include "audio/sound.h"
#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "core/value/value.h"
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "game_assets.h"
#include "game_image.h"
#include "game_image_art.h"
#include "game_inventory.h"
#include "loaded_game.h"
#include "loaded_inventory.h"
#include "platform/dialog/message_box.h"
#include "platform/gpu/gpu.h"
#include "platform/time/clock.h"
#include "render/device/graphics_device.h"
#include "render/image/bitmap.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/events/event.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"

namespace fs = std::filesystem;

namespace game_image_tests {

using loaded_inventory::TheInventory;

// A path that can't be opened leaves the stream failed, so the result is an empty vector rather
// than an error. Callers therefore check the size before they read at fixed offsets.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The four bytes are taken in the machine's own order, which matches the little-endian fields of
// the data files on a little-endian host. The copy lets `at` be unaligned. Nothing checks the
// range, so the caller must know that `at + 4` lies within the bytes.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The folder comes from a macro set when the tests are compiled, so the files read are those of
// the build tree the test belongs to.
const fs::path kGameFolder = VELMOR_GAME_DATA_DIR;

// The position in the inventory's routine list doubles as the index of the routine in the
// program's link, which the event tests rely on. An unknown name gives -1, so a caller must rule
// that out before it indexes with the result.
int32_t CodeIndex(const std::string& routine) {
    const std::vector<std::string>& routines = TheInventory().routines;
    auto it = std::find(routines.begin(), routines.end(), routine);
    return it == routines.end() ? -1 : static_cast<int32_t>(it - routines.begin());
}

// The chunk tags of a FORM file, with their sizes, in order.
std::vector<std::pair<std::string, uint32_t>> Chunks(const std::vector<uint8_t>& form) {
    std::vector<std::pair<std::string, uint32_t>> out;
    // The walk starts at 8, past the FORM tag and its size, and stops when fewer than 8 bytes are
    // left for another tag and size.
    for (size_t at = 8; at + 8 <= form.size();) {
        const uint32_t size = U32(form, at + 4);
        out.emplace_back(std::string(reinterpret_cast<const char*>(form.data() + at), 4), size);
        // A chunk's size leaves out its own 8 byte header. A chunk at 8 with a size of 100 puts
        // the next one at 116, and an empty chunk moves on by 8 alone.
        at += 8 + size;
    }
    return out;
}

TEST(GameImageFiles, TheImageHoldsEveryChunkAndCodeIsLeftToTheCompiledRoutines) {
    const std::vector<uint8_t> image = ReadFile(kGameFolder / "data.win");
    ASSERT_GT(image.size(), 8u);
    EXPECT_EQ(std::memcmp(image.data(), "FORM", 4), 0);
    // The FORM size counts what follows the tag and the size itself, so a file of 1000 bytes must
    // say 992.
    EXPECT_EQ(U32(image, 4), image.size() - 8);
    std::map<std::string, uint32_t> sizes;
    // `emplace` reports false when the tag is already in the map, which is how a chunk written
    // twice is caught.
    for (const auto& [tag, size] : Chunks(image)) EXPECT_TRUE(sizes.emplace(tag, size).second) << tag << " twice";
    for (const char* tag : {"GEN8", "OPTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "SHDR", "FONT",
                            "TMLN", "OBJT", "ROOM", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"}) {
        EXPECT_TRUE(sizes.count(tag)) << tag;
    }
    // The lookup with `[]` would also give 0 for a tag that is absent, so it is the loop above
    // that proves CODE is there; this line proves only that it is empty.
    EXPECT_EQ(sizes["CODE"], 0u);
    // The file the build wrote is the one the generator makes from the inventory now.
    EXPECT_TRUE(image == gameimage::GameImage_Build(TheInventory())) << "data.win is out of date";
}

TEST(GameImageFiles, TheSoundGroupFileHoldsOneWavPerSoundAndTheMusicLiesBeside) {
    const std::vector<uint8_t> group = ReadFile(kGameFolder / "audiogroup1.dat");
    ASSERT_GT(group.size(), 16u);
    // The file opens with the 8 byte FORM header. The AUDO tag follows at 8, its size at 12, the
    // number of sounds at 16 and the table of their offsets from 20.
    EXPECT_EQ(std::memcmp(group.data() + 8, "AUDO", 4), 0);
    EXPECT_NE(U32(group, 12), 0u);
    int32_t wavs = 0;
    std::vector<double> lengths;
    for (const gameinv::Sound& s : TheInventory().sounds) {
        if (s.kind == "wav") {
            EXPECT_EQ(s.group, 1) << s.name;
            // The lengths are gathered in inventory order and compared with the group's entries by
            // position, so the group must keep its sounds in that same order.
            lengths.push_back(s.length);
            ++wavs;
        } else {
            const std::vector<uint8_t> ogg = ReadFile(kGameFolder / s.file);
            ASSERT_GT(ogg.size(), 4u) << s.file;
            EXPECT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0) << s.file;
        }
    }
    EXPECT_EQ(wavs, 133);
    ASSERT_EQ(U32(group, 16), 133u);
    for (uint32_t i = 0; i < 133; ++i) {
        // Table slot i lies at 20 + 4 * i and holds an offset from the start of the file. Four
        // bytes stand there ahead of the RIFF image, hence the `entry + 4` in the reads below.
        const uint32_t entry = U32(group, 20 + 4 * i);
        // This bounds the header reads that follow: 8 bytes for what comes before the samples'
        // image and 44 for a plain WAV header.
        ASSERT_LT(entry + 8u + 44u, group.size()) << i;
        EXPECT_EQ(std::memcmp(group.data() + entry + 4, "RIFF", 4), 0) << i;
        // 16-bit mono at the rate in the header: the inventory's length.
        const uint32_t rate = U32(group, entry + 4 + 24);
        // In a 44 byte WAV header the sample rate is at 24 and the size of the sample data, in
        // bytes, at 40.
        const uint32_t bytes = U32(group, entry + 4 + 40);
        // Two bytes make one sample, so 22050 bytes at 22050 Hz are 11025 samples, or 0.5 s.
        EXPECT_NEAR(bytes / 2.0 / rate, lengths[i], 0.001) << i;
    }
}

TEST(GameImageFiles, TheSilentWavIsAWholeRiffImage) {
    const std::vector<uint8_t> wav = gameimage::GameImage_SilentWav(0.5, 22050);
    // Half a second at 22050 Hz is 11025 samples of two bytes, so 22050 bytes follow the 44 byte
    // header.
    ASSERT_EQ(wav.size(), 44u + 22050u);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(U32(wav, 40), 22050u);
    // A length of zero still gives a complete header, with no samples after it.
    EXPECT_TRUE(gameimage::GameImage_SilentWav(0, 22050).size() == 44u);
}

// Each sound of group 1 is a sine tone of its own pitch, exactly its inventory length
// to the sample, so step counts can be computed from it.
TEST(GameImageFiles, EachGroupSoundIsAToneOfItsOwnPitchAndExactLength) {
    const std::vector<uint8_t> group = ReadFile(kGameFolder / "audiogroup1.dat");
    ASSERT_GT(group.size(), 20u);
    std::vector<const gameinv::Sound*> wavs;
    for (const gameinv::Sound& s : TheInventory().sounds)
        if (s.kind == "wav") wavs.push_back(&s);
    // Entry i of the group belongs to the i-th wav sound by asset index. Sorting makes that hold
    // here whatever order the inventory lists them in.
    std::sort(wavs.begin(), wavs.end(), [](auto* a, auto* b) { return a->index < b->index; });
    ASSERT_EQ(U32(group, 16), wavs.size());
    std::set<int32_t> pitches;
    for (uint32_t i = 0; i < wavs.size(); ++i) {
        SCOPED_TRACE(wavs[i]->name);
        // `at` is the start of the RIFF image itself, so the header offsets 24, 40 and 44 below
        // are the WAV's own.
        const uint32_t at = U32(group, 20 + 4 * i) + 4;
        const uint32_t rate = U32(group, at + 24);
        ASSERT_EQ(rate, 22050u);
        const uint32_t samples = U32(group, at + 40) / 2;
        // The product is widened to `size_t` before it is compared, and the check makes sure the
        // loop below reads no sample past the end of the file.
        ASSERT_LE(at + 44 + 2 * size_t{samples}, group.size());
        // The length may be off by one sample at most, about 45 microseconds, which is all that
        // rounding to whole samples can cost.
        EXPECT_LE(std::fabs(samples / 22050.0 - wavs[i]->length), 1.0 / 22050);
        // The pitch from the rising zero crossings; the tone stays below full scale.
        int32_t rising = 0, peak = 0;
        // Starting from 0 means the first sample can't count as a crossing, since a crossing needs
        // a negative sample before it.
        int16_t last = 0;
        for (uint32_t k = 0; k < samples; ++k) {
            int16_t v;
            std::memcpy(&v, group.data() + at + 44 + 2 * k, 2);
            // A sine goes from negative to non-negative once in each cycle, so this adds one for
            // every cycle and nothing for the falling half.
            rising += last < 0 && v >= 0;
            peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
            last = v;
        }
        // Cycles divided by seconds give the pitch: 220 crossings in 0.5 s are 440 Hz.
        const double hz = rising / wavs[i]->length;
        EXPECT_GE(hz, 200.0);
        EXPECT_LE(hz, 900.0);
        // The two bounds keep the tone clearly audible and yet short of 32767, the largest 16-bit
        // sample, where it would clip.
        EXPECT_GT(peak, 8000);
        EXPECT_LT(peak, 32000);
        // Pitches are put into steps of 10 Hz so that measuring error doesn't make two equal tones
        // look different: 438 and 441 Hz both become 44.
        pitches.insert(static_cast<int32_t>(std::lround(hz / 10)));
    }
    EXPECT_GT(pitches.size(), 20u);  // the names spread the pitches
}

// The music's placeholder tone changes pitch at the loop point: the title track is 8 s
// or longer, and the pitch of the 0.1 s before its loop point (4.273 s) differs from
// the pitch of the 0.1 s after it.
TEST(GameImageFiles, TheTitleMusicChangesPitchAtItsLoopPoint) {
    // The sound is taken by position, so the inventory's list must have each sound at its own
    // asset index for this constant to find the title track.
    const gameinv::Sound& title = TheInventory().sounds[game::snd::bgm_title];
    ASSERT_NEAR(title.loopPoint, 4.273, 1e-9);
    std::FILE* file = std::fopen((kGameFolder / title.file).string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    OggVorbis_File vf;
    ASSERT_EQ(ov_open(file, &vf, nullptr, 0), 0);  // the decoder closes the file
    // A link of -1 asks for the stream being decoded at present, which after opening is the first
    // one.
    const vorbis_info* info = ov_info(&vf, -1);
    ASSERT_NE(info, nullptr);
    // With one channel each decoded 16-bit value is one moment in time, so an index divided by the
    // rate is a time in seconds.
    ASSERT_EQ(info->channels, 1);
    const long rate = info->rate;
    std::vector<int16_t> samples;
    char buffer[8192];
    int section = 0;
    // `ov_read` returns the number of bytes it decoded, 0 at the end and a negative value on an
    // error, so either of the last two ends the loop. A track cut short by an error is then caught
    // by the length checks below.
    for (long got; (got = ov_read(&vf, buffer, sizeof buffer, &section)) > 0;) {
        const size_t at = samples.size();
        // The byte count is halved to grow the vector by whole samples before the bytes are copied
        // in behind the earlier ones.
        samples.resize(at + static_cast<size_t>(got) / 2);
        std::memcpy(samples.data() + at, buffer, static_cast<size_t>(got) / 2 * 2);
    }
    ov_clear(&vf);
    EXPECT_GE(static_cast<double>(samples.size()) / rate, 8.0);
    EXPECT_GE(static_cast<double>(samples.size()) / rate, title.loopPoint + 1.0);
    // The strongest of 100 to 1000 Hz in 5 Hz steps over a window (a plain DFT).
    auto pitch = [&](double from, double to) {
        const auto first = static_cast<size_t>(from * rate), last = static_cast<size_t>(to * rate);
        // The power starts below zero so that the first frequency tried is taken even if the
        // window is silent, where the power is 0.
        double best = 0, bestPower = -1;
        for (double hz = 100; hz <= 1000; hz += 5) {
            double re = 0, im = 0;
            for (size_t k = first; k < last && k < samples.size(); ++k) {
                // The phase runs from the start of the track and not of the window. That turns the
                // sum by a fixed angle but leaves its power, the only thing compared, as it was.
                const double phase = 2 * 3.141592653589793 * hz * static_cast<double>(k) / rate;
                re += samples[k] * std::cos(phase);
                im += samples[k] * std::sin(phase);
            }
            // Squared magnitudes are compared, which ranks the frequencies the same way as the
            // magnitudes would and needs no square root.
            if (re * re + im * im > bestPower) bestPower = re * re + im * im, best = hz;
        }
        return best;
    };
    // Both windows stay 5 ms clear of the loop point so that the change of pitch itself, blurred a
    // little by the lossy coding, isn't measured as part of either tone.
    const double before = pitch(title.loopPoint - 0.1, title.loopPoint - 0.005);
    const double after = pitch(title.loopPoint + 0.005, title.loopPoint + 0.1);
    // A window of about 0.1 s can tell tones apart down to roughly 10 Hz, so a difference of 30 Hz
    // is a real change and the 10 Hz allowed below is the error of measuring.
    EXPECT_GT(std::fabs(after - before), 30.0) << before << " Hz then " << after << " Hz";
    // Well away from the loop point the pitch is steady.
    EXPECT_LE(std::fabs(pitch(1.0, 1.1) - before), 10.0);
    EXPECT_LE(std::fabs(pitch(7.0, 7.1) - after), 10.0);
}

// What the inventory's checker lets through but no image can hold is refused with
// the asset's name, and nothing is made.
TEST(GameImageFiles, AnAssetTheImageCannotHoldIsRefusedByName) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and the cases
        // can stand in a simple array.
        void (*spoil)(gameinv::Inventory&);
        const char* message;
    } cases[] = {
        {"path kind", [](gameinv::Inventory& inv) { inv.paths[0].kind = "wobbly"; }, "path pth_intro_ravines_light"},
        {"sound kind", [](gameinv::Inventory& inv) { inv.sounds[0].kind = "mp3"; }, "sound snd_vfx_gs_final_mission"},
        {"event kind", [](gameinv::Inventory& inv) { inv.objects[0].events[0] = "Hover_0"; }, "object obj_afx"},
        {"event number", [](gameinv::Inventory& inv) { inv.objects[0].events[0] = "Create_x"; }, "object obj_afx"},
        {"background slot", [](gameinv::Inventory& inv) { inv.rooms[game::rm::title].backgrounds[0].slot = 8; },
         "room rm_title"},
        {"music without a file", [](gameinv::Inventory& inv) { inv.sounds[game::snd::bgm_title].file.clear(); },
         "sound snd_bgm_title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils its own fresh copy, so no fault carries over into the next case and the
        // message must come from the field just changed.
        gameinv::Inventory inv = TheInventory();
        c.spoil(inv);
        try {
            gameimage::GameImage_Build(inv);
            // This is reached only when the build returned instead of throwing, which is itself
            // the failure.
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& e) {
            // Only the asset's kind and name are looked for, so the rest of the message may be
            // reworded without touching the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The art is checked for reading: every pair the screens draw stands apart by its
// ratio with the colours made now, and a pair that does not is named with both
// colours and its ratio (the build stops on it).
TEST(GameImageFiles, TheArtRefusesColoursThatCannotBeReadApart) {
    // The ratio is that of the web accessibility guidelines, (lighter + 0.05) / (darker + 0.05).
    // White on black gives 1.05 / 0.05 = 21, the largest there is, and a colour on itself gives 1.
    EXPECT_NEAR(gameimage::Art_Contrast(0xFF000000u, 0xFFFFFFFFu), 21.0, 1e-9);
    EXPECT_NEAR(gameimage::Art_Contrast(0xFF336699u, 0xFF336699u), 1.0, 1e-9);
    // Luminance is worked out on linear light, not on the stored value: 0x80 is 0.502 of full
    // scale but carries only about 0.216 of the light.
    EXPECT_NEAR(gameimage::Art_Luminance(0xFF808080u), 0.2158605, 1e-6);
    const gameinv::Inventory& inv = TheInventory();
    const std::vector<std::string> none = gameimage::Art_Unreadable(inv, gameimage::Art_ReadablePairs());
    // What is streamed after an expectation is evaluated only when it fails, so `front()` is never
    // called on the empty list.
    EXPECT_TRUE(none.empty()) << none.front();
    struct Case {
        const char* what;
        // A pair names a sprite, its frame and tint, then the sprite beneath it, that one's frame
        // and the lowest ratio allowed. The tint has red in its low byte while the fault prints
        // red first, so 0x0000FF is reported as FF0000.
        gameimage::Art_Readable pair;
        const char* fault;
    } cases[] = {
        {"two dark panels", {"spr_ui_ingame_l", -1, 0xFFFFFF, "spr_ui_ingame_r", -1, 4.5}, "spr_ui_ingame_l frame 0 ("},
        {"grey text on a panel",
         {"spr_font_ingame_score", -1, 0x404040, "spr_ui_ingame_l", -1, 4.5},
         "spr_font_ingame_score frame 0 (404040) over spr_ui_ingame_l frame 0"},
        {"red text on a panel",
         {"spr_font_results_score", -1, 0x0000FF, "spr_ui_ingame_results_bg", -1, 4.5},
         "spr_font_results_score frame 0 (FF0000) over spr_ui_ingame_results_bg"},
        {"a state against itself",
         {"spr_mission_button_start", 0, 0xFFFFFF, "spr_mission_button_start", 0, 2.0},
         "spr_mission_button_start frame 0"},
        {"no such sprite",
         {"spr_nothing", -1, 0xFFFFFF, "spr_ui_ingame_l", -1, 4.5},
         "spr_nothing over spr_ui_ingame_l: no such picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pair is checked by itself, so the first fault listed has to be about it.
        const std::vector<std::string> faults = gameimage::Art_Unreadable(inv, {c.pair});
        ASSERT_FALSE(faults.empty());
        EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
    }
}

// The fixture adds nothing to its base; it gives these tests a suite name of their own and the
// loaded game and captured log (`log_`) that come with the base.
class LoadedGame : public LoadedGameImage {};

TEST_F(LoadedGame, TheLogNamesEveryChunkAndTheLoadWarnsOfNothing) {
    const std::vector<uint8_t> image = ReadFile(kGameFolder / "data.win");
    for (const auto& [tag, size] : Chunks(image)) {
        if (size == 0) continue;  // an empty chunk is passed over
        // The newline is part of the text searched for, so a size of 12 can't be satisfied by a
        // line that says 123.
        EXPECT_NE(log_.find("Process Chunk: " + tag + "   " + std::to_string(size) + "\n"), std::string::npos) << tag;
    }
    for (const char* warning : {"unknown Chunk", "missing ", "Error", "error", "WARNING", "Warning",
                                "warning:", "Failed", "FAILED", "damaged"})
        EXPECT_EQ(log_.find(warning), std::string::npos) << warning << "\n" << log_;
}

TEST_F(LoadedGame, TheHeaderAndOptionsAreTheGamesOwn) {
    const GameHeader& header = GameData_Header();
    EXPECT_STREQ(header.projectName, "Quasivex");
    EXPECT_STREQ(header.displayName, "Quasivex");
    EXPECT_EQ(header.steamAppId, 0u);
    EXPECT_EQ(header.flags & 0x8000u, 0u);  // no script object model
    // A wrong count stops the test here, before the loop reads entries that may not exist.
    ASSERT_EQ(header.roomOrderCount, 11);
    for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(header.roomOrder[i], i);
    EXPECT_TRUE(Options.FullScreen);
    EXPECT_TRUE(Options.NewAudio);
}

TEST_F(LoadedGame, TheRoomTableAndOrderRunFromInitializeToStats) {
    const char* kRooms[] = {"rm_initialize", "rm_logo",    "rm_intro",
                            "rm_title",      "rm_mission", "rm_tutorial",
                            "rm_game",       "rm_ending",  "rm_survival_selection",
                            "rm_survival",   "rm_stats"};
    ASSERT_EQ(Room_Count(), 11);
    for (int32_t i = 0; i < 11; ++i) EXPECT_STREQ(Room_GetName(i), kRooms[i]) << i;
    EXPECT_EQ(Room_First(), game::rm::initialize);
    // Only rooms 0 to 9 are asked for a successor, because room 10 is the last of the order.
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Room_Next(i), i + 1);
    EXPECT_EQ(Room_Last(), game::rm::stats);
}

TEST_F(LoadedGame, EachRoomPlacesTheInventorysInstancesInOrderWithUniqueIds) {
    // The set is declared outside the loop over the rooms, so an id must be unique in the whole
    // game and not just in its room.
    std::set<int32_t> ids;
    for (const gameinv::Room& r : TheInventory().rooms) {
        SCOPED_TRACE(r.name);
        CRoom* room = Room_Get(r.index);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->width, r.width);
        EXPECT_EQ(room->height, r.height);
        EXPECT_EQ(room->speed, r.speed);
        // The counts have to agree before the two lists are walked side by side by the same index.
        ASSERT_EQ(room->placedInstanceCount, static_cast<int32_t>(r.instances.size()));
        for (size_t i = 0; i < r.instances.size(); ++i) {
            const RoomInstanceRecord& p = room->placedInstances[i];
            // The inventory gives the object by name and the image by index, so the index is
            // turned back into a name for the comparison.
            EXPECT_STREQ(Object_GetName(p.objectIndex), r.instances[i].object.c_str()) << i;
            EXPECT_EQ(p.x, r.instances[i].x) << i;
            EXPECT_EQ(p.y, r.instances[i].y) << i;
            EXPECT_GE(p.id, gameimage::kFirstInstanceId);
            EXPECT_TRUE(ids.insert(p.id).second) << p.id;
            EXPECT_EQ(p.xScale, 1.0f);
            EXPECT_EQ(p.yScale, 1.0f);
            EXPECT_EQ(p.colour, 0xFFFFFFFFu);
            // An instance without creation code may come back as no code object or as one with no
            // routine behind it, and both are accepted.
            const CCode* code = Code_GetByIndex(p.creationCode);  // the runner's slot of "no code"
            EXPECT_TRUE(code == nullptr || code->Routine() == nullptr) << i;
        }
    }
    // A set is kept in order, so its last element is the highest id placed in any room, and the
    // runner's last id must not lie below it.
    EXPECT_LE(*ids.rbegin(), Room_LastInstanceId());

    // The first room's view 0 shows the whole room in a port of its size.
    const CRoom* first = Room_Get(game::rm::initialize);
    EXPECT_TRUE(first->viewsEnabled);
    const RoomView& view = first->views[0];
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.viewX, 0.0f);
    EXPECT_EQ(view.viewY, 0.0f);
    EXPECT_EQ(view.viewWidth, 400.0f);
    EXPECT_EQ(view.viewHeight, 240.0f);
    EXPECT_EQ(view.portWidth, 400);
    EXPECT_EQ(view.portHeight, 240);
    EXPECT_FALSE(first->views[1].visible);

    const CRoom* game = Room_Get(game::rm::game);
    const struct {
        int32_t object, x, y;
    } kGame[] = {{game::obj::controller_game, 368, 0},
                 {game::obj::controller_backgrounds, 384, 0},
                 {game::obj::controller_radio, 336, 0},
                 {game::obj::controller_warning, 352, 0}};
    // The order counts here, since instances are matched by position: the game controller has to
    // be the first placed and the warning controller the last.
    ASSERT_EQ(game->placedInstanceCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(game->placedInstances[i].objectIndex, kGame[i].object) << i;
        EXPECT_EQ(game->placedInstances[i].x, kGame[i].x) << i;
        EXPECT_EQ(game->placedInstances[i].y, kGame[i].y) << i;
    }
}

TEST_F(LoadedGame, TheMenuRoomsScrollTheTwoStarLayers) {
    for (int32_t index :
         {game::rm::title, game::rm::mission, game::rm::tutorial, game::rm::survival_selection, game::rm::stats}) {
        SCOPED_TRACE(Room_GetName(index));
        const CRoom* room = Room_Get(index);
        const int32_t kBackground[2] = {game::bck::stars_menu_bottom, game::bck::stars_menu_top};
        for (int slot = 0; slot < 2; ++slot) {
            const auto& b = room->backgrounds[slot];
            EXPECT_TRUE(b.visible) << slot;
            EXPECT_EQ(b.index, kBackground[slot]) << slot;
            EXPECT_TRUE(b.tileHorizontal) << slot;
            EXPECT_TRUE(b.tileVertical) << slot;
            // Slot 0 moves 1 pixel and slot 1 moves 2, so the upper star layer passes over the
            // lower one at twice its speed.
            EXPECT_EQ(b.hSpeed, slot + 1.0f) << slot;
            EXPECT_EQ(b.vSpeed, 0.0f) << slot;
        }
    }
    for (int32_t index : {game::rm::initialize, game::rm::game, game::rm::survival})
        EXPECT_FALSE(Room_Get(index)->backgrounds[0].visible) << Room_GetName(index);
}

TEST_F(LoadedGame, TheGameManagerIsPersistentAndItsEventsRunTheirRoutines) {
    const CObject* manager = Object_Get(game::obj::manager_game);
    ASSERT_NE(manager, nullptr);
    // The number itself is pinned, so a shift in the object order shows up here and not only as a
    // wrong object somewhere else.
    EXPECT_EQ(game::obj::manager_game, 112);
    EXPECT_STREQ(manager->name, "obj_manager_game");
    EXPECT_TRUE(manager->flags & OBJECT_FLAG_PERSISTENT);
    EXPECT_TRUE(manager->flags & OBJECT_FLAG_VISIBLE);
    EXPECT_FALSE(manager->flags & OBJECT_FLAG_SOLID);
    EXPECT_EQ(manager->depth, -10000);
    EXPECT_EQ(manager->sprite, -1);
    EXPECT_EQ(manager->parentIndex, -1);
    const struct {
        int32_t type, number;
        const char* routine;
    } kEvents[] = {{EVENT_CREATE, 0, "qsl_Object_obj_manager_game_Create_0"},
                   {EVENT_ALARM, 0, "qsl_Object_obj_manager_game_Alarm_0"},
                   {EVENT_ALARM, 1, "qsl_Object_obj_manager_game_Alarm_1"},
                   {EVENT_STEP, 0, "qsl_Object_obj_manager_game_Step_0"},
                   {EVENT_OTHER, 72, "qsl_Object_obj_manager_game_Other_72"},
                   {EVENT_OTHER, 75, "qsl_Object_obj_manager_game_Other_75"},
                   {EVENT_DRAW, 77, "qsl_Object_obj_manager_game_Draw_77"}};
    int32_t events = 0;
    // Filled slots are counted over all the event tables, so an event beyond the seven listed
    // above fails the count even though no row asks for it.
    for (const ObjectEventTable& table : manager->eventTables)
        for (int32_t n = 0; n < table.count; ++n) events += table.events[n] != nullptr;
    EXPECT_EQ(events, 7);
    const CompiledGameLink& link = *GameData_Link();
    for (const auto& e : kEvents) {
        SCOPED_TRACE(e.routine);
        const CEvent* event = manager->GetEvent(e.type, e.number);
        ASSERT_NE(event, nullptr);
        ASSERT_NE(event->code, nullptr);
        // An unknown routine would give -1, which must not reach the `link.routines` index two
        // lines down.
        ASSERT_GE(CodeIndex(e.routine), 0);
        EXPECT_EQ(event->code->index, CodeIndex(e.routine));
        // The address is compared, not the contents, so the event must point at the very entry of
        // the link's table. This holds only while the inventory and the link list their routines
        // in the same order.
        EXPECT_EQ(event->code->compiledEntry, &link.routines[CodeIndex(e.routine)]);
    }
    // A collision event is bound by the other object's index.
    const int32_t player = game::obj::player;
    int32_t collisions = 0;
    for (const gameinv::Object& o : TheInventory().objects) {
        for (const std::string& e : o.events) {
            // The inventory writes the other object by name, while the routine's name ends in that
            // object's index, so the expected name below is put together from the number.
            if (e != "Collision_obj_player") continue;
            const CEvent* event = Object_Get(o.index)->GetEvent(EVENT_COLLISION, player);
            ASSERT_NE(event, nullptr) << o.name;
            EXPECT_EQ(event->code->index, CodeIndex("qsl_Object_" + o.name + "_Collision_" + std::to_string(player)));
            ++collisions;
        }
    }
    // Without this the loop would pass just as well if no object had such an event.
    EXPECT_GT(collisions, 0);
}

TEST_F(LoadedGame, EveryAssetTheHeadersNameIsReadBackAtItsIndexWithItsName) {
    for (const gameinv::Sprite& s : TheInventory().sprites) {
        // The name is asserted first, so a missing sprite ends the test before its data is
        // dereferenced.
        ASSERT_STREQ(Sprite_GetName(s.index), s.name.c_str()) << s.index;
        const CSprite* sprite = Sprite_Data(s.index);
        EXPECT_EQ(sprite->frameCount, s.frames) << s.name;
        EXPECT_EQ(sprite->width, s.width) << s.name;
        EXPECT_EQ(sprite->height, s.height) << s.name;
    }
    for (const gameinv::Background& b : TheInventory().backgrounds) {
        ASSERT_STREQ(Background_GetName(b.index), b.name.c_str()) << b.index;
    }
    for (const gameinv::Sound& s : TheInventory().sounds)
        EXPECT_STREQ(Audio_GetName(s.index), s.name.c_str()) << s.index;
    for (const gameinv::Path& p : TheInventory().paths) EXPECT_STREQ(Path_GetName(p.index), p.name.c_str()) << p.index;
    for (const gameinv::Script& s : TheInventory().scripts) {
        EXPECT_STREQ(Script_GetName(s.index), s.name.c_str()) << s.index;
        ASSERT_NE(Script_Get(s.index), nullptr) << s.name;
    }
    for (const gameinv::Object& o : TheInventory().objects)
        EXPECT_STREQ(Object_GetName(o.index), o.name.c_str()) << o.index;
    for (const gameinv::Shader& s : TheInventory().shaders) EXPECT_EQ(Shader_Find(s.name.c_str()), s.index) << s.name;
    // These lookups go the other way, from a name to its index, once for each kind of asset, and
    // compare with the constants the game code uses.
    EXPECT_EQ(Sprite_Find("spr_font_radio_message"), game::spr::font_radio_message);
    EXPECT_EQ(Background_Find("bg_crt_final"), game::bck::bg_crt_final);
    EXPECT_EQ(Audio_FindAsset("snd_bgm_title"), game::snd::bgm_title);
    EXPECT_EQ(Path_Find("pth_ending_ship_final_go_away"), game::pth::ending_ship_final_go_away);
    EXPECT_EQ(Script_Find("scr_audio_bgm_play"), game::scr::audio_bgm_play);
    EXPECT_EQ(Object_Find("obj_manager_game"), game::obj::manager_game);
    EXPECT_EQ(Shader_Find("shd_qra"), game::shd::qra);
}

TEST_F(LoadedGame, ThePathsKeepTheirKindClosureAndSpeeds) {
    const CPath* away = Path_Get(game::pth::ending_ship_final_go_away);
    ASSERT_NE(away, nullptr);
    EXPECT_FLOAT_EQ(away->GetLength(), 288.0f);
    EXPECT_EQ(away->GetKind(), PATH_KIND_STRAIGHT);
    for (const gameinv::Path& p : TheInventory().paths) {
        const CPath* path = Path_Get(p.index);
        ASSERT_NE(path, nullptr) << p.name;
        // A kind other than `smooth` is expected to read back as straight; the generator has
        // already refused kinds it doesn't know.
        EXPECT_EQ(path->GetKind(), p.kind == "smooth" ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT) << p.name;
        EXPECT_EQ(path->IsClosed(), p.closed) << p.name;
        EXPECT_EQ(path->GetPrecision(), p.precision) << p.name;
        ASSERT_EQ(path->GetPointCount(), static_cast<int32_t>(p.points.size())) << p.name;
        for (size_t i = 0; i < p.points.size(); ++i)
            EXPECT_EQ(path->GetPoint(static_cast<int32_t>(i)).speed, p.points[i].speed);
    }
}

TEST_F(LoadedGame, TheScreenShaderCompilesWithItsThreeUniforms) {
    CShader* shader = Shader_Data(game::shd::qra);
    ASSERT_NE(shader, nullptr);
    // On a failed compile the shader keeps the compiler's text, which is printed here as the
    // reason.
    EXPECT_FALSE(shader->hasError) << shader->errorText;
    ASSERT_NE(shader->compiled, nullptr);
    for (const char* uniform : {"u_blur_resolution", "u_blur_amount", "u_hicontrast_threshold"})
        EXPECT_GE(ShaderM_FindUniform(shader, uniform), 0) << uniform;
    EXPECT_GE(shader->baseTextureSampler, 0);
}

// The builtin is found by its name in the runner's own table and called as script code would call
// it, with two null pointers before the arguments. A name that isn't in the table calls nothing
// and gives undefined. The arguments aren't freed here, so a string passed in stays the caller's
// to free.
ScriptValue CallShaderBuiltin(const char* name, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kShaderFunctionCount; ++i) {
        if (std::strcmp(kShaderFunctions[i].name, name) == 0)
            kShaderFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    }
    return result;
}

// On a texture of one colour the blur's taps all read that colour: each sum is 0.94
// of it, their average (alpha not halved) b = (0.94 rgb, 1.88 a), and the picture
// b + threshold * b * b, alpha held at 1.
TEST_F(LoadedGame, TheScreenShaderBlursAndRaisesTheContrastOfAPlainPicture) {
    constexpr int32_t kSize = 16;
    GpuDevice* device = Graphics_Device();
    ASSERT_TRUE(Graphics_BeginFrame());
    GpuSurface* target = nullptr;
    GpuSurface* back = nullptr;
    GpuSurface* backDepth = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, GpuFormat::A8R8G8B8, 0, false, &target), GpuResult::Ok);
    // The window's own surfaces are fetched before the small target takes their place, so that
    // they can be put back at the end. Each one fetched is held by a reference that has to be
    // released.
    device->GetRenderTarget(0, &back);
    device->GetDepthStencilSurface(&backDepth);
    device->SetRenderTarget(0, target);
    // The small target is drawn without a depth buffer, since the window's is not made for it.
    device->SetDepthStencilSurface(nullptr);
    Graphics_SetViewport(0, 0, kSize, kSize);
    Graphics_SetViewArea(0, 0, kSize, kSize, 0);
    Graphics_SetInterpolation(false);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);

    // The three colour channels differ (0x40, 0x80, 0xC0), so a swap of red and blue would change
    // the result.
    const uint32_t colour = 0xFF4080C0u;
    std::vector<uint32_t> texels(kSize * kSize, colour);
    const int32_t texture = GR_Texture_CreateFromData(kSize, kSize, texels.data(), texels.size() * 4);
    ASSERT_GE(texture, 0);
    // The shader has to be current before its uniforms are set, as the set calls name only a
    // uniform and no shader.
    CallShaderBuiltin("shader_set", {ScriptValue::Real(game::shd::qra)});
    int32_t uniforms[3];
    const char* names[3] = {"u_blur_resolution", "u_blur_amount", "u_hicontrast_threshold"};
    for (int i = 0; i < 3; ++i) {
        ScriptValue name = ScriptValue::Undefined();
        ScriptValue_NewString(&name, names[i]);
        uniforms[i] = static_cast<int32_t>(
            CallShaderBuiltin("shader_get_uniform", {ScriptValue::Real(game::shd::qra), name}).real);
        // The string was made by this test and the builtin only reads it, so it is freed here on
        // each turn of the loop.
        ScriptValue_Free(&name);
        ASSERT_GE(uniforms[i], 0) << names[i];
    }
    const double threshold = 0.27;
    CallShaderBuiltin("shader_set_uniform_f",
                      {ScriptValue::Real(uniforms[0]), ScriptValue::Real(kSize), ScriptValue::Real(kSize)});
    CallShaderBuiltin("shader_set_uniform_f", {ScriptValue::Real(uniforms[1]), ScriptValue::Real(0.9)});
    CallShaderBuiltin("shader_set_uniform_f", {ScriptValue::Real(uniforms[2]), ScriptValue::Real(threshold)});
    // The far corners use the texture's own extent instead of 1, so the quad covers just the
    // picture even if it is stored in a larger texture.
    const float uw = GR_Texture_GetUVWidth(texture), vh = GR_Texture_GetUVHeight(texture);
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, GR_Texture_Get(texture), 24, 6));
    const uint32_t white = 0xFFFFFFFFu;
    Vertex24 a{0, 0, 0, white, 0, 0}, b{kSize, 0, 0, white, uw, 0}, c{kSize, kSize, 0, white, uw, vh},
        d{0, kSize, 0, white, 0, vh};
    // Two triangles, a b c and c d a, make up the square and share the diagonal from a to c.
    v[0] = a, v[1] = b, v[2] = c, v[3] = c, v[4] = d, v[5] = a;
    // Vertices are only queued until the flush. It must come before `shader_reset`, or the square
    // would be drawn without the shader under test.
    Graphics_Flush();
    CallShaderBuiltin("shader_reset", {});

    GpuSurface* copy = nullptr;
    // The target's pixels are read by way of a copy in system memory, which the processor can get
    // at directly.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &copy),
              GpuResult::Ok);
    ASSERT_EQ(device->GetRenderTargetData(target, copy), GpuResult::Ok);
    std::vector<uint32_t> pixels(kSize * kSize);
    // The rows are taken as packed one after another, 16 pixels of 4 bytes or 64 bytes each.
    std::memcpy(pixels.data(), copy->Pixels(), pixels.size() * 4);
    copy->Release();
    // The window's surfaces go back in place before the references are dropped and the frame ends,
    // so later tests draw to the window again.
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(backDepth);
    for (GpuSurface* s : {target, back, backDepth})
        if (s != nullptr) s->Release();
    Graphics_EndFrame(false);
    GR_Texture_Free(texture);

    uint32_t want = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const double blurred = 0.94 * ((colour >> shift) & 0xFF) / 255.0;
        const double raised = std::min(1.0, blurred + threshold * blurred * blurred);
        // Adding 0.5 rounds to the nearest step. Blue 192 blurs to 0.7078, is raised to 0.8430 and
        // becomes 215; green 128 becomes 136 and red 64 stays 64, so the wanted pixel is
        // 0xFF4088D7.
        want |= static_cast<uint32_t>(raised * 255.0 + 0.5) << shift;
    }
    int bad = 0;
    for (uint32_t p : pixels) {
        bool near = true;
        // Alpha is compared too, and each channel may be off by 2 to allow for rounding in the
        // graphics hardware.
        for (int shift : {24, 16, 8, 0})
            near =
                near && std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) <= 2;
        bad += !near;
    }
    // The sample printed is pixel 136, row 8 and column 8, near the middle of the square.
    EXPECT_EQ(bad, 0) << std::hex << "got " << pixels[kSize * kSize / 2 + kSize / 2] << " want " << want;
}

// The sprites, backgrounds and texture pages as the runner reads them back.
TEST_F(LoadedGame, TheReadbackTableHoldsTheInventorysSizesOriginsAndFrames) {
    struct SpriteRow {
        const char* name;
        int32_t frames, width, height, xOrigin, yOrigin;
    } sprites[] = {
        {"spr_title_logo", 1, 214, 68, 107, 34},
        {"spr_title_planet", 2, 400, 108, 0, 108},
        {"spr_ending_ravines", 8, -1, -1, -1, -1},
        {"spr_ship_7", 5, 16, 16, 8, 8},
    };
    for (const SpriteRow& r : sprites) {
        SCOPED_TRACE(r.name);
        const int32_t index = Sprite_Find(r.name);
        ASSERT_GE(index, 0);
        const CSprite* s = Sprite_Data(index);
        EXPECT_EQ(s->frameCount, r.frames);
        // A width of -1 in a row means that only the number of frames is checked for that sprite.
        if (r.width < 0) continue;
        EXPECT_EQ(s->width, r.width);
        EXPECT_EQ(s->height, r.height);
        EXPECT_EQ(s->xOrigin, r.xOrigin);
        EXPECT_EQ(s->yOrigin, r.yOrigin);
    }
    struct BackgroundRow {
        const char* name;
        int32_t width, height;
    } backgrounds[] = {{"bg_crt_final", 480, 270}, {"bck_ingame_stars_b", 62, 240}};
    for (const BackgroundRow& r : backgrounds) {
        SCOPED_TRACE(r.name);
        const CBackground* b = Background_Data(Background_Find(r.name));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetWidth(), r.width);
        EXPECT_EQ(b->GetHeight(), r.height);
    }

    // Every frame has an entry of its own size on a page of at most 2048 x 2048, and
    // no two stored pictures overlap or touch (1 pixel between them).
    struct Rect {
        int32_t page, x, y, w, h;
    };
    std::vector<Rect> rects;
    int32_t pages = 0;
    for (const gameinv::Sprite& inv : TheInventory().sprites) {
        const CSprite* s = Sprite_Data(inv.index);
        // The frame entries can be read as texture page entries only for a sprite that came from
        // the game data, so this is asserted before the loop.
        ASSERT_TRUE(s->UsesGameDataEntries()) << inv.name;
        for (int32_t f = 0; f < s->frameCount; ++f) {
            TexturePageEntry e;
            TexturePageEntry_Read(s->frameEntries[f], &e);
            EXPECT_EQ(e.frameWidth, inv.width) << inv.name;
            EXPECT_EQ(e.frameHeight, inv.height) << inv.name;
            // The trimmed picture has to end within the frame. The other bound, offset + 1, lets a
            // picture one pixel wide pass wherever it is placed.
            EXPECT_LE(e.xOffset + e.targetWidth, std::max<int32_t>(inv.width, e.xOffset + 1)) << inv.name;
            // The rectangle takes the stored size, not the drawn one, because it is the room used
            // on the page that must not overlap.
            rects.push_back({e.page, e.x, e.y, e.sourceWidth, e.sourceHeight});
        }
    }
    for (const Rect& r : rects) {
        EXPECT_LE(r.x + r.w, 2048);
        EXPECT_LE(r.y + r.h, 2048);
        pages = std::max(pages, static_cast<int32_t>(r.page) + 1);
    }
    EXPECT_LE(pages, 4);
    // Sorting by page and then by top edge lets the pair loop below stop at the first rectangle
    // that starts below the current one or lies on another page, so not every pair has to be
    // compared.
    std::sort(rects.begin(), rects.end(),
              [](const Rect& a, const Rect& b) { return std::tie(a.page, a.y, a.x) < std::tie(b.page, b.y, b.x); });
    int32_t touching = 0;
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1;
             j < rects.size() && rects[j].page == rects[i].page && rects[j].y <= rects[i].y + rects[i].h; ++j) {
            const Rect& a = rects[i];
            const Rect& b = rects[j];
            // The comparisons include equality, so sharing an edge counts as touching. A picture
            // at x 0 with a width of 16 clashes with one at x 16 on the same rows, but not with
            // one at x 17.
            touching += a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
        }
    EXPECT_EQ(touching, 0);
}

// Only the two sprites of the ending that collide carry masks: their bounding box.
TEST_F(LoadedGame, TheCollidingSpritesCarryTheirBoundingBoxAsMask) {
    for (const gameinv::Sprite& inv : TheInventory().sprites) {
        const CSprite* s = Sprite_Data(inv.index);
        const bool collides = inv.name == "spr_ending_ship_small" || inv.name == "spr_ending_earth";
        // The check works both ways: the two named sprites must have masks and no other sprite may
        // have one.
        ASSERT_EQ(s->maskCount > 0, collides) << inv.name;
        if (!collides) continue;
        EXPECT_EQ(s->maskCount, inv.frames) << inv.name;
        int32_t wrong = 0;
        for (int32_t f = 0; f < s->maskCount; ++f)
            for (int32_t y = 0; y < inv.height; ++y)
                for (int32_t x = 0; x < inv.width; ++x) {
                    // The box includes its right and bottom edges, so a left of 2 and a right of 5
                    // cover four columns.
                    const bool inside = x >= s->bboxLeft && x <= s->bboxRight && y >= s->bboxTop && y <= s->bboxBottom;
                    // Mismatches are counted and reported once for the sprite, instead of one
                    // failure for each pixel.
                    wrong += (s->MaskByte(f, x, y) != 0) != inside;
                }
        EXPECT_EQ(wrong, 0) << inv.name;
    }
}

// The pixel a sprite frame leaves at (x, y) of the back buffer, drawn alone at (100, 100).
uint32_t FramePixel(int32_t sprite, int32_t frame, int32_t x, int32_t y) {
    EXPECT_TRUE(Graphics_BeginFrame());
    Graphics_SetViewport(0, 0, 400, 240);
    Graphics_SetViewArea(0, 0, 400, 240, 0);
    Graphics_SetInterpolation(false);
    // The clear to black makes sure that a probe which misses the sprite reads 0 and nothing left
    // by an earlier frame.
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    // The sprite's origin lands on (100, 100), so with an origin of 8, 8 the frame's first pixel
    // is at (92, 92).
    Sprite_Data(sprite)->DrawSimple(frame, 100, 100);
    // The queued sprite has to reach the back buffer before the pixel is read, and the read has to
    // come before the frame ends.
    Graphics_Flush();
    const uint32_t bgr = Graphics_GetPixel(x, y);
    Graphics_EndFrame(false);
    // The top byte is dropped, so two results compare by colour alone, with red in the low byte.
    return bgr & 0xFFFFFFu;
}

// Pixel probes tell sprites and frames apart: a frame is one colour of its own (no
// black, white or red) inside a darker border, and the next frame is another shade.
TEST_F(LoadedGame, SpriteFramesAreFlatColoursOfTheirOwnInsideADarkerBorder) {
    const int32_t skull = Sprite_Find("spr_mission_skull");
    ASSERT_GE(skull, 0);
    const uint32_t third = FramePixel(skull, 3, 100, 100);
    // A second point well inside the frame with the same value is what shows the fill to be flat.
    EXPECT_EQ(FramePixel(skull, 3, 96, 104), third);
    EXPECT_NE(FramePixel(skull, 4, 100, 100), third);
    const uint32_t r = third & 0xFF, g = (third >> 8) & 0xFF, b = (third >> 16) & 0xFF;
    EXPECT_GT(std::max({r, g, b}), 60u) << std::hex << third;                 // not black
    EXPECT_LT(std::min({r, g, b}), 200u) << std::hex << third;                // not white
    EXPECT_FALSE(r > 2 * g && r > 2 * b && r > 120) << std::hex << third;     // not red
    const uint32_t argb = gameimage::Art_FillColour("spr_mission_skull", 3);  // the generator's colour
    // The generator's colour has blue in the low byte and the probe has red there, so the two are
    // swapped first: 0xFF112233 becomes 0x332211.
    EXPECT_EQ(third, ((argb >> 16) & 0xFF) | (argb & 0xFF00u) | (argb & 0xFF) << 16) << std::hex << third;
    // The border (frame pixel 0, 0 lies at the origin's offset) is darker in every channel.
    const uint32_t border = FramePixel(skull, 3, 92, 92);
    for (int shift : {0, 8, 16}) EXPECT_LT((border >> shift) & 0xFF, (third >> shift) & 0xFF) << shift;
    // Another sprite of the same size has another colour.
    EXPECT_NE(FramePixel(Sprite_Find("spr_ship_7"), 3, 100, 100), third);
}

// A proportional font made from a sprite font takes each glyph's width from its
// trimmed entry: "I" is narrower than "W", and the empty space is half the cell.
TEST_F(LoadedGame, SpriteFontGlyphsAreTrimmedAndTheSpaceIsHalfTheCell) {
    for (const gameinv::Font& f : TheInventory().fonts) {
        SCOPED_TRACE(f.sprite);
        const int32_t sprite = Sprite_Find(f.sprite.c_str());
        ASSERT_GE(sprite, 0);
        // The map has one character for each frame. Characters are counted and not bytes, since
        // one outside ASCII takes more than one byte in UTF-8.
        EXPECT_EQ(Sprite_Data(sprite)->frameCount, gameinv::Inventory_Utf8Length(f.map));
        CFontQX* font = Font_Data(Font_AddSpriteExt(sprite, f.map.c_str(), true, 0));
        ASSERT_NE(font, nullptr);
        auto width = [&](const char16_t* text) {
            return font->TextWidth(reinterpret_cast<const uint16_t*>(text),
                                   static_cast<int32_t>(std::char_traits<char16_t>::length(text)));
        };
        // Only a font whose map has a W is asked to compare the two letters; the others skip this
        // part.
        if (f.map.find('W') != std::string::npos) {
            EXPECT_LT(width(u"I"), width(u"W"));
            EXPECT_GT(width(u"I"), 0);
        }
        const size_t space = f.map.find(' ');
        if (space != std::string::npos) {
            EXPECT_EQ(width(u" "), Sprite_Data(sprite)->width / 2);
            // The empty frame keeps one clear stored pixel, never a zero-sized entry.
            TexturePageEntry e;
            // The frame of the space is the number of characters before it, not its byte position.
            // If a map began with "’" and then the space, the byte position would be 3 but the
            // frame is 1.
            TexturePageEntry_Read(
                Sprite_Data(sprite)->frameEntries[gameinv::Inventory_Utf8Length(f.map.substr(0, space))], &e);
            EXPECT_EQ(e.sourceWidth, 1);
            EXPECT_EQ(e.sourceHeight, 1);
            // The stored picture is a single pixel while the drawn width is half the cell, and it
            // is this drawn width that spaces the text.
            EXPECT_EQ(e.targetWidth, Sprite_Data(sprite)->width / 2);
        }
        // Every character of the map is drawn and has a width.
        for (int32_t k = 0; k < Sprite_Data(sprite)->frameCount; ++k) {
            TexturePageEntry e;
            TexturePageEntry_Read(Sprite_Data(sprite)->frameEntries[k], &e);
            EXPECT_GT(e.targetWidth, 0) << k;
            EXPECT_GT(e.sourceWidth, 0) << k;
        }
    }
    // The radio font's 47 frames give 47 glyphs (its map has the "’" the tutorial needs).
    const int32_t radio = Sprite_Find("spr_font_radio_message");
    EXPECT_EQ(Sprite_Data(radio)->frameCount, 47);
}

// The backgrounds read back from their page: opaque patterns that tile, with the
// transparent parts the game's layers need.
TEST_F(LoadedGame, BackgroundsAreOpaquePatternsWithTheLayersTransparentParts) {
    for (const gameinv::Background& inv : TheInventory().backgrounds) {
        SCOPED_TRACE(inv.name);
        CBackground* b = Background_Data(inv.index);
        ASSERT_NE(b, nullptr);
        // The bitmap is made from the texture page on request, so `bitmap` may be read only after
        // this call has succeeded.
        ASSERT_TRUE(b->MakeBitmap());
        ASSERT_NE(b->bitmap, nullptr);
        const int32_t w = b->bitmap->GetWidth(), h = b->bitmap->GetHeight();
        ASSERT_EQ(w, inv.width);
        ASSERT_EQ(h, inv.height);
        const uint32_t* px = b->bitmap->GetPixels();
        auto alpha = [&](int32_t x, int32_t y) {
            // Alpha is the top byte of the pixel, so 0 is fully clear and 255 fully opaque.
            return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] >> 24;
        };
        int32_t clear = 0, wrong = 0;
        std::set<uint32_t> colours;
        // The rules differ by kind, and the name decides which one applies: the screen overlay,
        // the middle layers, the fog and mountain layers, and the rest, which must be opaque
        // throughout.
        const bool middle = inv.name.rfind("bck_", 0) == 0 && inv.name.find("_middle_") != std::string::npos;
        const bool layer =
            inv.name.find("_fog_") != std::string::npos || inv.name.find("_mountains") != std::string::npos;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                clear += alpha(x, y) == 0;
                // Only pixels that are drawn at all add their colour, so the clear parts can't
                // pass for a second colour in the pattern check.
                if (alpha(x, y) != 0) colours.insert(p);
                if (inv.name == "bg_crt_final") {
                    // Dark where anything is drawn.
                    wrong += alpha(x, y) != 0 && ((p & 0xFF) > 64 || ((p >> 8) & 0xFF) > 64 || ((p >> 16) & 0xFF) > 64);
                } else if (middle) {
                    // A middle layer has a clear rim of two pixels; at a width of 64 that is
                    // columns 0, 1, 62 and 63. The next line counts a clear pixel inside the rim
                    // as wrong, and also a drawn one on it.
                    const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
                    wrong += (alpha(x, y) == 0) != edge;
                } else if (!layer) {
                    wrong += alpha(x, y) != 255;
                }
            }
        EXPECT_EQ(wrong, 0);
        if (inv.name == "bg_crt_final") {
            // The overlay has to leave more than half of the screen clear and still draw
            // something.
            EXPECT_GT(clear, w * h / 2);
            EXPECT_LT(clear, w * h);
        } else if (layer) {
            // Fog and mountain layers are judged by two corners alone: clear at the top left,
            // solid at the bottom right.
            EXPECT_EQ(alpha(0, 0), 0u);
            EXPECT_EQ(alpha(w - 1, h - 1), 255u);
        } else {
            EXPECT_GE(colours.size(), 2u);  // a pattern, not a flat fill
        }
    }
}

TEST_F(LoadedGame, TheStubGameRunsItsFirstRoomFor120Frames) {
    RunFlags.Running = false;
    RunGame();
    for (int i = 0; i < 120; ++i) RunFrame();
    ASSERT_NE(RunVars.Room, nullptr);
    EXPECT_EQ(RunVars.RoomIndex, game::rm::initialize);
    // The count is a lower bound, as the test needs at least one step for each frame and doesn't
    // depend on where the counter started.
    EXPECT_GE(RunVars.StepCount, 120);
    // Exactly one is expected after 120 frames, so this fails both when the room didn't create the
    // manager and when it was created twice.
    EXPECT_EQ(Object_Get(game::obj::manager_game)->instances.Count(), 1);
    EXPECT_EQ(Object_Get(game::obj::init_loading)->instances.Count(), 1);
}

}  // namespace game_image_tests
