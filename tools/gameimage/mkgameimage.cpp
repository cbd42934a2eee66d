// mkgameimage: writes the game's data image or its audio-group files from the
// inventory.
//
//   mkgameimage image INVENTORY.json OUTPUT_FOLDER   writes data.win
//   mkgameimage audio INVENTORY.json OUTPUT_FOLDER   writes audiogroup<n>.dat for each
//                                                    group above 0 that holds sounds
//
// A file whose bytes are unchanged is left alone, so nothing that depends on it is
// made again. A problem of the inventory is printed and nothing is written.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_image.h"
#include "game_inventory.h"

namespace {

bool WriteIfChanged(const std::string& path, const std::vector<uint8_t>& bytes) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == bytes) return true;
        }
    }
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "mkgameimage: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "mkgameimage: cannot write %s\n", path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "image" && std::string(argv[1]) != "audio")) {
        std::fprintf(stderr, "usage: mkgameimage image|audio INVENTORY.json OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string folder = argv[3];
    gameinv::Inventory inv;
    std::string error;
    if (!gameinv::Inventory_Load(argv[2], inv, error)) {
        std::fprintf(stderr, "mkgameimage: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::string> problems = gameinv::Inventory_Check(inv);
    for (const std::string& p : problems) std::fprintf(stderr, "mkgameimage: %s\n", p.c_str());
    if (!problems.empty()) return 1;
    try {
        if (mode == "image") return WriteIfChanged(folder + "/data.win", gameimage::GameImage_Build(inv)) ? 0 : 1;
        for (int group : gameimage::GameImage_AudioGroupFiles(inv)) {
            const std::string name = folder + "/audiogroup" + std::to_string(group) + ".dat";
            if (!WriteIfChanged(name, gameimage::GameImage_BuildAudioGroup(inv, group))) return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkgameimage: %s\n", e.what());
        return 1;
    }
    return 0;
}
