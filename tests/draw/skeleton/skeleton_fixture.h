// A hand-made skeleton for the skeleton tests: three bones (a root, a body turned 90
// degrees and scaled 2 x 1, an arm turned another 90 and scaled 1 x 0.5), a region,
// a mesh and a skinned mesh, a bounding square on the root, an empty slot, two
// skins and two animations; its atlas text and a 32 x 32 page whose regions are flat
// colours (the torso in four quadrants), written to a game folder of the test's own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/save_area.h"
#include "support/render/image_fixtures.h"

namespace skeleton_fixture {

// Page colours (0xAARRGGBB) by region quadrant.
constexpr uint32_t kTorsoTopLeft = 0xFFFF0000u, kTorsoTopRight = 0xFF00FF00u;
constexpr uint32_t kTorsoBottomLeft = 0xFF0000FFu, kTorsoBottomRight = 0xFFFFFFFFu;
constexpr uint32_t kCape = 0xFFFFFF00u, kTorsoRed = 0xFFFF00FFu;

// The page texel (x, y).
inline uint32_t PageTexel(int x, int y) {
    if (y < 16 && x < 16) {
        if (y < 8) return x < 8 ? kTorsoTopLeft : kTorsoTopRight;
        return x < 8 ? kTorsoBottomLeft : kTorsoBottomRight;
    }
    if (y < 16) return kCape;
    if (x < 16) return kTorsoRed;
    return 0;
}

inline std::vector<uint8_t> PagePng() {
    image_fixtures::PngDesc d;
    d.width = d.height = 32;
    d.colourType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint32_t c = PageTexel(x, y);
            d.rows.push_back(static_cast<uint8_t>(c >> 16));
            d.rows.push_back(static_cast<uint8_t>(c >> 8));
            d.rows.push_back(static_cast<uint8_t>(c));
            d.rows.push_back(static_cast<uint8_t>(c >> 24));
        }
    }
    return image_fixtures::EncodePng(d);
}

inline std::string Atlas(const std::string& page = "hero.png") {
    return "\n" + page +
           "\nsize: 32,32\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
           "torso\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
           "cape\n  rotate: false\n  xy: 16, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
           "torso_red\n  rotate: false\n  xy: 0, 16\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n";
}

inline std::string Json() {
    return R"({
"skeleton": {"hash": "hand-made", "width": 64, "height": 64},
"bones": [
  {"name": "root"},
  {"name": "body", "parent": "root", "length": 12, "x": 10, "y": 20, "rotation": 90, "scaleX": 2, "scaleY": 1},
  {"name": "arm", "parent": "body", "length": 6, "x": 5, "rotation": 90, "scaleY": 0.5}
],
"slots": [
  {"name": "torso", "bone": "body", "attachment": "torso"},
  {"name": "cape", "bone": "arm", "attachment": "cape"},
  {"name": "flag", "bone": "root", "attachment": "flag"},
  {"name": "hitbox", "bone": "root", "attachment": "hitbox"},
  {"name": "empty", "bone": "arm"}
],
"skins": {
  "default": {
    "torso": {"torso": {"width": 16, "height": 16}},
    "cape": {"cape": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                      "vertices": [0, 0, 10, 0, 0, 10], "hull": 3}},
    "flag": {"flag": {"type": "skinnedmesh", "path": "cape", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                      "vertices": [1, 1, 0, 0, 1,  2, 1, 4, 0, 0.5, 2, 0, 0, 0.5,  1, 2, 4, 0, 1], "hull": 3}},
    "hitbox": {"hitbox": {"type": "boundingbox", "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}}
  },
  "red": {
    "torso": {"torso": {"name": "torso_red", "width": 16, "height": 16}}
  }
},
"animations": {
  "wave": {
    "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
    "events": [{"time": 0.5, "name": "step"}]
  },
  "walk": {
    "bones": {"body": {"translate": [{"time": 0, "x": 0, "y": 0, "curve": "stepped"}, {"time": 2, "x": 4, "y": 0}]}}
  }
}
})";
}

// A folder of the test's own as the game folder, holding the named files.
class GameFolder {
public:
    GameFolder() {
        path_ = std::filesystem::temp_directory_path() /
                ("velmor-skeleton-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
        LoadSave_SetGameFolder(path_.c_str());
    }
    ~GameFolder() {
        LoadSave_SetGameFolder(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    void Write(const std::string& name, const std::string& text) const {
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The whole hero: hero.json, hero.atlas, hero.png.
    void WriteHero() const {
        Write("hero.json", Json());
        Write("hero.atlas", Atlas());
        Write("hero.png", PagePng());
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

}  // namespace skeleton_fixture
