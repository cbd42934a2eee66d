// A real particle system in the room drawing's depth merge: at equal depth it comes
// after the instance and before the tile; with automatic draw off it is not drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_draw.h"
#include "draw/particles/particle_engine.h"
#include "draw/particles/particle_shapes.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "room_test_support.h"
#include "runner/session/room_drawing.h"

namespace {

using roomtest::Routines;

// Both the instance's draw routine and the watcher append here, so the order of the entries is the
// order in which things were drawn.
std::vector<std::string> g_seen;

// Names each reservation by its texture: a particle shape or anything else (a tile).
class Watcher : public VertexBatchWatcher {
public:
    Watcher() { VertexBatch_SetWatcher(this); }
    // Unregisters at the end of the scope, because the batch would otherwise keep a pointer to a
    // dead stack object.
    ~Watcher() override { VertexBatch_SetWatcher(nullptr); }
    // A copy's destructor would clear the registration while the original was still in use.
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    void Settle() override {}
    // Shape 2 must match the shape the test gives its particle type; a system with any other shape
    // would be recorded as "other", just like the tile.
    void Reserved(int32_t, CTextureM* texture, int32_t, int32_t, const void*) override {
        g_seen.push_back(texture == Particle_ShapeTexture(2) ? "system" : "other");
    }
    void Trimmed(int32_t) override {}
};

class ParticleMergeTest : public roomtest::RoomWorld {
protected:
    void SetUp() override {
        roomtest::RoomWorld::SetUp();
        Particle_Init();
        Graphics_SetEmbeddedImages(Particle_ProgramImageTable());
        Particle_CreateTextures();
    }
    void TearDown() override {
        Particle_Shutdown();
        // The list is global and outlives the fixture, so entries left here would leak into a
        // later test.
        g_seen.clear();
        roomtest::RoomWorld::TearDown();
    }
};

TEST_F(ParticleMergeTest, ASystemAtAnInstancesAndATilesDepthComesBetweenThem) {
    dataimage::GameImageDesc d = Image();
    dataimage::ObjectDesc object;
    object.name = "obj_drawn";
    // Binds the event to routine 0, whose action is installed after the room has started.
    object.events[8].push_back(Event(0, 0));
    d.header.roomOrder = {0};
    d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "room_draw";
    room.width = 400;
    room.height = 300;
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    ASSERT_TRUE(Load(d)) << GameData_LastError();
    Start(0);
    ASSERT_NE(RunVars.Room, nullptr);
    Routines::actions[0] = [](CInstance*, CInstance*) { g_seen.push_back("instance"); };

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
    CInstance* instance = RunVars.Room->CreateInstance(0.0f, 0.0f, 0);
    // The test needs equal depths: the instance gets 0 here, while the tile and the system are
    // given no depth of their own.
    instance->depth = 0;

    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_SetShape(t, 2);
    ParticleSystem_CreateParticles(ps, 50, 50, t, 1);
    {
        Watcher watcher;
        ASSERT_TRUE(Graphics_BeginFrame());
        RoomDrawing_Frame();
        Graphics_EndFrame(false);
    }
    // Stops the test before begin() + 3 could run past the end; reservations after the third are
    // allowed and not compared.
    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(g_seen.begin(), g_seen.begin() + 3),
              (std::vector<std::string>{"instance", "system", "other"}));

    // Without this, the checks below would read the first frame's entries, where index 1 is
    // "system".
    g_seen.clear();
    ParticleSystem_SetAutoDraw(ps, false);
    {
        Watcher watcher;
        ASSERT_TRUE(Graphics_BeginFrame());
        RoomDrawing_Frame();
        Graphics_EndFrame(false);
    }
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], "instance");
    // With the system skipped, the tile moves up from index 2 to index 1.
    EXPECT_EQ(g_seen[1], "other");
}

}  // namespace
