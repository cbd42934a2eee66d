// The game's data image and audio-group files, made from its inventory with the
// data image writer: the header and options, the sounds and audio groups, the art
// (sprites, backgrounds, texture pages), paths, scripts, the screen shader, fonts,
// objects with their events bound to the routine table's code indexes, rooms, and
// the variable and function tables the compiled link agrees with. CODE is empty:
// the routines are compiled into the program, one code index per routine.
//
// Art and sample data are placeholders of the right shape (sizes, frame counts,
// lengths), drawn at build time: flat-coloured sprite frames and patterned
// backgrounds (game_image_art.h), and a sine tone per sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_image_writer.h"
#include "game_inventory.h"

namespace gameimage {

// The description of the whole image (for tests that want to look at a part).
dataimage::GameImageDesc GameImage_Describe(const gameinv::Inventory& inv);
// The bytes of "data.win".
std::vector<uint8_t> GameImage_Build(const gameinv::Inventory& inv);
// The bytes of "audiogroup<group>.dat": a FORM whose first chunk is the AUDO chunk
// of the group's sounds, in sound-index order. Group 0 lives in the image itself.
std::vector<uint8_t> GameImage_BuildAudioGroup(const gameinv::Inventory& inv, int group);
// The audio groups above 0 that hold sounds, in order.
std::vector<int> GameImage_AudioGroupFiles(const gameinv::Inventory& inv);

// The screen shader's programs, GLSL ES, with the rendering layer's attribute and
// uniform names.
extern const char* const kScreenShaderVertex;
extern const char* const kScreenShaderFragment;

// A RIFF WAV image of `seconds` of a sine tone of `frequency` Hz (half the full
// scale; silence for 0), 16-bit mono at `rate` samples a second.
std::vector<uint8_t> GameImage_ToneWav(double seconds, int rate, double frequency);
std::vector<uint8_t> GameImage_SilentWav(double seconds, int rate);
// The tone of a sound, from its name: 220 to 880 Hz in steps of 10.
double GameImage_SoundFrequency(const std::string& name);

// Placed-instance ids start here, one per placed instance in room order.
constexpr int32_t kFirstInstanceId = 100000;

}  // namespace gameimage
