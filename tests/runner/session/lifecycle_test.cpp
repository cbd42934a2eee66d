// Game and room start and end: placed instances' Create events and creation codes,
// Game Start, room creation code and Room Start in order, the room-change gate, the
// carry-over of persistent instances, persistent rooms and room changes asked for
// while a room starts or ends.
#include <fstream>
#include <sstream>

#include "room_test_support.h"
#include "runner/events/event_trace.h"
#include "support/temp_path.h"

namespace roomtest {
namespace {

using dataimage::ObjectDesc;
using dataimage::RoomDesc;

// Routines of the two-room game.
enum : int32_t {
    kACreate,
    kAAlarm0,
    kAStep,
    kBStep,
    kCCreate,
    kBCreate,
    kA1Code,
    kA2Code,
    kR0Code,
    kGameStart,
    kRoomStart,
    kRoomEnd,
    kCStep,
    kR1Code,
    kDestroy,
};

constexpr int32_t kA = 0, kB = 1, kC = 2;
constexpr int32_t kA1 = 100001, kA2 = 100002, kB1 = 100003, kC1 = 100004;

class LifecycleTest : public RoomWorld {
protected:
    // R0: two A with creation codes and a persistent B, room creation code; R1: one C.
    // A's Create sets alarm 0 to 2 and its Alarm 0 goes to R1.
    dataimage::GameImageDesc TwoRooms() {
        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0, 1};
        d.header.lastInstanceId = 100010;
        ObjectDesc a;
        a.name = "obj_a";
        a.events[EVENT_CREATE] = {Event(0, kACreate)};
        a.events[EVENT_DESTROY] = {Event(0, kDestroy)};
        a.events[EVENT_ALARM] = {Event(0, kAAlarm0)};
        a.events[EVENT_STEP] = {Event(0, kAStep)};
        a.events[EVENT_OTHER] = {Event(2, kGameStart), Event(4, kRoomStart), Event(5, kRoomEnd)};
        ObjectDesc b;
        b.name = "obj_b";
        b.persistent = true;
        b.events[EVENT_CREATE] = {Event(0, kBCreate)};
        b.events[EVENT_STEP] = {Event(0, kBStep)};
        b.events[EVENT_OTHER] = {Event(4, kRoomStart), Event(5, kRoomEnd)};
        ObjectDesc c;
        c.name = "obj_c";
        c.events[EVENT_CREATE] = {Event(0, kCCreate)};
        c.events[EVENT_STEP] = {Event(0, kCStep)};
        c.events[EVENT_OTHER] = {Event(4, kRoomStart)};
        d.customChunks.push_back(dataimage::ObjectChunk({a, b, c}, d.header.version));

        RoomDesc r0;
        r0.name = "rm_zero";
        r0.creationCode = kR0Code;
        r0.instances = {Placed(kA, kA1, kA1Code), Placed(kA, kA2, kA2Code), Placed(kB, kB1)};
        RoomDesc r1;
        r1.name = "rm_one";
        r1.instances = {Placed(kC, kC1)};
        rooms = {r0, r1};
        return d;
    }
    void AddRooms(dataimage::GameImageDesc& d) { d.customChunks.push_back(dataimage::RoomChunk(rooms)); }
    bool LoadTwoRooms() {
        dataimage::GameImageDesc d = TwoRooms();
        AddRooms(d);
        return Load(d);
    }
    bool Load(const dataimage::GameImageDesc& d) {
        const bool loaded = RoomWorld::Load(d);
        // Preparing the objects leaves its last event as the current one.
        CurrentEvent.event_object = CurrentEvent.event_type = CurrentEvent.event_number = 0;
        return loaded;
    }
    void InstallGameActions() {
        Routines::actions[kACreate] = [](CInstance* self, CInstance*) { self->SetAlarm(0, 2); };
        Routines::actions[kAAlarm0] = [](CInstance*, CInstance*) { Run_RequestRoom(1); };
    }

    std::vector<std::optional<RoomDesc>> rooms;
};

CodeRun Ev(int32_t routine, int32_t step, int32_t self, int32_t object, int32_t type, int32_t number) {
    return CodeRun{routine, step, self, self, object, type, number};
}

TEST_F(LifecycleTest, TwoRoomsRunInTheOrderOfTheirEventsAndThePersistentInstanceMovesOn) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    InstallGameActions();
    const std::string trace = ProcessTempPath("rooms_lifecycle_trace.txt");
    ASSERT_TRUE(EventTrace_Open(trace.c_str()));
    Start(6);
    EventTrace_Close();

    // The creation codes run outside any event: the current event is what encloses
    // them (nothing at the room start: 0/0/0).
    const CodeRun none{0, 0, 0, 0, 0, 0, 0};
    auto Code = [&](int32_t routine, int32_t self) {
        CodeRun r = none;
        r.routine = routine;
        r.self = r.other = self;
        return r;
    };
    const std::vector<CodeRun> expected = {
        // The first room starts: Create and creation code of each placed instance in order.
        Ev(kACreate, 0, kA1, kA, EVENT_CREATE, 0),
        Code(kA1Code, kA1),
        Ev(kACreate, 0, kA2, kA, EVENT_CREATE, 0),
        Code(kA2Code, kA2),
        Ev(kBCreate, 0, kB1, kB, EVENT_CREATE, 0),
        Ev(kGameStart, 0, kA1, kA, EVENT_OTHER, 2),
        Ev(kGameStart, 0, kA2, kA, EVENT_OTHER, 2),
        Code(kR0Code, 0),  // a scratch instance with id 0
        Ev(kRoomStart, 0, kA1, kA, EVENT_OTHER, 4),
        Ev(kRoomStart, 0, kA2, kA, EVENT_OTHER, 4),
        Ev(kRoomStart, 0, kB1, kB, EVENT_OTHER, 4),
        // Frame 1: the alarms go from 2 to 1; the steps.
        Ev(kAStep, 0, kA1, kA, EVENT_STEP, 0),
        Ev(kAStep, 0, kA2, kA, EVENT_STEP, 0),
        Ev(kBStep, 0, kB1, kB, EVENT_STEP, 0),
        // Frame 2: A1's alarm asks for R1; A2's alarm reaches 0 behind the gate, and
        // the step ends after the alarm stage (its counter stays at 1).
        Ev(kAAlarm0, 1, kA1, kA, EVENT_ALARM, 0),
        Ev(kRoomEnd, 1, kA1, kA, EVENT_OTHER, 5),
        Ev(kRoomEnd, 1, kA2, kA, EVENT_OTHER, 5),
        Ev(kRoomEnd, 1, kB1, kB, EVENT_OTHER, 5),
        // R1: C's Create; B arrives with its id and gets no second Create.
        Ev(kCCreate, 1, kC1, kC, EVENT_CREATE, 0),
        Ev(kRoomStart, 1, kC1, kC, EVENT_OTHER, 4),
        Ev(kRoomStart, 1, kB1, kB, EVENT_OTHER, 4),
        // Frames 3 to 6.
        Ev(kBStep, 1, kB1, kB, EVENT_STEP, 0),
        Ev(kCStep, 1, kC1, kC, EVENT_STEP, 0),
        Ev(kBStep, 2, kB1, kB, EVENT_STEP, 0),
        Ev(kCStep, 2, kC1, kC, EVENT_STEP, 0),
        Ev(kBStep, 3, kB1, kB, EVENT_STEP, 0),
        Ev(kCStep, 3, kC1, kC, EVENT_STEP, 0),
        Ev(kBStep, 4, kB1, kB, EVENT_STEP, 0),
        Ev(kCStep, 4, kC1, kC, EVENT_STEP, 0),
    };
    EXPECT_EQ(Routines::runs, expected);
    EXPECT_EQ(RunVars.StepCount, 5);
    EXPECT_EQ(RunVars.RoomIndex, 1);
    EXPECT_EQ(Instance_Find(kA1), nullptr);
    ASSERT_NE(Instance_Find(kB1), nullptr);
    EXPECT_EQ(Instance_Find(kB1)->objectIndex, kB);
    EXPECT_EQ(RunVars.RoomStates[0], nullptr);  // R0 was not persistent

    // The trace holds one line per event (creation codes are not events).
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> events;
    for (const CodeRun& r : expected) {
        if (r.routine == kA1Code || r.routine == kA2Code || r.routine == kR0Code) continue;
        std::ostringstream line;
        line << r.step << ' ' << r.eventObject << ' ' << r.eventType << ' ' << r.eventNumber << ' ' << r.self << ' '
             << r.other;
        events.push_back(line.str());
    }
    EXPECT_EQ(lines, events);
    std::remove(trace.c_str());
}

TEST_F(LifecycleTest, APersistentRoomComesBackWithoutCreateEventsOrCreationCode) {
    dataimage::GameImageDesc d = TwoRooms();
    rooms[0]->persistent = true;
    AddRooms(d);
    ASSERT_TRUE(Load(d)) << GameData_LastError();
    Start(0);
    CInstance* a1 = Instance_Find(kA1);
    ASSERT_NE(a1, nullptr);
    a1->x = 77.0f;
    CRoom* r0 = RunVars.Room;

    Run_RequestRoom(1);
    Frames(1);
    EXPECT_EQ(RunVars.RoomIndex, 1);
    EXPECT_EQ(RunVars.RoomStates[0], r0);    // kept while away
    EXPECT_EQ(Instance_Find(kA1), nullptr);  // out of play
    EXPECT_EQ(Object_Get(kA)->instances.Count(), 0);
    EXPECT_EQ(r0->activeInstances.count, 2);  // the two A; B went on as a copy

    Routines::runs.clear();
    Run_RequestRoom(0);
    Frames(1);
    EXPECT_EQ(RunVars.Room, r0);
    EXPECT_EQ(Instance_Find(kA1), a1);
    EXPECT_EQ(a1->x, 77.0f);
    EXPECT_EQ(Object_Get(kA)->instances.Count(), 2);
    EXPECT_TRUE(Routines::Selves(kACreate).empty());
    EXPECT_TRUE(Routines::Selves(kA1Code).empty());
    EXPECT_TRUE(Routines::Selves(kR0Code).empty());
    EXPECT_TRUE(Routines::Selves(kBCreate).empty());  // B came along again
    EXPECT_EQ(Routines::Selves(kRoomStart), (std::vector<int32_t>{kA1, kA2, kB1}));
    EXPECT_TRUE(Routines::Selves(kGameStart).empty());
}

// A depth set in Room End of a persistent room is queued when the room is left:
// the re-sort must neither move the instance into the next room's list nor lose
// it, and the instance comes back in the place its depth gives it.
TEST_F(LifecycleTest, ADepthSetInRoomEndOfAPersistentRoomStaysWithThatRoom) {
    dataimage::GameImageDesc d = TwoRooms();
    rooms[0]->persistent = true;
    AddRooms(d);
    ASSERT_TRUE(Load(d)) << GameData_LastError();
    Start(0);
    CRoom* r0 = RunVars.Room;
    Routines::actions[kRoomEnd] = [](CInstance* self, CInstance*) {
        if (self->id == kA1) self->SetDepth(-50.0f);
    };

    Run_RequestRoom(1);
    Frames(2);
    ASSERT_EQ(RunVars.RoomIndex, 1);
    EXPECT_EQ(r0->activeInstances.count, 2);
    std::vector<int32_t> here;
    for (CInstance* i = RunVars.Room->activeInstances.first; i != nullptr; i = i->next) here.push_back(i->id);
    EXPECT_EQ(here, (std::vector<int32_t>{kC1, kB1}));

    Routines::actions[kRoomEnd] = nullptr;
    Run_RequestRoom(0);
    Frames(1);
    ASSERT_EQ(RunVars.Room, r0);
    std::vector<int32_t> back;
    for (CInstance* i = r0->activeInstances.first; i != nullptr; i = i->next) back.push_back(i->id);
    EXPECT_EQ(back, (std::vector<int32_t>{kA1, kA2, kB1}));
    EXPECT_EQ(Instance_Find(kA1)->depth, -50.0f);
    // Another change of depth there is still re-sorted.
    Instance_Find(kA1)->SetDepth(50.0f);
    Frames(1);
    back.clear();
    for (CInstance* i = r0->activeInstances.first; i != nullptr; i = i->next) back.push_back(i->id);
    EXPECT_EQ(back, (std::vector<int32_t>{kA2, kB1, kA1}));
}

TEST_F(LifecycleTest, APlacedInstanceDestroyedByAnEarlierCreateGetsNoCreateAndNoCreationCode) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    Routines::actions[kACreate] = [](CInstance* self, CInstance*) {
        if (self->id != kA1) return;
        CInstance* victim = Instance_Find(kA2);
        victim->destroyDone = true;
        PerformInstanceEvent(victim, victim, EVENT_DESTROY, 0);
        victim->MarkForDeletion();
    };
    Start(0);
    EXPECT_EQ(Routines::Selves(kACreate), (std::vector<int32_t>{kA1}));
    EXPECT_EQ(Routines::Selves(kDestroy), (std::vector<int32_t>{kA2}));
    EXPECT_TRUE(Routines::Selves(kA2Code).empty());
    EXPECT_EQ(Instance_Find(kA2), nullptr);  // removed before Game Start
    EXPECT_EQ(Routines::Selves(kGameStart), (std::vector<int32_t>{kA1}));
    EXPECT_EQ(RunVars.Room->activeInstances.count, 2);
}

TEST_F(LifecycleTest, ARoomChangeAskedForWhileTheFirstRoomStartsIsMadeAtOnceAndOnce) {
    dataimage::GameImageDesc d = TwoRooms();
    rooms[1]->creationCode = kR1Code;
    AddRooms(d);
    ASSERT_TRUE(Load(d)) << GameData_LastError();
    static bool asked;
    asked = false;
    Routines::actions[kACreate] = [](CInstance* self, CInstance*) {
        if (self->id != kA1 || asked) return;
        asked = true;
        Run_RequestRoom(1);
    };
    // R1's creation code asks for R0 again: that waits for the frame loop.
    Routines::actions[kR1Code] = [](CInstance*, CInstance*) { Run_RequestRoom(0); };
    Start(0);

    // After the request only persistent instances take their Create; the creation
    // codes are not events and still run; Game Start and Room Start are skipped.
    EXPECT_EQ(Routines::Selves(kACreate), (std::vector<int32_t>{kA1}));
    EXPECT_EQ(Routines::Selves(kA2Code), (std::vector<int32_t>{kA2}));
    EXPECT_EQ(Routines::Selves(kBCreate), (std::vector<int32_t>{kB1}));  // persistent
    EXPECT_TRUE(Routines::Selves(kGameStart).empty());
    EXPECT_EQ(Routines::Selves(kR0Code).size(), 1u);
    // The first room ends (its Room End runs) and R1 starts before the first frame.
    EXPECT_EQ(Routines::Selves(kRoomEnd), (std::vector<int32_t>{kA1, kA2, kB1}));
    EXPECT_EQ(Routines::Selves(kCCreate), (std::vector<int32_t>{kC1}));
    EXPECT_EQ(RunVars.RoomIndex, 1);
    // R1's request is still pending: R1's Room Start is skipped, and the frame loop
    // carries it out at the end of the first frame.
    EXPECT_EQ(RunFlags.PendingRoom(), 0);
    EXPECT_TRUE(Routines::Selves(kRoomStart).empty());
    Frames(1);
    EXPECT_EQ(RunVars.RoomIndex, 0);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
    EXPECT_EQ(RunVars.StepCount, 0);  // that frame's step ended at its first stage
}

TEST_F(LifecycleTest, ARoomChangeAskedForDuringRoomEndIsDropped) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    Routines::actions[kRoomEnd] = [](CInstance*, CInstance*) { Run_RequestRoom(0); };
    Start(0);
    Run_RequestRoom(1);
    Frames(1);
    EXPECT_EQ(RunVars.RoomIndex, 1);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
    // The request holds back the rest of the Room End events, as any request does.
    EXPECT_EQ(Routines::Selves(kRoomEnd), (std::vector<int32_t>{kA1}));
    Frames(1);
    EXPECT_EQ(RunVars.RoomIndex, 1);
}

TEST_F(LifecycleTest, ACarriedInstanceMergesIntoAPlacedInstanceOfTheSameId) {
    dataimage::GameImageDesc d = TwoRooms();
    rooms[1]->instances.push_back(Placed(kB, kB1, kR1Code, 5, 6));
    AddRooms(d);
    ASSERT_TRUE(Load(d)) << GameData_LastError();
    Start(0);
    Instance_Find(kB1)->x = 300.0f;
    Routines::runs.clear();
    Run_RequestRoom(1);
    Frames(1);
    CInstance* b = Instance_Find(kB1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 300.0f);  // the carried values
    EXPECT_EQ(RunVars.Room->activeInstances.count, 2);
    EXPECT_TRUE(Routines::Selves(kBCreate).empty());
    EXPECT_TRUE(Routines::Selves(kR1Code).empty());
    EXPECT_FALSE(b->carriedOver);
    EXPECT_EQ(Object_Get(kB)->instances.Count(), 1);
}

TEST_F(LifecycleTest, RestartingEndsTheGameAndStartsItAgain) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    Start(2);
    Routines::runs.clear();
    Run_RequestRestart();
    Frames(1);
    EXPECT_EQ(RunVars.RoomIndex, 0);
    EXPECT_EQ(Routines::Selves(kRoomEnd), (std::vector<int32_t>{kA1, kA2, kB1}));
    // The persistent B of the ended game does not follow into the new one.
    EXPECT_EQ(Routines::Selves(kBCreate), (std::vector<int32_t>{kB1}));
    EXPECT_EQ(Routines::Selves(kGameStart), (std::vector<int32_t>{kA1, kA2}));
    EXPECT_EQ(RunVars.Room->activeInstances.count, 3);
    EXPECT_EQ(RunVars.CarriedInstances.Count(), 0);
}

TEST_F(LifecycleTest, GoingToARoomThatDoesNotExistKeepsTheCurrentRoom) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    Start(0);
    CRoom* room = RunVars.Room;
    Run_RequestRoom(7);
    Frames(1);
    EXPECT_EQ(RunVars.Room, room);
    EXPECT_EQ(RunVars.RoomIndex, 0);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
}

TEST_F(LifecycleTest, AGameWithoutRoomsRunsEmptySteps) {
    ASSERT_TRUE(Load(Image(0)));
    Start(3);
    EXPECT_EQ(RunVars.Room, nullptr);
    EXPECT_EQ(RunVars.StepCount, 3);
}

TEST_F(LifecycleTest, TheHeadlessRunEndsAfterTheFirstRoomsCreationCode) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    static int exitStatus = -1;
    GameLifecycle_SetExitForTests([](int status) { exitStatus = status; });
    RunFlags.HeadlessExitAfterRoomCode = true;
    Start(0);
    RunFlags.HeadlessExitAfterRoomCode = false;
    GameLifecycle_SetExitForTests(nullptr);
    EXPECT_EQ(exitStatus, 0);
}

}  // namespace
}  // namespace roomtest
