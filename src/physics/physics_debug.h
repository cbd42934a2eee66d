// The world's debug drawing: which of the library's draw flags a game's debug
// flags select, and one pass of the library's debug drawing through a renderer
// the caller supplies (the renderer that turns the library's calls into pixels
// lives in the drawing layer).
#pragma once

#include <box2d/b2_draw.h>

#include <cstdint>

// The game's debug flags.
constexpr int32_t PHYSICS_DEBUG_SHAPES = 1;
constexpr int32_t PHYSICS_DEBUG_JOINTS = 2;
constexpr int32_t PHYSICS_DEBUG_COMS = 4;
constexpr int32_t PHYSICS_DEBUG_AABB = 8;
constexpr int32_t PHYSICS_DEBUG_OBB = 16;          // selects nothing
constexpr int32_t PHYSICS_DEBUG_CORE_SHAPES = 32;  // selects nothing
constexpr int32_t PHYSICS_DEBUG_PAIRS = 64;

// The library draw flags of the game's debug flags: shapes, joints, centres of
// mass, bounding boxes and broad-phase pairs; never the library's other bits.
uint32_t PhysicsDebug_LibraryFlags(int32_t flags);
