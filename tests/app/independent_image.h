// A writer of game data images made from the image format alone, apart from the
// project's own writer (tools/dataimage), so the runner is checked against choices
// another writer may make: chunks in another order (the strings first, the
// functions before the scripts, the variables and functions before the code), no
// options chunk, texts not shared and not in the order they are used, lists that
// do not follow their records, empty room lists given as "none".
#pragma once

#include <cstdint>
#include <vector>

// The sample game (qasm::SampleGameCodeParts) as such an image.
std::vector<uint8_t> IndependentSampleImage();
