/*
 * Checks that each request leaves its own code in the shared RunFlags, and that a load request
 * owns a copy of its file name until that is freed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_manager.h"
#include "core/run_flags.h"

namespace {

struct RequestCase {
    const char* name;
    void (*request)();
    int32_t code;
};

TEST(PendingRoom, EachRequestSetsItsCode) {
    const RequestCase cases[] = {
        {"room", [] { Run_RequestRoom(5); }, 5},
        {"end game", &Run_RequestEndGame, PENDING_ROOM_END_GAME},
        {"restart", &Run_RequestRestart, PENDING_ROOM_RESTART},
        {"abort", &Run_RequestAbort, PENDING_ROOM_ABORT},
        {"restore", [] { Run_RestorePendingRoom(PENDING_ROOM_END_GAME); }, PENDING_ROOM_END_GAME},
        {"clear", &Run_ClearPendingRoom, PENDING_ROOM_NONE},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from another code, so a request that does nothing is noticed, clearing included.
        Run_RequestRoom(1);
        c.request();
        EXPECT_EQ(RunFlags.PendingRoom(), c.code);
    }
    Run_ClearPendingRoom();
}

TEST(PendingRoom, ALoadRequestKeepsItsOwnCopyOfTheName) {
    // Compared again at the end: both name copies must have been released, the replaced one too.
    const int64_t blocks = MemoryManager::BlocksInUse();
    char name[] = "save1.dat";
    Run_RequestLoadGame(name);
    // Six bytes include the terminator, so the caller's array now reads "other".
    std::memcpy(name, "other", 6);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_LOAD_GAME);
    ASSERT_NE(RunFlags.LoadFile(), nullptr);
    EXPECT_STREQ(RunFlags.LoadFile(), "save1.dat");
    // A second request replaces the first name; clearing the room code keeps it.
    Run_RequestLoadGame("save2.dat");
    Run_ClearPendingRoom();
    EXPECT_STREQ(RunFlags.LoadFile(), "save2.dat");
    Run_FreeLoadFile();
    EXPECT_EQ(RunFlags.LoadFile(), nullptr);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

}  // namespace
