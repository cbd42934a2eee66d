// The immediate-mode 3D drawing of the d3d builtins: one staged primitive at a time
// in an array of 1,000 36-byte vertices, handed to the vertex batch when it ends (or
// to the active graphics recorder while a model is recorded), long primitives cut
// into pieces that keep strips and fans continuous; and the six shapes (block,
// cylinder, cone, ellipsoid, wall, floor) built through the same staging array.
#pragma once

#include <cstdint>

#include "render/pipeline/vertex_batch.h"

constexpr int32_t kD3DStagingVertices = 1000;

// The staged primitive (tests read it).
struct D3DStaging {
    Vertex36 vertices[kD3DStagingVertices];
    int32_t count = 0;
    int32_t kind = 0;
    int32_t textureId = -1;  // -1: untextured
    bool fromEntry = false;  // u, v map onto `entry`'s image on its page
    int16_t entryX = 0, entryY = 0, entryWidth = 0, entryHeight = 0;
    float pageWidth = 1.0f;
    float pageHeight = 1.0f;
    int32_t limit = kD3DStagingVertices;
};
const D3DStaging& D3D_Staging();

// The active graphics recorder: while one is set, an ended primitive goes to it
// (kind 1..6, count, the staged vertices) in place of the batch. Null: none.
using D3DPrimitiveRecorder = void (*)(int32_t kind, int32_t count, const Vertex36* vertices);
void D3D_SetPrimitiveRecorder(D3DPrimitiveRecorder recorder);
// Back to where a process starts: nothing staged (an end submits nothing), no
// recorder.
void D3D_ResetPrimitives();

// Kinds 1..6 are the batch's primitive types; any other kind stages up to 1,000
// vertices that are never drawn. `texture` is a texture argument: an id in use, -1,
// or a texture-page entry's handle (its page, with u and v mapped onto its image);
// whatever names no texture draws untextured.
void D3D_PrimitiveBegin(int32_t kind, int64_t texture);
// Submits the staged vertices (kinds 1..6); the count stays, so a second end
// submits them again.
void D3D_PrimitiveEnd();
// The staging array is full: ends what is staged and starts again with the
// vertices a continuous strip, fan or line strip needs.
void D3D_FlushPartial();

// The colour of a vertex (ARGB): the drawing colour with bit 0 cleared, or a given
// BGR colour with alpha 0..1 and bit 0 set (so the two can never be equal).
uint32_t D3D_DrawingColour();
uint32_t D3D_GivenColour(uint32_t bgr, float alpha);

// Writes one vertex (the limit checked first).
void D3D_AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t argb);
void D3D_Vertex(float x, float y, float z);
void D3D_VertexColour(float x, float y, float z, uint32_t bgr, float alpha);
void D3D_VertexTexture(float x, float y, float z, float u, float v);
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t bgr, float alpha);
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t bgr, float alpha);
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t bgr, float alpha);
// One vertex in the drawing colour at the count, without the limit check (the block).
void D3D_StoreVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);

// The shapes: each draws what is batched, turns texture repeat on for the shape and
// puts it back after. Steps of the round shapes are clamped to 3..128.
void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                   float vrepeat);
void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                      float vrepeat, bool closed, int32_t steps);
void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                  float vrepeat, bool closed, int32_t steps);
void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                       float vrepeat, int32_t steps);
void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                  float vrepeat);
void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                   float vrepeat);

// Splash screens, videos and message images are not shown on this platform.
bool Splash_ShowVideo();
bool Splash_ShowImage();
bool Splash_ShowText();
