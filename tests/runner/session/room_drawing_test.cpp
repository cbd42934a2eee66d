// The frame drawing of a room: the depth merge of instances, particle systems (a
// test double) and tiles, the depth each is drawn at, the one clear of the back
// buffer, the unbalanced surface stack, view following and the mouse factors, the
// application-surface copy and the GUI transform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/layers/particles.h"
#include "platform/gpu/gpu.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/surface.h"
#include "render/window/window_views.h"
#include "room_test_support.h"
#include "runner/session/room_drawing.h"
#include "support/error_capture.h"
#include "support/render/vertex_log.h"

namespace {

using roomtest::Routines;

std::vector<std::string> g_order;

// Records a tile (the only vertices reserved while the routines draw nothing).
class TileWatcher : public VertexBatchWatcher {
public:
    TileWatcher() { VertexBatch_SetWatcher(this); }
    ~TileWatcher() override { VertexBatch_SetWatcher(nullptr); }
    void Settle() override {}
    void Reserved(int32_t, CTextureM*, int32_t, int32_t, const void*) override { g_order.push_back("tile"); }
    void Trimmed(int32_t) override {}
};

// One particle system at a depth the test chooses.
float g_systemDepth = PARTICLE_NO_DEPTH;
void InstallSystem(float depth) {
    g_systemDepth = depth;
    ParticleSystem_SetDepthSourceForTests({[] { return g_systemDepth; }, [](float) { return PARTICLE_NO_DEPTH; },
                                           [](float) { g_order.push_back("system"); }});
}

class RoomDrawingTest : public roomtest::RoomWorld {
protected:
    void SetUp() override { roomtest::RoomWorld::SetUp(); }
    void TearDown() override {
        ParticleSystem_SetDepthSourceForTests({});
        g_order.clear();
        roomtest::RoomWorld::TearDown();
    }

    // One object whose Draw event is routine 0 and, when asked, Pre-Draw routine 1
    // and Draw GUI routine 2; a room of 400 x 300 with nothing placed.
    void LoadRoom(bool preDraw, bool gui = false) {
        dataimage::GameImageDesc d = Image();
        dataimage::ObjectDesc object;
        object.name = "obj_drawn";
        object.events[8].push_back(Event(0, 0));
        if (preDraw) object.events[8].push_back(Event(76, 1));
        if (gui) object.events[8].push_back(Event(64, 2));
        d.header.roomOrder = {0};
        d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
        dataimage::RoomDesc room;
        room.name = "room_draw";
        room.width = 400;
        room.height = 300;
        d.customChunks.push_back(dataimage::RoomChunk({room}));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        CurrentEvent.event_object = CurrentEvent.event_type = CurrentEvent.event_number = 0;
        Start(0);
        ASSERT_NE(RunVars.Room, nullptr);
    }
    static CInstance* Add(float depth) {
        CInstance* instance = RunVars.Room->CreateInstance(0.0f, 0.0f, 0);
        instance->depth = depth;
        RunVars.Room->UnlinkActive(instance);
        RunVars.Room->InsertActiveByDepth(instance);
        return instance;
    }
    static void Frame() {
        ASSERT_TRUE(Graphics_BeginFrame());
        RoomDrawing_Frame();
        Graphics_EndFrame(false);
    }
    // The clears (the view's, in the application surface, and the window's) and the
    // Draw and Pre-Draw handlers of one frame with one more instance, in order.
    std::vector<std::string> ClearsAndHandlers() {
        GpuCallLog calls;
        Graphics_Device()->SetCallLog(&calls);
        Routines::actions[0] = [&calls](CInstance*, CInstance*) { calls.Add("draw"); };
        Routines::actions[1] = [&calls](CInstance*, CInstance*) { calls.Add("predraw"); };
        Add(0.0f);
        Frame();
        Graphics_Device()->SetCallLog(nullptr);
        std::vector<std::string> seen;
        for (const std::string& line : calls.Lines()) {
            if (line == "draw" || line == "predraw") seen.push_back(line);
            if (line.rfind("Clear(", 0) == 0) seen.push_back("clear");
        }
        return seen;
    }
};

TEST_F(RoomDrawingTest, AtEqualDepthAnInstanceThenASystemThenATileAndCloserSystemsWait) {
    LoadRoom(false);
    Routines::actions[0] = [](CInstance* self, CInstance*) {
        g_order.push_back("instance " + std::to_string(static_cast<int>(self->depth * 10)) + " at " +
                          std::to_string(static_cast<int>(Graphics_Globals.depth)));
    };
    const int32_t bg = Background_CreateEmpty();
    Background_Data(bg)->CreateColour(16, 16, 0x00FF00u, false);
    RoomTile tile{};
    tile.background = bg;
    tile.width = tile.height = 16;
    tile.xScale = tile.yScale = 1.0f;
    tile.blend = 0xFFFFFFu;
    tile.alpha = 1.0f;
    tile.visible = true;
    RunVars.Room->AddTile(tile);
    Add(0.0f);
    InstallSystem(0.0f);
    {
        TileWatcher watcher;
        Frame();
    }
    // (The application surface's copy into the window reserves vertices after them.)
    ASSERT_GE(g_order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(g_order.begin(), g_order.begin() + 3),
              (std::vector<std::string>{"instance 0 at 0", "system", "tile"}));

    // Without tiles: a system at 100 against instances at 100.5 and 101, and an
    // instance at 20000 drawn at the cap.
    g_order.clear();
    RunVars.Room->DeleteTile(0);
    RunVars.Room->ClearInstances();
    Add(100.5f);
    Add(101.0f);
    Add(20000.0f);
    InstallSystem(100.0f);
    Graphics_Globals.mode3D = false;
    Frame();
    // Without 3D mode the reduced merge leaves the drawing depth as it was.
    ASSERT_EQ(g_order.size(), 4u);
    EXPECT_EQ(g_order[0].substr(0, 14), "instance 20000");
    EXPECT_EQ(g_order[1].substr(0, 13), "instance 1010");
    EXPECT_EQ(g_order[2].substr(0, 13), "instance 1005");
    EXPECT_EQ(g_order[3], "system");

    // With a tile present the full merge caps the depth at 11000 (seen in 3D mode).
    g_order.clear();
    RunVars.Room->AddTile(RoomTile{0, 0, bg, 0, 0, 16, 16, -50.0f, 1, 1, 1, 0xFFFFFF, 1, true});
    Graphics_Globals.mode3D = true;
    Frame();
    Graphics_Globals.mode3D = false;
    ASSERT_GE(g_order.size(), 1u);
    EXPECT_EQ(g_order[0], "instance 200000 at 11000");
}

TEST_F(RoomDrawingTest, EqualDepthsDrawTheLaterInstanceFirst) {
    LoadRoom(false);
    Routines::actions[0] = [](CInstance* self, CInstance*) { g_order.push_back(std::to_string(self->id)); };
    const int32_t first = Add(5.0f)->id;
    const int32_t second = Add(5.0f)->id;
    Frame();
    EXPECT_EQ(g_order, (std::vector<std::string>{std::to_string(second), std::to_string(first)}));
}

TEST_F(RoomDrawingTest, WithoutPreDrawTheBackBufferIsClearedAfterTheViews) {
    LoadRoom(false);
    EXPECT_EQ(ClearsAndHandlers(), (std::vector<std::string>{"clear", "draw", "clear"}));
}

TEST_F(RoomDrawingTest, ABackBufferNoPresentShowsIsNeitherClearedNorGivenTheApplicationSurface) {
    LoadRoom(false);
    Add(0.0f);
    // The clears, the handler, the device's draws (the handler draws nothing) and the
    // copies between surfaces of one frame.
    auto frame = [] {
        GpuCallLog calls;
        Graphics_Device()->SetCallLog(&calls);
        Routines::actions[0] = [&calls](CInstance*, CInstance*) { calls.Add("draw"); };
        Frame();
        Graphics_Device()->SetCallLog(nullptr);
        std::vector<std::string> seen;
        for (const std::string& line : calls.Lines()) {
            if (line.rfind("DrawPrimitive", 0) == 0) {
                seen.push_back("DrawPrimitive");
            } else if (line == "draw" || line.rfind("Clear(", 0) == 0 || line.rfind("StretchRect(", 0) == 0) {
                seen.push_back(line.substr(0, line.find('(')));
            }
        }
        return seen;
    };
    Graphics_SetPresentToWindow(false);
    const std::vector<std::string> hidden = frame();
    Graphics_SetPresentToWindow(true);
    // The view's clear in the application surface and the handler; no window clear,
    // no draw of the surface.
    EXPECT_EQ(hidden, (std::vector<std::string>{"Clear", "draw"}));
    // Shown, the window is cleared and given the surface: one draw straight from the
    // texture it was drawn into, with no copy between surfaces.
    EXPECT_EQ(frame(), (std::vector<std::string>{"Clear", "draw", "Clear", "DrawPrimitive"}));
}

TEST_F(RoomDrawingTest, WithPreDrawTheBackBufferIsClearedOnceBeforeTheFirstHandler) {
    LoadRoom(true);
    Add(0.0f);  // two handlers, one clear
    EXPECT_EQ(ClearsAndHandlers(), (std::vector<std::string>{"clear", "predraw", "predraw", "clear", "draw", "draw"}));
}

// The instances a walk of the whole active list from its deepest end runs Draw
// End for: live, visible, with an object that has the event itself or through a
// parent; `left` aside.
std::vector<int32_t> FullWalkOrder(const CInstance* left = nullptr) {
    std::vector<int32_t> ids;
    for (const CInstance* i = RunVars.Room->activeInstances.last; i != nullptr; i = i->previous) {
        if (i == left || i->LeftOut() || !i->visible || i->object == nullptr) continue;
        if (i->object->HasEvent(EVENT_DRAW, DRAW_EVENT_END)) ids.push_back(i->id);
    }
    return ids;
}

TEST_F(RoomDrawingTest, DrawEndRunsInTheOrderOfAFullWalkForObjectsMadeLaterAndInstancesAddedAtAnyDepth) {
    LoadRoom(false);  // object 0 draws, with no Draw End
    // Made at run time: an object given Draw End (routine 3) and a child that
    // inherits it, the lists rebuilt as adding an event does.
    const int32_t handler = Object_AddNew();
    CEvent* end = Object_Get(handler)->EventSlot(EVENT_DRAW, DRAW_EVENT_END);
    end->code = new CCode(3, false);
    end->name = "";
    const int32_t child = Object_AddNew();
    Object_Get(child)->SetParent(handler);
    ObjectLists_Build();
    ASSERT_TRUE(ObjectLists_Current());

    auto add = [](int32_t object, float depth) {
        CInstance* instance = RunVars.Room->CreateInstance(0.0f, 0.0f, object);
        instance->depth = depth;
        RunVars.Room->UnlinkActive(instance);
        RunVars.Room->InsertActiveByDepth(instance);
        return instance;
    };
    // Depths repeated across objects, in an order that is neither by depth nor by object.
    const float depths[] = {10, 5, 5, -3, 10, 7, 0, 5, -3, 12, 0, 7};
    for (int32_t i = 0; i < 12; ++i) add(i % 3 == 0 ? 0 : (i % 3 == 1 ? handler : child), depths[i]);
    add(child, 5.0f)->visible = false;
    add(handler, 7.0f)->MarkForDeletion();

    // The third handler adds one instance ahead of the walk (met this frame) and one
    // behind it (not).
    const CInstance* behind = nullptr;
    Routines::actions[3] = [&](CInstance*, CInstance*) {
        if (Routines::Selves(3).size() != 3) return;
        add(child, -20.0f);
        behind = add(handler, 100.0f);
    };
    Frame();
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(Routines::Selves(3), FullWalkOrder(behind));
    EXPECT_EQ(Routines::Selves(3).size(), 9u);

    // The next frame: the first object given Draw End too, more instances added
    // between frames and one re-sorted.
    Routines::runs.clear();
    Routines::actions[3] = nullptr;
    CEvent* firstEnd = Object_Get(0)->EventSlot(EVENT_DRAW, DRAW_EVENT_END);
    firstEnd->code = new CCode(3, false);
    firstEnd->name = "";
    ObjectLists_Build();
    add(handler, 5.0f);
    add(child, 10.0f);
    CInstance* moved = add(handler, -3.0f);
    moved->depth = 6.0f;
    RunVars.Room->UnlinkActive(moved);
    RunVars.Room->InsertActiveByDepth(moved);
    Frame();
    EXPECT_EQ(Routines::Selves(3), FullWalkOrder());
    EXPECT_EQ(Routines::Selves(3).size(), 17u);
    RunVars.Room->RemoveDestroyedInstances();
}

TEST_F(RoomDrawingTest, AnUnbalancedStackIsReportedAndSkipsTheGuiEvents) {
    LoadRoom(false, true);
    Add(0.0f);
    Routines::actions[2] = [](CInstance*, CInstance*) { Surface_SetTarget(0, Surface_ApplicationId()); };
    ErrorCapture errors;
    Frame();  // the GUI handler leaves a level set
    EXPECT_EQ(Routines::Selves(2).size(), 1u);
    Frame();  // reported now, and no GUI event this time
    EXPECT_NE(errors.Text().find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos);
    EXPECT_EQ(Routines::Selves(2).size(), 1u);
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    Error_SetLastText(nullptr);
}

// ---- views, the copy and the GUI, over a room the test describes ----

TEST_F(RoomDrawingTest, AFollowedViewMovesByItsBorderRoomAndSpeed) {
    LoadRoom(false);
    CInstance* followed = Add(0.0f);
    followed->x = 390.4f;
    followed->y = 100.0f;
    struct Case {
        const char* what;
        float width;
        int32_t border, speed, room, follow;
        float x, expected;
    };
    const Case cases[] = {
        {"border 32", 400, 32, -1, 1000, 0, 0, 22},
        {"border over half the width centres", 400, 200, -1, 1000, 0, 0, 190},
        {"speed 5", 400, 32, 5, 1000, 0, 0, 5},
        {"wider than the room", 500, 32, -1, 400, 0, 0, -100},
        {"no object", 400, 32, -1, 1000, -1, 7, 7},
        {"by instance id", 400, 32, -1, 1000, followed->id, 0, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomScreenState room;
        room.width = c.room;
        room.height = 1000;
        room.viewsEnabled = true;
        RoomScreenView& v = room.views[0];
        v.visible = true;
        v.viewWidth = c.width;
        v.viewHeight = 240;
        v.hBorder = c.border;
        v.hSpeed = c.speed;
        v.followObject = c.follow;
        v.viewX = c.x;
        RoomDrawing_FollowViewsOf(room);
        EXPECT_EQ(room.views[0].viewX, c.expected);
        // The room's own view moves with the frame's copy of it.
        if (c.follow >= 0) {
            EXPECT_EQ(RunVars.Room->views[0].viewX, c.expected);
        }
    }
    Window_ClearViewPorts();
}

RoomScreenState g_room;

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_room = RoomScreenState{};
        g_room.width = 1000;
        g_room.height = 1000;
        g_room.viewsEnabled = true;
    }
    void TearDown() override {
        Draw_ResetScreenState();
        RoomDrawing_Reset();
        Window_ClearViewPorts();
        Window_SetMouseScale(1.0f, 1.0f);
    }
};

TEST_F(ViewsTest, MouseFactorsAreTheSurfaceOverThePortsAndOneWithoutPorts) {
    for (int i = 0; i < 2; ++i) {
        RoomScreenView& v = g_room.views[i];
        v.visible = true;
        v.portX = 400 * i;
        v.portWidth = 400;
        v.portHeight = 240;
    }
    float x = 0, y = 0;
    Draw_SetApplicationSurfaceSize(800, 240);
    RoomDrawing_FollowViewsOf(g_room);
    RoomDrawing_MouseFactors(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    Draw_SetApplicationSurfaceSize(400, 120);
    RoomDrawing_FollowViewsOf(g_room);
    RoomDrawing_MouseFactors(&x, &y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.5f);
    ASSERT_NE(Window_ViewPort(1), nullptr);
    EXPECT_TRUE(Window_ViewPort(1)->inUse);
    EXPECT_EQ(Window_ViewPort(1)->portX, 400.0f);
    // No visible view, or ports of no width: one to one.
    g_room.views[0].portWidth = g_room.views[1].portWidth = 0;
    g_room.views[1].portX = 0;
    RoomDrawing_FollowViewsOf(g_room);
    RoomDrawing_MouseFactors(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.5f);
}

class ScreenDeviceTest : public ::testing::Test {
protected:
    void Open(int32_t width, int32_t height, uint32_t flags) {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(width, height, flags);
        ASSERT_TRUE(GR_D3D_Init(width, height, flags));
        ASSERT_TRUE(Graphics_BeginFrame());
    }
    void TearDown() override {
        Graphics_EndFrame(false);
        Surface_FreeAll();
        Draw_ResetScreenState();
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }
};

TEST_F(ScreenDeviceTest, TheApplicationSurfaceIsLetterboxedWithBarsOfSixty) {
    Open(800, 600, 0x10);
    const int32_t id = Surface_Create(400, 240, -1);
    Surface_SetApplicationId(id);
    Surface_SetApplicationSize(400, 240);
    Graphics_SetViewArea(0, 0, 800, 600, 0);
    VertexLog log;
    Draw_BlitApplicationSurface(id, 0, 0, 800, 600, true, true);
    std::vector<Vertex24> v = log.TakeVertices24();
    ASSERT_EQ(v.size(), 6u);
    float minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f;
    for (const Vertex24& p : v) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_FLOAT_EQ(minX, 0.0f);
    EXPECT_FLOAT_EQ(maxX, 800.0f);
    EXPECT_FLOAT_EQ(minY, 60.0f);
    EXPECT_FLOAT_EQ(maxY, 540.0f);
}

TEST_F(ScreenDeviceTest, TheGuiSizeScalesAndOffsetsTheGuiRegion) {
    Open(800, 480, 0);
    Draw_GuiSettings().width = 200;
    Draw_GuiSettings().height = 120;
    float world[16], inverse[16], xs = 0, ys = 0, xo = 0, yo = 0;
    Draw_BuildGUIMatrices(world, inverse, &xs, &ys, &xo, &yo);
    EXPECT_EQ(xs, 4.0f);
    EXPECT_EQ(ys, 4.0f);
    EXPECT_EQ(xo, -400.0f);
    EXPECT_EQ(yo, -240.0f);
    Draw_SetDefaultProjection();
    int32_t l = 0, t = 0, r = 0, b = 0;
    Graphics_GetViewBounds(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(b, 120);
    // Not set: the window itself, scales 1.
    Draw_ResetScreenState();
    Draw_BuildGUIMatrices(world, inverse, &xs, &ys, &xo, &yo);
    EXPECT_EQ(xs, 1.0f);
    EXPECT_EQ(ys, 1.0f);
    Draw_SetDefaultProjection();
    Graphics_GetViewBounds(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 800);
    EXPECT_EQ(b, 480);
    // A maximised scale of 0 is never inverted.
    Draw_GuiSettings().maximise = true;
    Draw_GuiSettings().maximiseXScale = 0.0f;
    Draw_BuildGUIMatrices(world, inverse, &xs, &ys, &xo, &yo);
    EXPECT_TRUE(std::isfinite(inverse[0]));
    EXPECT_TRUE(std::isfinite(inverse[12]));
}

}  // namespace
