// Games whose Draw events draw through the builtins, run through the velmor
// program offscreen: the frame each saves with screen_save from Draw GUI is
// compared with a CPU reference computed here from what the code asks for (the
// window, application surface and room share one size, so the frame shows the
// room one to one).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "draw/vector_block_writer.h"
#include "program_fixture.h"
#include "sample_game.h"
#include "support/draw/digit_font.h"
#include "support/program/frames.h"
#include "support/render/depth_reference.h"
#include "support/render/textured_reference.h"

namespace drawing_program_tests {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::ProgramTest;
using namespace program_frames;

constexpr double kPi = 3.14159265358979323846;

// Assembly calling functions by name; the names are numbered as first used.
class Code {
public:
    std::string Call(const std::string& name, const std::vector<std::string>& arguments) {
        auto it = std::find(functions_.begin(), functions_.end(), name);
        if (it == functions_.end()) it = functions_.insert(functions_.end(), name);
        return CallWith(static_cast<int>(it - functions_.begin()), arguments);
    }
    // The call leaving its result on the stack (an argument of another call).
    std::string Value(const std::string& name, const std::vector<std::string>& arguments) {
        const std::string call = Call(name, arguments);
        return call.substr(0, call.size() - std::string("popz.v\n").size());
    }
    const std::vector<std::string>& Functions() const { return functions_; }

private:
    std::vector<std::string> functions_ = {"", "show_debug_message"};
};

// One object placed once in a room of w x h (also the window's size), in the room
// colour, with a Create event (when given), the drawing code in its Draw event (or
// in Draw GUI) and a Draw GUI event that then saves the frame as "frame.png"; the
// assets' chunks added as given.
dataimage::GameImageDesc DrawingGame(Code& code, int32_t w, int32_t h, uint32_t roomBgr, const std::string& create,
                                     const std::string& draw, std::vector<dataimage::CustomChunkDesc> assets,
                                     bool inDrawGui = false) {
    const std::string save = code.Call("screen_save", {Text("frame.png")});
    std::vector<std::pair<std::string, std::string>> events;
    if (inDrawGui) {
        events = {{"gml_Object_obj_painter_Draw_64", draw + save}};
    } else {
        events = {{"gml_Object_obj_painter_Draw_0", draw}, {"gml_Object_obj_painter_Draw_64", save}};
    }
    const int32_t createCode = static_cast<int32_t>(events.size());
    if (!create.empty()) events.push_back({"gml_Object_obj_painter_Create_0", create});
    dataimage::GameImageDesc d = qasm::LinkedImage(qasm::AssembleGameCode(events, code.Functions(), {""}));
    d.header.version = 15;
    d.header.projectName = "DrawingGame";
    d.header.roomOrder = {0};
    d.header.windowWidth = w;
    d.header.windowHeight = h;
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    for (dataimage::CustomChunkDesc& chunk : assets) d.customChunks.push_back(std::move(chunk));
    dataimage::ObjectDesc painter;
    painter.name = "obj_painter";
    if (!create.empty()) painter.events[0] = {{0, createCode}};
    if (inDrawGui) {
        painter.events[8] = {{64, 0}};
    } else {
        painter.events[8] = {{0, 0}, {64, 1}};
    }
    d.customChunks.push_back(dataimage::ObjectChunk({painter}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_draw";
    room.width = w;
    room.height = h;
    room.speed = 30;
    room.colour = roomBgr;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// A script colour (BGR) with an alpha byte as an ARGB vertex colour.
uint32_t Argb(uint32_t bgr, uint32_t alpha = 255) {
    return alpha << 24 | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

// Untextured shapes for the reference: one white texel sampled at its middle.
const render_ref::Texture kWhite{1, 1, {0xFFFFFFFFu}};
Vertex24 At(double x, double y, uint32_t argb) {
    return Vertex24{static_cast<float>(x), static_cast<float>(y), 0, argb, 0.5f, 0.5f};
}

class DrawingProgramTest : public ProgramTest {
protected:
    // Runs the game for two frames and reads the frame it saved (as ARGB words).
    void RunAndRead(const dataimage::GameImageDesc& game, int32_t w, int32_t h, std::vector<uint32_t>* frame) {
        const fs::path image = Write("draw.win", dataimage::BuildGameImage(game));
        const ProgramRun run = Velmor({"-game", image.string(), "-frames", "2", "-virtualclock"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
        const fs::path saved = FindFile(folder_ / "xdg", "frame.png");
        ASSERT_FALSE(saved.empty()) << "no frame saved\n" << run.out << run.err;
        Picture picture;
        ASSERT_TRUE(DecodePng(saved, &picture));
        ASSERT_EQ(picture.width, w);
        ASSERT_EQ(picture.height, h);
        frame->clear();
        for (uint32_t rgba : picture.rgba) frame->push_back(RgbaToArgb(rgba));
    }
    // A saved frame is opaque: its colours are compared, not its alpha.
    void Expect(std::vector<uint32_t> got, const render_ref::Image& want, int tolerance) {
        for (size_t k = 0; k < got.size(); ++k) {
            const uint32_t alpha = want.At(static_cast<int32_t>(k % static_cast<size_t>(want.Width())),
                                           static_cast<int32_t>(k / static_cast<size_t>(want.Width()))) &
                                   0xFF000000u;
            got[k] = (got[k] & 0xFFFFFFu) | alpha;
        }
        std::string report;
        EXPECT_EQ(want.Mismatches(got.data(), tolerance, &report), 0) << report;
    }
};

// ---- shapes ----

// A filled rectangle, an outlined circle, a translucent rounded rectangle over
// both and a thick translucent line over everything.
TEST_F(DrawingProgramTest, ShapesInSetColoursAndAlphaMatchTheReference) {
    constexpr int32_t kW = 160, kH = 120;
    constexpr uint32_t kRoom = 0x402010, kRect = 0x20C0F0, kRing = 0xFFFFFF, kRound = 0x30FF30, kLine = 0x3030FF;
    Code code;
    const std::string draw =
        code.Call("draw_set_colour", {Int(kRect)}) +
        code.Call("draw_rectangle", {Int(10), Int(12), Int(69), Int(41), Int(0)}) +
        code.Call("draw_set_colour", {Int(kRing)}) + code.Call("draw_circle", {Int(110), Int(40), Real(24.5), Int(1)}) +
        code.Call("draw_set_colour", {Int(kRound)}) + code.Call("draw_set_alpha", {Real(0.4)}) +
        code.Call("draw_roundrect_ext", {Int(40), Int(30), Real(120.5), Real(100.5), Int(24), Int(16), Int(0)}) +
        code.Call("draw_set_colour", {Int(kLine)}) + code.Call("draw_set_alpha", {Real(0.8)}) +
        code.Call("draw_line_width", {Int(8), Int(110), Int(150), Int(70), Int(5)}) +
        code.Call("draw_set_alpha", {Int(1)});
    std::vector<uint32_t> got;
    RunAndRead(DrawingGame(code, kW, kH, kRoom, "", draw, {}), kW, kH, &got);
    if (HasFatalFailure()) return;

    // The 2D shapes sit one pixel down and right of their coordinates (a filled
    // rectangle's first corner excepted): draw_rectangle covers its corners' pixels.
    render_ref::Image want(kW, kH, Argb(kRoom));
    {
        const double xs[4] = {10, 70, 70, 10}, ys[4] = {12, 12, 42, 42};
        want.Quad(xs, ys, 0.5f, 0.5f, 0.5f, 0.5f, Argb(kRect), kWhite);
    }
    // The circle: a closed line through 24 points of the circle table.
    for (int i = 0; i < 24; ++i) {
        const double a0 = 2 * kPi * i / 24, a1 = 2 * kPi * (i + 1) / 24;
        want.Line(111 + 24.5 * std::cos(a0), 41 + 24.5 * std::sin(a0), 111 + 24.5 * std::cos(a1),
                  41 + 24.5 * std::sin(a1), Argb(kRing));
    }
    // The rounded rectangle: corners of 24 x 16 are quarter ellipses of radii 12 and
    // 8 around centres inset by them, the shape a fan from the middle.
    {
        const uint32_t colour = Argb(kRound, 102);  // alpha 0.4
        const double x1 = 41, y1 = 31, x2 = 121.5, y2 = 101.5;
        const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, dx = (x2 - x1) / 2 - 12, dy = (y2 - y1) / 2 - 8;
        const double centres[4][2] = {{cx + dx, cy + dy}, {cx - dx, cy + dy}, {cx - dx, cy - dy}, {cx + dx, cy - dy}};
        std::vector<Vertex24> ring;
        for (int q = 0; q < 4; ++q)
            for (int i = q * 6; i <= (q + 1) * 6; ++i)
                ring.push_back(At(centres[q][0] + 12 * std::cos(2 * kPi * i / 24),
                                  centres[q][1] + 8 * std::sin(2 * kPi * i / 24), colour));
        ring.push_back(ring.front());
        std::vector<Vertex24> fan;
        for (size_t i = 0; i + 1 < ring.size(); ++i) {
            fan.push_back(At(cx, cy, colour));
            fan.push_back(ring[i]);
            fan.push_back(ring[i + 1]);
        }
        want.TriangleList(fan.data(), fan.size(), kWhite);
    }
    // The thick line: the quad around (9, 111)-(151, 71), 2.5 to each side.
    {
        const uint32_t colour = Argb(kLine, 204);  // alpha 0.8
        const double dx = 142, dy = -40, length = std::hypot(dx, dy);
        const double nx = dy * 2.5 / length, ny = dx * 2.5 / length;
        const Vertex24 quad[6] = {At(9 - nx, 111 + ny, colour),  At(151 - nx, 71 + ny, colour),
                                  At(151 + nx, 71 - ny, colour), At(151 + nx, 71 - ny, colour),
                                  At(9 + nx, 111 - ny, colour),  At(9 - nx, 111 + ny, colour)};
        want.TriangleList(quad, 6, kWhite);
    }
    Expect(got, want, 2);
}

// ---- text ----

// The digit font's sprite (sprite 0) with its frames trimmed on their page: frame
// k's visible block at (10 k, 0) on a 64 x 16 page.
std::vector<dataimage::CustomChunkDesc> DigitFontAssets() {
    using namespace digit_font;
    Picture page{64, 16, std::vector<uint32_t>(64 * 16, 0)};
    std::vector<dataimage::TexturePageEntryDesc> entries;
    dataimage::SpriteDesc sprite;
    sprite.name = "spr_digits";
    sprite.width = kFrameW;
    sprite.height = kFrameH;
    sprite.bboxRight = kFrameW - 1;
    sprite.bboxBottom = kFrameH - 1;
    sprite.frameCount = kFrames;
    for (int32_t k = 0; k < kFrames; ++k) {
        const int16_t w = static_cast<int16_t>(Right(k) - Left(k) + 1), h = kBottom - kTop + 1;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                page.rgba[static_cast<size_t>(y * 64 + 10 * k + x)] = ArgbToRgba(Texel(k, Left(k) + x, kTop + y));
        dataimage::TexturePageEntryDesc entry;
        const int16_t fields[10] = {
            static_cast<int16_t>(10 * k), 0, w, h, static_cast<int16_t>(Left(k)), kTop, w, h, kFrameW, kFrameH};
        std::memcpy(entry.fields, fields, sizeof fields);
        entries.push_back(entry);
        sprite.frameEntries.push_back(k);
        sprite.masks.push_back(std::vector<uint8_t>(kFrameW * kFrameH, 1));
    }
    auto refs = std::make_shared<dataimage::TexturePageEntryRefs>();
    std::vector<dataimage::CustomChunkDesc> assets;
    assets.push_back(dataimage::SpriteChunk({sprite}, refs));
    assets.push_back(dataimage::TexturePageEntryChunk(entries, refs));
    assets.push_back(dataimage::TextureChunk({EncodePng(page)}));
    return assets;
}

// "12 34#5" drawn with draw_text_ext_transformed in Draw GUI in a proportional
// font made with font_add_sprite_ext from a game sprite whose frames are trimmed
// on their page to their visible pixels, scaled by 2 and 1.5 and turned 30
// degrees.
TEST_F(DrawingProgramTest, TransformedTextInASpriteFontMatchesTheReference) {
    using namespace digit_font;
    constexpr int32_t kW = 200, kH = 160;
    constexpr uint32_t kRoom = 0x301810;
    constexpr double kX = 30, kY = 110, kScaleX = 2, kScaleY = 1.5, kAngle = 30;
    std::vector<dataimage::CustomChunkDesc> assets = DigitFontAssets();

    Code code;
    const std::string font = code.Value("font_add_sprite_ext", {Int(0), Text(kCharacters), Int(1), Int(1)});
    const std::string gui = code.Call("draw_set_font", {font}) + code.Call("draw_set_colour", {Int(0xFFFFFF)}) +
                            code.Call("draw_text_ext_transformed", {Real(kX), Real(kY), Text(kText), Int(-1), Int(-1),
                                                                    Real(kScaleX), Real(kScaleY), Real(kAngle)});
    std::vector<uint32_t> got;
    RunAndRead(DrawingGame(code, kW, kH, kRoom, "", gui, std::move(assets), true), kW, kH, &got);
    if (HasFatalFailure()) return;

    render_ref::Image want(kW, kH, Argb(kRoom));
    double xs[4], ys[4];
    for (const Placed& g : LayOut(1)) {
        Corners(g, kX, kY, kScaleX, kScaleY, kAngle, kFrameH, xs, ys);
        want.Quad(xs, ys, 0, 0, 1, 1, 0xFFFFFFFFu, FrameTexels(g.frame));
    }
    Expect(got, want, 2);
    // The text is there: some pixel differs from the room.
    EXPECT_NE(std::count(got.begin(), got.end(), Argb(kRoom)), static_cast<long>(got.size()));
}

// The highscore table drawn with draw_highscore in the digit font: ten rows
// (y2 - y1) / 10 = 15 pixels apart, each name from x1 and each score ending at x2.
// Every entry is named and scored in the font's digits (the default name set to "5"
// before the table is cleared, then ten scores added out of order).
TEST_F(DrawingProgramTest, TheHighscoreTableInASpriteFontMatchesTheReference) {
    using namespace digit_font;
    constexpr int32_t kW = 200, kH = 170;
    constexpr uint32_t kRoom = 0x102030;
    constexpr int32_t kX1 = 12, kY1 = 3, kX2 = 181, kY2 = 158;  // (158 - 3) / 10 = 15
    struct Added {
        const char* name;
        int32_t score;
    };
    const Added added[10] = {{"1", 531},  {"22", 52},  {"345", 4444}, {"4", 15}, {"5", 3},
                             {"12", 222}, {"3", 1234}, {"54321", 41}, {"2", 5},  {"33", 33}};
    Code code;
    std::string create =
        code.Call("highscore_set_strings", {Text(""), Text("5"), Text("")}) + code.Call("highscore_clear", {});
    for (const Added& a : added) create += code.Call("highscore_add", {Text(a.name), Int(a.score)});
    const std::string font = code.Value("font_add_sprite_ext", {Int(0), Text(kCharacters), Int(1), Int(1)});
    const std::string gui = code.Call("draw_set_font", {font}) + code.Call("draw_set_colour", {Int(0xFFFFFF)}) +
                            code.Call("draw_highscore", {Int(kX1), Int(kY1), Int(kX2), Int(kY2)});
    std::vector<uint32_t> got;
    RunAndRead(DrawingGame(code, kW, kH, kRoom, create, gui, DigitFontAssets(), true), kW, kH, &got);
    if (HasFatalFailure()) return;

    // The table, best first; a text's glyphs advance by their visible width and the
    // separation 1, and a score's width is the sum of its glyphs' advances.
    std::vector<Added> table(std::begin(added), std::end(added));
    std::stable_sort(table.begin(), table.end(), [](const Added& a, const Added& b) { return a.score > b.score; });
    render_ref::Image want(kW, kH, Argb(kRoom));
    const auto text = [&](const std::string& digits, double x, double y) {
        int32_t t = 0;
        double xs[4], ys[4];
        for (char c : digits) {
            const int32_t k = c - '1';
            Corners(Placed{k, t, 0}, x, y, 1, 1, 0, kFrameH, xs, ys);
            want.Quad(xs, ys, 0, 0, 1, 1, 0xFFFFFFFFu, FrameTexels(k));
            t += Shift(k, 1);
        }
        return t;
    };
    for (int32_t row = 0; row < 10; ++row) {
        const double y = kY1 + 15 * row;
        text(table[static_cast<size_t>(row)].name, kX1, y);
        const std::string score = std::to_string(table[static_cast<size_t>(row)].score);
        int32_t width = 0;
        for (char c : score) width += Shift(c - '1', 1);
        text(score, kX2 - width, y);
    }
    Expect(got, want, 2);
    EXPECT_NE(std::count(got.begin(), got.end(), Argb(kRoom)), static_cast<long>(got.size()));
}

// ---- 3D ----

// Matrices (row vectors, as the device holds them) written from their
// definitions: a left-handed look-at and a perspective of a field of view.
using Matrix = std::array<double, 16>;
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return out;
}
depth_ref::V3 Normalised(depth_ref::V3 v) {
    const double l = std::sqrt(depth_ref::Dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}
depth_ref::V3 Cross(depth_ref::V3 a, depth_ref::V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Matrix LookAt(depth_ref::V3 eye, depth_ref::V3 at, depth_ref::V3 up) {
    const depth_ref::V3 z = Normalised({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    const depth_ref::V3 x = Normalised(Cross(Normalised(up), z));
    const depth_ref::V3 y = Normalised(Cross(z, x));
    return {x.x,
            y.x,
            z.x,
            0,
            x.y,
            y.y,
            z.y,
            0,
            x.z,
            y.z,
            z.z,
            0,
            -depth_ref::Dot(x, eye),
            -depth_ref::Dot(y, eye),
            -depth_ref::Dot(z, eye),
            1};
}
Matrix Perspective(double degrees, double aspect, double n, double f) {
    const double ys = 1 / std::tan(degrees * kPi / 180 / 2);
    Matrix m{};
    m[0] = ys / aspect;
    m[5] = ys;
    m[10] = f / (f - n);
    m[11] = 1;
    m[14] = -n * f / (f - n);
    return m;
}

// A textured floor and a block on it in perspective, lit by the ambient light and
// a directional light, 3D started in Create: the floor's texture is a background's
// (its page entry standing for the texture, its image spanning 0..1).
TEST_F(DrawingProgramTest, ATexturedFloorAndABlockInPerspectiveMatchTheReference) {
    constexpr int32_t kW = 160, kH = 120;
    constexpr uint32_t kRoom = 0x202020, kAmbient = 0x303030, kLight = 0x20C0FF, kCellA = 0x2840C8, kCellB = 0xDCA028;
    const depth_ref::V3 eye{5, -70, 45}, at{0, 0, 4}, up{0, 0, 1}, direction{1, 2, -3};
    constexpr double kAspect = 4.0 / 3.0;

    // The floor's texture: 2 x 2 cells of 8 x 8 on a 16 x 16 page.
    Picture page{16, 16, std::vector<uint32_t>(16 * 16)};
    render_ref::Texture cells{16, 16, std::vector<uint32_t>(16 * 16)};
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const uint32_t bgr = (x < 8) != (y < 8) ? kCellA : kCellB;
            page.rgba[static_cast<size_t>(y * 16 + x)] = Bgr(bgr);
            cells.texels[static_cast<size_t>(y * 16 + x)] = Argb(bgr);
        }
    }
    auto refs = std::make_shared<dataimage::TexturePageEntryRefs>();
    dataimage::BackgroundDesc background;
    background.name = "bg_cells";
    background.entry = 0;
    std::vector<dataimage::CustomChunkDesc> assets;
    assets.push_back(dataimage::BackgroundChunk({background}, refs));
    assets.push_back(dataimage::TexturePageEntryChunk({Entry(0, 0, 16, 16)}, refs));
    assets.push_back(dataimage::TextureChunk({EncodePng(page)}));

    Code code;
    const std::string create = code.Call("d3d_start", {});
    const std::string draw =
        code.Call("d3d_set_projection_ext",
                  {Real(eye.x), Real(eye.y), Real(eye.z), Real(at.x), Real(at.y), Real(at.z), Real(up.x), Real(up.y),
                   Real(up.z), Int(60), Real(kAspect), Int(1), Int(1000)}) +
        code.Call("draw_set_colour", {Int(0xFFFFFF)}) + code.Call("d3d_light_define_ambient", {Int(kAmbient)}) +
        code.Call("d3d_light_define_direction",
                  {Int(0), Real(direction.x), Real(direction.y), Real(direction.z), Int(kLight)}) +
        code.Call("d3d_light_enable", {Int(0), Int(1)}) + code.Call("d3d_set_lighting", {Int(1)}) +
        code.Call("d3d_draw_floor", {Int(-40), Int(-40), Int(0), Int(40), Int(40), Int(0),
                                     code.Value("background_get_texture", {Int(0)}), Int(1), Int(1)}) +
        code.Call("d3d_draw_block", {Int(-10), Int(-12), Int(2), Int(10), Int(12), Int(22), Int(-1), Int(1), Int(1)}) +
        code.Call("d3d_set_lighting", {Int(0)});
    std::vector<uint32_t> got;
    RunAndRead(DrawingGame(code, kW, kH, kRoom, create, draw, std::move(assets)), kW, kH, &got);
    if (HasFatalFailure()) return;

    // The projection as the device stores it moves half a pixel (its screen has
    // pixel centres on whole coordinates); pixel (i, j) samples (i, j + 1/64).
    Matrix projection = Perspective(60, kAspect, 1, 1000);
    projection[12] -= 1.0 / kW;
    projection[13] += 1.0 / kH;
    const Matrix wvp = Multiply(LookAt(eye, at, up), projection);
    depth_ref::Scene want(kW, kH, wvp.data(), 0, 1.0 / 64, Argb(kRoom));
    const std::array<double, 3> white = {1.0, 1.0, 254 / 255.0};  // the drawing colour with bit 0 cleared
    const auto lit = [&](depth_ref::V3 normal) {
        return depth_ref::Lit(normal, depth_ref::Rgb(kAmbient), white, depth_ref::Rgb(kLight), direction);
    };
    // The floor: a fan (x1, y1) (0, 0), (x1, y2) (0, 1), (x2, y2) (1, 1), (x2, y1) (1, 0), facing up.
    depth_ref::Face floor{
        {0, 0, 1}, {{{-40, -40, 0}, {-40, 40, 0}, {40, 40, 0}, {40, -40, 0}}}, {0, 0, 1, 1}, {0, 1, 1, 0}};
    want.Draw(floor, lit(floor.normal), &cells);
    for (const depth_ref::Face& f : depth_ref::BlockFaces(-10, -12, 2, 10, 12, 22)) want.Draw(f, lit(f.normal));
    std::string report;
    EXPECT_GT(want.Covered(), kW * kH / 4);
    EXPECT_EQ(want.Mismatches(got, 2, &report), 0) << report;
}

// ---- vertex buffers and models ----

// Create fills a vertex buffer (2D position and colour) and records a model's
// triangle; Draw submits the buffer and draws the model at an offset in the drawing
// colour. Ids are the first of their tables: format 16777216, buffer 0, model 0.
TEST_F(DrawingProgramTest, AVertexBufferAndAModelMatchTheReference) {
    constexpr int32_t kW = 120, kH = 96;
    constexpr uint32_t kRoom = 0x302010, kQuad = 0x40A0E0, kModel = 0x20FF60;
    Code code;
    std::string create = code.Call("vertex_format_begin", {}) + code.Call("vertex_format_add_position", {}) +
                         code.Call("vertex_format_add_colour", {}) + code.Call("vertex_format_end", {}) +
                         code.Call("vertex_create_buffer", {}) + code.Call("vertex_begin", {Int(0), Int(16777216)});
    const double quad[6][2] = {{8, 6}, {60, 6}, {60, 40}, {60, 40}, {8, 40}, {8, 6}};
    for (const auto& p : quad)
        create += code.Call("vertex_position", {Int(0), Real(p[0]), Real(p[1])}) +
                  code.Call("vertex_colour", {Int(0), Int(kQuad), Int(1)});
    create += code.Call("vertex_end", {Int(0)}) + code.Call("d3d_model_create", {}) +
              code.Call("d3d_model_primitive_begin", {Int(0), Int(4)});
    const double triangle[3][2] = {{0, 0}, {40, 0}, {0, 30}};
    for (const auto& p : triangle) create += code.Call("d3d_model_vertex", {Int(0), Real(p[0]), Real(p[1]), Int(0)});
    create += code.Call("d3d_model_primitive_end", {Int(0)});
    const std::string draw = code.Call("vertex_submit", {Int(0), Int(4), Int(-1)}) +
                             code.Call("draw_set_colour", {Int(kModel)}) +
                             code.Call("d3d_model_draw", {Int(0), Int(70), Int(50), Int(0), Int(-1)});
    std::vector<uint32_t> got;
    RunAndRead(DrawingGame(code, kW, kH, kRoom, create, draw, {}), kW, kH, &got);
    if (HasFatalFailure()) return;

    render_ref::Image want(kW, kH, Argb(kRoom));
    std::vector<Vertex24> list;
    for (const auto& p : quad) list.push_back(At(p[0], p[1], Argb(kQuad)));
    want.TriangleList(list.data(), list.size(), kWhite);
    // The drawing colour as a vertex colour has bit 0 cleared.
    const Vertex24 model[3] = {At(70, 50, Argb(kModel) & ~1u), At(110, 50, Argb(kModel) & ~1u),
                               At(70, 80, Argb(kModel) & ~1u)};
    want.TriangleList(model, 3, kWhite);
    Expect(got, want, 2);
}

// ---- vector sprites ----

// Two vector sprites of the same block, drawn without anti-aliasing: one from the
// game data's sprite record, one added from a ".zqs" file with sprite_add. The
// block's frame is a solid rectangle and a triangle placed by its object's matrix
// (x doubled, moved 20, 10 pixels) with the red halved and the green raised.
TEST_F(DrawingProgramTest, VectorSpritesFromTheGameDataAndFromAZqsFileMatchTheReference) {
    namespace vb = vectorblock;
    constexpr int32_t kW = 200, kH = 160;
    constexpr uint32_t kRoom = 0x203040;
    vb::Block block;
    block.shapes = {vb::SolidRectangle(vb::Rgba{200, 100, 50, 255}, 0, 0, 60, 40),
                    vb::SolidRectangle(vb::Rgba{30, 160, 220, 255}, 0, 0, 40, 30)};
    block.shapes[1].strips[0].fillTriangles = {0, 1, 3};  // (0, 0), (40, 0), (0, 30)
    block.bounds[1] = 120 * 20;                           // left 0, right 120, top 0, bottom 60 pixels
    block.bounds[3] = 60 * 20;
    vb::Object rectangle;
    rectangle.add[3] = 1;  // 254 + 1: opaque
    vb::Object triangle;
    triangle.shape = 1;
    triangle.depth = 2;
    triangle.multiply[0] = 128;
    triangle.add[1] = 10;
    triangle.add[3] = 1;
    const float k[6] = {2, 0, 20 * 20, 0, 1, 10 * 20};
    std::memcpy(triangle.k, k, sizeof k);
    vb::Frame frame;
    frame.objects = {rectangle, triangle};
    block.frames = {frame};
    const std::vector<uint8_t> bytes = vb::Write(block);
    Write("shape.zqs", bytes);

    dataimage::SpriteDesc record;
    record.name = "spr_vector";
    record.precise = false;  // the record's box and origin stay
    record.bboxRight = 119;
    record.bboxBottom = 59;
    std::vector<dataimage::CustomChunkDesc> assets;
    assets.push_back(dataimage::SpriteChunk({dataimage::VectorSprite(record, bytes)}));

    Code code;
    const std::string create = code.Call("sprite_add", {Text("shape.zqs"), Int(1), Int(0), Int(0), Int(5), Int(5)});
    const std::string draw = code.Call("draw_sprite", {Int(0), Int(0), Int(10), Int(8)}) +
                             code.Call("draw_sprite", {Int(1), Int(-1), Int(65), Int(95)});
    std::vector<uint32_t> got;
    RunAndRead(DrawingGame(code, kW, kH, kRoom, create, draw, std::move(assets)), kW, kH, &got);
    if (HasFatalFailure()) return;

    // A channel: the style's times the drawing colour's 255, times the multiplier, plus the add term.
    const auto channel = [](int32_t style, int32_t multiply, int32_t add) {
        return static_cast<uint32_t>(std::clamp(((multiply * ((style * 255) >> 8)) >> 8) + add, 0, 255));
    };
    const uint32_t rectColour =
        255u << 24 | channel(200, 256, 0) << 16 | channel(100, 256, 0) << 8 | channel(50, 256, 0);
    const uint32_t triColour =
        255u << 24 | channel(30, 128, 0) << 16 | channel(160, 256, 10) << 8 | channel(220, 256, 0);
    render_ref::Image want(kW, kH, Argb(kRoom));
    // Sprite 0 at (10, 8), origin 0, 0; sprite 1 at (60, 90) after its origin 5, 5.
    for (const auto& at : {std::array<double, 2>{10, 8}, std::array<double, 2>{60, 90}}) {
        const double x = at[0], y = at[1];
        const Vertex24 rect[6] = {At(x, y, rectColour), At(x + 60, y, rectColour),      At(x + 60, y + 40, rectColour),
                                  At(x, y, rectColour), At(x + 60, y + 40, rectColour), At(x, y + 40, rectColour)};
        want.TriangleList(rect, 6, kWhite);
        const Vertex24 triangle[3] = {At(x + 20, y + 10, triColour), At(x + 100, y + 10, triColour),
                                      At(x + 20, y + 40, triColour)};
        want.TriangleList(triangle, 3, kWhite);
    }
    Expect(got, want, 1);
}

}  // namespace drawing_program_tests
