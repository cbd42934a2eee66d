// The sprite table: every sprite of the game by index, with the fields the
// instances read (frame count, origin, bounding box, precise flag, kind). The
// SPRT reader, the sprite builtins and the collision masks fill this in; until
// they do, the table holds only the sprites made with Sprite_AddEmpty.
#pragma once

#include <cstdint>

class CSkeletonSprite;

enum SpriteKind : int32_t {
    SPRITE_KIND_BITMAP = 0,
    SPRITE_KIND_VECTOR = 1,
    SPRITE_KIND_SKELETON = 2,
};

class CSprite {
public:
    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    int32_t frameCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    int32_t bboxMode = 0;  // 0 automatic, 1 full image, 2 manual
    // Bounding box in sprite pixels, inclusive.
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    bool precise = false;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t kind = SPRITE_KIND_BITMAP;
    CSkeletonSprite* skeleton = nullptr;  // the skeleton data of a skeleton sprite
    char* name = nullptr;                 // MemoryManager block
};

// True when the index is in range and names a sprite.
bool Sprite_Exists(int32_t index);
// The sprite of the index, or null when out of range or empty.
CSprite* Sprite_Data(int32_t index);
// Index of a new sprite without frames named "__newsprite" followed by its index.
int32_t Sprite_AddEmpty();
// Deletes every sprite and empties the table.
void Sprite_ResetTable();
