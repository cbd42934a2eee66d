// Text layout and drawing, the text drawing state and the built-in font.
#include "draw/font/text.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/font/font.h"
#include "render/debug/debug_font.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/primitives.h"
#include "render/texture/texture_list.h"

namespace {

// Shared by every text operation: the draw functions take no font or alignment argument and read
// these values at the time of the call.
struct TextState {
    int32_t font = -1;
    int32_t halign = 0;
    int32_t valign = 0;
};
TextState g_state;

// What the text drawing owns: the built-in font and the texture its entry names
// (made again when the device lost it), the UTF-8 copy a split rewrites and the
// lines of the operation in progress.
struct TextStore {
    // Created by Text_GetFont and deleted only in Text_Shutdown; its texture can be replaced in
    // between without remaking the font.
    CFontQX* defaultFont = nullptr;
    int32_t defaultTexture = -1;
    // Kept beside the id because an id alone does not prove ownership: the texture list may since
    // have dropped the texture or given the id to another one.
    CTextureM* defaultDevice = nullptr;
    char* scratch = nullptr;
    size_t scratchCapacity = 0;
    // One list serves all operations, so a second split overwrites the lines of the first; each
    // operation finishes with its lines before another starts.
    TextLines lines;
};
TextStore g_store;

constexpr uint32_t kTextMarkColour = 0xFFFF00;

void SetDefaultPage(int32_t texture) {
    if (g_store.defaultFont == nullptr) return;
    // The id is stored low byte first across two bytes: 300 (0x012C) becomes 0x2C, 0x01, and -1
    // becomes 0xFF, 0xFF.
    g_store.defaultFont->ownEntry[20] = static_cast<uint8_t>(texture & 0xFF);
    g_store.defaultFont->ownEntry[21] = static_cast<uint8_t>((texture >> 8) & 0xFF);
}

void EnsureDefaultTexture() {
    // Both the id and the pointer must still match; a texture that fails either test is forgotten,
    // not freed, since the id may no longer be ours.
    const bool live = g_store.defaultTexture >= 0 && g_store.defaultDevice != nullptr &&
                      GR_Texture_Get(g_store.defaultTexture) == g_store.defaultDevice;
    if (live) return;
    g_store.defaultTexture = -1;
    g_store.defaultDevice = nullptr;
    // Without a device the store stays empty and the page is set to -1; the next Text_GetFont call
    // tries again.
    if (Graphics_Device() != nullptr) {
        const int32_t id =
            GR_Texture_CreateFromData(kDebugFontWidth, kDebugFontHeight, kDebugFontPng, kDebugFontPngSize);
        CTextureM* device = GR_Texture_Get(id);
        if (device != nullptr) {
            g_store.defaultTexture = id;
            g_store.defaultDevice = device;
        } else {
            // An id without a device texture is given back at once, so repeated attempts do not
            // pile up unused entries.
            GR_Texture_Free(id);
        }
    }
    SetDefaultPage(g_store.defaultTexture);
}

// A text operation's lines, split with the current font.
const TextLines& Split(const char* text, int32_t width) {
    Text_SplitLines(text, width, &g_store.lines);
    // The reference points at the shared list, so it holds good only until the next split or
    // Clear.
    return g_store.lines;
}

// Closes the profiler mark of a drawing operation when it was opened.
class TextMark {
public:
    TextMark() : open_(Debug_TimingBegin(kTextMarkColour, "Text") != nullptr) {}
    ~TextMark() {
        if (open_) Debug_TimingEnd();
    }
    // A copy would close the same mark a second time in its destructor.
    TextMark(const TextMark&) = delete;
    TextMark& operator=(const TextMark&) = delete;

private:
    bool open_;
};

// The offset of a line `lineWidth` wide under the horizontal alignment.
int32_t AlignOffset(int32_t lineWidth) {
    if (g_state.halign == 1) return -(lineWidth / 2);
    if (g_state.halign == 2) return -lineWidth;
    return 0;
}

// Only negative values select the line height; 0 is taken as given and puts all lines at the same
// height.
int32_t Separation(const CFontQX* font, int32_t separation) { return separation < 0 ? font->GetHeight() : separation; }

// The plain and coloured drawings: lines `separation` apart from y, moved up as a
// block by the vertical alignment (in whole pixels) and each by its alignment.
template <typename DrawLine>
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width, DrawLine draw) {
    if (text == nullptr) return;
    CFontQX* font = Text_CurrentFont();
    const TextLines& lines = Split(text, width);
    const FontStringScope string;
    const int32_t sep = Separation(font, separation);
    const int32_t n = lines.Count();
    if (g_state.valign == 1) y -= static_cast<float>(sep * n / 2);
    if (g_state.valign == 2) y -= static_cast<float>(sep * n);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t length = lines.Length(i);
        // An empty line draws nothing but still advances y below, which is how blank lines keep
        // their space.
        if (length > 0) {
            const int32_t offset = g_state.halign != 0 ? AlignOffset(font->TextWidth(lines.Line(i), length)) : 0;
            draw(font, x + static_cast<float>(offset), y, lines.Line(i), length);
        }
        y += static_cast<float>(sep);
    }
    g_store.lines.Clear();
}

// The scaled and turned drawings: each line starts one step along the turned y
// axis from the last; the block and each line move in floating point.
template <typename DrawLine>
void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle, DrawLine draw) {
    if (text == nullptr) return;
    CFontQX* font = Text_CurrentFont();
    const TextLines& lines = Split(text, width);
    const FontStringScope string;
    const float theta = angle * 3.1415927f / 180.0f;
    const float s = std::sin(theta), c = std::cos(theta);
    const auto sep = static_cast<float>(Separation(font, separation));
    // One separation along the text's own downward axis. At 0 degrees this is (0, sep x yscale);
    // at 90 degrees with a separation of 20 and a scale of 1 it is about (20, 0), so successive
    // lines lie side by side.
    const float stepX = s * yscale * sep, stepY = c * yscale * sep;
    const int32_t n = lines.Count();
    if (g_state.valign == 1) {
        x -= static_cast<float>(n) * stepX * 0.5f;
        y -= static_cast<float>(n) * stepY * 0.5f;
    } else if (g_state.valign == 2) {
        x -= static_cast<float>(n) * stepX;
        y -= static_cast<float>(n) * stepY;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t length = lines.Length(i);
        if (length > 0) {
            float b = 0.0f;
            if (g_state.halign != 0) {
                const auto lineWidth = static_cast<float>(font->TextWidth(lines.Line(i), length));
                // The font measures the line unscaled, so the horizontal scale is applied here; b
                // is the distance to move along the turned baseline.
                b = g_state.halign == 1 ? -lineWidth * xscale * 0.5f : -lineWidth * xscale;
            }
            draw(font, x + b * c, y - b * s, lines.Line(i), length);
        }
        x += stepX;
        y += stepY;
    }
    g_store.lines.Clear();
}

}  // namespace

// ---- TextLines -----------------------------------------------------------------------

void TextLines::Release() {
    MEM_FREE(buffer_);
    buffer_ = nullptr;
    // The capacity must drop to 0 together with the buffer, so that a later Reserve allocates a
    // new one instead of writing through null.
    size_ = capacity_ = 0;
    lines_.Release();
}

void TextLines::Reserve(int32_t characters) {
    if (characters <= capacity_) return;
    // The old characters are not carried over, so this may only be called before the buffer is
    // filled; Insert is the one that grows and keeps the text.
    MEM_FREE(buffer_);
    capacity_ = characters;
    buffer_ = static_cast<uint16_t*>(MEM_ALLOC(static_cast<size_t>(capacity_) * sizeof(uint16_t)));
}

void TextLines::Insert(int32_t at, uint16_t character) {
    // Room is needed for the present characters, the new one and the closing 0. With 6 characters
    // in a capacity of 7, 8 exceeds 7 and the buffer grows to 7 + 3 + 16 = 26.
    if (size_ + 2 > capacity_) {
        const int32_t grown = capacity_ + capacity_ / 2 + 16;
        auto* bigger = static_cast<uint16_t*>(MEM_ALLOC(static_cast<size_t>(grown) * sizeof(uint16_t)));
        std::memcpy(bigger, buffer_, static_cast<size_t>(size_ + 1) * sizeof(uint16_t));
        MEM_FREE(buffer_);
        buffer_ = bigger;
        capacity_ = grown;
    }
    // The count includes the closing 0, so the text stays terminated after the shift.
    std::memmove(buffer_ + at + 1, buffer_ + at, static_cast<size_t>(size_ + 1 - at) * sizeof(uint16_t));
    buffer_[at] = character;
    ++size_;
}

void Text_SplitLines(const char* text, int32_t width, TextLines* out) {
    // Emptied before the null test, so a null text leaves no lines from an earlier call behind.
    out->lines_.Clear();
    out->size_ = 0;
    if (text == nullptr) return;
    // A width of 0 does wrap, and then only blank lines ahead of the first character are laid out.
    const bool wrap = width >= 0 && width < kTextNoWrap;

    // '#' to carriage returns in a copy of our own, then the characters decoded.
    const size_t bytes = std::strlen(text) + 1;
    // The copy only grows, with half as much again to spare: a need of 100 bytes allocates 150,
    // which saves allocating for each slightly longer text.
    if (bytes > g_store.scratchCapacity) {
        MEM_FREE(g_store.scratch);
        g_store.scratchCapacity = bytes + bytes / 2;
        g_store.scratch = static_cast<char*>(MEM_ALLOC(g_store.scratchCapacity));
    }
    std::memcpy(g_store.scratch, text, bytes);
    // The decoding loop trusts this count and does not look for the end of the string, so it has
    // to equal the number of characters left after the rewriting.
    const int32_t count = String_HashToNewline(g_store.scratch);
    out->Reserve(count + 1);
    const char* cursor = g_store.scratch;
    uint16_t* b = out->buffer_;
    for (int32_t i = 0; i < count; ++i) b[i] = static_cast<uint16_t>(UTF8_Decode(&cursor));
    b[count] = 0;
    out->size_ = count;

    if (!wrap) {
        int32_t s = 0;
        while (s < count) {
            int32_t i = s;
            while (i < count && b[i] != 13 && b[i] != 10) ++i;
            // Characters "a", CR, LF, "b" give the spans {0, 1} and {3, 1}; two CRs in a row give
            // an empty span between them. A break at the very end adds no further line.
            out->lines_.Push(TextLines::Span{s, i - s});
            if (i >= count) break;
            int32_t next = i + 1;
            if (next < count && ((b[i] == 13 && b[next] == 10) || (b[i] == 10 && b[next] == 13))) ++next;
            s = next;
        }
        return;
    }

    CFontQX* font = Text_CurrentFont();
    int32_t s = 0;
    while (s < out->size_) {
        // Read again for each line, because a forced break may have moved the buffer and made the
        // text one character longer.
        b = out->buffer_;
        const int32_t n = out->size_;
        int32_t j = s;
        while (j < n && b[j] == ' ') ++j;  // leading spaces stay in the line but are not measured
        // Advances are added until the sum reaches the width, a CR or the end of the text.
        int32_t sum = 0;
        int32_t i = j;
        while (i < n && b[i] != 13 && sum < width) sum += font->GetGlyphShift(b[i++]);
        // The last character went past the limit and is given back; one that lands exactly on it
        // stays. With advances of 10 and a width of 25, three characters sum to 30 and two are
        // kept.
        if (sum > width) --i;
        // Tested before the check for no progress, so a blank line is kept as an empty span
        // instead of ending the layout.
        if (i < n && b[i] == 13) {
            out->lines_.Push(TextLines::Span{s, i - s});
            s = i + 1;
            continue;
        }
        // Not one character fits past the leading spaces (a width of 0 always):
        // the rest of the text is not laid out.
        if (i == j) break;
        // The line stopped inside or just before a word, so it goes back to the last space. With
        // advances of 10 and a width of 50, "aaaa bb" stops at index 5, returns to the space at 4
        // and yields "aaaa".
        if (i < n && b[i] != ' ') {
            int32_t k = i - 1;
            while (k > s && b[k] != ' ') --k;
            if (k > s) {
                i = k;
            } else {
                // The added space is what the step to the next line skips; without it that step
                // would swallow a real character. "abcdef" with two fitting becomes "ab cdef", and
                // the next line starts at "c".
                out->Insert(i, ' ');  // the word is broken after its last fitting character
                b = out->buffer_;
            }
        }
        while (i > s && b[i - 1] == ' ') --i;
        // A stretch holding nothing but spaces adds no line.
        if (i > s) out->lines_.Push(TextLines::Span{s, i - s});
        // Skips just one character, so when several spaces were trimmed the others lead the next
        // line: "ab  cd" broken after "ab" continues with " cd".
        s = i + 1;
    }
}

int32_t Text_Width(const char* text, int32_t separation, int32_t width) {
    (void)separation;
    if (text == nullptr) return 0;
    CFontQX* font = Text_CurrentFont();
    const TextLines& lines = Split(text, width);
    int32_t widest = 0;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        // Leading spaces count here although wrapping ignores them, so the result can exceed the
        // wrap width.
        const int32_t w = font->TextWidth(lines.Line(i), lines.Length(i));
        if (w > widest) widest = w;
    }
    g_store.lines.Clear();
    return widest;
}

int32_t Text_Height(const char* text, int32_t separation, int32_t width) {
    if (text == nullptr) return 0;
    CFontQX* font = Text_CurrentFont();
    // The count is taken before the shared list is cleared.
    const int32_t n = Split(text, width).Count();
    g_store.lines.Clear();
    if (n == 0) return 0;
    // The last line adds its own height, not a separation: 3 lines of height 20 set 30 apart give
    // 20 + 2 x 30 = 80.
    return font->GetHeight() + (n - 1) * Separation(font, separation);
}

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width) {
    const TextMark mark;
    // Read once, so all lines of the text share one colour and alpha.
    const uint32_t colour = Graphics_GetColour();
    const float alpha = Graphics_GetAlpha();
    DrawLines(x, y, text, separation, width,
              [&](CFontQX* font, float lx, float ly, const uint16_t* line, int32_t length) {
                  font->DrawText(lx, ly, line, length, colour, alpha);
              });
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle) {
    const TextMark mark;
    const uint32_t colour = Graphics_GetColour();
    const float alpha = Graphics_GetAlpha();
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle,
                         [&](CFontQX* font, float lx, float ly, const uint16_t* line, int32_t length) {
                             font->DrawTextTransformed(lx, ly, line, length, xscale, yscale, angle, colour, alpha);
                         });
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha) {
    // The four colours go to the font with each line, so the blend starts anew on every line; the
    // alpha is the caller's, not the draw alpha.
    DrawLines(x, y, text, separation, width,
              [&](CFontQX* font, float lx, float ly, const uint16_t* line, int32_t length) {
                  font->DrawTextColour(lx, ly, line, length, c1, c2, c3, c4, alpha);
              });
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha) {
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle,
                         [&](CFontQX* font, float lx, float ly, const uint16_t* line, int32_t length) {
                             font->DrawTextTransformedColour(lx, ly, line, length, xscale, yscale, angle, c1, c2, c3,
                                                             c4, alpha);
                         });
}

// ---- The state -----------------------------------------------------------------------

void Draw_SetFont(int32_t font) {
    if (Font_Exists(font)) {
        g_state.font = font;
        return;
    }
    // Called for its effect only: the built-in font exists before the index is cleared.
    Text_GetFont();
    g_state.font = -1;
}

// Reducing other values to 0 here lets the layout code test for 1 and 2 alone.
void Draw_SetHAlign(int32_t align) { g_state.halign = align == 1 || align == 2 ? align : 0; }
void Draw_SetVAlign(int32_t align) { g_state.valign = align == 1 || align == 2 ? align : 0; }
int32_t Draw_GetFont() { return g_state.font; }
int32_t Draw_GetHAlign() { return g_state.halign; }
int32_t Draw_GetVAlign() { return g_state.valign; }
void Direct_DrawSetFont(int32_t font) { Draw_SetFont(font); }
void Direct_DrawSetHAlign(int32_t align) { Draw_SetHAlign(align); }
void Direct_DrawSetVAlign(int32_t align) { Draw_SetVAlign(align); }

CFontQX* Text_GetFont() {
    if (g_store.defaultFont == nullptr) {
        g_store.defaultFont = new CFontQX();
        // The page starts as -1 and is filled in by the texture check below, which has to come
        // after the font exists.
        g_store.defaultFont->CreateDefault(kDebugFontGlyphs, kDebugFontFirst, kDebugFontLast, -1);
    }
    EnsureDefaultTexture();
    return g_store.defaultFont;
}

CFontQX* Text_CurrentFont() {
    // Looked up on each call, so if the selected font has gone, text falls back to the built-in
    // one while the stored index stays as it was.
    CFontQX* font = Font_Data(g_state.font);
    return font != nullptr ? font : Text_GetFont();
}

void Text_Reset() {
    g_state = TextState{};
    Graphics_SetColour(0);
    Graphics_SetAlpha(1.0f);
}

void Text_Shutdown() {
    // Freed only while the id still names our texture (the list may have been emptied).
    if (g_store.defaultTexture >= 0 && g_store.defaultDevice != nullptr &&
        GR_Texture_Get(g_store.defaultTexture) == g_store.defaultDevice) {
        GR_Texture_Free(g_store.defaultTexture);
    }
    // Pointers and sizes are cleared along with what they describe, so a later text call would
    // build everything again from nothing.
    g_store.defaultTexture = -1;
    g_store.defaultDevice = nullptr;
    delete g_store.defaultFont;
    g_store.defaultFont = nullptr;
    g_store.lines.Release();
    MEM_FREE(g_store.scratch);
    g_store.scratch = nullptr;
    g_store.scratchCapacity = 0;
    Text_Reset();
}
