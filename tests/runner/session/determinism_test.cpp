// The determinism check: a seeded game whose events draw random numbers (moves,
// alarms, new instances, destroyed ones) runs 300 frames headless on the virtual
// clock, and the hash of its event trace must equal the one computed once from a
// reviewed run. A change that alters what a run does (the order of the stages or
// walks, the random generator, the alarms, the instance ids) changes the hash; a
// change meant to do so updates kTraceHash and says why.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/common.h"
#include "room_test_support.h"
#include "runner/events/event_trace.h"
#include "support/temp_path.h"

namespace roomtest {
namespace {

enum : int32_t { kWalkerCreate, kWalkerStep, kWalkerAlarm, kWalkerRoomStart };

constexpr int32_t kFrames = 300;
constexpr uint64_t kTraceHash = 0x6459eba526f3b49ull;  // computed once from a reviewed run

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

class DeterminismTest : public RoomWorld {};

TEST_F(DeterminismTest, ASeededRunRepeatsItsEventTrace) {
    dataimage::GameImageDesc d = Image();
    d.header.roomOrder = {0};
    d.header.lastInstanceId = 100010;
    dataimage::ObjectDesc walker;
    walker.name = "obj_walker";
    walker.events[EVENT_CREATE] = {Event(0, kWalkerCreate)};
    walker.events[EVENT_STEP] = {Event(0, kWalkerStep)};
    walker.events[EVENT_ALARM] = {Event(0, kWalkerAlarm)};
    walker.events[EVENT_OTHER] = {Event(4, kWalkerRoomStart)};
    d.customChunks.push_back(dataimage::ObjectChunk({walker}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_field";
    room.instances = {Placed(0, 100001, -1, 10, 10), Placed(0, 100002, -1, 200, 50), Placed(0, 100003, -1, 90, 300)};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    ASSERT_TRUE(Load(d)) << GameData_LastError();

    Routines::actions[kWalkerCreate] = [](CInstance* self, CInstance*) {
        self->SetAlarm(0, 1 + static_cast<int32_t>(Random_Next() % 20));
    };
    Routines::actions[kWalkerStep] = [](CInstance* self, CInstance*) {
        self->x += static_cast<float>(Random_Real(4.0) - 2.0);
        self->y += static_cast<float>(Random_Real(4.0) - 2.0);
    };
    Routines::actions[kWalkerAlarm] = [](CInstance* self, CInstance*) {
        switch (Random_Next() % 3) {
            case 0:
                self->MarkForDeletion();
                break;
            case 1:
                if (RunVars.Room != nullptr && RunVars.Room->activeInstances.count < 40)
                    RunVars.Room->CreateInstance(self->x + 8.0f, self->y, self->objectIndex);
                [[fallthrough]];
            default:
                self->SetAlarm(0, 1 + static_cast<int32_t>(Random_Next() % 20));
                break;
        }
    };

    const std::string trace = ProcessTempPath("determinism_trace.txt");
    Random_Seed(12345);
    ASSERT_TRUE(EventTrace_Open(trace.c_str()));
    Start(kFrames);
    EventTrace_Close();

    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(trace.c_str());
    EXPECT_GT(text.str().size(), 1000u);
    EXPECT_EQ(Fnv1a(text.str()), kTraceHash) << "0x" << std::hex << Fnv1a(text.str());
}

}  // namespace
}  // namespace roomtest
