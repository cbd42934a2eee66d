// Writes the seed saves of the saved-game fuzzer (fuzz_game_load): a save of its
// game with one room of three instances, and the same save with its second record
// altered in the ways a tampered save lies: an id that is no id, the id of another
// record, an id past the saved counter, an object, sprite or mask the game does not
// have, the deactivated flag on an active record.
//   fuzz_save_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/static_tables.h"
#include "data/buffer/buffer.h"
#include "runner/session/game_save.h"
#include "runner/world/room/room.h"
#include "save_fuzz_game.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The save of the fuzzer's game with three instances in its one room.
std::string MakeSave(int32_t* secondId) {
    savefuzz::MakeGame();
    SizeRoomStates(1);
    auto* room = new CRoom;
    RunVars.RoomStates[0] = room;
    RunVars.RoomIndex = 0;
    Room_SetCurrent(room);
    room->CreateInstance(10.0f, 20.0f, 0);
    *secondId = room->CreateInstance(30.0f, 40.0f, 1)->id;
    room->CreateInstance(50.0f, 60.0f, 0);
    const int32_t buffer = Buffer_Create(1024, BUFFER_GROW, 1);
    std::string bytes;
    if (Command_GameSaveBuffer(buffer)) {
        const IBuffer* b = Buffer_Data(buffer);
        bytes.assign(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->usedSize));
    }
    Buffer_Free(buffer);
    Room_SetCurrent(nullptr);
    savefuzz::FreeGame();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    StaticTables_Build();
    int32_t second = 0;
    const std::string save = MakeSave(&second);
    const std::string idBytes(reinterpret_cast<const char*>(&second), 4);
    const size_t record = save.find(idBytes);
    if (save.empty() || record == std::string::npos) {
        std::fprintf(stderr, "the seed save was not written\n");
        return 1;
    }
    // The record's words: id, deactivated flag, object, sprite, six image words,
    // blend, mask.
    struct Shape {
        const char* name;
        size_t offset;
        int32_t value;
    };
    const Shape shapes[] = {
        {"negative_id", 0, -94},     {"duplicate_id", 0, second - 1}, {"id_past_counter", 0, second + 5000},
        {"object_past_table", 8, 2}, {"negative_object", 8, -1},      {"missing_sprite", 12, 9},
        {"missing_mask", 44, 9},     {"deactivated_flag", 4, 1},
    };
    const std::string folder = argv[1];
    bool ok = Write(folder + "/save_valid.sav", save);
    for (const Shape& s : shapes) {
        std::string altered = save;
        altered.replace(record + s.offset, 4, reinterpret_cast<const char*>(&s.value), 4);
        ok = Write(folder + "/save_" + s.name + ".sav", altered) && ok;
    }
    return ok ? 0 : 1;
}
