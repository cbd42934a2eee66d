// The sprite table: every sprite of the game by index (the game data's sprites
// first, in record order, then the ones made while the game runs), with the
// fields the instances read (frame count, size, origin, bounding box, precise
// flag, kind), the collision masks and the precise collision tests.
//
// A sprite from the game data keeps its frames' texture-page entries (pointers to
// the 22-byte TPAG records inside the image); a sprite made at run time keeps its
// frames' pixels (CBitmap32) and one texture of the texture list per frame
// (draw/sprite/sprite_assets.h). The frame pixels reach the mask builders as plain
// 0xAARRGGBB arrays.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
class CInstance;
class CSkeletonSprite;
struct VectorShape;
struct VectorFrameList;
struct VectorFill;
struct VectorObject;

enum SpriteKind : int32_t {
    SPRITE_KIND_BITMAP = 0,
    SPRITE_KIND_VECTOR = 1,
    SPRITE_KIND_SKELETON = 2,
};

// The frame count a skeleton sprite reports.
constexpr int32_t SPRITE_SKELETON_FRAMES = 2147483647;

// Shapes of CSprite::BuildMask.
enum SpriteMaskKind : int32_t {
    SPRITE_MASK_PRECISE = 0,    // from the frame's alpha
    SPRITE_MASK_RECTANGLE = 1,  // the bounding box
    SPRITE_MASK_ELLIPSE = 2,    // the ellipse inside the bounding box
    SPRITE_MASK_DIAMOND = 3,    // the diamond inside the bounding box
};

// One collision mask: one byte per frame pixel, row by row, 1 solid and 0 empty.
struct SpriteMask {
    int32_t size = 0;  // width x height
    uint8_t* bytes = nullptr;
};

// An inclusive integer rectangle.
struct SpriteRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Where an instance puts a sprite, as the precise tests take it: the frame, the
// instance's bounding box in room pixels, its position (rounded to integers by the
// caller), its scales and its angle in degrees.
struct SpritePlacement {
    int32_t frame = 0;
    SpriteRect box;
    int32_t x = 0;
    int32_t y = 0;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float angle = 0.0f;
};

class CSprite {
public:
    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    CSprite() = default;
    ~CSprite() { Clear(); }
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // ---- Record and state -------------------------------------------------------

    // Frees masks and owned data and sets the cleared state: no frames, size 1 x 1,
    // box 0, 0, 0, 0, origin 0, 0, mode 0, transparent, not smooth, preload,
    // precise, bitmap kind. The bounding radius, name and index (the table's) stay.
    void Clear();
    // Reads one SPRT record at image offset `record`. False for a record that does
    // not lie whole inside its chunk (`chunkSize` bytes at image offset
    // `chunkOffset`), whose counts and sizes cannot be right or whose frame entries
    // lie outside the image; the reason goes to `error`, the sprite is left cleared.
    bool LoadFromChunk(const uint8_t* image, uint32_t imageSize, uint32_t record, uint32_t chunkOffset,
                       uint32_t chunkSize, char* error, size_t capacity);
    // The distance from the origin to the farthest frame corner, rounded up; for a
    // vector sprite, to the farthest corner of the box, toward zero.
    void ComputeBoundingRadius();
    // The frames are the game data's texture-page entries (not built at run time).
    bool UsesGameDataEntries() const { return frameEntries != nullptr && !ownsEntries; }
    // Frame number wrapped into 0..frameCount-1 (frame -1 is the last); 0 without frames.
    int32_t WrapFrame(int32_t frame) const;
    // Modes 0 to 2 that differ from the current one are stored and the box computed
    // again (Sprite_ComputeBoundingBox).
    void SetBboxMode(int32_t mode);
    // Manual mode only: stores the box as given.
    void SetBbox(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // ---- Masks -----------------------------------------------------------------
    // `framePixels` is one array of width x height pixels (0xAARRGGBB) per frame,
    // the frames of a run-time sprite; null entries read as empty frames.

    // Frees every mask; masks built becomes false.
    void FreeMasks();
    // The automatic masks of a run-time sprite: one per frame, solid where alpha is
    // at least 1; only for a precise, transparent bitmap sprite with frames whose
    // frames are not game-data entries. The masks are freed first in every case.
    void CreateMasks(const uint32_t* const* framePixels);
    // Stores a changed flag and, for a bitmap sprite, rebuilds the automatic masks
    // (turning precise off frees them). The masks read with a game-data sprite's
    // record cannot be built again: precise off sets them aside, precise on brings
    // them back.
    void SetPrecise(bool flag, const uint32_t* const* framePixels);
    // Frees the record's masks set aside by SetPrecise.
    void FreeKeptMasks();
    // sprite_collision_mask: masks of a shape over the bounding box chosen by
    // `bboxMode` (below 0 or above 2 keep it, 0 and 1 the whole frame, 2 `rect`
    // clamped to the frame); separate masks per frame, or each frame joined with
    // mask 0. Nothing for vector and skeleton sprites; no masks for a sprite whose
    // frames are game-data entries.
    void CreateMask(bool separate, int32_t bboxMode, SpriteRect rect, int32_t kind, uint32_t tolerance,
                    const uint32_t* const* framePixels);
    // Fills one mask of width x height bytes; `earlier` (or null) is joined in.
    // Kind 0 takes a pixel as solid when its alpha is above the tolerance (for a
    // tolerance of 0..255), or when alpha x 2^24 is above it (larger tolerances).
    void BuildMask(const uint8_t* earlier, uint8_t* mask, const uint32_t* pixels, int32_t kind,
                   uint32_t tolerance) const;
    // The masks of a vector sprite from run-length blocks: each byte b gives
    // (b & 0x7F) + 1 pixels of value b >> 7; runs past the mask's end are dropped.
    void SetVectorMasks(const uint8_t* const* blocks, const int32_t* lengths, int32_t count);

    // ---- Precise tests (the runner has rejected on the boxes first) -------------

    bool CollideSprite(const SpritePlacement& mine, const CSprite* other, const SpritePlacement& theirs) const;
    bool CollidePoint(const SpritePlacement& at, int32_t px, int32_t py) const;
    bool CollideRectangle(const SpritePlacement& at, SpriteRect rect) const;
    bool CollideEllipse(const SpritePlacement& at, SpriteRect ellipse) const;
    // x1 <= x2: the caller orders the end points.
    bool CollideLine(const SpritePlacement& at, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    // The mask byte of frame pixel (fx, fy) of `frame`, or -1 outside the frame; 1
    // inside a frame without built masks.
    int32_t MaskByte(int32_t frame, int32_t fx, int32_t fy) const;

    // ---- Frames --------------------------------------------------------------------

    // The area of a frame that holds pixels: for a frame with an entry, the stored
    // image inside the full frame (x offset, y offset, x offset + source width,
    // y offset + source height); for a frame held only as a bitmap, its opaque
    // bounds; all zero for a frame out of range or without either.
    SpriteRect GetFrameBounds(int32_t frame) const;
    // The frame of a real image index: floored, or converted toward zero, then
    // wrapped into the frame count in double precision, so that any value (huge,
    // infinite, NaN: frame 0) gives a frame; 0 without frames.
    int32_t FrameOfIndex(double index, bool floorIt) const;

    // ---- Drawing (draw/sprite/sprite_draw.cpp) ------------------------------------
    // Frames wrap into the frame count; nothing is drawn without frames. Angles are in
    // degrees (turned counter-clockwise on the screen), colours BGR. An emitter that
    // fails (a frame without an entry or texture) writes "Error attempting to draw
    // sprite <name>" to the console. Bitmap frames draw through the frame's
    // texture-page entry (the game data's or the sprite's own), else its texture id.

    // Scaled about the origin and turned about (x, y). Culled when the square of
    // half-size max(|radius x xscale|, |radius x yscale|) around (x, y) misses the
    // visible rectangle; never in 3D mode or under a custom projection.
    void Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha) const;
    // Unscaled, white at the draw alpha, the origin at (x, y). Culled with the
    // radius, but not while a surface is the render target or under a custom
    // projection (in 3D mode too).
    void DrawSimple(int32_t frame, float x, float y) const;
    // The part (left, top, w, h) of the frame with its top-left corner at (x, y); never culled.
    void DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    // The part with four corner colours, turned; culled as DrawSimple, with the
    // radius scaled separately for the x and the y tests around (x, y).
    void DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    // The frame over the rectangle (x, y, w, h), the origin ignored; nothing for a
    // size of 0 or less.
    void DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha) const;
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float left,
                   float top, float width, float height, uint32_t colour, float alpha) const;
    // The frame over four corners (top-left, top-right, bottom-right, bottom-left):
    // sprites with frame entries only.
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha) const;
    // The vector drawers (draw/sprite/sprite_vector_draw.cpp) and the skeleton drawer.
    void DrawVectorFrame(int32_t frame, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha) const;
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                         float left, float top, float width, float height, uint32_t colour, float alpha) const;
    void DrawSkeleton(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) const;
    // One object of a vector frame under the sprite matrix `m` (draw colours ARGB);
    // answers the triangles emitted.
    int32_t DrawVectorShapes(const VectorObject* object, const float m[16], const float gradientBase[16],
                             uint32_t drawColour, uint32_t fringeColour, bool antialias) const;

    // ---- Vector data (draw/sprite/sprite_vector.cpp) ------------------------------

    // Reads a vector data block of `size` bytes into the sprite (shapes, frames,
    // masks, size, box, origin, radius). False for a null block or one that is
    // damaged anywhere (a read past its end, a count or index out of range, a
    // bitmap whose data do not match its size); the sprite's vector data and
    // fields are then left as they were.
    bool LoadVector(const uint8_t* block, size_t size, int32_t xo, int32_t yo);
    // The whole file from the save area, else the game folder, through LoadVector;
    // on success the kind becomes vector.
    bool LoadVectorFile(const char* name, int32_t xo, int32_t yo);
    void FreeVectorData();
    // This sprite's vector data become a copy of the source's with textures of their
    // own (gradients made again from their records, bitmaps read back from the device).
    void CopyVectorData(const CSprite& source);
    // The distance from the origin to the farthest corner of the box, toward zero.
    void ComputeVectorRadius();

    int32_t vectorShapeCount = 0;
    VectorShape** vectorShapes = nullptr;     // MemoryManager block; entries owned
    VectorFrameList* vectorFrames = nullptr;  // owned

    int32_t frameCount = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    int32_t bboxMode = 0;  // 0 automatic, 1 full image, 2 manual
    // Bounding box in sprite pixels, inclusive.
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    int32_t boundingRadius = 0;
    bool precise = true;
    bool masksBuilt = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool ownsEntries = false;
    bool fromGameData = false;  // a vector sprite read from a sprite record
    int32_t ownedEntryCount = 0;
    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;  // MemoryManager block of maskCount masks
    // A game-data sprite's record masks while precise is off (MemoryManager block of
    // keptMaskCount masks), or null.
    SpriteMask* keptMasks = nullptr;
    int32_t keptMaskCount = 0;
    // One texture-page entry per frame (MemoryManager block of frameCount
    // pointers): the image's 22-byte TPAG records, null for a frame without one; or,
    // with ownsEntries, records of the sprite's own, each covering the frame's
    // run-time texture whole (Sprite_BuildRuntimeEntries).
    const uint8_t** frameEntries = nullptr;
    // The frames' pixels of a sprite made or copied at run time (MemoryManager block
    // of frameCount bitmaps, draw/sprite/sprite_assets.h), or null.
    CBitmap32** frameBitmaps = nullptr;
    // One texture id per frame of a sprite made or copied at run time (MemoryManager
    // block of textureCount ids, -1 for none), made from frameBitmaps; or null.
    int32_t* frameTextures = nullptr;
    int32_t textureCount = 0;
    int32_t kind = SPRITE_KIND_BITMAP;
    CSkeletonSprite* skeleton = nullptr;  // the skeleton data of a skeleton sprite
    char* name = nullptr;                 // MemoryManager block owned by the table
    int32_t index = 0;
};

// The instance whose default draw (or draw_self) is running, read by the skeleton
// drawer; null outside such a draw.
CInstance* Sprite_DrawingInstance();
void Sprite_SetDrawingInstance(CInstance* instance);

// ---- The table -------------------------------------------------------------------

// The SPRT reader: builds the table from the list chunk whose data lies at image
// offset `chunkOffset` (`chunkSize` bytes). A damaged chunk or record is refused
// whole: false with the reason in `error`, and the table is left as it was.
bool Sprite_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                 size_t capacity);

int32_t Sprite_Number();
// True when the index is in range and names a sprite.
bool Sprite_Exists(int32_t index);
// The sprite of the index, or null when out of range or empty.
CSprite* Sprite_Data(int32_t index);
// The name, or "<undefined>" when the index names no sprite.
const char* Sprite_GetName(int32_t index);
// The lowest index of a sprite named exactly `name` (bytewise), or -1.
int32_t Sprite_Find(const char* name);
// Index of a new cleared sprite named "__newsprite" followed by its index.
int32_t Sprite_AddEmpty();
// The sprite of an index inside the table; an empty slot gets a new cleared sprite
// named "__newsprite" and its index first. Null for an index outside the table.
CSprite* Sprite_Refill(int32_t index);
// Clears and deletes the sprite and empties its slot; false for an empty slot or
// an index out of range.
bool Sprite_Delete(int32_t index);
// Deletes the last sprite and takes its slot out of the table.
void Sprite_RemoveLast();
// Deletes every sprite and empties the table.
void Sprite_DeleteAll();
// Shut-down: every sprite and name freed.
void Sprite_Free();
// The sprite class's shut-down hook: everything is freed by Sprite_Free already.
void Sprite_Shutdown();
// The table's reset before the game data is read (the same as Sprite_DeleteAll).
void Sprite_ResetTable();
