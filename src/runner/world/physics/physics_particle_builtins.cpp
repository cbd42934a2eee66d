/*
 * Turns script calls into operations on the particle system of the current room's physics world.
 * Handlers fetch the world through WorldOr and stop when there is none, convert their arguments
 * with the small helpers, and multiply pixel distances by the world's scale; getters divide by it
 * on the way back. A group is built over several calls that share the world's particleGroup: begin
 * fills the description, a shape call picks circle, box or polygon, add_point supplies polygon
 * corners, and end creates the group and returns a slot. Later group calls take that slot and
 * resolve it through SlotGroup.
 */
#include "runner/world/physics/physics_particle_builtins.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <string>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/value/builtin_args.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "draw/physics/physics_particle_draw.h"
#include "physics/physics_guard.h"
#include "physics/physics_world.h"
#include "runner/run_state.h"
#include "runner/world/room/room.h"

namespace {

// Starts with the brackets because it is appended straight to the builtin's name, giving
// "physics_particle_delete() The current room ...".
constexpr const char* kNoWorldSuffix = "() The current room does not have a physics world representation";
constexpr const char* kBadBuffer = "Illegal Buffer Index";

// Null both when no room is current and when the current room has no physics world, so callers
// need one test for the two cases.
CPhysicsWorld* CurrentWorld() { return RunVars.Room != nullptr ? RunVars.Room->physicsWorld : nullptr; }

// The world, or null after the builtin's missing-world message (and -1 as the
// result of a builtin that has one).
CPhysicsWorld* WorldOr(const char* name, ScriptValue* result) {
    // Handlers that return nothing pass a null result, which skips the -1 below. The name is the
    // text shown in the message and need not equal the name in the registration table.
    CPhysicsWorld* world = CurrentWorld();
    if (world != nullptr) return world;
    ReportRuntimeError((std::string(name) + kNoWorldSuffix).c_str(), false);
    if (result != nullptr) ScriptValue_SetReal(result, -1.0);
    return nullptr;
}

double Arg(ScriptValue* args, int32_t i) { return ZQGR(args, i); }
// Narrowing to single precision happens before any scaling, so pixel values carry float accuracy
// from here on.
float FloatArg(ScriptValue* args, int32_t i) { return static_cast<float>(ZQGR(args, i)); }
// Indices, slots, colours and categories: rounded to the nearest, ties to even.
int32_t RoundedArg(ScriptValue* args, int32_t i) { return Safe_DoubleToInt32(std::nearbyint(ZQGR(args, i))); }
// Particle flags: truncated toward zero.
uint32_t FlagsArg(ScriptValue* args, int32_t i) {
    // Goes through a signed 32-bit value before the unsigned cast. With truncation 3.9 gives flags
    // 3, where RoundedArg would give 4.
    return static_cast<uint32_t>(Safe_DoubleToInt32(std::trunc(ZQGR(args, i))));
}
// Converts a pixel length to the world's units. With a scale of 0.1, an argument of 50 becomes 5.
float Pixels(ScriptValue* args, int32_t i, const CPhysicsWorld* w) { return FloatArg(args, i) * w->scale; }

// A BGR colour and an alpha 0..1 as the library's bytes (alpha x 255 truncated).
PhysicsParticleColour ColourOf(int32_t bgr, double alpha) {
    // The lowest byte is red and the third is blue: 0xFF8000 gives r 0, g 128, b 255. Bits above
    // the third byte are ignored.
    PhysicsParticleColour c;
    c.r = static_cast<uint8_t>(bgr & 0xFF);
    c.g = static_cast<uint8_t>((bgr >> 8) & 0xFF);
    c.b = static_cast<uint8_t>((bgr >> 16) & 0xFF);
    // Truncation means an alpha of 0.5 gives 127.5 and then 127. The clamp below has to come
    // before the cast to a byte, or an alpha above 1 would wrap around; negative and NaN alphas
    // fail both comparisons and end up as 0.
    const double a = std::trunc(alpha * 255.0);
    c.a = static_cast<uint8_t>(a > 255.0 ? 255 : (a > 0.0 ? static_cast<int32_t>(a) : 0));
    return c;
}

// Lets handlers that receive the result by reference write it without taking its address each
// time.
void SetResult(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }

// ---- single particles and regions ----

void F_Create(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_create", &result);
    if (w == nullptr) return;
    // Position and velocity are both given in pixels and scaled, while the flags are truncated and
    // the colour and category rounded.
    PhysicsParticleDef def;
    def.flags = FlagsArg(args, 0);
    def.position.Set(Pixels(args, 1, w), Pixels(args, 2, w));
    def.velocity.Set(Pixels(args, 3, w), Pixels(args, 4, w));
    def.colour = ColourOf(RoundedArg(args, 5), Arg(args, 6));
    // This is the category that physics_particle_set_category_flags compares against later.
    def.userData = RoundedArg(args, 7);
    SetResult(result, w->particles.Create(def));
}

void F_Delete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // The index is passed on as rounded, with no range test at this level.
    if (CPhysicsWorld* w = WorldOr("physics_particle_delete", nullptr)) w->particles.Destroy(RoundedArg(args, 0));
}

void F_DeleteRegionCircle(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_delete_region_circle", nullptr);
    if (w == nullptr) return;
    b2CircleShape circle;
    // The sign of the radius is dropped, so -20 deletes the same area as 20. When the guard
    // refuses the radius, nothing is deleted.
    if (!PhysicsGuard_SetCircle(&circle, std::fabs(Pixels(args, 2, w)))) return;
    // The circle is built around its own origin, and this unrotated transform moves it to the
    // requested place in world units.
    b2Transform at(b2Vec2(Pixels(args, 0, w), Pixels(args, 1, w)), b2Rot(0.0f));
    w->particles.DestroyInShape(circle, at);
}

void F_DeleteRegionBox(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_delete_region_box", nullptr);
    if (w == nullptr) return;
    b2PolygonShape box;
    // The two sizes are half extents, so 32 and 16 cover an area of 64 by 32 pixels centred on the
    // given position. A refused size deletes nothing.
    if (!PhysicsGuard_SetBox(&box, Pixels(args, 2, w), Pixels(args, 3, w))) return;
    b2Transform at(b2Vec2(Pixels(args, 0, w), Pixels(args, 1, w)), b2Rot(0.0f));
    w->particles.DestroyInShape(box, at);
}

// Reads the polygon from a list holding x and y values in turn, in pixels, and deletes the
// particles inside it.
void F_DeleteRegionPoly(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_delete_region_poly", nullptr);
    if (w == nullptr) return;
    const CDS_List* list = DS.Lists.Get(RoundedArg(args, 0));
    // A bad list index is reported, and the particles are left as they were.
    if (list == nullptr) return ReportRuntimeError(DS_ERROR_NO_INDEX, false);
    b2Vec2 points[PhysicsParticleGroupBuilder::kMaxPoints];
    int32_t count = 0;
    // The test on i + 1 drops a last x without a y: a list of 7 values yields 3 points. Points
    // beyond kMaxPoints are ignored, which keeps writes inside the fixed array.
    for (int32_t i = 0; i + 1 < list->Size() && count < PhysicsParticleGroupBuilder::kMaxPoints; i += 2) {
        const float x = static_cast<float>(ScriptValue_NumberOf(list->GetItem(i)));
        const float y = static_cast<float>(ScriptValue_NumberOf(list->GetItem(i + 1)));
        points[count++].Set(x * w->scale, y * w->scale);
    }
    // Fewer than 3 points enclose nothing: nothing is deleted.
    b2PolygonShape polygon;
    if (count < 3 || !PhysicsGuard_SetPolygon(&polygon, points, count)) return;
    b2Transform at;
    // The points are already positions in the room, so the shape is used where it stands with no
    // move or rotation.
    at.SetIdentity();
    w->particles.DestroyInShape(polygon, at);
}

void F_SetFlags(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_flags", nullptr);
    if (w == nullptr) return;
    const int32_t index = RoundedArg(args, 0);
    // An index outside 0 to Count() - 1 is ignored without a message. The new value replaces the
    // particle's flags as a whole, so a caller who wants to add one flag must pass the old ones
    // too.
    if (index >= 0 && index < w->particles.Count()) w->particles.flags[static_cast<size_t>(index)] = FlagsArg(args, 1);
}

void F_SetCategoryFlags(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_category_flags", nullptr);
    if (w == nullptr) return;
    const int32_t category = RoundedArg(args, 0);
    const uint32_t flags = FlagsArg(args, 1);
    // flags and userData are parallel arrays indexed by particle. Category 0 matches every
    // particle, so particles created with category 0 cannot be addressed on their own here.
    for (size_t i = 0; i < w->particles.flags.size(); ++i) {
        if (category == 0 || w->particles.userData[i] == category) w->particles.flags[i] = flags;
    }
}

void F_Draw(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particles_draw", nullptr);
    if (w == nullptr) return;
    // The flags argument is truncated and the other three are rounded, like the flags and indices
    // elsewhere in these handlers.
    PhysicsParticles_Draw(*w, FlagsArg(args, 0), RoundedArg(args, 1), RoundedArg(args, 2), RoundedArg(args, 3));
}

void F_DrawExt(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_draw_ext", nullptr);
    if (w == nullptr) return;
    // Argument 6 is an angle in degrees and is handed over in radians, so 90 becomes about 1.571.
    // The product is worked out in double precision and narrowed once at the end.
    PhysicsParticles_DrawExt(*w, FlagsArg(args, 0), RoundedArg(args, 1), RoundedArg(args, 2), RoundedArg(args, 3),
                             FloatArg(args, 4), FloatArg(args, 5),
                             static_cast<float>(Arg(args, 6) * PHYSICS_PI / 180.0), RoundedArg(args, 7),
                             FloatArg(args, 8));
}

void F_Count(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (CPhysicsWorld* w = WorldOr("physics_particle_count", &result)) SetResult(result, w->particles.Count());
}

// ---- data into buffers ----

void WriteParticleData(const CPhysicsWorld& w, IBuffer* buffer, int32_t flags, int32_t first, int32_t end) {
    w.particles.WriteData(buffer, flags, first, end, w.scale);
}

// Reports a bad buffer index itself, so callers just skip the writing when they get null.
IBuffer* BufferOrMisuse(ScriptValue* args, int32_t i) {
    IBuffer* buffer = Buffer_Data(RoundedArg(args, i));
    if (buffer == nullptr) ReportRuntimeError(kBadBuffer, false);
    return buffer;
}

void F_GetData(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Set before anything can fail and not replaced after a successful write, so the result is -1
    // in both cases and tells the script nothing about success.
    SetResult(result, -1.0);
    CPhysicsWorld* w = WorldOr("physics_particle_data", &result);
    if (w == nullptr) return;
    if (IBuffer* buffer = BufferOrMisuse(args, 0))
        WriteParticleData(*w, buffer, static_cast<int32_t>(FlagsArg(args, 1)), 0, w->particles.Count());
}

void F_GetDataParticle(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetResult(result, -1.0);
    CPhysicsWorld* w = WorldOr("physics_particle_get_data_particle", &result);
    if (w == nullptr) return;
    const int32_t index = RoundedArg(args, 0);
    // The buffer is looked up after the world, so a call in a room without physics reports the
    // missing world and not the buffer.
    if (IBuffer* buffer = BufferOrMisuse(args, 1))
        WriteParticleData(*w, buffer, static_cast<int32_t>(FlagsArg(args, 2)), index, index + 1);
}

// ---- the group being described ----

void F_GroupBegin(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_begin", nullptr);
    if (w == nullptr) return;
    // A reference into the world's own builder, so the values stay there until
    // physics_particle_group_end reads them, however many script calls lie between. The builder's
    // shape and points are not reset here; the last shape call still counts.
    PhysicsParticleGroupDef& def = w->particleGroup.def;
    def.flags = FlagsArg(args, 0);
    def.groupFlags = FlagsArg(args, 1);
    def.position.Set(Pixels(args, 2, w), Pixels(args, 3, w));
    // Degrees to radians with the sign turned: 90 becomes about -1.571.
    def.angle = -FloatArg(args, 4) * PHYSICS_PI / 180.0f;
    def.linearVelocity.Set(Pixels(args, 5, w), Pixels(args, 6, w));
    def.angularVelocity = FloatArg(args, 7) * PHYSICS_PI / 180.0f;
    // The colour and alpha go through the same conversion as for single particles, so both kinds
    // of creation give equal bytes for equal arguments.
    def.colour = ColourOf(RoundedArg(args, 8), Arg(args, 9));
    def.strength = FloatArg(args, 10);
    // Fixed for each group made through this builtin; no argument controls it.
    def.destroyAutomatically = true;
    def.userData = RoundedArg(args, 11);
}

void F_GroupCircle(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_circle", nullptr);
    if (w == nullptr) return;
    // The shape kind is changed only after the guard accepts the radius. A refused radius leaves
    // the previous choice of shape in force.
    if (!PhysicsGuard_SetCircle(&w->particleGroup.circle, std::fabs(Pixels(args, 0, w)))) return;
    w->particleGroup.shape = PhysicsParticleGroupBuilder::Shape::Circle;
}

void F_GroupBox(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_box", nullptr);
    if (w == nullptr) return;
    // A half extent of exactly 0 is taken as 1 pixel.
    const float hw = FloatArg(args, 0) == 0.0f ? 1.0f : FloatArg(args, 0);
    // Only an exact 0 is replaced; a small value such as 0.25 is kept as it is.
    const float hh = FloatArg(args, 1) == 0.0f ? 1.0f : FloatArg(args, 1);
    // Fills the same polygon object that physics_particle_group_end uses for free polygons, which
    // works because one shape is current at a time. With a scale of 0.1, half extents of 32 and 16
    // become 3.2 and 1.6.
    if (!PhysicsGuard_SetBox(&w->particleGroup.polygon, w->scale * hw, w->scale * hh)) return;
    w->particleGroup.shape = PhysicsParticleGroupBuilder::Shape::Box;
}

void F_GroupPolygon(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_polygon", nullptr);
    if (w == nullptr) return;
    // Selecting the polygon also empties the point list, so corners from an earlier polygon cannot
    // mix with the new ones. The polygon itself is built only in physics_particle_group_end, when
    // all points are known.
    w->particleGroup.shape = PhysicsParticleGroupBuilder::Shape::Polygon;
    w->particleGroup.pointCount = 0;
}

void F_GroupAddPoint(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_add_point", nullptr);
    if (w == nullptr) return;
    PhysicsParticleGroupBuilder& g = w->particleGroup;
    // A point is dropped silently when the current shape is not a polygon or when the array is
    // full. The second test protects the fixed-size points array from being overrun.
    if (g.shape != PhysicsParticleGroupBuilder::Shape::Polygon ||
        g.pointCount >= PhysicsParticleGroupBuilder::kMaxPoints)
        return;
    // Points are scaled as they arrive, so the array already holds world units when the polygon is
    // built.
    g.points[g.pointCount++].Set(Pixels(args, 0, w), Pixels(args, 1, w));
}

void F_GroupEnd(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_end", &result);
    if (w == nullptr) return;
    PhysicsParticleGroupBuilder& g = w->particleGroup;
    // Works on a copy so that the pointer to the shape goes into the local description and not
    // into the stored one. The builder keeps its description, shape and points, so a second call
    // with nothing in between describes the same group again.
    PhysicsParticleGroupDef def = g.def;
    switch (g.shape) {
        // The pointer refers to a shape owned by the builder, so it must not outlive the builder;
        // here it lives in the local description.
        case PhysicsParticleGroupBuilder::Shape::Circle:
            def.shape = &g.circle;
            break;
        case PhysicsParticleGroupBuilder::Shape::Box:
            def.shape = &g.polygon;
            break;
        case PhysicsParticleGroupBuilder::Shape::Polygon:
            // Fewer than 3 points, or points the library cannot make a polygon of: no group.
            if (g.pointCount < 3 || !PhysicsGuard_SetPolygon(&g.polygon, g.points, g.pointCount))
                return SetResult(result, -1.0);
            def.shape = &g.polygon;
            break;
        case PhysicsParticleGroupBuilder::Shape::None:
            break;
    }
    // Group id 0 stands for no group, here and in SlotGroup.
    const int32_t group = w->particles.CreateGroup(def);
    if (group == 0) {
        // A shape huge beside the particle radius: nothing is made.
        ReportRuntimeError(Format_String("physics_particle_group_end() The group's shape would need more than the %d "
                                         "particles a world can hold",
                                         PHYSICS_PARTICLE_CAPACITY)
                               .c_str(),
                           false);
        return SetResult(result, -1.0);
    }
    // Scripts receive a slot and not the group's id. The other group builtins translate the slot
    // back, and a failed creation returned -1 above.
    SetResult(result, w->particleSlots.Alloc(group));
}

// ---- groups by slot ----

// The group of the slot argument; null for a bad slot.
PhysicsParticleGroup* SlotGroup(CPhysicsWorld* w, ScriptValue* args, int32_t i) {
    // Works in two steps, slot to id and then id to group. The pointer should be used at once and
    // not kept across calls that join or destroy groups.
    const int32_t id = w->particleSlots.Group(RoundedArg(args, i));
    return id != 0 ? w->particles.Group(id) : nullptr;
}

void F_GroupJoin(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_join", nullptr);
    if (w == nullptr) return;
    const PhysicsParticleGroup* a = SlotGroup(w, args, 0);
    const PhysicsParticleGroup* b = SlotGroup(w, args, 1);
    // Besides bad slots, this stops a group from being joined with itself.
    if (a == nullptr || b == nullptr || a == b) return;
    // The id is copied before the join, so nothing needs to be read through b once the groups have
    // been merged.
    const int32_t bId = b->id;
    w->particles.JoinGroups(a->id, bId);
    // Only the second slot is given up; the first goes on naming the joined group.
    w->particleSlots.Clear(RoundedArg(args, 1));
}

void F_GroupDelete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_delete", nullptr);
    if (w == nullptr) return;
    if (const PhysicsParticleGroup* g = SlotGroup(w, args, 0)) {
        // The particles go first and then the slot. The slot number is taken from the argument
        // again, so g is not touched after its particles have been destroyed.
        w->particles.DestroyGroupParticles(g->id);
        w->particleSlots.Clear(RoundedArg(args, 0));
    }
}

void F_GroupCount(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_group_count", &result);
    if (w == nullptr) return;
    const PhysicsParticleGroup* g = SlotGroup(w, args, 0);
    // A bad slot counts as 0 particles, while a missing world gives -1, so the two cases can be
    // told apart.
    SetResult(result, g != nullptr ? g->Count() : 0);
}

void F_GroupGetData(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    SetResult(result, -1.0);
    CPhysicsWorld* w = WorldOr("physics_particle_group_get_data", &result);
    if (w == nullptr) return;
    // The buffer is checked before the slot: a bad buffer is reported even if the slot is bad too,
    // while a bad slot alone writes nothing and gives no message.
    IBuffer* buffer = BufferOrMisuse(args, 1);
    if (buffer == nullptr) return;
    if (const PhysicsParticleGroup* g = SlotGroup(w, args, 0))
        WriteParticleData(*w, buffer, static_cast<int32_t>(FlagsArg(args, 2)), g->first, g->end);
}

// The functions from here to Angle share one signature so that kGroupStats can point to them. Mass
// and inertia are returned in the world's own units, while positions and velocities are divided by
// the scale to give pixels.
double Mass(const CPhysicsWorld& w, const PhysicsParticleGroup& g) { return w.particles.GroupMass(g); }
double Inertia(const CPhysicsWorld& w, const PhysicsParticleGroup& g) { return w.particles.GroupInertia(g); }
double CentreX(const CPhysicsWorld& w, const PhysicsParticleGroup& g) { return w.particles.GroupCentre(g).x / w.scale; }
double CentreY(const CPhysicsWorld& w, const PhysicsParticleGroup& g) { return w.particles.GroupCentre(g).y / w.scale; }
// Divides a speed in world units by the scale: 2 at a scale of 0.1 is reported as 20 pixels.
double VelX(const CPhysicsWorld& w, const PhysicsParticleGroup& g) {
    return w.particles.GroupLinearVelocity(g).x / w.scale;
}
double VelY(const CPhysicsWorld& w, const PhysicsParticleGroup& g) {
    return w.particles.GroupLinearVelocity(g).y / w.scale;
}
// Radians to degrees, so about 1.571 is reported as 90.
double AngVel(const CPhysicsWorld& w, const PhysicsParticleGroup& g) {
    return w.particles.GroupAngularVelocity(g) * 180.0f / PHYSICS_PI;
}
// Reads the origin of the group's transform, which is a different value from the centre that
// CentreX asks the particle system to compute.
double PosX(const CPhysicsWorld& w, const PhysicsParticleGroup& g) { return g.transform.p.x / w.scale; }
double PosY(const CPhysicsWorld& w, const PhysicsParticleGroup& g) { return g.transform.p.y / w.scale; }
double Angle(const CPhysicsWorld&, const PhysicsParticleGroup& g) {
    return g.transform.q.GetAngle() * 180.0f / PHYSICS_PI;
}

// Pairs a statistic with the builtin name used in its missing-world message.
struct GroupStatRow {
    const char* name;
    double (*stat)(const CPhysicsWorld&, const PhysicsParticleGroup&);
};
// A row's position is the number given to GroupStat in the registration table: GroupStat<6> runs
// AngVel. A row inserted in the middle shifts all later ones, and the table must then be
// renumbered.
constexpr GroupStatRow kGroupStats[] = {
    {"physics_particle_group_get_mass", Mass},        {"physics_particle_group_get_inertia", Inertia},
    {"physics_particle_group_get_centre_x", CentreX}, {"physics_particle_group_get_centre_y", CentreY},
    {"physics_particle_group_get_vel_x", VelX},       {"physics_particle_group_get_vel_y", VelY},
    {"physics_particle_group_get_ang_vel", AngVel},   {"physics_particle_group_get_x", PosX},
    {"physics_particle_group_get_y", PosY},           {"physics_particle_group_get_angle", Angle},
};

// A group statistic: 0 for a bad slot, rounded to single precision.
template <int K>
void GroupStat(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // K is a template argument because a registered handler is a plain function pointer and cannot
    // carry a row number; each K gives a separate function.
    CPhysicsWorld* w = WorldOr(kGroupStats[K].name, &result);
    if (w == nullptr) return;
    const PhysicsParticleGroup* g = SlotGroup(w, args, 0);
    SetResult(result, g != nullptr ? static_cast<double>(static_cast<float>(kGroupStats[K].stat(*w, *g))) : 0.0);
}

void F_SetGroupFlags(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_group_flags", nullptr);
    if (w == nullptr) return;
    // Replaces the flags as a whole, and a bad slot is ignored without a message.
    if (PhysicsParticleGroup* g = SlotGroup(w, args, 0)) g->groupFlags = FlagsArg(args, 1);
}

void F_GetGroupFlags(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_get_group_flags", &result);
    if (w == nullptr) return;
    const PhysicsParticleGroup* g = SlotGroup(w, args, 0);
    // A bad slot gives 0, which looks the same as a group without flags.
    SetResult(result, g != nullptr ? g->groupFlags : 0);
}

// ---- the world's parameters ----

void F_GetMaxCount(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (CPhysicsWorld* w = WorldOr("physics_particle_max_count", &result)) SetResult(result, w->particles.maxCount);
}
void F_GetRadius(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    // The radius is stored in world units and given back in pixels: 0.5 at a scale of 0.1 is
    // reported as 5.
    if (CPhysicsWorld* w = WorldOr("physics_particle_radius", &result))
        SetResult(result, w->particles.radius / w->scale);
}
void F_GetDensity(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (CPhysicsWorld* w = WorldOr("physics_particle_density", &result)) SetResult(result, w->particles.density);
}
void F_GetDamping(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (CPhysicsWorld* w = WorldOr("physics_particle_damping", &result)) SetResult(result, w->particles.damping);
}
void F_GetGravityScale(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    if (CPhysicsWorld* w = WorldOr("physics_particle_gravity_scale", &result))
        SetResult(result, w->particles.gravityScale);
}
void F_SetMaxCount(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Negative limits are raised to 0, so -5 is stored as 0.
    if (CPhysicsWorld* w = WorldOr("physics_particle_set_max_count", nullptr))
        w->particles.maxCount = std::max(0, RoundedArg(args, 0));
}
// Values the simulation cannot take (not finite, not above 0 where it divides) are left alone.
void F_SetRadius(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_radius", nullptr);
    if (w == nullptr) return;
    // The test below sees the value after narrowing and scaling, which is the one that would be
    // stored, so a result that became infinite or 0 on the way is refused too.
    const float r = Pixels(args, 0, w);
    if (std::isfinite(r) && r > 0.0f) w->particles.radius = r;
}
void F_SetDensity(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_density", nullptr);
    if (w == nullptr) return;
    const float d = FloatArg(args, 0);
    // Density has no length conversion: the script's number is stored directly, unlike the radius.
    if (std::isfinite(d) && d > 0.0f) w->particles.density = d;
}
void F_SetDamping(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_damping", nullptr);
    if (w == nullptr) return;
    const float d = FloatArg(args, 0);
    // Zero and negative values pass here, since only infinities and NaN are refused.
    if (std::isfinite(d)) w->particles.damping = d;
}
void F_SetGravityScale(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    CPhysicsWorld* w = WorldOr("physics_particle_set_gravity_scale", nullptr);
    if (w == nullptr) return;
    const float s = FloatArg(args, 0);
    // Zero and negative scales are accepted as well; a refused value leaves the old scale in
    // place.
    if (std::isfinite(s)) w->particles.gravityScale = s;
}

}  // namespace

// The last number in a row is the argument count. Handlers read their arguments by position
// without checking how many came, so it must cover the highest index read:
// physics_particle_draw_ext reads 0 to 8 and declares 9. Too many rows for the declared size fail
// to compile, but missing ones would be filled in silently, so the count in the header has to
// change with the table.
const BuiltinFunctionDef kPhysicsParticleFunctions[PHYSICS_PARTICLE_BUILTIN_COUNT] = {
    {"physics_particle_create", F_Create, 8},
    {"physics_particle_delete", F_Delete, 1},
    {"physics_particle_delete_region_circle", F_DeleteRegionCircle, 3},
    {"physics_particle_delete_region_box", F_DeleteRegionBox, 4},
    {"physics_particle_delete_region_poly", F_DeleteRegionPoly, 1},
    {"physics_particle_set_flags", F_SetFlags, 2},
    {"physics_particle_set_category_flags", F_SetCategoryFlags, 2},
    {"physics_particle_draw", F_Draw, 4},
    {"physics_particle_draw_ext", F_DrawExt, 9},
    {"physics_particle_count", F_Count, 0},
    {"physics_particle_get_data", F_GetData, 2},
    {"physics_particle_get_data_particle", F_GetDataParticle, 3},
    {"physics_particle_group_begin", F_GroupBegin, 12},
    {"physics_particle_group_circle", F_GroupCircle, 2},
    {"physics_particle_group_box", F_GroupBox, 3},
    {"physics_particle_group_polygon", F_GroupPolygon, 1},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3},
    {"physics_particle_group_end", F_GroupEnd, 0},
    {"physics_particle_group_join", F_GroupJoin, 2},
    {"physics_particle_group_delete", F_GroupDelete, 1},
    {"physics_particle_group_count", F_GroupCount, 1},
    {"physics_particle_group_get_data", F_GroupGetData, 3},
    {"physics_particle_group_get_mass", GroupStat<0>, 1},
    {"physics_particle_group_get_inertia", GroupStat<1>, 1},
    {"physics_particle_group_get_centre_x", GroupStat<2>, 1},
    {"physics_particle_group_get_centre_y", GroupStat<3>, 1},
    {"physics_particle_group_get_vel_x", GroupStat<4>, 1},
    {"physics_particle_group_get_vel_y", GroupStat<5>, 1},
    {"physics_particle_group_get_ang_vel", GroupStat<6>, 1},
    {"physics_particle_group_get_x", GroupStat<7>, 1},
    {"physics_particle_group_get_y", GroupStat<8>, 1},
    {"physics_particle_group_get_angle", GroupStat<9>, 1},
    {"physics_particle_set_group_flags", F_SetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_GetGroupFlags, 1},
    {"physics_particle_get_max_count", F_GetMaxCount, 0},
    {"physics_particle_get_radius", F_GetRadius, 0},
    {"physics_particle_get_density", F_GetDensity, 0},
    {"physics_particle_get_damping", F_GetDamping, 0},
    {"physics_particle_get_gravity_scale", F_GetGravityScale, 0},
    {"physics_particle_set_max_count", F_SetMaxCount, 1},
    {"physics_particle_set_radius", F_SetRadius, 1},
    {"physics_particle_set_density", F_SetDensity, 1},
    {"physics_particle_set_damping", F_SetDamping, 1},
    {"physics_particle_set_gravity_scale", F_SetGravityScale, 1},
};
