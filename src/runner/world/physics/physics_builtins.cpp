/*
 * Implements the script-callable physics builtins for the room's world, for fixture definitions
 * and for bodies, and ends with the table that ties script names to handlers. A handler reads its
 * arguments by index, looks up what it needs (the current room's world, a definition by id, the
 * caller's body), reports a misuse and leaves when that is missing, and otherwise forwards to the
 * physics classes. Handlers that differ in a single call share a template. Shaping a circle, box
 * or edge, adding points and binding need a world first, because pixel lengths are converted with
 * its scale; the plain definition setters do not.
 */
#include "runner/world/physics/physics_builtins.h"

#include <cmath>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "draw/physics/physics_debug_render.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/physics/physics_joint_builtins.h"
#include "runner/world/physics/physics_particle_builtins.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kSelf = -1;
constexpr int32_t kAll = -3;
// Splits the two kinds of non-negative target: 100000 goes to Instance_Find, while 99999 is still
// looked up as an object index.
constexpr int32_t kFirstInstanceId = 100000;

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
constexpr const char* kNoWorldToBind = "Cannot bind a fixture if no physics world exists for the current room";

// Callers leave on their own after the report. The `return Misuse(...)` form works in the void
// handlers because this returns void too.
void Misuse(const char* message) { ReportRuntimeError(message, false); }

// Ids, indices and targets: rounded to the nearest integer.
int32_t RoundedArg(ScriptValue* args, int32_t index) { return Safe_DoubleToInt32(std::nearbyint(ZQGR(args, index))); }
// Flags: rounded, then compared with 0.5.
bool FlagArg(ScriptValue* args, int32_t index) { return std::nearbyint(ZQGR(args, index)) > 0.5; }
// Pixel values: single precision before the scale.
float PixelsArg(ScriptValue* args, int32_t index, const CPhysicsWorld* world) {
    // With a scale of 0.1, an argument of 32 pixels becomes 3.2 in world units.
    return static_cast<float>(ZQGR(args, index)) * world->scale;
}

// Null covers both the missing room and the room without a world, so callers that use this give
// one message for the two cases.
CPhysicsWorld* CurrentWorld() { return RunVars.Room != nullptr ? RunVars.Room->physicsWorld : nullptr; }

// The world of a world builtin; null after the message.
CPhysicsWorld* WorldOrMisuse() {
    // Tells the missing room apart from the missing world, with a message for each; the caller
    // sees null either way.
    if (RunVars.Room == nullptr) {
        Misuse(kNoRoom);
        return nullptr;
    }
    if (RunVars.Room->physicsWorld == nullptr) Misuse(kNoWorld);
    return RunVars.Room->physicsWorld;
}

CPhysicsFixture* FixtureOrMisuse(ScriptValue* args) {
    // The id is argument 0 in each builtin that comes through here, so the setters and shapers
    // below read their own values from index 1.
    CPhysicsFixture* fixture = PhysicsFixture_Find(RoundedArg(args, 0));
    if (fixture == nullptr) Misuse(kNoFixture);
    return fixture;
}

// ---- World ------------------------------------------------------------------------

void F_PhysicsWorldCreate(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (RunVars.Room == nullptr) return Misuse(kNoRoom);
    const auto scale = static_cast<float>(ZQGR(args, 0));
    // A second call keeps the existing world and only changes its scale and speed, so bodies shift
    // on screen: one at 10 metres is drawn at pixel 100 with scale 0.1 and at pixel 200 after a
    // change to 0.05.
    if (RunVars.Room->physicsWorld == nullptr) {
        RunVars.Room->physicsWorld = Physics_CreateWorld(scale, RunVars.Room->speed, 0.0f, 10.0f);
    } else {
        // Bodies keep their metre positions.
        RunVars.Room->physicsWorld->scale = scale;
        RunVars.Room->physicsWorld->updateSpeed = RunVars.Room->speed;
    }
    // Done for a new and a reused world alike, so the room's own copy of the scale agrees with the
    // world's after this call.
    RunVars.Room->hasPhysicsWorld = true;
    RunVars.Room->pixelsToMetres = scale;
}

void F_PhysicsWorldGravity(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (CPhysicsWorld* world = WorldOrMisuse()) {
        // Gravity is handed on as given; the pixel scale is not applied to it.
        world->SetGravity(static_cast<float>(ZQGR(args, 0)), static_cast<float>(ZQGR(args, 1)));
    }
}

void F_PhysicsWorldUpdateSpeed(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (CPhysicsWorld* world = WorldOrMisuse()) world->SetUpdateSpeed(RoundedArg(args, 0));
}

void F_PhysicsWorldUpdateIterations(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    if (CPhysicsWorld* world = WorldOrMisuse()) world->SetIterations(RoundedArg(args, 0));
}

// Debug flags: truncated toward zero.
int32_t TruncatedArg(ScriptValue* args, int32_t index) { return Safe_DoubleToInt32(std::trunc(ZQGR(args, index))); }

void F_PhysicsWorldDrawDebug(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) return Misuse(kNoWorld);
    // Truncation matters for fractions: 3.9 gives 3 here, where RoundedArg would give 4.
    PhysicsDebug_DrawWorld(world, TruncatedArg(args, 0));
}

void F_PhysicsPauseEnable(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr)
        return Misuse("physics_pause_enable() The current room does not have a physics world representation");
    // Halves round to even under the default rounding mode, so 0.5 becomes 0 and unpauses, while
    // 0.6 becomes 1 and pauses. Negative numbers count as false.
    world->paused = FlagArg(args, 0);
}

// ---- Fixture definitions ----------------------------------------------------------

void F_PhysicsFixtureCreate(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The script holds only the id; FixtureOrMisuse turns it back into the definition on later
    // calls.
    ScriptValue_SetReal(&result, PhysicsFixture_Create()->id);
}

// A builtin that sets one value of a definition.
template <void (*Set)(CPhysicsFixture*, ScriptValue*)>
void FixtureSetter(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The setter is a template argument, so each instantiation is an ordinary function with the
    // builtin signature and fits the table directly. Set runs only with a definition that was
    // found, which is why the setters below do no null check.
    if (CPhysicsFixture* fixture = FixtureOrMisuse(args)) Set(fixture, args);
}

// A builtin that shapes a definition in pixels: it needs the world (after the id).
template <void (*Shape)(CPhysicsFixture*, ScriptValue*, const CPhysicsWorld*)>
void FixtureShaper(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsFixture* fixture = FixtureOrMisuse(args);
    // The definition is checked before the world, so with both missing the script gets the fixture
    // message alone.
    if (fixture == nullptr) return;
    const CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) return Misuse(kNoWorld);
    Shape(fixture, args, world);
}

// Takes no flag, and no row in this table clears the field again on the same definition.
void SetKinematic(CPhysicsFixture* f, ScriptValue*) { f->kinematic = true; }
void SetAwake(CPhysicsFixture* f, ScriptValue* args) { f->awake = FlagArg(args, 1); }
void SetDensity(CPhysicsFixture* f, ScriptValue* args) { f->def.density = static_cast<float>(ZQGR(args, 1)); }
void SetRestitution(CPhysicsFixture* f, ScriptValue* args) { f->def.restitution = static_cast<float>(ZQGR(args, 1)); }
void SetFriction(CPhysicsFixture* f, ScriptValue* args) { f->def.friction = static_cast<float>(ZQGR(args, 1)); }
void SetGroup(CPhysicsFixture* f, ScriptValue* args) {
    // The group index is a 16-bit field, so only values from -32768 to 32767 keep their number
    // through the cast. The sign has to survive: in Box2D, fixtures sharing a positive group
    // always collide and those sharing a negative group never do.
    f->def.filter.groupIndex = static_cast<int16_t>(RoundedArg(args, 1));
}
void SetSensor(CPhysicsFixture* f, ScriptValue* args) { f->def.isSensor = FlagArg(args, 1); }
void SetLinearDamping(CPhysicsFixture* f, ScriptValue* args) { f->linearDamping = static_cast<float>(ZQGR(args, 1)); }
void SetAngularDamping(CPhysicsFixture* f, ScriptValue* args) { f->angularDamping = static_cast<float>(ZQGR(args, 1)); }
// No length is passed here: the corners arrive through AddPoint, already scaled. Polygon and chain
// can therefore go through FixtureSetter and work without a world.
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
    // A refused point produces the message only; the builtin sets no result that a script could
    // test.
    if (!f->AddPoint(PixelsArg(args, 1, w), PixelsArg(args, 2, w))) Misuse(kBadPoint);
}

void F_PhysicsFixtureBind(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    // The plain form is the extended one with a zero offset. Failures come back as -1 from
    // Physics_BindFixture, which has already given the message.
    ScriptValue_SetReal(&result, Physics_BindFixture(self, RoundedArg(args, 0), RoundedArg(args, 1), 0.0f, 0.0f));
}

void F_PhysicsFixtureBindExt(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    // The offsets stay in pixels and are not multiplied by the scale here, unlike the lengths read
    // through PixelsArg.
    ScriptValue_SetReal(
        &result, Physics_BindFixture(self, RoundedArg(args, 0), RoundedArg(args, 1), static_cast<float>(ZQGR(args, 2)),
                                     static_cast<float>(ZQGR(args, 3))));
}

void F_PhysicsFixtureDelete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The id is passed on without FixtureOrMisuse, so this builtin itself gives no message for an
    // unknown one.
    PhysicsFixture_Delete(RoundedArg(args, 0));
}

// ---- Bodies ----------------------------------------------------------------------

constexpr const char* kNoBody = "The instance does not have an associated physics representation";

CPhysicsObject* BodyOf(CInstance* self) {
    // The wrapper alone is not enough: code below hands object->body to the overlap test, so a
    // wrapper whose body is null counts as no body.
    return self != nullptr && self->physicsObject != nullptr && self->physicsObject->body != nullptr
               ? self->physicsObject
               : nullptr;
}

// Self's body; null after the message.
CPhysicsObject* BodyOrMisuse(CInstance* self) {
    CPhysicsObject* object = BodyOf(self);
    if (object == nullptr) Misuse(kNoBody);
    return object;
}

// Self's body and the world, checked in that order; false after the message.
bool BodyAndWorld(CInstance* self, CPhysicsObject** object, CPhysicsWorld** world) {
    *object = BodyOrMisuse(self);
    // The world pointer is left unwritten on this path, so callers start both pointers at null and
    // must not use either after a false answer.
    if (*object == nullptr) return false;
    *world = CurrentWorld();
    if (*world == nullptr) {
        Misuse(kNoWorld);
        return false;
    }
    return true;
}

float FloatArg(ScriptValue* args, int32_t index) { return static_cast<float>(ZQGR(args, index)); }

// A builtin that applies a point (pixels) and a vector (library units) to the body.
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
void ApplyAtPoint(ScriptValue&, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsObject* object = nullptr;
    CPhysicsWorld* world = nullptr;
    // The world is needed for its scale: arguments 0 and 1 are converted from pixels, while 2 and
    // 3 go through as they are.
    if (!BodyAndWorld(self, &object, &world)) return;
    (object->*Apply)(PixelsArg(args, 0, world), PixelsArg(args, 1, world), FloatArg(args, 2), FloatArg(args, 3));
}

void F_PhysicsApplyAngularImpulse(ScriptValue&, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsObject* object = nullptr;
    CPhysicsWorld* world = nullptr;
    // The world is only a precondition here. The impulse is a single unscaled number, but without
    // a world the call is still reported and skipped.
    if (BodyAndWorld(self, &object, &world)) object->ApplyAngularImpulse(FloatArg(args, 0));
}

void F_PhysicsApplyTorque(ScriptValue&, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    // Needs the body alone: no length is converted, so a missing world is not checked for.
    if (CPhysicsObject* object = BodyOrMisuse(self)) object->ApplyTorque(FloatArg(args, 0));
}

void F_PhysicsMassProperties(ScriptValue&, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsObject* object = nullptr;
    CPhysicsWorld* world = nullptr;
    if (!BodyAndWorld(self, &object, &world)) return;
    // Only the middle two arguments are lengths and get the scale; the first and last are passed
    // unchanged.
    object->SetMassProperties(FloatArg(args, 0), PixelsArg(args, 1, world), PixelsArg(args, 2, world),
                              FloatArg(args, 3));
}

// Self's fixtures and joints in the current draw colour; nothing without a body.
void F_PhysicsDrawDebug(ScriptValue&, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    const CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) return Misuse(kNoWorld);
    // The inverse scale turns metres back into pixels: a scale of 0.1 gives a factor of 10. BodyOf
    // is used instead of BodyOrMisuse, so an instance without a body draws nothing and reports
    // nothing.
    if (const CPhysicsObject* object = BodyOf(self)) PhysicsDebug_DrawObject(*object, 1.0f / world->scale);
}

// Reads one material value of the caller's body at the index in argument 0. The getter is a const
// member pointer, so one body serves friction, density and restitution. Without a body the script
// gets the message and -1.
template <float (CPhysicsObject::*Get)(int32_t) const>
void MaterialGetter(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsObject* object = BodyOrMisuse(self);
    ScriptValue_SetReal(&result, object != nullptr ? (object->*Get)(RoundedArg(args, 0)) : -1.0);
}

// Counterpart of MaterialGetter. The result is 0 whether or not a body was found, so only the
// message tells a script that nothing was set.
template <void (CPhysicsObject::*Set)(int32_t, float)>
void MaterialSetter(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0.0);
    if (CPhysicsObject* object = BodyOrMisuse(self)) (object->*Set)(RoundedArg(args, 0), FloatArg(args, 1));
}

// The instances a target names (-1 self, -3 every active instance, an instance id
// from 100000, else the instances of that object), passed to `visit` until it
// answers false. False when an id names no instance (the message given).
template <typename Visit>
bool ForEachTarget(CInstance* self, int32_t target, const char* invalidText, Visit visit) {
    // A self target, like a single id further down, is visited without the LeftOut() test; that
    // filter applies only to the two list walks.
    if (target == kSelf) {
        if (self != nullptr) visit(self);
        return true;
    }
    if (target == kAll) {
        if (RunVars.Room == nullptr) return true;
        for (CInstance* instance = RunVars.Room->activeInstances.first; instance != nullptr;) {
            // The link is read before the visit, so the walk does not depend on what the visitor
            // does to the current instance's own links.
            CInstance* next = instance->next;
            if (!instance->LeftOut() && !visit(instance)) break;
            instance = next;
        }
        return true;
    }
    if (target >= kFirstInstanceId) {
        CInstance* instance = Instance_Find(target);
        // This is the one case that answers false. An empty room, an unknown object and a null
        // self all answer true with no visit made.
        if (instance == nullptr) {
            Misuse(invalidText);
            return false;
        }
        visit(instance);
        return true;
    }
    // Reached by object indices and by negative numbers other than -1 and -3. When no object is
    // found the target simply names nobody, with no message.
    if (CObject* object = Object_Get(target); object != nullptr) {
        for (auto* node = object->instances.First(); node != nullptr;) {
            auto* next = node->next;
            if (!node->value->LeftOut() && !visit(node->value)) break;
            node = next;
        }
    }
    return true;
}

void F_PhysicsTestOverlap(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0.0);
    CPhysicsObject* object = nullptr;
    CPhysicsWorld* world = nullptr;
    if (!BodyAndWorld(self, &object, &world)) return;
    // Scripts pass degrees and Box2D takes radians: 90 becomes about 1.5708.
    const float theta = FloatArg(args, 2) * PHYSICS_PI / 180.0f;
    b2Transform candidate;
    // The overlap is tried at this pose instead of the body's present one, so the caller's body is
    // not moved by the test.
    candidate.Set(b2Vec2(PixelsArg(args, 0, world), PixelsArg(args, 1, world)), theta);
    bool found = false;
    ForEachTarget(self, RoundedArg(args, 3), "physics_test_overlap:   is not valid.", [&](CInstance* instance) {
        // Instances without a body are passed over. Returning !found ends the walk at the first
        // hit, which also keeps a later miss from overwriting found.
        if (const CPhysicsObject* other = BodyOf(instance))
            found = Physics_TestOverlap(object->body, candidate, other->body);
        return !found;
    });
    if (found) ScriptValue_SetReal(&result, 1.0);
}

void F_PhysicsRemoveFixture(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue* args) {
    // Set before the checks, so each early return leaves -1 for the script.
    ScriptValue_SetReal(&result, -1.0);
    if (CurrentWorld() == nullptr) return Misuse(kNoWorldToBind);
    const int32_t index = RoundedArg(args, 1);
    double answer = -1.0;
    ForEachTarget(self, RoundedArg(args, 0), "  is not valid.", [&](CInstance* instance) {
        // The visitor never stops the walk, so the fixture is removed from each target with a
        // body, and the answer is that of the last one: results of true then false give 0. It
        // stays -1 when no target had a body.
        if (CPhysicsObject* object = BodyOf(instance)) answer = object->RemoveFixture(index) ? 1.0 : 0.0;
        return true;
    });
    ScriptValue_SetReal(&result, answer);
}

// The number in each row is one more than the highest argument index its handler reads, or 0 for
// none; physics_test_overlap reads up to index 3 and so has 4. Change it together with the
// handler.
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
    {"physics_apply_force", ApplyAtPoint<&CPhysicsObject::ApplyForce>, 4},
    {"physics_apply_impulse", ApplyAtPoint<&CPhysicsObject::ApplyImpulse>, 4},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1},
    {"physics_apply_local_force", ApplyAtPoint<&CPhysicsObject::ApplyLocalForce>, 4},
    {"physics_apply_local_impulse", ApplyAtPoint<&CPhysicsObject::ApplyLocalImpulse>, 4},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2},
    {"physics_get_friction", MaterialGetter<&CPhysicsObject::GetFriction>, 1},
    {"physics_get_density", MaterialGetter<&CPhysicsObject::GetDensity>, 1},
    {"physics_get_restitution", MaterialGetter<&CPhysicsObject::GetRestitution>, 1},
    {"physics_set_friction", MaterialSetter<&CPhysicsObject::SetFriction>, 2},
    {"physics_set_density", MaterialSetter<&CPhysicsObject::SetDensity>, 2},
    {"physics_set_restitution", MaterialSetter<&CPhysicsObject::SetRestitution>, 2},
};

}  // namespace

int32_t Physics_BindFixture(CInstance* self, int32_t id, int32_t target, float offsetX, float offsetY) {
    // The definition is checked before the world, and both before any instance is touched, so a
    // failed check binds nothing.
    CPhysicsFixture* definition = PhysicsFixture_Find(id);
    if (definition == nullptr) {
        Misuse(kNoFixture);
        return -1;
    }
    if (CurrentWorld() == nullptr) {
        Misuse(kNoWorldToBind);
        return -1;
    }
    int32_t index = -1;
    if (target == kSelf) {
        if (self != nullptr) index = Physics_BindFixtureToInstance(definition, self, offsetX, offsetY);
    } else if (target == kAll) {
        // RunVars.Room needs no test of its own: CurrentWorld() above is non-null only when there
        // is a room.
        for (CInstance* instance = RunVars.Room->activeInstances.first; instance != nullptr;
             instance = instance->next) {
            if (!instance->LeftOut()) index = Physics_BindFixtureToInstance(definition, instance, offsetX, offsetY);
        }
    } else if (target >= kFirstInstanceId) {
        CInstance* instance = Instance_Find(target);
        if (instance == nullptr) {
            Misuse("  is not valid.");
            return -1;
        }
        index = Physics_BindFixtureToInstance(definition, instance, offsetX, offsetY);
    } else if (CObject* object = Object_Get(target); object != nullptr) {
        for (auto* node = object->instances.First(); node != nullptr; node = node->next) {
            CInstance* instance = node->value;
            // Each binding overwrites the index, so three instances that yield 0, 0 and 2 make the
            // call return 2. Scripts that need every index have to bind the instances one at a
            // time.
            if (!instance->LeftOut()) index = Physics_BindFixtureToInstance(definition, instance, offsetX, offsetY);
        }
    }
    // Still -1 when the target matched nobody, for instance an object with no instances or a null
    // self; no message is given for that.
    return index;
}

// The order of the three calls, together with the row order inside each table, makes up the
// family's registration order, so append or move entries with that in mind.
void Physics_RegisterFunctions() {
    Function_AddTable(kPhysicsFunctions);
    Function_AddTable(kPhysicsJointFunctions);
    Function_AddTable(kPhysicsParticleFunctions);
}
