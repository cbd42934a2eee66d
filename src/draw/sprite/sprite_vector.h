// The data of a vector sprite: shapes already cut into triangles (with optional
// anti-aliasing fringes), their solid, gradient and bitmap fills, and frames of
// objects that place shapes with a matrix and a colour transform. Coordinates are
// twentieths of a pixel except the bounds, which are kept in pixels.
//
// The data arrive as one block (a sprite record's extended data or a ".zqs" file)
// read by `CSprite::LoadVector` (draw/sprite/sprite_vector.cpp). The block comes
// from outside: every read, count and index is checked and a block that breaks any
// of them loads nothing. Drawing is draw/sprite/sprite_vector_draw.cpp.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CSprite;
class CTextureM;
struct SpriteRect;

// Coordinates of the block are in twentieths of a pixel.
constexpr float kVectorUnit = 0.05f;
// The most points of one strip that drawing uses (indices are 16-bit).
constexpr int32_t kVectorMaxPoints = 65536;

enum VectorShapeKind : int32_t { VECTOR_SHAPE = 1, VECTOR_BITMAP = 2 };
enum VectorFillType : int32_t { VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };

struct VectorGradientRecord {
    uint32_t ratio = 0;   // 0..255
    uint32_t colour = 0;  // ARGB
};

// One fill style; the fields of its type are the ones in use.
struct VectorFill {
    int32_t type = 0;
    uint32_t colour = 0;  // solid: ARGB
    // Gradient: kind 0 linear, 1 radial; records in block order; its texture.
    int32_t gradientKind = 0;
    int32_t recordCount = 0;
    VectorGradientRecord* records = nullptr;
    int32_t textureId = -1;
    CTextureM* texture = nullptr;
    // Bitmap: mode 0..3, the id as stored and the shape index it names (-1 none).
    int32_t mode = 0;
    int32_t bitmapId = 0;
    int32_t bitmapShape = -1;
    // Gradient and bitmap: the fill's affine map as a row-vector 4 x 4 matrix.
    float matrix[16] = {};
};

// A piece of a subshape with at most one fill and one line style. Points are
// (x, y) pairs; triangles three indices, fringe edges two.
struct VectorStrip {
    uint32_t unused = 0;
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    int32_t fillPointCount = 0;
    float* fillPoints = nullptr;
    int32_t indexCount = 0;  // the second index list: pairs, not drawn
    uint16_t* indices = nullptr;
    int32_t fillTriangleCount = 0;
    uint16_t* fillTriangles = nullptr;
    int32_t linePointCount = 0;
    float* linePoints = nullptr;
    int32_t lineTriangleCount = 0;
    uint16_t* lineTriangles = nullptr;
    int32_t fillFringeEdgeCount = 0;
    uint16_t* fillFringeEdges = nullptr;
    int32_t fillFringeDirCount = 0;
    float* fillFringeDirs = nullptr;
    int32_t lineFringeEdgeCount = 0;
    uint16_t* lineFringeEdges = nullptr;
    int32_t lineFringeDirCount = 0;
    float* lineFringeDirs = nullptr;
};

struct VectorSubshape {
    int32_t fillCount = 0;
    VectorFill** fills = nullptr;  // an entry may be null (a fill of another type)
    int32_t lineCount = 0;
    uint32_t* lineColours = nullptr;  // ARGB
    int32_t stripCount = 0;
    VectorStrip* strips = nullptr;
};

struct VectorShape {
    int32_t kind = 0;  // VECTOR_SHAPE, VECTOR_BITMAP, anything else is empty
    int32_t id = 0;
    uint32_t unused[4] = {};
    int32_t subshapeCount = 0;
    VectorSubshape* subshapes = nullptr;
    // A bitmap's texture and the decoded image's size.
    int32_t textureId = -1;
    CTextureM* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

struct VectorObject {
    int32_t drawFlag = 0;
    int32_t shape = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    // Per channel blue, green, red, alpha.
    int32_t multiply[4] = {};
    int32_t add[4] = {};
    int32_t fringeAdd[4] = {};
    float bounds[4] = {};
    float matrix[16] = {};
};

struct VectorFrame {
    int32_t objectCount = 0;
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
    VectorObject* objects = nullptr;
};

struct VectorFrameList {
    uint32_t unused = 0;
    int32_t frameCount = 0;
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
    VectorFrame* frames = nullptr;
};

// The fill matrix of the six stored values: x' = k1 x + k2 y + k3, y' = k4 x + k5 y + k6.
void Vector_MatrixFromSix(float out[16], const float k[6]);

// ARGB colour of a gradient at a position (clamped to 0..255); 0 without records.
uint32_t Vector_GradientColour(const VectorFill* fill, int32_t position);
// The pixels of a gradient's texture (256 x 1 linear, 64 x 64 radial) into `out`
// (room for 4096 words); answers false for another kind.
bool Vector_GradientPixels(const VectorFill* fill, uint32_t* out, int32_t* width, int32_t* height);

// A vector frame's bounds from the frame list, each converted toward zero; all zero
// for a frame that is not there.
SpriteRect Sprite_VectorFrameBounds(const CSprite* sprite, int32_t frame);
