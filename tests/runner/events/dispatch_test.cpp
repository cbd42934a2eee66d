// The per-step event stages: alarms, step events and the event serial, keyboard,
// mouse buttons and enter/leave, leaving the room, asynchronous results and
// collisions.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "data/ds/ds_map.h"
#include "room_test_support.h"
#include "runner/events/event_dispatch.h"
#include "runner/variables/builtin_variables.h"
#include "services/buffer_async.h"
#include "services/http_request.h"

namespace roomtest {
namespace {

enum : int32_t { kBeginStep, kStep, kEndStep, kAlarm, kKey, kMouse, kOther, kCollision, kAsync };
enum : int32_t { kKeyboardObject, kMouseObject, kStepper, kWalker, kSolid, kAsyncObject };

class DispatchTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        // A 16 x 16 sprite with its whole image as the box, made once the game data
        // is read (reading it empties the sprite table).
        sprite = 0;

        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0};
        std::vector<std::optional<dataimage::ObjectDesc>> objects(6);
        auto& keyboard = objects[kKeyboardObject].emplace();
        for (int32_t type : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE}) {
            keyboard.events[static_cast<size_t>(type)] = {Event(0, kKey), Event(1, kKey), Event(65, kKey)};
        }
        auto& mouse = objects[kMouseObject].emplace();
        mouse.sprite = sprite;
        for (int32_t number : {0, 3, 4, 10, 11, 12, 53}) mouse.events[EVENT_MOUSE].push_back(Event(number, kMouse));
        auto& stepper = objects[kStepper].emplace();
        stepper.events[EVENT_STEP] = {Event(1, kBeginStep), Event(0, kStep), Event(2, kEndStep)};
        stepper.events[EVENT_ALARM] = {Event(0, kAlarm)};
        auto& walker = objects[kWalker].emplace();
        walker.sprite = sprite;
        walker.events[EVENT_OTHER] = {Event(0, kOther), Event(1, kOther), Event(40, kOther), Event(50, kOther)};
        auto& solid = objects[kSolid].emplace();
        solid.sprite = sprite;
        solid.solid = true;
        solid.events[EVENT_COLLISION] = {Event(kSolid, kCollision)};
        auto& async = objects[kAsyncObject].emplace();
        for (int32_t number : {62, 63, 65, 72}) async.events[EVENT_OTHER].push_back(Event(number, kAsync));
        for (size_t i = 0; i < objects.size(); ++i) objects[i]->name = "obj_" + std::to_string(i);
        d.customChunks.push_back(dataimage::ObjectChunk(objects, d.header.version));
        dataimage::RoomDesc room;
        room.name = "rm";
        room.width = 320;
        room.height = 240;
        room.viewsEnabled = true;
        dataimage::RoomViewDesc view;
        view.visible = true;
        view.viewWidth = 160;
        view.viewHeight = 120;
        view.portWidth = 160;  // one window pixel per room unit
        view.portHeight = 120;
        room.views = {view};
        d.customChunks.push_back(dataimage::RoomChunk({room}));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        ASSERT_EQ(Sprite_AddEmpty(), sprite);
        CSprite* s = Sprite_Data(sprite);
        s->frameCount = 1;
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        Start(0);
        Routines::runs.clear();
    }
    void TearDown() override {
        HTTP_FreeRequests();
        RoomWorld::TearDown();
    }

    static CInstance* Create(int32_t object, float x = 0.0f, float y = 0.0f) {
        return RunVars.Room->CreateInstance(x, y, object);
    }
    // (type, number) of each run of the routine.
    static std::vector<std::pair<int32_t, int32_t>> Events(int32_t routine) {
        std::vector<std::pair<int32_t, int32_t>> events;
        for (const CodeRun& r : Routines::runs) {
            if (r.routine == routine) events.emplace_back(r.eventType, r.eventNumber);
        }
        return events;
    }

    int32_t sprite = -1;
};

TEST_F(DispatchTest, AnAlarmSetToOneFiresAtTheNextAlarmStageAndThenStops) {
    CInstance* a = Create(kStepper);
    static int32_t seen = -2;
    Routines::actions[kAlarm] = [](CInstance* self, CInstance*) { seen = self->alarm[0]; };
    a->alarm[0] = 1;
    DispatchAlarmEvents();
    EXPECT_EQ(Routines::Selves(kAlarm), (std::vector<int32_t>{a->id}));
    EXPECT_EQ(seen, 0);
    DispatchAlarmEvents();
    EXPECT_EQ(a->alarm[0], -1);
    EXPECT_EQ(Routines::Selves(kAlarm).size(), 1u);
    a->alarm[0] = 0;  // never fires
    DispatchAlarmEvents();
    EXPECT_EQ(a->alarm[0], -1);
    EXPECT_EQ(Routines::Selves(kAlarm).size(), 1u);
}

TEST_F(DispatchTest, AnInstanceMadeDuringAStageMissesItButTakesTheNext) {
    CInstance* a = Create(kStepper);
    static int32_t made = 0;
    Routines::actions[kStep] = [](CInstance*, CInstance*) {
        if (made == 0) made = Create(kStepper)->id;
    };
    Frames(1);
    const std::vector<int32_t> step = Routines::Selves(kStep);
    EXPECT_EQ(Routines::Selves(kBeginStep), (std::vector<int32_t>{a->id}));
    EXPECT_EQ(step, (std::vector<int32_t>{a->id}));
    EXPECT_EQ(Routines::Selves(kEndStep), (std::vector<int32_t>{a->id, made}));
    made = 0;
}

TEST_F(DispatchTest, KeyboardEventsFollowTheKeysOfTheStep) {
    Create(kKeyboardObject);
    using E = std::pair<int32_t, int32_t>;
    Frames(1);
    EXPECT_EQ(Events(kKey), (std::vector<E>{{5, 0}, {9, 0}, {10, 0}}));  // no key

    Routines::runs.clear();
    IO_OnKeyDown(65, false);
    Frames(1);
    EXPECT_EQ(Events(kKey), (std::vector<E>{{5, 65}, {9, 65}, {5, 1}, {9, 1}, {10, 0}}));

    Routines::runs.clear();
    IO_OnKeyDown(65, true);  // a repeat is no new press
    Frames(1);
    EXPECT_EQ(Events(kKey), (std::vector<E>{{5, 65}, {5, 1}, {9, 0}, {10, 0}}));

    Routines::runs.clear();
    IO_OnKeyUp(65);
    Frames(1);
    EXPECT_EQ(Events(kKey), (std::vector<E>{{10, 65}, {5, 0}, {9, 0}, {10, 1}}));
}

TEST_F(DispatchTest, MouseButtonsGoToTheInstancesUnderTheMouseAndToAll) {
    CInstance* under = Create(kMouseObject, 100.0f, 100.0f);
    CInstance* away = Create(kMouseObject, 200.0f, 200.0f);
    using E = std::pair<int32_t, int32_t>;
    IO_OnMouseMove(105, 105);
    Frames(1);
    // No button: the local "no button" event; the mouse entered `under`.
    EXPECT_EQ(Events(kMouse), (std::vector<E>{{6, 3}, {6, 10}}));
    EXPECT_EQ(Routines::Selves(kMouse), (std::vector<int32_t>{under->id, under->id}));

    Routines::runs.clear();
    IO_OnMouseDown(1, 105, 105);
    IO_OnMouseDown(2, 105, 105);
    Frames(1);
    // Left: local down (under only), global pressed; any-press once per button.
    int32_t anyPress = 0;
    int32_t localLeft = 0;
    for (const CodeRun& r : Routines::runs) {
        anyPress += r.eventNumber == 12;
        if (r.eventNumber == 0) {
            ++localLeft;
            EXPECT_EQ(r.self, under->id);
        }
    }
    EXPECT_EQ(anyPress, 4);  // two buttons, two instances
    EXPECT_EQ(localLeft, 1);
    // Left: local down 1, local pressed 1, any-press 2, global pressed 2; right: any-press 2.
    EXPECT_EQ(Routines::Selves(kMouse).size(), 8u);

    Routines::runs.clear();
    IO_OnMouseUp(1, 300, 5);
    IO_OnMouseUp(2, 300, 5);
    Frames(1);
    // Away from both: no button, and `under` is left.
    EXPECT_EQ(Events(kMouse), (std::vector<E>{{6, 11}}));
    EXPECT_EQ(Routines::Selves(kMouse), (std::vector<int32_t>{under->id}));
    (void)away;
}

// The mouse position the last game read is not the next game's (its first room's
// Create events run before its first mouse stage).
TEST_F(DispatchTest, TheMousePositionAGameReadGoesWithIt) {
    IO_OnMouseMove(105, 107);
    Frames(1);
    ASSERT_EQ(Dispatch_MouseRoomX(), 105.0f);
    ASSERT_EQ(Dispatch_MouseRoomY(), 107.0f);
    FreeModules();
    EXPECT_EQ(Dispatch_MouseRoomX(), 0.0f);
    EXPECT_EQ(Dispatch_MouseRoomY(), 0.0f);
}

TEST_F(DispatchTest, OutsideRoomFiresOnceOnEachLeaving) {
    CInstance* walker = Create(kWalker, 100.0f, 100.0f);
    auto Outside = [] {
        int32_t n = 0;
        for (const CodeRun& r : Routines::runs) n += r.routine == kOther && r.eventNumber == 0;
        return n;
    };
    walker->hSpeed = 150.0f;  // 250, then 400: out
    Frames(3);
    EXPECT_EQ(Outside(), 1);
    EXPECT_TRUE(walker->outsideRoom);
    walker->hSpeed = -150.0f;  // back in, then out again on the left
    Frames(4);
    EXPECT_EQ(Outside(), 2);
    // Intersect Boundary: each step the box was not wholly inside.
    int32_t boundary = 0;
    for (const CodeRun& r : Routines::runs) boundary += r.routine == kOther && r.eventNumber == 1;
    EXPECT_EQ(boundary, 4);  // at 400, 550, 400 and -50
}

TEST_F(DispatchTest, ViewEventsFollowTheVisibleViewsRectangle) {
    // View 0 covers 0..160 x 0..120 (edges included).
    CInstance* inside = Create(kWalker, 10.0f, 10.0f);    // box 10..25
    CInstance* across = Create(kWalker, 150.0f, 10.0f);   // box 150..165: on the boundary
    CInstance* outside = Create(kWalker, 200.0f, 10.0f);  // box 200..215
    DispatchOtherEvents();
    std::vector<std::pair<int32_t, int32_t>> byInstance;  // (self, number)
    for (const CodeRun& r : Routines::runs) {
        if (r.eventNumber >= 40) byInstance.emplace_back(r.self, r.eventNumber);
    }
    using P = std::pair<int32_t, int32_t>;
    EXPECT_EQ(byInstance, (std::vector<P>{{outside->id, 40}, {across->id, 50}, {outside->id, 50}}));
    (void)inside;
}

// Each way the runtime has to give an instance motion, with the move it makes in
// its first step.
struct MotionCase {
    const char* how;
    std::function<void(CInstance*)> give;
    float dx, dy;
};

std::vector<MotionCase> MotionCases() {
    auto variable = [](const char* name, double value) {
        return [name, value](CInstance* target) {
            const ScriptValue v = ScriptValue::Real(value);
            EXPECT_TRUE(Variable_SetValue(target, BuiltinVariable_Find(name), ARRAY_INDEX_NONE, &v)) << name;
        };
    };
    return {
        {"nothing", [](CInstance*) {}, 0, 0},
        {"hspeed", variable("hspeed", 3), 3, 0},
        {"vspeed", variable("vspeed", -2), 0, -2},
        {"speed", variable("speed", 2), 2, 0},
        {"gravity", variable("gravity", 0.5), 0, 0.5f},
        {"motion added", [](CInstance* target) { target->AddMotion(0.0f, 4.0f); }, 4, 0},
        {"copied",
         [](CInstance* target) {
             const int32_t id = target->id;
             target->CopyFrom(Instance_Find(target->id + 2), true);  // the mover made below
             target->id = id;
         },
         5, 0},
    };
}

TEST_F(DispatchTest, MotionGivenAfterTheAnimationStageStillMovesInTheSameStep) {
    // The Step event (after the animation stage, before motion) gives the walker
    // its motion each way the runtime has; the walker moves in that same step.
    InitBuiltinVariables();
    for (const MotionCase& c : MotionCases()) {
        Routines::runs.clear();
        CInstance* walker = Create(kWalker, 100.0f, 100.0f);
        CInstance* stepper = Create(kStepper);
        CInstance* mover = Create(kWalker, 100.0f, 100.0f);  // moving already
        mover->SetHSpeed(5.0f);
        static CInstance* target = nullptr;
        static const MotionCase* current = nullptr;
        target = walker;
        current = &c;
        Routines::actions[kStep] = [](CInstance*, CInstance*) {
            if (target != nullptr) current->give(target);
            target = nullptr;
        };
        Frames(1);
        EXPECT_FLOAT_EQ(walker->x, 100.0f + c.dx) << c.how;
        EXPECT_FLOAT_EQ(walker->y, 100.0f + c.dy) << c.how;
        // And in the steps after, with nothing changed in between.
        Frames(1);
        EXPECT_FLOAT_EQ(walker->x, 100.0f + 2 * c.dx) << c.how;
        EXPECT_FLOAT_EQ(mover->x, 110.0f) << c.how;
        Routines::actions[kStep] = nullptr;
        walker->MarkForDeletion();
        stepper->MarkForDeletion();
        mover->MarkForDeletion();
        Frames(1);
    }
    BuiltinVariable_FreeAll();
}

TEST_F(DispatchTest, MotionGivenAfterTheMotionStageMovesFromTheNextStep) {
    // The End Step event (after motion) gives the walker its motion, with steps of
    // nothing changed before: from the next step on the walker moves, the mover all along.
    InitBuiltinVariables();
    for (const MotionCase& c : MotionCases()) {
        Routines::runs.clear();
        CInstance* walker = Create(kWalker, 100.0f, 100.0f);
        CInstance* stepper = Create(kStepper);
        CInstance* mover = Create(kWalker, 100.0f, 100.0f);
        mover->SetHSpeed(5.0f);
        Frames(2);
        static CInstance* target = nullptr;
        static const MotionCase* current = nullptr;
        target = walker;
        current = &c;
        Routines::actions[kEndStep] = [](CInstance*, CInstance*) {
            if (target != nullptr) current->give(target);
            target = nullptr;
        };
        Frames(1);
        EXPECT_FLOAT_EQ(walker->x, c.how == std::string("copied") ? mover->x : 100.0f) << c.how;
        const float x = walker->x;
        const float y = walker->y;
        Frames(1);
        EXPECT_FLOAT_EQ(walker->x, x + c.dx) << c.how;
        EXPECT_FLOAT_EQ(walker->y, y + c.dy) << c.how;
        Frames(1);
        EXPECT_FLOAT_EQ(walker->x, x + 2 * c.dx) << c.how;
        EXPECT_FLOAT_EQ(mover->x, 125.0f) << c.how;
        Routines::actions[kEndStep] = nullptr;
        walker->MarkForDeletion();
        stepper->MarkForDeletion();
        mover->MarkForDeletion();
        Frames(1);
    }
    BuiltinVariable_FreeAll();
}

TEST_F(DispatchTest, SolidInstancesThatMeetGoBackAndEachGetsItsEventOnce) {
    CInstance* a = Create(kSolid, 0.0f, 0.0f);
    CInstance* b = Create(kSolid, 40.0f, 0.0f);
    a->hSpeed = 15.0f;
    b->hSpeed = -15.0f;
    Frames(1);  // 15 and 25: they overlap after the move
    EXPECT_EQ(Routines::Selves(kCollision), (std::vector<int32_t>{a->id, b->id}));
    EXPECT_EQ(a->x, 0.0f);
    EXPECT_EQ(b->x, 40.0f);
    for (const CodeRun& r : Routines::runs) {
        if (r.routine == kCollision) {
            EXPECT_EQ(r.other, r.self == a->id ? b->id : a->id);
        }
    }
}

TEST_F(DispatchTest, TwoInstancesOfOneObjectCollideOncePerStage) {
    CInstance* a = Create(kSolid, 0.0f, 0.0f);
    CInstance* b = Create(kSolid, 4.0f, 0.0f);
    a->solid = b->solid = false;
    DispatchCollisionEvents();
    EXPECT_EQ(Routines::Selves(kCollision), (std::vector<int32_t>{a->id, b->id}));
}

TEST_F(DispatchTest, AnInstanceMovedByACollisionEventIsTestedWhereItNowIs) {
    // a meets b; b's event moves the far c onto a, and the walk then finds a and c.
    CInstance* a = Create(kSolid, 0.0f, 0.0f);
    CInstance* b = Create(kSolid, 4.0f, 0.0f);
    CInstance* c = Create(kSolid, 500.0f, 500.0f);
    for (CInstance* i : {a, b, c}) i->solid = false;
    DispatchCollisionEvents();  // boxes computed, nothing moved yet
    Routines::runs.clear();
    Routines::actions[kCollision] = [c](CInstance* self, CInstance*) {
        if (self->id != c->id) c->SetPosition(8.0f, 0.0f);
    };
    DispatchCollisionEvents();
    const std::vector<int32_t> selves = Routines::Selves(kCollision);
    EXPECT_EQ(std::count(selves.begin(), selves.end(), c->id), 2) << "c meets a and b where it was moved";
}

TEST_F(DispatchTest, AnInstanceMadeInItsOwnCollisionEventDoesNotCollideInTheSameStage) {
    CInstance* a = Create(kSolid, 0.0f, 0.0f);
    Create(kSolid, 4.0f, 0.0f);
    static bool made = false;
    made = false;
    Routines::actions[kCollision] = [](CInstance* self, CInstance*) {
        if (made) return;
        made = true;
        Create(kSolid, self->x, self->y);
    };
    DispatchCollisionEvents();
    EXPECT_EQ(Routines::Selves(kCollision).size(), 2u);
    (void)a;
}

// A request whose process callback answers `answer` with a map in async_load.
struct TestRequest : HTTP_REQ_CONTEXT {
    TestRequest() : HTTP_REQ_CONTEXT("http://127.0.0.1/", 0, nullptr, nullptr, nullptr, false) {}
    static inline int32_t answer = 0;
    static inline int32_t cleanups = 0;
};

TEST_F(DispatchTest, AsynchronousResultsAreDeliveredAndTheirMapsDeleted) {
    CInstance* listener = Create(kAsyncObject);
    static int32_t seenMap = -1;
    Routines::actions[kAsync] = [](CInstance*, CInstance*) {
        seenMap = Dispatch_AsyncLoad();
        EXPECT_NE(DS_GetMap(Dispatch_AsyncLoad()), nullptr);  // the map is there during the event
    };

    // Receiving: a progress map and event 62, every step.
    auto* progress = new TestRequest;
    progress->process = [](HTTP_REQ_CONTEXT*, void*, int32_t*) { return 0; };
    progress->state = HTTP_REQ_CONTEXT::kReceiving;
    DispatchAsyncEvents();
    EXPECT_EQ(Routines::Selves(kAsync), (std::vector<int32_t>{listener->id}));
    EXPECT_EQ(Routines::runs.back().eventNumber, 62);
    EXPECT_EQ(DS_GetMap(seenMap), nullptr);  // deleted after the event
    EXPECT_EQ(Dispatch_AsyncLoad(), -1);

    // Complete: the answer 65 is not delivered, but the map goes; 63 is delivered.
    for (int32_t answer : {65, 63}) {
        SCOPED_TRACE(answer);
        Routines::runs.clear();
        progress->state = HTTP_REQ_CONTEXT::kComplete;
        TestRequest::answer = answer;
        progress->process = [](HTTP_REQ_CONTEXT*, void*, int32_t* asyncLoad) {
            *asyncLoad = CreateDsMap({{"status", 0.0, nullptr}});
            seenMap = *asyncLoad;
            return TestRequest::answer;
        };
        progress->cleanup = [](HTTP_REQ_CONTEXT*) { ++TestRequest::cleanups; };
        DispatchAsyncEvents();
        EXPECT_EQ(HTTP.RequestList, nullptr);
        EXPECT_EQ(DS_GetMap(seenMap), nullptr);
        EXPECT_EQ(Dispatch_AsyncLoad(), -1);
        EXPECT_EQ(Routines::runs.size(), answer == 63 ? 1u : 0u);
        if (answer == 65) progress = new TestRequest;
    }
    EXPECT_EQ(TestRequest::cleanups, 2);
}

TEST_F(DispatchTest, ABufferLoadsResultArrivesInTheNextStepsAsynchronousStage) {
    CInstance* listener = Create(kAsyncObject);
    static double seenId = -1;
    static double seenStatus = -1;
    Routines::actions[kAsync] = [](CInstance*, CInstance*) {
        const CDS_Map* map = DS_GetMap(Dispatch_AsyncLoad());
        ScriptValue key = ScriptValue::Undefined();
        ScriptValue_NewString(&key, "id");
        seenId = map->Find(&key)->value.real;
        ScriptValue_SetString(&key, "status");
        seenStatus = map->Find(&key)->value.real;
        ScriptValue_Free(&key);
    };
    // No buffer 4321 and no such file: the load fails, and its map says so.
    ScriptValue args[4] = {ScriptValue::Real(4321), ScriptValue::Undefined(), ScriptValue::Real(0),
                           ScriptValue::Real(-1)};
    ScriptValue_NewString(&args[1], "no such file here.bin");
    ScriptValue result = ScriptValue::Undefined();
    F_BufferLoadAsync(result, nullptr, nullptr, 4, args);
    const double id = result.real;
    ScriptValue_Free(&args[1]);
    EXPECT_GE(id, 0);
    EXPECT_TRUE(Routines::Selves(kAsync).empty());
    Frames(1);
    EXPECT_EQ(Routines::Selves(kAsync), (std::vector<int32_t>{listener->id}));
    EXPECT_EQ(Events(kAsync), (std::vector<std::pair<int32_t, int32_t>>{{EVENT_OTHER, 72}}));
    EXPECT_EQ(seenId, id);
    EXPECT_EQ(seenStatus, 0);
    EXPECT_EQ(HTTP.RequestList, nullptr);
}

}  // namespace
}  // namespace roomtest
