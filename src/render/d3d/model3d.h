// 3D models: recorded lists of d3d drawing commands (primitive begin and end, the
// eight vertex forms and the six shapes), saved to and loaded from a text file, and
// drawn at a position with a texture. The first draw with a texture argument
// replays the commands once into a graphics recorder, which keeps the primitives as
// triangle, line and point lists in static device buffers; later draws with that
// argument draw those buffers, re-coloured when the drawing colour changed.
#pragma once

#include <cstdint>
#include <vector>

#include "render/pipeline/vertex_batch.h"

class CStream;
class GpuVertexBuffer;

enum ModelCommandKind : int32_t {
    MODEL_PRIMITIVE_BEGIN = 0,
    MODEL_PRIMITIVE_END = 1,
    MODEL_VERTEX = 2,
    MODEL_VERTEX_COLOUR = 3,
    MODEL_VERTEX_TEXTURE = 4,
    MODEL_VERTEX_TEXTURE_COLOUR = 5,
    MODEL_VERTEX_NORMAL = 6,
    MODEL_VERTEX_NORMAL_COLOUR = 7,
    MODEL_VERTEX_NORMAL_TEXTURE = 8,
    MODEL_VERTEX_NORMAL_TEXTURE_COLOUR = 9,
    MODEL_BLOCK = 10,
    MODEL_CYLINDER = 11,
    MODEL_CONE = 12,
    MODEL_ELLIPSOID = 13,
    MODEL_WALL = 14,
    MODEL_FLOOR = 15,
};

// One command: its kind and ten 32-bit values, floats except the colour values and
// the integer fields of the round shapes (see `ModelCommand_IsInteger`).
struct ModelCommand {
    int32_t kind = 0;
    uint32_t values[10] = {};

    float Float(int32_t i) const;
    int32_t Int(int32_t i) const;
    void SetFloat(int32_t i, float f);
    void SetInt(int32_t i, int32_t v);
};
static_assert(sizeof(ModelCommand) == 44, "a command is 44 bytes");

// Whether value `index` (0-based) of a command kind holds an integer.
bool ModelCommand_IsInteger(int32_t kind, int32_t index);

// The primitives of one model drawn with one texture argument, as flat lists.
class CGraphicsRecorder {
public:
    struct List {
        std::vector<Vertex36> vertices;
        GpuVertexBuffer* buffer = nullptr;
    };
    int32_t stamp = 0;       // the drawing colour (bit 0 clear) the recorded vertices took
    int64_t texture = -1;    // the texture argument as the script gave it
    int32_t textureId = -1;  // the texture it names (-1: none)
    List lists[3];           // triangle list, line list, point list

    ~CGraphicsRecorder();
    // Appends a primitive (kinds 1..6) converted to its list.
    void AddPrimitive(int32_t kind, int32_t count, const Vertex36* vertices);
    // Vertices that took the drawing colour take the new one; the buffers of the lists
    // that hold any are rebuilt.
    void Retag(uint32_t colour);
    // Draws the lists translated by (x, y, z) in front of the world transform.
    void Draw(float x, float y, float z);
    void ReleaseBuffers();
};

class C3DModel {
public:
    std::vector<ModelCommand> commands;
    std::vector<CGraphicsRecorder*> recorders;

    ~C3DModel();
    // Integer fields take the values truncated, the others as floats.
    void AddCommand(int32_t kind, const double* values, int32_t count);
    void Clear();
    // False when the file cannot be written.
    bool Save(const char* name) const;
    // Replaces the commands with a file's (the save area first, then the game
    // folder); false when it has no data or no "100" line.
    bool Load(const char* name);
    void Draw(float x, float y, float z, int64_t texture);
};

int32_t Model3D_Create();
C3DModel* Model3D_Find(int32_t id);
void Model3D_Destroy(int32_t id);
void Model3D_Clear(int32_t id);
bool Model3D_Save(int32_t id, const char* name);
bool Model3D_Load(int32_t id, const char* name);
void Model3D_Draw(int32_t id, float x, float y, float z, int64_t texture);
// Appends a command to a model (nothing for a missing model).
void Model3D_Add(int32_t id, int32_t kind, const double* values, int32_t count);
// The next non-empty line of the stream (its bytes up to a CR, LF or NUL), or false
// at the end.
bool Model3D_ReadLine(CStream* stream, std::vector<char>* line);
// Every recorder's device buffers released (graphics shut-down).
void Model3D_ReleaseBuffers();
// Every model freed (game end).
void Model3D_FreeAll();

// A write-only device buffer holding `count` 36-byte vertices (FVF 0x152), or null.
GpuVertexBuffer* Graphics_CreateFilledVertexBuffer(const Vertex36* vertices, int32_t count);
