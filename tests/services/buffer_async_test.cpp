// buffer_save_async, buffer_load_async and the buffer groups: the requests they
// queue, the work done when the request list is next walked, and the result map
// delivered in that same walk.
#include <map>
#include <string>
#include <vector>

#include "data/buffer/buffer.h"
#include "data/buffer/buffer_builtins.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_map.h"
#include "data/file/file_system.h"
#include "services/async_requests.h"
#include "services/buffer_async.h"
#include "support/file_test_support.h"

namespace filetest {
namespace buffer_async_test {

struct Delivered {
    int32_t subtype;
    std::map<std::string, double> reals;
};
std::vector<Delivered> g_events;
int32_t g_asyncLoad = -1;

void Fire(int32_t subtype) {
    Delivered d{subtype, {}};
    const CDS_Map* map = DS_GetMap(g_asyncLoad);
    for (const MapPair* p = map != nullptr ? map->FindFirst() : nullptr; p != nullptr; p = map->FindNext(&p->key)) {
        d.reals[ScriptValue_GetString(&p->key)] = p->value.real;
    }
    g_events.push_back(d);
}

class BufferAsyncTest : public FileTest {
protected:
    void SetUp() override {
        // The buffer and map tables exist from here on.
        Buffer_Free(Buffer_Create(1, BUFFER_GROW, 1));
        DS.Maps.Allocate();
        FileTest::SetUp();
        g_events.clear();
    }
    void TearDown() override {
        BufferAsync_Reset();
        HTTP_FreeRequests();
        for (int32_t b : buffers_) Buffer_Free(b);
        LoadSave_ClearAllowedPaths();
        Errors();
        FileTest::TearDown();
    }

    static Value Buf(const char* name, const std::vector<Value>& args = {}) {
        return CallIn({{kBufferFunctions, kBufferFunctionCount}, {kBufferAsyncFunctions, kBufferAsyncFunctionCount}},
                      name, args);
    }
    // A buffer of the type holding the bytes.
    int32_t Make(const std::string& bytes, int32_t type = BUFFER_FIXED) {
        const int32_t b = Buffer_Create(static_cast<int32_t>(bytes.size()), type, 1);
        std::memcpy(Buffer_Data(b)->data, bytes.data(), bytes.size());
        buffers_.push_back(b);
        return b;
    }
    static std::string Contents(int32_t b) {
        const IBuffer* buffer = Buffer_Data(b);
        return std::string(reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(buffer->size));
    }
    // One walk of the request list, as the asynchronous stage of a step does it.
    static void Step() { Async_DispatchRequests(Fire, &g_asyncLoad); }

    std::vector<int32_t> buffers_;
};

TEST_F(BufferAsyncTest, AGroupOfSavesIsOneRequestWhoseMapArrivesInTheNextWalk) {
    const int32_t a = Make("first");
    const int32_t b = Make("second");
    Buf("buffer_async_group_begin", {"slot1"});
    EXPECT_EQ(Buf("buffer_save_async", {a, "one.sav", 0, -1}).Real(), -1);
    EXPECT_EQ(Buf("buffer_save_async", {b, "two.sav", 0, -1}).Real(), -1);
    EXPECT_EQ(Buf("buffer_save_async", {a, "two.sav", 0, 3}).Real(), -1);  // the later call of a name loses
    const double id = Buf("buffer_async_group_end").Real();
    EXPECT_GE(id, 0);
    EXPECT_FALSE(fs::exists(save_ / "slot1")) << "nothing is written before the walk";
    Step();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].subtype, 72);
    EXPECT_EQ(g_events[0].reals, (std::map<std::string, double>{{"id", id}, {"status", 1}, {"error", 0}}));
    EXPECT_EQ(ReadFile(save_ / "slot1" / "one.sav"), "first");
    EXPECT_EQ(ReadFile(save_ / "slot1" / "two.sav"), "second");
    EXPECT_EQ(HTTP.RequestList, nullptr);
}

TEST_F(BufferAsyncTest, ASingleSaveClipsItsRangeToTheBufferAndCopiesItAtTheCall) {
    const int32_t b = Make("0123456789");
    struct Case {
        int32_t offset, size;
        const char* expected;
    };
    const Case cases[] = {
        {8, 5, "89"}, {-3, -1, "0123456789"}, {2, 3, "234"}, {40, 2, "9"}, {0, 1 << 30, "0123456789"}};
    for (const Case& c : cases) {
        const double id = Buf("buffer_save_async", {b, "clip.sav", c.offset, c.size}).Real();
        EXPECT_GE(id, 0);
        Buffer_Data(b)->data[9] = 'X';  // after the call: not saved
        Step();
        Buffer_Data(b)->data[9] = '9';
        EXPECT_EQ(ReadFile(save_ / "default" / "clip.sav"), c.expected) << c.offset << " " << c.size;
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back().reals["status"], 1);
    }
    Buf("buffer_save_async", {9999, "none.sav", 0, 4});  // no such buffer
    Step();
    EXPECT_EQ(g_events.back().reals["status"], 0);
    EXPECT_FALSE(fs::exists(save_ / "default" / "none.sav"));
}

TEST_F(BufferAsyncTest, LoadsReadTheGroupFolderFirstThenTheBareNameAndGrowTheBuffer) {
    WriteFile(save_ / "default" / "in_default.bin", "from default");
    WriteFile(game_ / "bare.bin", "from the game folder");
    struct Case {
        const char* file;
        int32_t offset;
        const char* expected;
        double status;
    };
    const Case cases[] = {
        {"in_default.bin", 0, "from default", 1},
        {"bare.bin", 2, "..from the game folder", 1},
        {"missing.bin", 0, "....", 0},
    };
    for (const Case& c : cases) {
        const int32_t b = Make("....");  // fixed, smaller than the files
        Buf("buffer_load_async", {b, c.file, c.offset, -1});
        Step();
        EXPECT_EQ(Contents(b), c.expected) << c.file;
        EXPECT_EQ(g_events.back().reals["status"], c.status) << c.file;
    }
}

TEST_F(BufferAsyncTest, ABufferWaitingForALoadCannotBeDeleted) {
    WriteFile(save_ / "default" / "x.bin", "abc");
    const int32_t b = Make("..");
    Buf("buffer_load_async", {b, "x.bin", 0, -1});
    Buf("buffer_delete", {b});
    EXPECT_NE(Errors().find("Cannot delete buffer, it's in use"), std::string::npos);
    ASSERT_NE(Buffer_Data(b), nullptr);
    Step();
    EXPECT_EQ(Contents(b), "abc");
    Buf("buffer_delete", {b});
    EXPECT_EQ(Buffer_Data(b), nullptr);
    EXPECT_EQ(Errors(), "");

    // A request dropped undelivered (shut-down) lets its buffer go too.
    const int32_t c = Make("..");
    Buf("buffer_load_async", {c, "x.bin", 0, -1});
    HTTP_FreeRequests();
    EXPECT_EQ(Buffer_Data(c)->inUseCount, 0);
}

TEST_F(BufferAsyncTest, GroupMisuseIsFatal) {
    const int32_t b = Make("ab");
    struct Case {
        std::vector<std::pair<const char*, std::vector<Value>>> calls;
        const char* message;
    };
    const Case cases[] = {
        {{{"buffer_async_group_begin", {"two words"}}},
         "Group name should not contain whitespace or slash characters."},
        {{{"buffer_async_group_begin", {"a/b"}}}, "Group name should not contain whitespace or slash characters."},
        {{{"buffer_async_group_begin", {"g"}}, {"buffer_async_group_end", {}}}, "no content in group to save"},
        {{{"buffer_async_group_end", {}}}, "no matching buffer_group_begin"},
        {{{"buffer_async_group_begin", {"g"}}, {"buffer_async_group_begin", {"h"}}}, "only one buffer group at a time"},
        {{{"buffer_async_group_begin", {"g"}},
          {"buffer_save_async", {b, "f", 0, 1}},
          {"buffer_load_async", {b, "f", 0, 1}}},
         "mixing async save and loads in the same group"},
    };
    for (const Case& c : cases) {
        for (const auto& [name, args] : c.calls) {
            Buf(name, args);
        }
        EXPECT_NE(Errors().find(c.message), std::string::npos) << c.message;
        BufferAsync_Reset();
    }
}

TEST_F(BufferAsyncTest, OptionsAnswerWhetherTheyAreKnownAndTempFoldersStayConfined) {
    EXPECT_EQ(Buf("buffer_async_group_option", {"showdialog", 0}).Real(), 1);
    EXPECT_EQ(Buf("buffer_async_group_option", {"subtitle", "Saving"}).Real(), 1);
    EXPECT_EQ(Buf("buffer_async_group_option", {"nonsense", 1}).Real(), 0);
    EXPECT_NE(Log().find("unknown option nonsense passed to F_BUFFER_Async_Group_Option"), std::string::npos);
    EXPECT_EQ(Buf("buffer_async_group_option", {3, 1}).Real(), 0);

    const fs::path inside = save_ / "tmp";
    fs::create_directories(inside);
    Buf("buffer_async_group_option", {"temprloc", inside.string()});
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave.WriteList, (inside / "f").c_str()));
}

// Every form that leads out of the save area and the temporary folder is refused,
// however it is spelled: what is checked is the path the system would reach (links
// followed, "." and ".." folded) and exactly that is stored.
TEST_F(BufferAsyncTest, TempFolderFormsThatLeadOutAreRefusedAndNothingOutsideIsAllowed) {
    ASSERT_TRUE(TempDirectory_Init());
    const std::string save = save_.string() + "/";
    const std::string temp = std::string(TempDirectory_Get()) + "/";
    fs::create_directories(save_ / "real");
    fs::create_symlink(outside_, save_ / "link");
    fs::create_symlink(outside_ / "notyet", save_ / "dangling");
    fs::create_symlink(outside_, fs::path(temp) / "link");
    std::string up;
    for (int i = 0; i < 40; ++i) up += "../";
    const std::string victim = outside_.relative_path().string() + "/victim";
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {outside_.string(), false},
        {save + "nope/" + up + victim, false},  // a missing part, then climbing out
        {save + "nope/more/" + up + victim, false},
        {save + "real/" + up + victim, false},
        {save + "link", false},  // a link planted in the save area
        {save + "link/", false},
        {save + "link/sub/deeper", false},  // missing parts below the link
        {save + "link/../escaped", false},  // ".." climbs from where the link leads
        {save + "dangling", false},
        {save + "dangling/x", false},
        {save + "nope//..//..//", false},  // doubled slashes and a trailing ".."
        {save + "..", false},
        {save + "real/../..", false},
        {temp + "link/x", false},
        {temp + "..", false},
        {temp + "nope/../../" + up + victim, false},
        {save + "nope\\..\\..", false},
        {save + "real//./x/../y", true},
        {save + "nope/../real", true},
        {save + "link/../" + save_.filename().string() + "/inner", false},  // lands beside the save area
        {temp + "nope/../work", true},
        {temp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LoadSave_ClearAllowedPaths();
        Buf("buffer_async_group_option", {"temprloc", c.path});
        EXPECT_EQ(LoadSave.WriteList.head != nullptr, c.allowed);
        for (const AllowedPathEntry* e = LoadSave.WriteList.head; e != nullptr; e = e->next) {
            const std::string stored = e->path;
            EXPECT_TRUE(stored.rfind(fs::canonical(save_).string(), 0) == 0 ||
                        stored.rfind(fs::canonical(temp).string(), 0) == 0)
                << stored;
        }
        for (const char* name : {"victim/f.txt", "notyet/f.txt", "f.txt", "escaped/f.txt"}) {
            EXPECT_FALSE(LoadSave_WriteSaveFile((outside_ / name).c_str(), "x", 1)) << name;
        }
        // A link planted below an allowed folder afterwards does not lead out either.
        if (c.allowed) {
            std::error_code ec;
            fs::create_directories(c.path, ec);
            fs::create_symlink(outside_, fs::path(c.path) / "later", ec);
            EXPECT_FALSE(LoadSave_WriteSaveFile((fs::path(c.path) / "later" / "f.txt").c_str(), "x", 1));
            fs::remove(fs::path(c.path) / "later", ec);
        }
    }
    EXPECT_TRUE(fs::is_empty(outside_));
    TempDirectory_Delete();
}

}  // namespace buffer_async_test
}  // namespace filetest
