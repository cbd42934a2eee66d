/*
 * Keeps an array of sprite pointers in which a sprite's position is its index. Sprites are
 * appended at the end and leave only when the whole table is reset.
 */
#include "draw/sprite.h"

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"

namespace {

CSprite** g_sprites = nullptr;
int32_t g_spriteCount = 0;

}  // namespace

void* CSprite::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CSprite::operator delete(void* block) { MEM_FREE(block); }

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

CSprite* Sprite_Data(int32_t index) {
    if (index < 0 || index >= g_spriteCount) return nullptr;
    return g_sprites[index];
}

int32_t Sprite_AddEmpty() {
    const int32_t index = g_spriteCount;
    // The array may move, but the sprites stay where they are.
    g_sprites = static_cast<CSprite**>(MEM_REALLOC(g_sprites, static_cast<size_t>(index + 1) * sizeof(CSprite*)));
    auto* sprite = new CSprite();
    char name[32];
    Format_Bounded(name, sizeof(name), "__newsprite%d", index);
    sprite->name = String_Dup(name);
    g_sprites[index] = sprite;
    g_spriteCount = index + 1;
    return index;
}

void Sprite_ResetTable() {
    for (int32_t i = 0; i < g_spriteCount; ++i) {
        if (g_sprites[i] == nullptr) continue;
        // The name goes first, since its pointer lives inside the sprite.
        MEM_FREE(g_sprites[i]->name);
        delete g_sprites[i];
    }
    MEM_FREE(g_sprites);
    // Cleared so that the next Sprite_AddEmpty starts again at index 0.
    g_sprites = nullptr;
    g_spriteCount = 0;
}
