// Saved games in a running game: a save made in one room and loaded frames later
// brings back the rooms, instances, globals and counters exactly; a save in another
// format, a truncated save and an altered one leave the running game as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "input/virtual_keys.h"
#include "room_test_support.h"
#include "runner/commands/instance_commands.h"
#include "runner/run_state.h"
#include "runner/session/game_save.h"
#include "runner/session/room_commands.h"
#include "runner/session/startup.h"
#include "support/error_capture.h"

namespace {

namespace fs = std::filesystem;
using roomtest::RoomWorld;

constexpr int32_t kThing = 0;
constexpr int32_t kOtherThing = 1;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ValueText(const ScriptValue& v) {
    std::ostringstream out;
    switch (v.Kind()) {
        case KIND_REAL:
            out << "r" << v.real;
            break;
        case KIND_STRING:
            out << "s'" << (ScriptValue_GetString(&v) != nullptr ? ScriptValue_GetString(&v) : "") << "'";
            break;
        default:
            out << "k" << v.Kind();
            break;
    }
    return out.str();
}

class GameSaveTest : public RoomWorld {
protected:
    void SetUp() override {
        // The buffer table is made on first use and kept: it is made before counting,
        // and an error text an earlier test left is freed before counting.
        Buffer_Free(Buffer_Create(1, BUFFER_GROW, 1));
        Error_SetLastText(nullptr);
        RoomWorld::SetUp();
        char tmpl[] = "/tmp/velmor_saves_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg_ = old != nullptr;
        if (hadXdg_) oldXdg_ = old;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        LoadSave_SetGameName("SaveTest");
        InitCaptions();

        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0, 1, 2, 3};
        d.header.lastInstanceId = 100012;
        dataimage::ObjectDesc thing;
        thing.name = "obj_thing";
        dataimage::ObjectDesc otherThing;
        otherThing.name = "obj_other_thing";
        d.customChunks.push_back(dataimage::ObjectChunk({thing, otherThing}, d.header.version));
        std::vector<std::optional<dataimage::RoomDesc>> rooms(4);
        for (int32_t i = 0; i < 4; ++i) {
            rooms[i] = dataimage::RoomDesc{};
            rooms[i]->name = "rm_" + std::to_string(i);
        }
        rooms[3]->instances = {Placed(kThing, 100010, -1, 10, 20), Placed(kOtherThing, 100011, -1, 30, 40),
                               Placed(kThing, 100012, -1, 50, 60)};
        d.customChunks.push_back(dataimage::RoomChunk(rooms));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        Instance_PrepareSlots(2, 2);  // two global and two instance variables
        Start(1);
        Command_RoomGoto(3);
        Frames(1);
        ASSERT_EQ(RunVars.RoomIndex, 3);
    }
    void TearDown() override {
        for (SharedString** caption : {&RunVars.caption_score, &RunVars.caption_lives, &RunVars.caption_health}) {
            *caption = SharedString_Release(*caption);
        }
        Error_SetLastText(nullptr);
        RoomWorld::TearDown();
        if (hadXdg_) {
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path SavePath(const char* name) const { return root_ / "SaveTest" / name; }

    // Everything a load restores, as text.
    static std::string Dump() {
        std::ostringstream out;
        out << "room " << RunVars.RoomIndex << " score " << RunVars.score << " lives " << RunVars.lives << " health "
            << RunVars.health << " captions '" << RunVars.caption_score->text << "' '" << RunVars.caption_lives->text
            << "' '" << RunVars.caption_health->text << "' show " << RunVars.show_score << RunVars.show_lives
            << RunVars.show_health << " last id " << Room_LastInstanceId() << " last tile " << Room_LastTileId()
            << " pending " << RunFlags.PendingRoom() << "\n";
        for (int32_t i = 0; i < RunVars.RoomStateCount; ++i) out << (RunVars.RoomStates[i] != nullptr ? "+" : "-");
        out << "\nglobal " << ValueText(Variable.GlobalObject->slots[0]) << "\n";
        const CRoom* room = RunVars.Room;
        out << "caption '" << (room->caption != nullptr ? room->caption : "") << "' speed " << room->speed << "\n";
        for (int32_t i = 0; i < room->tileCount; ++i) {
            const RoomTile& t = room->tiles[i];
            out << "tile " << t.id << " " << t.x << "," << t.y << " depth " << t.depth << "\n";
        }
        for (const CInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
            for (const CInstance* i = list->first; i != nullptr; i = i->next) {
                out << "instance " << i->id << " object " << i->objectIndex << " at " << i->x << "," << i->y
                    << " depth " << i->depth << " speed " << i->hSpeed << " alarm0 " << i->alarm[0] << " deact "
                    << i->deactivated << " slots";
                for (int32_t s = 0; s < i->slotCount; ++s) out << " " << ValueText(i->slots[s]);
                out << " hashed " << (Instance_Find(i->id) == i) << "\n";
            }
        }
        for (int32_t object : {kThing, kOtherThing}) {
            out << "object " << object << " has " << Object_Get(object)->instances.Count() << "\n";
        }
        return out.str();
    }

    // The state the save captures: changed from the room's start in every part.
    static void MakeState() {
        RunVars.score = 1234;
        RunVars.lives = 3;
        RunVars.health = 57.5;
        RunVars.show_lives = true;
        RunVars.caption_score = SharedString_Release(RunVars.caption_score);
        RunVars.caption_score = SharedString::New("Points: ");
        ScriptValue_SetString(&Variable.GlobalObject->slots[0], "a global text");
        CInstance* first = Instance_Find(100010);
        first->alarm[0] = 40;
        first->SetDepth(-5.0f);
        ScriptValue_SetReal(&first->slots[1], 77.0);
        ScriptValue_SetString(&Instance_Find(100011)->slots[0], "slot text");
        Command_DeactivateObject(nullptr, nullptr, 100012);
        Command_InstanceCreate(70.0f, 80.0f, kOtherThing);
        RunVars.Room->views[0].viewX = 10.75f;
        RoomTile tile{};
        tile.x = 5.0f;
        tile.y = 6.0f;
        tile.depth = 100.0f;
        tile.xScale = tile.yScale = 1.0f;
        tile.alpha = 1.0f;
        tile.visible = true;
        RunVars.Room->AddTile(tile);
        ApplyPendingChanges();
    }

    // Changes everything MakeState made.
    static void ChangeState() {
        RunVars.score = 1;
        RunVars.lives = 0;
        ScriptValue_SetReal(&Variable.GlobalObject->slots[0], 5.0);
        Command_InstanceDestroy(Instance_Find(100010));
        Command_InstanceCreate(1.0f, 2.0f, kThing);
        Command_ActivateAll();
        RunVars.Room->DeleteTile(0);
        ApplyPendingChanges();
    }

    fs::path root_;
    bool hadXdg_ = false;
    std::string oldXdg_;
};

TEST_F(GameSaveTest, ALoadBringsBackTheSavedGameAtTheNextStep) {
    MakeState();
    Frames(1);
    const std::string saved = Dump();
    const int32_t savedLastId = Room_LastInstanceId();
    Command_GameSave("slot1.sav");
    const std::string bytes = Bytes(SavePath("slot1.sav"));
    ASSERT_FALSE(bytes.empty());
    Command_GameSave("slot1.sav");
    EXPECT_EQ(Bytes(SavePath("slot1.sav")), bytes) << "saving twice writes the same bytes";

    Frames(2);
    ChangeState();
    Frames(1);
    ASSERT_NE(Dump(), saved);

    Command_GameLoad("slot1.sav");
    EXPECT_NE(Dump(), saved) << "the load waits for the next step";
    Frames(1);
    EXPECT_EQ(Dump(), saved);
    // Views come back as whole numbers.
    EXPECT_EQ(RunVars.Room->views[0].viewX, 10.0f);
    // The next instance takes the id after the saved counter.
    EXPECT_EQ(Command_InstanceCreate(0.0f, 0.0f, kThing), savedLastId + 1);
    // Only the current room was live: every other slot is absent.
    int32_t present = 0;
    for (int32_t i = 0; i < RunVars.RoomStateCount; ++i) present += RunVars.RoomStates[i] != nullptr ? 1 : 0;
    EXPECT_EQ(present, 1);
}

// Bytes of the header as the save writes it (the captions are texts with a zero).
size_t HeaderBytes() {
    return 4 * 8 + (std::strlen(RunVars.caption_score->text) + 1) + 4 * 2 +
           (std::strlen(RunVars.caption_lives->text) + 1) + 8 + 4 + (std::strlen(RunVars.caption_health->text) + 1) +
           4 * 3;
}

TEST_F(GameSaveTest, ASaveThatDoesNotReadLeavesTheGameAsItWas) {
    MakeState();
    Command_GameSave("good.sav");
    const std::string bytes = Bytes(SavePath("good.sav"));
    ASSERT_GT(bytes.size(), 200u);
    // Where the room count lies: after the header and the global variables.
    const int32_t globals = Buffer_Create(64, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveTables(Buffer_Data(globals)));
    const size_t roomsAt = HeaderBytes() + static_cast<size_t>(Buffer_Data(globals)->position);
    Buffer_Free(globals);
    ChangeState();
    Frames(1);
    Command_GameSave("running.sav");
    const std::string running = Dump();
    ASSERT_EQ(bytes.substr(roomsAt, 4), std::string("\x04\x00\x00\x00", 4));

    std::string otherFormat = bytes;
    otherFormat[0] = static_cast<char>(850 & 0xFF);  // 851 -> 850
    std::string hugeCount = bytes;
    hugeCount.replace(roomsAt, 4, std::string("\x00\x00\x00\x40", 4));
    std::string negativeCount = bytes;
    negativeCount.replace(roomsAt, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    struct Case {
        const char* what;
        std::string bytes;
        bool reported;
    };
    const Case cases[] = {
        {"another format word", otherFormat, false},
        {"cut after the header", bytes.substr(0, HeaderBytes()), true},
        {"cut in the rooms", bytes.substr(0, bytes.size() / 2), true},
        {"cut before the virtual keys", bytes.substr(0, bytes.size() - 5000), true},
        {"cut by one byte", bytes.substr(0, bytes.size() - 1), true},
        {"a room count beyond the bytes", hugeCount, true},
        {"a negative room count", negativeCount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        WriteBytes(SavePath("bad.sav"), c.bytes);
        Command_GameLoad("bad.sav");
        Frames(1);
        EXPECT_EQ(Dump(), running);
        EXPECT_EQ(errors.Text().find("Save game format has changed") != std::string::npos, c.reported) << errors.Text();
    }
    // A flipped byte anywhere: a save that is refused changes nothing; one that
    // still reads is loaded whole (and the running game put back after it).
    for (size_t at = 0; at < bytes.size(); at += 61) {
        SCOPED_TRACE(at);
        ErrorCapture errors;
        std::string altered = bytes;
        altered[at] = static_cast<char>(altered[at] ^ 0xA5);
        WriteBytes(SavePath("bad.sav"), altered);
        Command_GameLoad("bad.sav");
        const bool loaded = GameLoad_Apply();
        if (!loaded) {
            EXPECT_EQ(Dump(), running);
            continue;
        }
        Command_GameLoad("running.sav");
        ASSERT_TRUE(GameLoad_Apply());
        Run_ClearPendingRoom();
        ASSERT_EQ(Dump(), running);
    }
}

// Instance records that name what this game cannot hold (an id that is no id, an
// id twice, an object, sprite or mask it does not have) refuse the whole save:
// "Save game format has changed", and the running game stays as it was; so do a
// negative counter of instance or tile ids and a negative tile id. An instance or
// tile id past its saved counter loads, and ids handed out afterwards start past it.
TEST_F(GameSaveTest, RecordsNamingWhatTheGameDoesNotHaveRefuseTheSave) {
    MakeState();
    const int32_t lastId = Room_LastInstanceId();
    const int32_t lastTile = Room_LastTileId();
    Command_GameSave("good.sav");
    const std::string bytes = Bytes(SavePath("good.sav"));
    ChangeState();
    Frames(1);
    const std::string running = Dump();

    // The second record (instance 100011): its id, then the deactivated flag, the
    // object, the sprite, six image words, the blend and the mask, a word each.
    const std::string idBytes("\xAB\x86\x01\x00", 4);  // 100011
    const size_t record = bytes.find(idBytes);
    ASSERT_NE(record, std::string::npos);
    ASSERT_EQ(bytes.find(idBytes, record + 1), std::string::npos);
    auto word = [&](size_t offset) {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + record + offset, 4);
        return v;
    };
    ASSERT_EQ(word(8), kOtherThing);
    ASSERT_EQ(word(12), -1);
    ASSERT_EQ(word(44), -1);
    auto with = [&](size_t offset, int32_t value) {
        std::string altered = bytes;
        altered.replace(record + offset, 4, reinterpret_cast<const char*>(&value), 4);
        return altered;
    };
    // The saved counter of instance ids comes before the rooms' records.
    const size_t counter = bytes.find(std::string(reinterpret_cast<const char*>(&lastId), 4));
    ASSERT_LT(counter, record);
    std::string negativeCounter = bytes;
    const int32_t minusFive = -5;
    negativeCounter.replace(counter, 4, reinterpret_cast<const char*>(&minusFive), 4);
    // The counter of tile ids follows it; the room's one tile (id lastTile) has its
    // id as the ninth word of its record, after x, y, background, the source's left
    // and top, width, height and depth.
    int32_t tileCounter = 0;
    std::memcpy(&tileCounter, bytes.data() + counter + 4, 4);
    ASSERT_EQ(tileCounter, lastTile);
    std::string negativeTileCounter = bytes;
    negativeTileCounter.replace(counter + 4, 4, reinterpret_cast<const char*>(&minusFive), 4);
    const float tileXY[2] = {5.0f, 6.0f};
    const size_t tileRecord = bytes.find(std::string(reinterpret_cast<const char*>(tileXY), 8), counter + 8);
    ASSERT_NE(tileRecord, std::string::npos);
    int32_t tileId = 0;
    std::memcpy(&tileId, bytes.data() + tileRecord + 32, 4);
    ASSERT_EQ(tileId, lastTile);
    auto withTileId = [&](int32_t value) {
        std::string altered = bytes;
        altered.replace(tileRecord + 32, 4, reinterpret_cast<const char*>(&value), 4);
        return altered;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a negative counter of instance ids", negativeCounter},
        {"a negative counter of tile ids", negativeTileCounter},
        {"a negative tile id", withTileId(-3)},
        {"a negative id", with(0, -94)},
        {"the id of another record", with(0, 100010)},
        {"an object past the table", with(8, 2)},
        {"a negative object", with(8, -1)},
        {"a sprite the game does not have", with(12, 4000)},
        {"a mask the game does not have", with(44, 4000)},
        {"a sprite below -1", with(12, -2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        WriteBytes(SavePath("bad.sav"), c.bytes);
        Command_GameLoad("bad.sav");
        Frames(1);
        EXPECT_EQ(Dump(), running);
        EXPECT_NE(errors.Text().find("Save game format has changed"), std::string::npos) << errors.Text();
    }

    WriteBytes(SavePath("far.sav"), with(0, 150000));
    Command_GameLoad("far.sav");
    Frames(1);
    ASSERT_NE(Instance_Find(150000), nullptr);
    EXPECT_GE(Room_LastInstanceId(), 150000);
    EXPECT_GT(Command_InstanceCreate(0.0f, 0.0f, kThing), 150000);
    // A tile id past the saved counter loads too, and a tile added afterwards takes a
    // later one.
    WriteBytes(SavePath("far.sav"), withTileId(lastTile + 5000));
    Command_GameLoad("far.sav");
    Frames(1);
    ASSERT_GE(RunVars.Room->FindTile(lastTile + 5000), 0);
    EXPECT_GE(Room_LastTileId(), lastTile + 5000);
    EXPECT_GT(Room_NextTileId(), lastTile + 5000);
    // The loaded game ends and loads again cleanly (the sanitizer build sees any reuse).
    Command_GameLoad("good.sav");
    Frames(1);
    EXPECT_NE(Instance_Find(100011), nullptr);
}

TEST_F(GameSaveTest, QueueRules) {
    MakeState();
    const int32_t buffer = Buffer_Create(1024, BUFFER_GROW, 1);
    ASSERT_GE(buffer, 0);
    EXPECT_TRUE(Command_GameSaveBuffer(buffer));
    EXPECT_FALSE(Command_GameSaveBuffer(buffer + 50));
    const std::string saved = Dump();
    ChangeState();

    EXPECT_FALSE(GameLoad_Queue(buffer + 50));  // no such buffer
    Buffer_Data(buffer)->Seek(0, 0);
    EXPECT_TRUE(GameLoad_Queue(buffer));
    Frames(1);
    EXPECT_EQ(Dump(), saved);

    // A game_load waiting refuses game_load_buffer; a missing file queues nothing.
    Command_GameSave("q.sav");
    Command_GameLoad("q.sav");
    Buffer_Data(buffer)->Seek(0, 0);
    EXPECT_FALSE(GameLoad_Queue(buffer));
    Frames(1);
    Command_GameLoad("missing.sav");
    EXPECT_FALSE(GameLoad_Apply());
    Command_GameLoad(nullptr);
    Buffer_Free(buffer);
}

TEST_F(GameSaveTest, VirtualKeysComeBackWithTheSave) {
    const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
    ASSERT_TRUE(IO_SaveVirtualKeys(Buffer_Data(buffer)));
    EXPECT_EQ(Buffer_Data(buffer)->position, 8 + IO_VIRTUAL_KEY_SLOTS * 44);
    Buffer_Data(buffer)->Seek(0, 0);
    EXPECT_TRUE(IO_LoadVirtualKeys(Buffer_Data(buffer)));
    Buffer_Data(buffer)->Seek(0, 0);
    Buffer_Data(buffer)->WriteReal(BUFFER_S32, 850);
    Buffer_Data(buffer)->Seek(0, 0);
    EXPECT_FALSE(IO_LoadVirtualKeys(Buffer_Data(buffer)));
    Buffer_Free(buffer);
}

}  // namespace

namespace {

// The instance record's fixed fields are gathered for a plain buffer and written
// value by value for others: the same bytes either way; and a save padded to a
// buffer's alignment loads back from it.
TEST_F(GameSaveTest, RecordsAreTheSameInEveryBufferAndAnAlignedSaveLoadsBack) {
    MakeState();
    CInstance* instance = Instance_Find(100010);
    const int32_t plain = Buffer_Create(16, BUFFER_GROW, 1);
    const int32_t wrap = Buffer_Create(4096, BUFFER_WRAP, 1);
    ASSERT_TRUE(instance->Serialise(Buffer_Data(plain)));
    ASSERT_TRUE(instance->Serialise(Buffer_Data(wrap)));
    ASSERT_EQ(Buffer_Data(plain)->position, Buffer_Data(wrap)->position);
    EXPECT_EQ(std::memcmp(Buffer_Data(plain)->data, Buffer_Data(wrap)->data,
                          static_cast<size_t>(Buffer_Data(plain)->position)),
              0);
    Buffer_Free(plain);
    Buffer_Free(wrap);

    const int32_t aligned = Buffer_Create(64, BUFFER_GROW, 8);
    const std::string saved = Dump();
    ASSERT_TRUE(Command_GameSaveBuffer(aligned));
    ChangeState();
    Buffer_Data(aligned)->Seek(0, 0);
    ASSERT_TRUE(GameLoad_Queue(aligned));
    EXPECT_TRUE(GameLoad_Apply());
    EXPECT_EQ(Dump(), saved);
    Buffer_Free(aligned);
}

}  // namespace
