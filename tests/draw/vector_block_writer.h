// Writes vector sprite data blocks word by word from a description, as an editor
// exporting vector sprites would: the tests', the fuzz seeds' and the benchmark's.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vectorblock {

// Colours as they are written: red, green, blue, alpha bytes.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    uint32_t Word() const { return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24); }
    uint32_t Argb() const { return (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }
};

struct Fill {
    int32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap, other: a one-word fill of no style
    Rgba colour;
    int32_t kind = 0;  // gradient kind, or bitmap mode
    int32_t bitmapId = 0;
    float k[6] = {1, 0, 0, 0, 1, 0};
    std::vector<std::pair<uint32_t, Rgba>> records;
};

struct Strip {
    int32_t fill = 0;
    int32_t line = -1;
    std::vector<float> fillPoints;  // x, y pairs in twentieths
    std::vector<uint32_t> indexPairs;
    std::vector<uint32_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fillEdges;
    std::vector<float> fillDirs;
    std::vector<uint32_t> lineEdges;
    std::vector<float> lineDirs;
};

struct Shape {
    int32_t kind = 1;
    int32_t id = 0;
    // kind 1: one subshape each
    std::vector<Fill> fills;
    std::vector<Rgba> lines;
    std::vector<Strip> strips;
    int32_t subshapes = 1;  // copies of the subshape written
    // kind 2
    int32_t bitmapType = 9;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> image, alpha, table;
};

struct Object {
    int32_t draw = 1;
    int32_t shape = 0;
    int32_t depth = 1;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};  // red, green, blue, alpha as stored
    int32_t add[4] = {0, 0, 0, 0};
    float k[6] = {1, 0, 0, 0, 1, 0};
};

struct Frame {
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in twentieths
    std::vector<Object> objects;
};

struct Block {
    uint32_t version = 6;  // 4 writes the short header (no version word)
    bool versionWord = true;
    std::vector<uint8_t> tables;
    std::vector<Shape> shapes;
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in twentieths
    std::vector<Frame> frames;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;
};

class Writer {
public:
    std::vector<uint8_t> bytes;
    void U(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    void I(int32_t v) { U(static_cast<uint32_t>(v)); }
    void F(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U(v);
    }
    void Raw(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
};

inline void WriteFill(Writer& w, const Fill& f) {
    w.I(f.type);
    if (f.type == 1) {
        w.U(f.colour.Word());
    } else if (f.type == 2 || f.type == 3) {
        w.I(f.kind);
        if (f.type == 3) w.I(f.bitmapId);
        for (float v : f.k) w.F(v);
        for (int i = 0; i < 3; ++i) w.U(0);
        if (f.type == 2) {
            w.I(static_cast<int32_t>(f.records.size()));
            for (const auto& r : f.records) {
                w.U(r.first);
                w.U(r.second.Word());
            }
        }
    }
}

inline void WriteStrip(Writer& w, const Strip& s, uint32_t version) {
    w.U(0);
    w.I(s.fill);
    w.I(s.line);
    w.I(static_cast<int32_t>(s.fillPoints.size() / 2));
    w.I(static_cast<int32_t>(s.indexPairs.size() / 2));
    w.I(static_cast<int32_t>(s.fillTriangles.size() / 3));
    w.I(static_cast<int32_t>(s.linePoints.size() / 2));
    w.I(static_cast<int32_t>(s.lineTriangles.size() / 3));
    if (version >= 5) {
        w.I(static_cast<int32_t>(s.fillEdges.size() / 2));
        w.I(static_cast<int32_t>(s.fillDirs.size() / 2));
    }
    if (version >= 6) {
        w.I(static_cast<int32_t>(s.lineEdges.size() / 2));
        w.I(static_cast<int32_t>(s.lineDirs.size() / 2));
    }
    for (float v : s.fillPoints) w.F(v);
    for (uint32_t v : s.indexPairs) w.U(v);
    for (uint32_t v : s.fillTriangles) w.U(v);
    for (float v : s.linePoints) w.F(v);
    for (uint32_t v : s.lineTriangles) w.U(v);
    if (version >= 5) {
        for (uint32_t v : s.fillEdges) w.U(v);
        for (float v : s.fillDirs) w.F(v);
    }
    if (version >= 6) {
        for (uint32_t v : s.lineEdges) w.U(v);
        for (float v : s.lineDirs) w.F(v);
    }
}

inline std::vector<uint8_t> Write(const Block& b) {
    Writer w;
    if (b.versionWord) {
        w.U(0x80000000u | static_cast<uint32_t>(b.tables.size()));
        w.U(b.version);
    } else {
        w.U(static_cast<uint32_t>(b.tables.size()));
    }
    w.Raw(b.tables);
    w.I(static_cast<int32_t>(b.shapes.size()));
    for (const Shape& s : b.shapes) {
        w.I(s.kind);
        w.I(s.id);
        if (s.kind == 1) {
            for (int i = 0; i < 4; ++i) w.U(0);
            w.I(s.subshapes);
            for (int n = 0; n < s.subshapes; ++n) {
                w.I(static_cast<int32_t>(s.fills.size()));
                w.I(static_cast<int32_t>(s.lines.size()));
                w.I(static_cast<int32_t>(s.strips.size()));
                for (const Fill& f : s.fills) WriteFill(w, f);
                for (const Rgba& c : s.lines) w.U(c.Word());
                for (const Strip& st : s.strips) WriteStrip(w, st, b.versionWord ? b.version : 4);
            }
        } else if (s.kind == 2) {
            w.I(s.bitmapType);
            w.I(s.width);
            w.I(s.height);
            w.I(static_cast<int32_t>(s.image.size()));
            w.I(static_cast<int32_t>(s.alpha.size()));
            w.I(static_cast<int32_t>(s.table.size()));
            std::vector<uint8_t> data = s.image;
            data.insert(data.end(), s.alpha.begin(), s.alpha.end());
            data.insert(data.end(), s.table.begin(), s.table.end());
            w.Raw(data);
        }
    }
    w.U(0);
    w.I(static_cast<int32_t>(b.frames.size()));
    for (float v : b.bounds) w.F(v);
    w.I(static_cast<int32_t>(b.masks.size()));
    w.I(b.maskWidth);
    w.I(b.maskHeight);
    for (const Frame& f : b.frames) {
        w.I(static_cast<int32_t>(f.objects.size()));
        for (float v : f.bounds) w.F(v);
        for (const Object& o : f.objects) {
            w.I(o.draw);
            w.I(o.shape);
            w.I(o.depth);
            w.I(o.clipDepth);
            for (int32_t v : o.multiply) w.I(v);
            for (int32_t v : o.add) w.I(v);
            for (int i = 0; i < 4; ++i) w.F(0);
            for (float v : o.k) w.F(v);
            for (int i = 0; i < 3; ++i) w.U(0);
        }
    }
    for (const auto& m : b.masks) {
        w.I(static_cast<int32_t>(m.size()));
        w.Raw(m);
    }
    return w.bytes;
}

// A solid rectangle (x0, y0)-(x1, y1) in pixels as two triangles, in twentieths.
inline Strip Rectangle(float x0, float y0, float x1, float y1, int32_t fill = 0) {
    Strip s;
    s.fill = fill;
    s.fillPoints = {x0 * 20, y0 * 20, x1 * 20, y0 * 20, x1 * 20, y1 * 20, x0 * 20, y1 * 20};
    s.fillTriangles = {0, 1, 2, 0, 2, 3};
    return s;
}

// A shape of one solid rectangle.
inline Shape SolidRectangle(Rgba colour, float x0, float y0, float x1, float y1) {
    Shape s;
    Fill f;
    f.colour = colour;
    s.fills = {f};
    s.strips = {Rectangle(x0, y0, x1, y1)};
    return s;
}

}  // namespace vectorblock
