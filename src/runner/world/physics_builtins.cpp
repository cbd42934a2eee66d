/*
 * Implements the physics script functions over the current room's world and the shared fixture
 * definitions. A builtin typically reads its arguments through the rounding, flag or pixel
 * helpers, looks up the world or definition, reports an error if that fails, and otherwise writes
 * straight into what it found. The fixture setters and shapers go through two templates that do
 * the lookup, so the small functions they wrap can rely on valid pointers. Binding is done by
 * Physics_BindFixture, which turns a target number into instances and hands each one on. Scripts
 * reach the builtins through the table that Physics_RegisterFunctions adds.
 */
#include "runner/world/physics_builtins.h"

#include <cmath>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/physics_world.h"
#include "runner/world/room/room.h"

namespace {

// Targets that name no object or id: -1 is the calling instance, -3 the current room's active
// instances.
constexpr int32_t kSelf = -1;
constexpr int32_t kAll = -3;
// Targets from here up are instance ids and the rest object indices: 99999 is looked up as an
// object, 100000 as an instance.
constexpr int32_t kFirstInstanceId = 100000;

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
constexpr const char* kNoWorldToBind = "Cannot bind a fixture if no physics world exists for the current room";

// Callers return by themselves after this, so no builtin here counts on the report to end it.
void Misuse(const char* message) { ReportRuntimeError(message, false); }

// Ids, indices and targets: rounded to the nearest integer.
int32_t RoundedArg(ScriptValue* args, int32_t index) { return Safe_DoubleToInt32(std::nearbyint(ZQGR(args, index))); }
// Flags: rounded, then compared with 0.5.
bool FlagArg(ScriptValue* args, int32_t index) { return std::nearbyint(ZQGR(args, index)) > 0.5; }
// Pixel values: single precision before the scale.
float PixelsArg(ScriptValue* args, int32_t index, const CPhysicsWorld* world) {
    // The scale is metres per pixel: at 0.1 an argument of 32 becomes about 3.2. It is read at the
    // moment of the call, so the world must have its scale before shapes are described.
    return static_cast<float>(ZQGR(args, index)) * world->scale;
}

// Null both when no room is current and when the room has no world. WorldOrMisuse tells the two
// apart for the script.
CPhysicsWorld* CurrentWorld() { return Run_Room != nullptr ? Run_Room->physicsWorld : nullptr; }

// The world of a world builtin; null after the message.
CPhysicsWorld* WorldOrMisuse() {
    if (Run_Room == nullptr) {
        Misuse(kNoRoom);
        return nullptr;
    }
    // There is no early return here: after the message the null pointer itself is returned, which
    // makes the caller's test fail.
    if (Run_Room->physicsWorld == nullptr) Misuse(kNoWorld);
    return Run_Room->physicsWorld;
}

// Argument 0 must be the fixture id in each builtin that uses this, which is why their values
// start at argument 1.
CPhysicsFixture* FixtureOrMisuse(ScriptValue* args) {
    CPhysicsFixture* fixture = PhysicsFixture_Find(RoundedArg(args, 0));
    if (fixture == nullptr) Misuse(kNoFixture);
    return fixture;
}

// ---- World ------------------------------------------------------------------------

void F_PhysicsWorldCreate(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // With no room there is nowhere to store a world, so nothing is changed.
    if (Run_Room == nullptr) return Misuse(kNoRoom);
    const auto scale = static_cast<float>(ZQGR(args, 0));
    // A second call in the same room keeps the world with its bodies and gravity, and changes just
    // the scale and update speed. A new world starts with gravity 0 along x and 10 along y.
    if (Run_Room->physicsWorld == nullptr) {
        Run_Room->physicsWorld = Physics_CreateWorld(scale, Run_Room->speed, 0.0f, 10.0f);
    } else {
        // Bodies keep their metre positions.
        Run_Room->physicsWorld->scale = scale;
        Run_Room->physicsWorld->updateSpeed = Run_Room->speed;
    }
    // The room's own flag and scale are set in both cases; CRoom::CopyFrom copies them beside the
    // world, so they have to agree with it.
    Run_Room->hasPhysicsWorld = true;
    Run_Room->pixelsToMetres = scale;
}

void F_PhysicsWorldGravity(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (CPhysicsWorld* world = WorldOrMisuse()) {
        // Gravity goes in as given. Unlike shape sizes it is not converted from pixels.
        world->SetGravity(static_cast<float>(ZQGR(args, 0)), static_cast<float>(ZQGR(args, 1)));
    }
}

void F_PhysicsWorldUpdateSpeed(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Rounded to a whole number. With the default rounding mode halves go to the even neighbour,
    // so 2.5 gives 2 and 3.5 gives 4.
    if (CPhysicsWorld* world = WorldOrMisuse()) world->updateSpeed = RoundedArg(args, 0);
}

void F_PhysicsWorldUpdateIterations(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (CPhysicsWorld* world = WorldOrMisuse()) world->iterations = RoundedArg(args, 0);
}

// Debug drawing is not built yet: the world is checked, nothing is drawn.
void F_PhysicsWorldDrawDebug(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (CurrentWorld() == nullptr) Misuse(kNoWorld);
}

void F_PhysicsPauseEnable(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Looked up directly so that this builtin can report its own text, the same for a missing room
    // and a missing world.
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr)
        return Misuse("physics_pause_enable() The current room does not have a physics world representation");
    // Physics_StepWorld reads this flag after it has moved the instances on paths, so a pause
    // stops the library step but not the paths. An argument of 0.5 rounds to 0 and does not pause;
    // 0.6 does.
    world->paused = FlagArg(args, 0);
}

// ---- Fixture definitions ----------------------------------------------------------

void F_PhysicsFixtureCreate(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The script holds only the id; the later fixture calls find the definition again by it.
    ScriptValue_SetReal(&result, PhysicsFixture_Create()->id);
}

// A builtin that sets one value of a definition.
template <void (*Set)(CPhysicsFixture*, ScriptValue*)>
void FixtureSetter(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The setter is a template argument, so each instantiation is a plain function with the
    // builtin signature and can stand in the table. It is not called when the id finds nothing.
    if (CPhysicsFixture* fixture = FixtureOrMisuse(args)) Set(fixture, args);
}

// A builtin that shapes a definition in pixels: it needs the world (after the id).
template <void (*Shape)(CPhysicsFixture*, ScriptValue*, const CPhysicsWorld*)>
void FixtureShaper(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The id is checked before the world, so when both are missing the script sees the fixture
    // message.
    CPhysicsFixture* fixture = FixtureOrMisuse(args);
    if (fixture == nullptr) return;
    const CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) return Misuse(kNoWorld);
    Shape(fixture, args, world);
}

// Takes no value: the flag can be switched on here, and no builtin in the table switches it off
// again.
void SetKinematic(CPhysicsFixture* f, ScriptValue*) { f->kinematic = true; }
void SetAwake(CPhysicsFixture* f, ScriptValue* args) { f->awake = FlagArg(args, 1); }
void SetDensity(CPhysicsFixture* f, ScriptValue* args) { f->def.density = static_cast<float>(ZQGR(args, 1)); }
void SetRestitution(CPhysicsFixture* f, ScriptValue* args) { f->def.restitution = static_cast<float>(ZQGR(args, 1)); }
void SetFriction(CPhysicsFixture* f, ScriptValue* args) { f->def.friction = static_cast<float>(ZQGR(args, 1)); }
void SetGroup(CPhysicsFixture* f, ScriptValue* args) {
    // The library keeps the group in 16 bits, so the useful range is -32768 to 32767. Fixtures
    // sharing a positive group always collide, those sharing a negative one never do.
    f->def.filter.groupIndex = static_cast<int16_t>(RoundedArg(args, 1));
}
void SetSensor(CPhysicsFixture* f, ScriptValue* args) { f->def.isSensor = FlagArg(args, 1); }
void SetLinearDamping(CPhysicsFixture* f, ScriptValue* args) { f->linearDamping = static_cast<float>(ZQGR(args, 1)); }
void SetAngularDamping(CPhysicsFixture* f, ScriptValue* args) { f->angularDamping = static_cast<float>(ZQGR(args, 1)); }
// Polygon and chain take no sizes here, so they use the setter template and need no world. Their
// points come later through physics_fixture_add_point, which does need one for the scale.
void SetPolygon(CPhysicsFixture* f, ScriptValue*) { f->SetPolygonShape(); }
void SetChain(CPhysicsFixture* f, ScriptValue* args) { f->SetChainShape(FlagArg(args, 1)); }

void ShapeCircle(CPhysicsFixture* f, ScriptValue* args, const CPhysicsWorld* w) {
    f->SetCircleShape(PixelsArg(args, 1, w));
}
void ShapeBox(CPhysicsFixture* f, ScriptValue* args, const CPhysicsWorld* w) {
    f->SetBoxShape(PixelsArg(args, 1, w), PixelsArg(args, 2, w));
}
void ShapeEdge(CPhysicsFixture* f, ScriptValue* args, const CPhysicsWorld* w) {
    f->SetEdgeShape(PixelsArg(args, 1, w), PixelsArg(args, 2, w), PixelsArg(args, 3, w), PixelsArg(args, 4, w));
}
void AddPoint(CPhysicsFixture* f, ScriptValue* args, const CPhysicsWorld* w) {
    // The definition judges the point itself; a refusal reaches the script only as this message,
    // since the builtin sets no result.
    if (!f->AddPoint(PixelsArg(args, 1, w), PixelsArg(args, 2, w))) Misuse(kBadPoint);
}

void F_PhysicsFixtureBind(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, Physics_BindFixture(self, RoundedArg(args, 0), RoundedArg(args, 1), 0.0f, 0.0f));
}

void F_PhysicsFixtureBindExt(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    // The offsets stay in pixels, as the binding expects, and so bypass PixelsArg.
    ScriptValue_SetReal(
        &result, Physics_BindFixture(self, RoundedArg(args, 0), RoundedArg(args, 1), static_cast<float>(ZQGR(args, 2)),
                                     static_cast<float>(ZQGR(args, 3))));
}

void F_PhysicsFixtureDelete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    PhysicsFixture_Delete(RoundedArg(args, 0));
}

// The number is the argument count including the fixture id, and has to cover the highest index
// the function reads: the edge shape reads arguments 1 to 4 after the id, hence 5.
constexpr BuiltinFunctionDef kPhysicsFunctions[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0},
    {"physics_fixture_set_kinematic", FixtureSetter<SetKinematic>, 1},
    {"physics_fixture_set_awake", FixtureSetter<SetAwake>, 2},
    {"physics_fixture_set_density", FixtureSetter<SetDensity>, 2},
    {"physics_fixture_set_restitution", FixtureSetter<SetRestitution>, 2},
    {"physics_fixture_set_friction", FixtureSetter<SetFriction>, 2},
    {"physics_fixture_set_collision_group", FixtureSetter<SetGroup>, 2},
    {"physics_fixture_set_sensor", FixtureSetter<SetSensor>, 2},
    {"physics_fixture_set_linear_damping", FixtureSetter<SetLinearDamping>, 2},
    {"physics_fixture_set_angular_damping", FixtureSetter<SetAngularDamping>, 2},
    {"physics_fixture_set_circle_shape", FixtureShaper<ShapeCircle>, 2},
    {"physics_fixture_set_box_shape", FixtureShaper<ShapeBox>, 3},
    {"physics_fixture_set_edge_shape", FixtureShaper<ShapeEdge>, 5},
    {"physics_fixture_set_polygon_shape", FixtureSetter<SetPolygon>, 1},
    {"physics_fixture_set_chain_shape", FixtureSetter<SetChain>, 2},
    {"physics_fixture_add_point", FixtureShaper<AddPoint>, 3},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1},
};

}  // namespace

// Returns the index of the last fixture bound, or -1 if none was.
int32_t Physics_BindFixture(CInstance* self, int32_t id, int32_t target, float offsetX, float offsetY) {
    CPhysicsFixture* definition = PhysicsFixture_Find(id);
    if (definition == nullptr) {
        Misuse(kNoFixture);
        return -1;
    }
    // Checked once for all targets. It also guarantees that Run_Room is not null for the walk over
    // its instances below.
    if (CurrentWorld() == nullptr) {
        Misuse(kNoWorldToBind);
        return -1;
    }
    int32_t index = -1;
    if (target == kSelf) {
        if (self != nullptr) index = Physics_BindFixtureToInstance(definition, self, offsetX, offsetY);
    } else if (target == kAll) {
        for (CInstance* instance = Run_Room->activeInstances.first; instance != nullptr; instance = instance->next) {
            // Each bind overwrites the index: if three instances get 0, 1 and 2, the script
            // receives 2. With no instance to bind it stays -1.
            if (!instance->LeftOut()) index = Physics_BindFixtureToInstance(definition, instance, offsetX, offsetY);
        }
    } else if (target >= kFirstInstanceId) {
        // An instance named by id is bound without the LeftOut test that the group targets apply.
        CInstance* instance = Instance_Find(target);
        if (instance == nullptr) {
            Misuse("  is not valid.");
            return -1;
        }
        // What remains is an object index. One that finds no object ends in -1 without a message.
        index = Physics_BindFixtureToInstance(definition, instance, offsetX, offsetY);
    } else if (CObject* object = Object_Get(target); object != nullptr) {
        for (auto* node = object->instances.First(); node != nullptr; node = node->next) {
            CInstance* instance = node->value;
            if (!instance->LeftOut()) index = Physics_BindFixtureToInstance(definition, instance, offsetX, offsetY);
        }
    }
    return index;
}

void Physics_RegisterFunctions() { Function_AddTable(kPhysicsFunctions); }
