// Writes seed blocks for fuzz_vector_block into the folder given: each of versions 4,
// 5 and 6 with fringes, clip layers, gradient and bitmap fills and masks, behind the
// target's option byte.
#include <cstdio>
#include <string>
#include <vector>

#include "draw/vector_block_writer.h"

namespace vb = vectorblock;

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    for (uint32_t version : {4u, 5u, 6u}) {
        vb::Block b;
        b.version = version;
        // Version 4 goes without the version word; 5 and 6 have it.
        b.versionWord = version != 4;
        vb::Shape bitmap;
        bitmap.kind = 2;
        // The bitmap fill below names this id, so the two must stay equal.
        bitmap.id = 4;
        bitmap.bitmapType = 5;
        bitmap.width = 2;
        bitmap.height = 1;
        bitmap.image = {0, 1, 0, 0};
        bitmap.table = {255, 0, 0, 255, 0, 0, 255, 255};
        vb::Shape shape = vb::SolidRectangle(vb::Rgba{10, 20, 30, 255}, 0, 0, 8, 8);
        // An edge is a pair of indices with four direction numbers: the two edges here take eight,
        // the single line edge below takes four.
        shape.strips[0].fillEdges = {0, 1, 1, 2};
        shape.strips[0].fillDirs = {0, -1, 1, -1, 1, 0, 0, 0};
        shape.lines = {vb::Rgba{1, 2, 3, 4}};
        shape.strips[0].line = 0;
        // Three points as x, y pairs, the ones the triangle 0, 1, 2 below indexes.
        shape.strips[0].linePoints = {0, 0, 40, 0, 40, 40};
        shape.strips[0].lineTriangles = {0, 1, 2};
        shape.strips[0].lineEdges = {0, 1};
        shape.strips[0].lineDirs = {0, 1, 0, 1};
        vb::Fill gradient;
        gradient.type = 2;
        gradient.kind = 1;
        gradient.records = {{0, vb::Rgba{}}, {128, vb::Rgba{1, 1, 1, 1}}, {255, vb::Rgba{9, 9, 9, 9}}};
        vb::Fill bitmapFill;
        bitmapFill.type = 3;
        bitmapFill.bitmapId = 4;
        // The order counts: gradient first, bitmap second, to match the last arguments 1 and 2 of
        // the two strips added below.
        shape.fills.push_back(gradient);
        shape.fills.push_back(bitmapFill);
        shape.strips.push_back(vb::Rectangle(0, 0, 3, 3, 1));
        shape.strips.push_back(vb::Rectangle(1, 1, 5, 5, 2));
        b.shapes = {bitmap, shape};
        b.bounds[1] = b.bounds[3] = 160;
        vb::Frame f;
        vb::Object clip{1, 1, 1, 2};
        f.objects = {clip, vb::Object{1, 1, 2, 0}, vb::Object{1, 1, 3, 0}};
        b.frames = {f, f};
        b.maskWidth = 8;
        b.maskHeight = 8;
        b.masks = {{0xBF, 0x3F}, {0x7F}};
        std::vector<uint8_t> bytes = vb::Write(b);
        // Put in front once the block is written, so the block's own bytes stay as they are.
        // Version 5 gets 3, versions 4 and 6 get 1.
        bytes.insert(bytes.begin(), static_cast<uint8_t>(version == 5 ? 3 : 1));
        const std::string path = std::string(argv[1]) + "/vector-v" + std::to_string(version);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return 0;
}
