// The fourteen built-in particle shapes as PNG pictures stored in the program
// (made by tools/particle_shapes), and the program's table of stored images built
// from them: shapes 0 to 13 are entries 1 to 14, the debug font entry 15.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kParticleShapeCount = 14;

struct ParticleShapeBlob {
    size_t offset;
    size_t size;
};
extern const unsigned char kParticleShapePng[];
extern const ParticleShapeBlob kParticleShapeBlobs[kParticleShapeCount];

// The table of stored images: an int32 entry count, then one {int32 size, int32
// offset from the table's start} pair per entry, then the data. Built once.
const uint8_t* Particle_ProgramImageTable();
