#include "game_image_art.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include "data_image_assets.h"
#include "render/debug/debug_font.h"

namespace gameimage {

using namespace dataimage;

namespace {

// The width of a page and the most it can be high. Coordinates up to this size fit the 16-bit
// fields of a page entry.
constexpr int32_t kPageSize = 2048;
// The empty pixels left between neighbours, so that filtered sampling at a picture's edge does not
// pick up the next picture.
constexpr int32_t kGap = 1;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// FNV-1a with the high bits folded into the low ones, which the remainders in Art_FillColour
// depend on. A change here recolours the pictures and may make the contrast check fail.
uint32_t NameHash(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h ^ (h >> 15);
}

uint32_t Argb(double r, double g, double b) {
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Scales the stored bytes, not the luminance: at factor 0.55 a byte of 200 becomes 110. The alpha
// passed in is dropped and the result is opaque.
uint32_t Darker(uint32_t argb, double factor) {
    return Argb(((argb >> 16) & 0xFF) * factor / 255.0, ((argb >> 8) & 0xFF) * factor / 255.0,
                (argb & 0xFF) * factor / 255.0);
}

// The debug font's picture, decoded once.
class FontSheet {
public:
    // The order matters to libpng's simplified interface: the begin call reads the size, the
    // format must be set next, and the buffer size depends on both. A row stride of 0 means rows
    // without padding, as Ink's arithmetic expects.
    FontSheet() {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, kDebugFontPng, kDebugFontPngSize))
            Fail("the debug font cannot be read");
        image.format = PNG_FORMAT_RGBA;
        width_ = static_cast<int32_t>(image.width);
        height_ = static_cast<int32_t>(image.height);
        rgba_.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgba_.data(), 0, nullptr)) Fail("the debug font cannot be read");
    }
    // Is the pixel (x, y) of character `c`'s glyph cell inked?
    bool Ink(int32_t c, int32_t x, int32_t y) const {
        // Characters outside the font's range have no entry in the glyph table, so they are turned
        // away before the subscript.
        if (c < kDebugFontFirst || c > kDebugFontLast) return false;
        const DebugGlyph& g = kDebugFontGlyphs[c - kDebugFontFirst];
        if (x < 0 || y < 0 || x >= g.advance || y >= g.height) return false;
        const int32_t px = g.x + x, py = g.y + y;
        // A glyph's cell may reach past the edge of the sheet; that part counts as blank.
        if (px >= width_ || py >= height_) return false;
        // Coverage is read from the alpha byte, and half opaque or more counts as ink, so the
        // drawn glyphs have hard edges.
        return rgba_[(static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(px)) * 4 + 3] >= 128;
    }
    // Reads the glyph table without decoding the sheet. A width of 0 marks a character the font
    // lacks, which GlyphFrame tests for.
    static int32_t CellWidth(int32_t c) {
        return c < kDebugFontFirst || c > kDebugFontLast ? 0 : kDebugFontGlyphs[c - kDebugFontFirst].advance;
    }
    static int32_t CellHeight(int32_t c) {
        return c < kDebugFontFirst || c > kDebugFontLast ? 0 : kDebugFontGlyphs[c - kDebugFontFirst].height;
    }

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> rgba_;
};

const FontSheet& Sheet() {
    // Decoded on the first call. If the constructor throws, the static stays uninitialised and the
    // next call tries again.
    static const FontSheet sheet;
    return sheet;
}

// A picture being drawn, RGBA.
struct Picture {
    // Rows run from the top down without padding, four bytes a pixel in the order red, green,
    // blue, alpha. A new picture is fully transparent, so pixels left undrawn stay see-through.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Picture(int32_t w, int32_t h) : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    // Replaces the pixel without blending and ignores positions outside the picture, so callers
    // may draw over the edge. The colour comes as ARGB and is stored as RGBA.
    void Set(int32_t x, int32_t y, uint32_t argb) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        p[0] = static_cast<uint8_t>(argb >> 16);
        p[1] = static_cast<uint8_t>(argb >> 8);
        p[2] = static_cast<uint8_t>(argb);
        p[3] = static_cast<uint8_t>(argb >> 24);
    }
    // Unlike Set this does not check its range; callers must stay inside the picture.
    uint8_t Alpha(int32_t x, int32_t y) const {
        return rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3];
    }
};

// A frame: a border, the fill, and the frame number in the debug font's glyphs where
// it fits inside the border. A frame under 3 pixels across an axis has no border
// along it (a ray body 36 x 2 has its ends bordered and both rows filled), so every
// frame shows its fill.
Picture SpriteFrame(const std::string& name, int32_t width, int32_t height, int32_t frame) {
    Picture p(width, height);
    const uint32_t fill = Art_FillColour(name, frame), border = Art_BorderColour(name, frame);
    const bool sides = width >= 3, ends = height >= 3;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool edge = (sides && (x == 0 || x == width - 1)) || (ends && (y == 0 || y == height - 1));
            p.Set(x, y, edge ? border : fill);
        }
    // The number is measured before it is drawn. With cells 8 wide and 16 high, one digit needs a
    // frame of at least 2 * (8 + 2) = 20 by 2 * (16 + 2) = 36 pixels; a smaller frame goes without
    // a number.
    const std::string number = std::to_string(frame);
    int32_t textWidth = 0;
    for (char c : number) textWidth += FontSheet::CellWidth(c);
    // Only in the top-left quarter, so that the middle of a frame stays its fill.
    if (2 * (textWidth + 2) <= width && 2 * (FontSheet::CellHeight('0') + 2) <= height) {
        // Starts two pixels in from the left and the top, clear of the one-pixel border; the 2
        // added in the size test above stands for the same offset.
        int32_t pen = 2;
        for (char c : number) {
            for (int32_t y = 0; y < FontSheet::CellHeight(c); ++y)
                for (int32_t x = 0; x < FontSheet::CellWidth(c); ++x)
                    if (Sheet().Ink(c, x, y)) p.Set(pen + x, 2 + y, border);
            pen += FontSheet::CellWidth(c);
        }
    }
    return p;
}

// The debug-font character drawn for a code point of a font map, and whether it is
// drawn upside down (the inverted marks).
std::pair<int32_t, bool> GlyphFor(uint32_t cp) {
    // Printable ASCII stands for itself. The accented capitals below lose their accent, and a code
    // point without a case is drawn as '?'.
    if (cp >= 32 && cp < 127) return {static_cast<int32_t>(cp), false};
    switch (cp) {
        case 0xC1:
            return {'A', false};
        case 0xC9:
            return {'E', false};
        case 0xCD:
            return {'I', false};
        case 0xD3:
            return {'O', false};
        case 0xDA:
            return {'U', false};
        case 0xD1:
            return {'N', false};
        case 0x2019:  // the right single quotation mark: the apostrophe's shape
            return {'\'', false};
        case 0xA1:
            return {'!', true};
        case 0xBF:
            return {'?', true};
        default:
            return {'?', false};
    }
}

// Decodes UTF-8 one sequence at a time, taking the length from the lead byte. It expects
// well-formed text, as malformed bytes are not reported.
std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three further bytes. For the bytes C3 91, 0xC3 gives 3, and 3 << 6 | 0x11 is 0xD1.
        uint32_t cp = extra == 0 ? b : b & (0x3Fu >> extra);
        // The bound on the size keeps a sequence cut short at the end of the text from being read
        // past it.
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3Fu);
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// A sprite font's frame: the glyph of the debug font scaled into the cell.
Picture GlyphFrame(const std::string& name, int32_t width, int32_t height, uint32_t cp) {
    Picture p(width, height);
    const auto [c, flipped] = GlyphFor(cp);
    const int32_t cw = FontSheet::CellWidth(c), ch = FontSheet::CellHeight(c);
    // A character without a cell leaves the frame transparent and avoids scaling from a size of 0.
    if (cw == 0 || ch == 0) return p;
    const uint32_t colour = Art_FillColour(name, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sy = (2 * y + 1) * ch / (2 * height), sx = (2 * x + 1) * cw / (2 * width);
            if (Sheet().Ink(c, sx, flipped ? ch - 1 - sy : sy)) p.Set(x, y, colour);
        }
    return p;
}

// A background: a check of four squares (so it tiles), with the exceptions the
// layers of the game need.
Picture BackgroundPicture(const std::string& name, int32_t width, int32_t height) {
    Picture p(width, height);
    const uint32_t fill = Art_FillColour(name, 0), dark = Art_BorderColour(name, 0);
    // This picture is drawn dark and mostly see-through: one row in three, at alpha 0x60, with
    // nothing between.
    if (name == "bg_crt_final") {
        // Thin dark scan lines over a transparent screen.
        for (int32_t y = 0; y < height; y += 3)
            for (int32_t x = 0; x < width; ++x) p.Set(x, y, 0x60101010u);
        return p;
    }
    // Middle layers keep a transparent margin two pixels wide, and fog and mountain layers a
    // transparent upper half, so the layer behind shows through there.
    const bool middle = name.rfind("bck_", 0) == 0 && name.find("_middle_") != std::string::npos;
    const bool layer = name.find("_fog_") != std::string::npos || name.find("_mountains") != std::string::npos;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (middle && (x < 2 || y < 2 || x >= width - 2 || y >= height - 2)) continue;
            if (layer && y < height / 2) continue;
            // Both halves of the test are 0 or 1. At width 100, x = 49 gives 0 and x = 50 gives 1,
            // so the top-left and bottom-right quarters take the fill and the other two the darker
            // colour. std::max guards the division against a size of 0.
            p.Set(x, y, ((2 * x / std::max(width, 1)) ^ (2 * y / std::max(height, 1))) != 0 ? dark : fill);
        }
    return p;
}

// Places rectangles on pages in rows (shelves), a new page when one is full.
class ShelfPacker {
public:
    // The top-left corner of a placed rectangle, in pixels of its page.
    struct Place {
        int32_t page, x, y;
    };
    // Fills a row from left to right, then opens a row below it, then a page. Space left behind in
    // earlier rows and pages is not used again, so the order of the calls decides how tight the
    // packing is.
    Place Add(int32_t width, int32_t height) {
        if (width > kPageSize || height > kPageSize) Fail("a picture is larger than a page");
        // The row is closed first because that moves `y_`, which the page test below reads. Three
        // pictures 1000 wide show it: they start at 0 and 1001, and the third would end at 3002,
        // past 2048, so it opens a new row.
        if (x_ + width > kPageSize) NextRow();
        if (y_ + height > kPageSize) {
            ++page_;
            heights_.push_back(0);
            x_ = y_ = rowHeight_ = 0;
        }
        Place p{page_, x_, y_};
        x_ += width + kGap;
        rowHeight_ = std::max(rowHeight_, height + kGap);
        // The page height leaves out the gap under the lowest picture, while the row height above
        // includes it for the next row.
        heights_[static_cast<size_t>(page_)] = std::max(heights_[static_cast<size_t>(page_)], y_ + height);
        return p;
    }
    // The height each page needs.
    const std::vector<int32_t>& Heights() const { return heights_; }

private:
    // Relies on `rowHeight_` being the tallest picture of the finished row plus the gap.
    void NextRow() {
        y_ += rowHeight_;
        x_ = rowHeight_ = 0;
    }
    int32_t page_ = 0, x_ = 0, y_ = 0, rowHeight_ = 0;
    // Starts with one page of height 0, so there is a page even when nothing is placed.
    std::vector<int32_t> heights_{0};
};

// A picture waiting for its place, with the entry it fills.
struct Job {
    // The source rectangle is what is copied to the page. The target rectangle is where that part
    // sits within the full frame, whose size stays that of `picture`.
    Picture picture;
    int32_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;  // the part of `picture` stored
    int32_t targetX = 0, targetY = 0, targetW = 0, targetH = 0;
    // The page entry this job fills. Sprites and backgrounds already refer to it, so it must not
    // change when the jobs are sorted for packing.
    int32_t entry = 0;
};

// Stores the picture untrimmed. The sizes are read from `j.picture` because `p` has been moved
// from by then.
Job WholeJob(Picture p, int32_t entry) {
    Job j{std::move(p)};
    j.srcW = j.targetW = j.picture.width;
    j.srcH = j.targetH = j.picture.height;
    j.entry = entry;
    return j;
}

// A glyph frame trimmed to its inked pixels; an empty one keeps a single transparent
// pixel whose target is `emptyWidth` wide, so that no glyph is zero wide.
Job TrimmedJob(Picture p, int32_t entry, int32_t emptyWidth) {
    // The bounds start inside out, so the first inked pixel sets all four, and `right` still at -1
    // afterwards means there was no ink.
    int32_t left = p.width, top = p.height, right = -1, bottom = -1;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.Alpha(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Job j{std::move(p)};
    j.entry = entry;
    if (right < 0) {
        // The picture has no ink, so its pixel at 0, 0 is transparent and serves as the stored
        // one. A frame 15 wide comes with an `emptyWidth` of 7, which becomes the target's width.
        j.srcW = j.srcH = 1;
        j.targetW = std::max(emptyWidth, 1);
        j.targetH = 1;
        return j;
    }
    // Source and target start at the same offset, so the glyph keeps its position in the frame.
    // Ink in columns 3 to 9 gives left 3 and width 7.
    j.srcX = j.targetX = left;
    j.srcY = j.targetY = top;
    j.srcW = j.targetW = right - left + 1;
    j.srcH = j.targetH = bottom - top + 1;
    return j;
}

}  // namespace

namespace {

// The colour of hue `hue` (degrees), saturation and value, opaque.
uint32_t HsvColour(double hue, double saturation, double value) {
    // `c` is the spread between the strongest and weakest channel, `x` the middle one, and `m`
    // lifts all three to the wanted value. Hue 210, saturation 0.5 and value 0.8 give c = 0.4, x =
    // 0.2 and m = 0.4, so red 0.4, green 0.6 and blue 0.8. The hue is expected from 0 to below
    // 360.
    const double c = value * saturation;
    const double hp = hue / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hp)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    const double m = value - c;
    return Argb(r + m, g + m, b + m);
}

// What a picture is to the eye, where it matters for reading: the panels and
// backdrops text is drawn on are dark, the marks drawn on them light enough to stand
// out, a highlighted state much lighter than the plain one. Each role is a relative
// luminance the colour is made to have (its hue and saturation stay the name's).
enum class Role { Plain, Field, Panel, Map, Row, Base, Mark, Dim, Highlight };

// The levels are spaced for the contrast formula (lighter + 0.05) / (darker + 0.05). Mark on Panel
// gives 0.45 / 0.07, about 6.4; Row against Map 0.12 / 0.054, about 2.2; Base against Dim 0.37 /
// 0.15, about 2.5; Highlight against Base 0.90 / 0.37, about 2.4. Moving one level means working
// out the others again. Plain has no level and gives -1.
double RoleLuminance(Role role) {
    switch (role) {
        case Role::Field:  // the play field's layers: what flies over them stands out
            return 0.03;
        case Role::Panel:
            return 0.02;
        case Role::Map:  // under red text too: red reads on it only when it is nearly black
            // Pure red has luminance 0.2126, so it reaches 0.2626 / 0.054, about 4.9, here, but
            // just 0.2626 / 0.07, about 3.8, on a Panel.
            return 0.004;
        case Role::Row:
            return 0.07;
        case Role::Base:
            return 0.32;
        case Role::Mark:
            return 0.40;
        case Role::Dim:
            return 0.10;
        case Role::Highlight:
            return 0.85;
        case Role::Plain:
            break;
    }
    return -1.0;
}

// Exact names are looked up before the name patterns, so an entry in the table overrides a pattern
// that would also match. The frame counts only for the two-state sprites at the end; a name that
// matches nothing is Plain and keeps its free colour.
Role RoleOf(const std::string& name, int32_t frame) {
    static const std::map<std::string, Role> kWhole = {
        {"spr_ui_ingame_l", Role::Panel},
        {"spr_ui_ingame_r", Role::Panel},
        {"spr_ui_ingame_results_bg", Role::Panel},
        {"spr_ui_ingame_results_bg_survival", Role::Panel},
        {"spr_ui_survival_selection", Role::Panel},
        {"spr_options_bg", Role::Map},  // darker, so the selected row stands out of it
        {"spr_title_planet", Role::Panel},
        {"bck_stars_menu_bottom", Role::Panel},
        {"bck_stars_menu_top", Role::Panel},
        {"spr_mission_stats_container_empty", Role::Panel},
        {"spr_mission_stats_container_locked", Role::Panel},
        {"spr_mission_bg", Role::Map},
        {"spr_options_row_selected", Role::Row},
        {"spr_ui_ingame_emerald", Role::Mark},
        {"spr_ui_ingame_upgrade_defense", Role::Mark},
        {"spr_ui_ingame_upgrade_attack", Role::Mark},
        {"spr_ui_ingame_upgrade_speed", Role::Mark},
        {"spr_ui_ingame_ship", Role::Mark},
        {"spr_mission_emerald", Role::Mark},
        {"spr_mission_emerald_small", Role::Mark},
        {"spr_mission_upgrades_indicator", Role::Mark},
        {"spr_options_switch_on", Role::Highlight},
        {"spr_options_switch_off", Role::Highlight},
        {"spr_options_switch_a", Role::Highlight},
        {"spr_options_switch_b", Role::Highlight},
        {"spr_options_switch_c", Role::Highlight},
        {"spr_options_button_resume", Role::Dim},
        {"spr_options_button_exit", Role::Dim},
        {"spr_options_button_resume_s", Role::Base},
        {"spr_options_button_exit_s", Role::Base},
        {"spr_options_button_resume_s_active", Role::Highlight},
        {"spr_options_button_exit_s_active", Role::Highlight},
    };
    if (const auto it = kWhole.find(name); it != kWhole.end()) return it->second;
    // The stages' layers (bck_1_top ... bck_6_bottom_r_b_3) and their stars.
    if ((name.size() > 6 && name.rfind("bck_", 0) == 0 && name[4] >= '1' && name[4] <= '6' && name[5] == '_') ||
        name.rfind("bck_ingame_stars", 0) == 0)
        return Role::Field;
    // Two-state sprites: frame 0 the plain state, frame 1 the highlighted one (the map's
    // buttons) or the spent upgrade point beside the base stat.
    if (name == "spr_mission_button_start" || name == "spr_mission_button_buy" || name == "spr_mission_button_upgrade")
        return frame == 1 ? Role::Highlight : Role::Dim;
    // Base for frame 0, where the map's buttons use Dim, because this mark must itself stand out
    // from its dark container in both states.
    if (name == "spr_mission_stats_indicator") return frame == 1 ? Role::Highlight : Role::Base;
    return Role::Plain;
}

// The colour of the name's hue whose relative luminance is `target` (as near as whole
// bytes allow): of its saturation when that reaches it, else paler, down to white.
uint32_t ColourOfLuminance(double hue, double saturation, double target) {
    // Both searches halve an interval 40 times, far finer than a byte step of colour. One end
    // stays at or above the target luminance, the other below it.
    double low = 0.0, high = 1.0;
    // Even at full value this saturation is too dark, as a strong blue would be, so the colour is
    // made paler instead. Less saturation means more luminance, and `low` is the end that meets
    // the target: at 0 it is white.
    if (Art_Luminance(HsvColour(hue, saturation, 1.0)) < target) {
        for (int i = 0; i < 40; ++i) {
            const double mid = 0.5 * (low + high);
            (Art_Luminance(HsvColour(hue, mid, 1.0)) < target ? high : low) = mid;
        }
        return HsvColour(hue, low, 1.0);
    }
    // Here full value meets the target, so the value is lowered until it just does. `high` is the
    // end that still meets it and is the one returned.
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (low + high);
        (Art_Luminance(HsvColour(hue, saturation, mid)) < target ? low : high) = mid;
    }
    return HsvColour(hue, saturation, high);
}

// Undoes the sRGB curve for one channel. The mask lets callers pass a shifted colour with higher
// bytes still in it.
double Linear(uint32_t byte) {
    const double c = static_cast<double>(byte & 0xFFu) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

uint32_t Art_FillColour(const std::string& name, int32_t frame) {
    // Font glyphs are white: the text's colour is the drawing colour, as the game sets it.
    if (name.rfind("spr_font_", 0) == 0) return 0xFFFFFFFFu;
    // The hue, saturation and value below draw on different parts of the hash, so names that share
    // a hue can still differ in the rest.
    const uint32_t h = NameHash(name);
    const double hue = 30.0 + static_cast<double>(h % 300);  // 30..329 degrees: no red
    const double saturation = 0.5 + static_cast<double>((h >> 9) % 40) / 100.0;
    // Later frames are darker by 0.03 a step: frame 0 has 1.0, frame 15 has 0.55 and frame 16
    // starts again at 1.0. A negative frame counts as 0. The shade scales a role's luminance too,
    // so a Mark drops from 0.40 to 0.28 by frame 10.
    const double shade = 1.0 - 0.03 * (std::max(frame, 0) % 16);
    const double target = RoleLuminance(RoleOf(name, frame));
    // A role fixes the luminance, so the value taken from the hash below applies to Plain pictures
    // alone.
    if (target >= 0.0) return ColourOfLuminance(hue, saturation, target * shade);
    const double value = (0.65 + static_cast<double>((h >> 17) % 25) / 100.0) * shade;
    return HsvColour(hue, saturation, value);
}

// The weights add to 1, so white is 1 and black 0. Alpha is ignored.
double Art_Luminance(uint32_t argb) {
    return 0.2126 * Linear(argb >> 16) + 0.7152 * Linear(argb >> 8) + 0.0722 * Linear(argb);
}

// The order of the two colours does not matter. Equal colours give 1, and white against black
// gives 1.05 / 0.05 = 21.
double Art_Contrast(uint32_t a, uint32_t b) {
    const double la = Art_Luminance(a), lb = Art_Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Derived from the fill, so the border follows the frame's shade and role.
uint32_t Art_BorderColour(const std::string& name, int32_t frame) { return Darker(Art_FillColour(name, frame), 0.55); }

// Lists what must be told apart on screen, for Art_Unreadable to judge. A frame of -1 stands for
// all the picture's frames. A name that is not in the inventory counts as a fault, so removing or
// renaming a picture means changing this list as well.
const std::vector<Art_Readable>& Art_ReadablePairs() {
    // Drawing colours carry red in the lowest byte, so 0x0000FF is red. The limits are whole
    // tenths: 45 means a ratio of 4.5 and 20 a ratio of 2.0.
    constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kRead = 45, kApart = 20;  // tenths
    static const std::vector<Art_Readable> pairs = [] {
        std::vector<Art_Readable> p;
        auto text = [&](const char* font, uint32_t colour, std::initializer_list<const char*> backs) {
            for (const char* back : backs) p.push_back({font, -1, colour, back, -1, kRead / 10.0});
        };
        // The title's confirmation (over the stars and the planet), the results, the
        // HUD, the options, the mission map and its ship card, the survival menu.
        text("spr_font_radio_message", kWhite,
             {"bck_stars_menu_bottom", "bck_stars_menu_top", "spr_title_planet", "spr_ui_survival_selection"});
        text("spr_font_results_score", kWhite,
             {"bck_stars_menu_bottom", "bck_stars_menu_top", "spr_title_planet", "spr_ui_ingame_results_bg",
              "spr_ui_ingame_results_bg_survival", "spr_mission_bg", "spr_ui_survival_selection"});
        text("spr_font_results_score", kRed, {"spr_mission_bg"});  // a purchase the gems cannot pay
        text("spr_font_ingame_score", kWhite, {"spr_ui_ingame_l", "spr_ui_ingame_r"});
        // The banners over the play field: every layer of every stage.
        for (char stage = '1'; stage <= '6'; ++stage)
            for (const char* layer : {"bottom_l", "bottom_r", "middle_l", "middle_r"})
                for (const char* variant : {"", "_b_1", "_b_2", "_b_3"}) {
                    // `stage` is a char and is appended as its digit, giving names such as
                    // bck_3_middle_l_b_2. The loops make 6 * 4 * 4 = 96 pairs.
                    const std::string name = std::string("bck_") + stage + "_" + layer + variant;
                    p.push_back({"spr_font_game_state", -1, kWhite, name, -1, kRead / 10.0});
                }
        for (char stage = '1'; stage <= '6'; ++stage)
            for (const char* layer : {"_top", "_top_b"})
                p.push_back({"spr_font_game_state", -1, kWhite, std::string("bck_") + stage + layer, -1, kRead / 10.0});
        text("spr_font_game_state", kWhite, {"bck_ingame_stars", "bck_ingame_stars_b"});
        text("spr_font_options_letters", kWhite, {"spr_options_bg", "spr_options_row_selected"});
        text("spr_font_options_digits", kWhite, {"spr_options_bg", "spr_options_row_selected"});
        text("spr_font_ship_feature", kWhite, {"spr_mission_bg"});
        text("spr_font_upgrade_digits", kWhite, {"spr_mission_bg"});
        text("spr_font_upgrade_digits", kRed, {"spr_mission_bg"});  // a refused upgrade
        // Marks on their panels.
        for (const char* mark : {"spr_ui_ingame_upgrade_defense", "spr_ui_ingame_upgrade_attack",
                                 "spr_ui_ingame_upgrade_speed", "spr_ui_ingame_emerald", "spr_ui_ingame_ship"})
            p.push_back({mark, -1, kWhite, "spr_ui_ingame_l", -1, kRead / 10.0});
        p.push_back({"spr_mission_stats_indicator", -1, kWhite, "spr_mission_stats_container_empty", -1, kRead / 10.0});
        for (const char* mark : {"spr_mission_emerald", "spr_mission_emerald_small", "spr_mission_upgrades_indicator"})
            p.push_back({mark, -1, kWhite, "spr_mission_bg", -1, kRead / 10.0});
        for (const char* mark : {"spr_options_switch_on", "spr_options_switch_off", "spr_options_switch_a",
                                 "spr_options_switch_b", "spr_options_switch_c"})
            for (const char* back : {"spr_options_bg", "spr_options_row_selected"})
                p.push_back({mark, -1, kWhite, back, -1, kRead / 10.0});
        // The selected entry against the others: the options' row, the map's buttons,
        // the buttons of the pause menu, a spent upgrade point against a base stat.
        p.push_back({"spr_options_row_selected", 0, kWhite, "spr_options_bg", 0, kApart / 10.0});
        for (const char* button : {"spr_mission_button_start", "spr_mission_button_buy", "spr_mission_button_upgrade"})
            p.push_back({button, 1, kWhite, button, 0, kApart / 10.0});
        p.push_back({"spr_mission_stats_indicator", 1, kWhite, "spr_mission_stats_indicator", 0, kApart / 10.0});
        // The three states form a chain of Dim, Base and Highlight, and each step has to be
        // visible against the one before it.
        for (const char* button : {"spr_options_button_resume", "spr_options_button_exit"}) {
            const std::string plain = button;
            p.push_back({plain + "_s", 0, kWhite, plain, 0, kApart / 10.0});
            p.push_back({plain + "_s_active", 0, kWhite, plain + "_s", 0, kApart / 10.0});
        }
        return p;
    }();
    return pairs;
}

// Returns one line of text per fault and goes on after each, so a single run shows them all; an
// empty result means every pair passed. The colours are computed afresh from names and frames,
// without drawing a picture.
std::vector<std::string> Art_Unreadable(const gameinv::Inventory& inv, const std::vector<Art_Readable>& pairs) {
    // The frames of a sprite or the one picture of a background; -1 when the name is
    // neither.
    auto frames = [&](const std::string& name) -> int32_t {
        for (const gameinv::Sprite& s : inv.sprites)
            if (s.name == name) return s.frames;
        for (const gameinv::Background& b : inv.backgrounds)
            if (b.name == name) return 1;
        return -1;
    };
    auto hex = [](uint32_t argb) {
        // Six hex digits and the terminator take seven bytes; the mask keeps the alpha from adding
        // more digits.
        char text[8];
        std::snprintf(text, sizeof text, "%06X", argb & 0xFFFFFFu);
        return std::string(text);
    };
    std::vector<std::string> faults;
    for (const Art_Readable& pair : pairs) {
        const int32_t frontFrames = frames(pair.front), backFrames = frames(pair.back);
        if (frontFrames < 0 || backFrames < 0) {
            faults.push_back(pair.front + " over " + pair.back + ": no such picture");
            continue;
        }
        // The drawing colour (blue, green, red from the top byte down) times the picture's.
        const auto tinted = [&](uint32_t argb) {
            // Multiplies two bytes and rounds to the nearest: 200 by 255 gives 51127 / 255 = 200,
            // so white leaves a picture unchanged. The two shifts differ because the picture has
            // red in its third byte and the drawing colour in its lowest.
            const auto channel = [&](int shift, int colourShift) {
                return (((argb >> shift) & 0xFFu) * ((pair.colour >> colourShift) & 0xFFu) + 127) / 255;
            };
            return 0xFF000000u | channel(16, 0) << 16 | channel(8, 8) << 8 | channel(0, 16);
        };
        // A negative frame runs the loop over all frames, a named one runs it once: frame 1 gives
        // f = 1 and stops at 2. The same holds for the back picture, and there a negative frame
        // also brings in the border colour.
        for (int32_t f = pair.frontFrame < 0 ? 0 : pair.frontFrame;
             f < (pair.frontFrame < 0 ? frontFrames : pair.frontFrame + 1); ++f)
            for (int32_t g = pair.backFrame < 0 ? 0 : pair.backFrame;
                 g < (pair.backFrame < 0 ? backFrames : pair.backFrame + 1); ++g) {
                const uint32_t front = tinted(Art_FillColour(pair.front, f));
                std::vector<uint32_t> backs = {Art_FillColour(pair.back, g)};
                if (pair.backFrame < 0) backs.push_back(Art_BorderColour(pair.back, g));  // the whole picture
                for (uint32_t back : backs) {
                    const double ratio = Art_Contrast(front, back);
                    // The small allowance lets a ratio that equals the limit pass despite
                    // floating-point rounding.
                    if (ratio + 1e-9 < pair.minimum) {
                        char text[32];
                        // In the message the limit is cut to three characters, so 4.500000 reads
                        // 4.5; that suits limits below 10.
                        std::snprintf(text, sizeof text, "%.2f", ratio);
                        faults.push_back(pair.front + " frame " + std::to_string(f) + " (" + hex(front) + ") over " +
                                         pair.back + " frame " + std::to_string(g) + " (" + hex(back) + "): " + text +
                                         ":1, under " + std::to_string(pair.minimum).substr(0, 3) + ":1");
                    }
                }
            }
    }
    return faults;
}

// The sprites that get collision masks in AddArtChunks; others are left with their bounding box
// alone.
bool Art_Collides(const std::string& sprite) {
    return sprite == "spr_ending_ship_small" || sprite == "spr_ending_earth";
}

// `rgba` must hold width * height * 4 bytes, rows from the top without padding.
std::vector<uint8_t> Art_Png(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    auto put32 = [](std::vector<uint8_t>& out, uint32_t v) {
        // PNG numbers are big-endian, highest byte first.
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The length counts the data alone, while the checksum covers the type and the data. That is
    // why `start` is taken after the length has been written.
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        put32(out, static_cast<uint32_t>(data.size()));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    const size_t row = 4 * static_cast<size_t>(width);
    // PNG puts a filter byte before each row, so a row 2048 wide takes 8193 bytes.
    std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* r = raw.data() + (row + 1) * static_cast<size_t>(y);
        r[0] = 0;  // no filter
        std::copy_n(rgba.data() + row * static_cast<size_t>(y), row, r + 1);
    }
    // `packedSize` goes in as the room available, the worst case for this input, and comes back as
    // the size used; without the resize below, leftover bytes would end up in the chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        Fail("the page picture cannot be compressed");
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

// Checks the colours, draws the pictures as jobs, packs and encodes them, then appends four
// chunks. The failures raised here come before the first append, so `desc` is not left half filled
// by them.
void AddArtChunks(const gameinv::Inventory& inv, GameImageDesc& desc) {
    if (const std::vector<std::string> faults = Art_Unreadable(inv, Art_ReadablePairs()); !faults.empty()) {
        std::string what = "colours that cannot be read apart:";
        for (const std::string& f : faults) what += "\n  " + f;
        Fail(what);
    }
    // One table shared by the sprite, background and page-entry chunks, so that an entry number
    // leads to the same page entry in all three.
    auto refs = std::make_shared<TexturePageEntryRefs>();
    std::vector<Job> jobs;

    std::vector<std::optional<SpriteDesc>> sprites(inv.sprites.size());
    for (const gameinv::Sprite& s : inv.sprites) {
        // An occupied slot means a repeated index. As the vector is as long as the inventory's
        // list, passing this test for every sprite leaves no slot empty.
        if (s.index < 0 || static_cast<size_t>(s.index) >= sprites.size() || sprites[static_cast<size_t>(s.index)])
            Fail("the sprite indexes are not 0 to " + std::to_string(inv.sprites.size() - 1));
        // Checked before a picture is allocated, and it keeps the packer's own size check from
        // being reached with a frame too large.
        if (s.width < 1 || s.height < 1 || s.width > kPageSize || s.height > kPageSize)
            Fail("sprite " + s.name + ": a frame of " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                 " does not fit a texture page");
        SpriteDesc d;
        d.name = s.name;
        d.width = s.width;
        d.height = s.height;
        d.xOrigin = s.originX;
        d.yOrigin = s.originY;
        // The box is inclusive on all sides, so a sprite 36 wide without a box of its own runs
        // from 0 to 35.
        d.bboxLeft = s.hasBox ? s.boxLeft : 0;
        d.bboxTop = s.hasBox ? s.boxTop : 0;
        d.bboxRight = s.hasBox ? s.boxRight : s.width - 1;
        d.bboxBottom = s.hasBox ? s.boxBottom : s.height - 1;
        d.bboxMode = s.hasBox ? 2 : 1;  // manual box, else the whole frame
        d.precise = false;
        d.frameCount = s.frames;
        // A sprite named by a font is drawn with that font's characters, one a frame; if two fonts
        // name it, the last one counts.
        const gameinv::Font* font = nullptr;
        for (const gameinv::Font& f : inv.fonts)
            if (f.sprite == s.name) font = &f;
        const std::vector<uint32_t> map = font ? CodePoints(font->map) : std::vector<uint32_t>{};
        for (int32_t f = 0; f < s.frames; ++f) {
            // Taken before the job is added, so entry number and job number are the same, and one
            // entry per job is enough later.
            const auto entry = static_cast<int32_t>(jobs.size());
            d.frameEntries.push_back(entry);
            if (font != nullptr) {
                // Frames beyond the end of the font's map are drawn as a space.
                const uint32_t cp = static_cast<size_t>(f) < map.size() ? map[static_cast<size_t>(f)] : ' ';
                jobs.push_back(TrimmedJob(GlyphFrame(s.name, s.width, s.height, cp), entry, s.width / 2));
            } else {
                jobs.push_back(WholeJob(SpriteFrame(s.name, s.width, s.height, f), entry));
            }
        }
        if (Art_Collides(s.name)) {
            // One byte a pixel, 1 inside the bounding box. The box is clipped to the frame so that
            // a box reaching outside cannot write past the mask, and the frames share the same
            // mask.
            std::vector<uint8_t> mask(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
            for (int32_t y = std::max(d.bboxTop, 0); y <= std::min(d.bboxBottom, s.height - 1); ++y)
                for (int32_t x = std::max(d.bboxLeft, 0); x <= std::min(d.bboxRight, s.width - 1); ++x)
                    mask[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = 1;
            d.masks.assign(static_cast<size_t>(s.frames), mask);
        }
        sprites[static_cast<size_t>(s.index)] = std::move(d);
    }

    std::vector<std::optional<BackgroundDesc>> backgrounds(inv.backgrounds.size());
    for (const gameinv::Background& b : inv.backgrounds) {
        if (b.index < 0 || static_cast<size_t>(b.index) >= backgrounds.size() ||
            backgrounds[static_cast<size_t>(b.index)])
            Fail("the background indexes are not 0 to " + std::to_string(inv.backgrounds.size() - 1));
        if (b.width < 1 || b.height < 1 || b.width > kPageSize || b.height > kPageSize)
            Fail("background " + b.name + ": " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                 " does not fit a texture page");
        BackgroundDesc d;
        d.name = b.name;
        d.transparent = true;
        // The entry number is stored first and then read back for the job, which keeps the two
        // equal.
        d.entry = static_cast<int32_t>(jobs.size());
        jobs.push_back(WholeJob(BackgroundPicture(b.name, b.width, b.height), *d.entry));
        backgrounds[static_cast<size_t>(b.index)] = std::move(d);
    }

    // Tallest first, so the shelves waste little.
    std::vector<size_t> order(jobs.size());
    // Positions are sorted in place of the jobs themselves, because the job numbers are already
    // stored as entry numbers.
    std::iota(order.begin(), order.end(), size_t{0});
    // Height decides, then width. The sort is stable, so equal sizes keep their order and the same
    // inventory gives the same pages.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return jobs[a].srcH != jobs[b].srcH ? jobs[a].srcH > jobs[b].srcH : jobs[a].srcW > jobs[b].srcW;
    });
    ShelfPacker packer;
    std::vector<ShelfPacker::Place> places(jobs.size());
    // Placed in sorted order but filed under the job's own number, which the copying loop below
    // relies on.
    for (size_t i : order) places[i] = packer.Add(jobs[i].srcW, jobs[i].srcH);

    std::vector<std::vector<uint8_t>> pixels;
    // Pages are full width but just as high as needed, and at least one row, so an inventory
    // without pictures still makes a valid page of 2048 x 1.
    for (int32_t height : packer.Heights())
        pixels.emplace_back(static_cast<size_t>(kPageSize) * static_cast<size_t>(std::max(height, 1)) * 4, 0);
    std::vector<TexturePageEntryDesc> entries(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& j = jobs[i];
        const ShelfPacker::Place& p = places[i];
        std::vector<uint8_t>& page = pixels[static_cast<size_t>(p.page)];
        for (int32_t y = 0; y < j.srcH; ++y) {
            if (j.srcY + y >= j.picture.height) break;
            const size_t from =
                (static_cast<size_t>(j.srcY + y) * static_cast<size_t>(j.picture.width) + static_cast<size_t>(j.srcX)) *
                4;
            // The page's width is the stride: row 3, column 100 starts at byte (3 * 2048 + 100) *
            // 4 = 24976.
            const size_t to = (static_cast<size_t>(p.y + y) * kPageSize + static_cast<size_t>(p.x)) * 4;
            const size_t count = static_cast<size_t>(std::min(j.srcW, j.picture.width - j.srcX)) * 4;
            std::copy_n(j.picture.rgba.data() + from, count, page.data() + to);
        }
        TexturePageEntryDesc& e = entries[static_cast<size_t>(j.entry)];
        // Position and size on the page, then position and size within the frame, then the size of
        // the whole frame. The values stay within the page size, so narrowing them to 16 bits
        // loses nothing.
        const int32_t fields[10] = {p.x,       p.y,       j.srcW,    j.srcH,          j.targetX,
                                    j.targetY, j.targetW, j.targetH, j.picture.width, j.picture.height};
        for (int k = 0; k < 10; ++k) e.fields[k] = static_cast<int16_t>(fields[k]);
        e.page = static_cast<int16_t>(p.page);
    }

    std::vector<std::vector<uint8_t>> pages;
    const std::vector<int32_t>& heights = packer.Heights();
    // The height must use the same minimum of 1 as the buffers above, or the encoder would be told
    // a size its pixels do not have.
    for (size_t i = 0; i < pixels.size(); ++i) pages.push_back(Art_Png(kPageSize, std::max(heights[i], 1), pixels[i]));

    desc.customChunks.push_back(SpriteChunk(std::move(sprites), refs));
    desc.customChunks.push_back(BackgroundChunk(std::move(backgrounds), refs));
    desc.customChunks.push_back(TexturePageEntryChunk(std::move(entries), refs));
    desc.customChunks.push_back(TextureChunk(std::move(pages)));
}

}  // namespace gameimage
