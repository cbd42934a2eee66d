// The builtin variables of the calling instance: position and motion, alarms,
// flags, depth, the bounding box, sprite and image state, paths, timelines, the
// physics body and a few runner values read through an instance. Each getter and
// setter answers false when called without an instance (a read with no self, or
// for a script object that is not an instance).
#include <cmath>

#include "draw/sprite/sprite.h"
#include "render/device/graphics_device.h"
#include "runner/events/event_dispatch.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/variables/builtin_variables.h"
#include "runner/variables/variable_values.h"
#include "runner/world/instance/instance.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"
#include "services/http_request.h"

using namespace builtin_vars;

namespace {

// ---- Plain fields --------------------------------------------------------------

template <float CInstance::*Field>
bool GetFloatField(CInstance* self, int32_t, ScriptValue* out) {
    // The null test comes first in the &&, so the member pointer is never applied to a missing
    // instance; in that case out is not written and the answer is false.
    CInstance* instance = InstanceOf(self);
    return instance != nullptr && AnswerReal(out, instance->*Field);
}
// Stores straight into the field and updates nothing else on the instance. Use it for a row only
// if no derived state has to follow the field; otherwise the row needs SetThrough or a setter of
// its own.
template <float CInstance::*Field>
bool SetFloatField(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    instance->*Field = StoredAsFloat(value);
    return true;
}

// The template argument picks the field at compile time, so one body serves several rows. Rows
// such as id and object_index pair this getter with a null setter.
template <int32_t CInstance::*Field>
bool GetIntField(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    return instance != nullptr && AnswerReal(out, instance->*Field);
}
// Rounded via float, no check.
template <int32_t CInstance::*Field>
bool SetIntField(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // Passing through a float costs precision for large numbers: a float holds whole numbers
    // exactly up to 16777216, so 16777217 comes out as 16777216.
    instance->*Field = RoundedViaFloat(value);
    return true;
}

// Scripts see a flag as a number, so true is answered as 1.0 and false as 0.0.
template <bool CInstance::*Field>
bool GetFlag(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    return instance != nullptr && AnswerReal(out, instance->*Field ? 1.0 : 0.0);
}
// Used for solid, visible and persistent. The test is NonZero, not the one SetFlagAboveHalf makes,
// so swapping the two templates in a table row can change which numbers turn a flag on.
template <bool CInstance::*Field>
bool SetFlagNonZero(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    instance->*Field = NonZero(value);
    return true;
}
// Used for the timeline flags, which decide by RoundedAboveHalf. The room and background flags in
// room_variables.cpp use the same conversion.
template <bool CInstance::*Field>
bool SetFlagAboveHalf(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    instance->*Field = RoundedAboveHalf(value);
    return true;
}

// A float field written through the instance's own setter (which keeps what
// depends on it: the bounding box, speed and direction).
template <void (CInstance::*Setter)(float)>
bool SetThrough(CInstance* self, int32_t, const ScriptValue* value) {
    // Setter is a member function pointer fixed by the table row, so this wrapper does no more
    // than check self and convert the value. Whatever has to follow the change is left to the
    // instance's method.
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    (instance->*Setter)(StoredAsFloat(value));
    return true;
}

// ---- Telling rows --------------------------------------------------------------

bool SetX(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // Position is set as a pair, so the current y is passed back unchanged. Going through
    // SetPosition rather than assigning x lets the instance react to the move, which a plain field
    // write would bypass.
    instance->SetPosition(StoredAsFloat(value), instance->y);
    return true;
}
bool SetY(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The mirror of SetX: the current x is kept and y alone changes.
    instance->SetPosition(instance->x, StoredAsFloat(value));
    return true;
}

// FamilyIndex maps the script's index into the alarm range before the instance sees it. SetAlarm
// maps it the same way, so a read after a write with the same index reaches the same alarm.
bool GetAlarm(CInstance* self, int32_t index, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    return instance != nullptr && AnswerReal(out, instance->GetAlarm(FamilyIndex(index, INSTANCE_ALARM_COUNT)));
}
bool SetAlarm(CInstance* self, int32_t index, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The count is rounded to a whole number before it is handed over, so an alarm cannot hold a
    // fraction set from here.
    instance->SetAlarm(FamilyIndex(index, INSTANCE_ALARM_COUNT), RoundedViaFloat(value));
    return true;
}

bool SetDepth(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // Depth goes through the instance's method, while the getter in the same table row reads the
    // field directly. Do not replace this with SetFloatField, which would skip whatever that
    // method does.
    instance->SetDepth(StoredAsFloat(value));
    return true;
}

// One template serves the four edges, and the member pointer names which one to read.
template <int32_t CInstance::*Edge>
bool GetBBox(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The box is worked out lazily. One dirty flag covers all four edges, so the recompute must
    // come before the field is read; without it a script that moves an instance and then reads an
    // edge could get the old position.
    if (instance->bboxDirty) instance->ComputeBoundingBox();
    return AnswerReal(out, instance->*Edge);
}

bool SetSpriteIndex(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The index is passed on without checking that such a sprite exists. GetSpriteMeasure copes
    // with that by answering 0 when the lookup finds nothing.
    instance->SetSpriteIndex(RoundedViaFloat(value));
    return true;
}

// This variable has no field of its own: it is derived from imageSpeed and imageIndex. A nonzero
// speed means the image is animating and reads as -1; at speed 0 it reads as the current image
// index.
bool GetImageSingle(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    return AnswerReal(out, instance->imageSpeed != 0.0f ? -1.0 : static_cast<double>(instance->imageIndex));
}
bool SetImageSingle(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The sign chooses between two modes. Writing -1 sets imageSpeed to 1 and leaves imageIndex
    // where it was, so animation goes on from the current image. Writing 3 sets imageIndex to 3
    // and imageSpeed to 0, and the variable then reads back as 3. Writing 0 counts as choosing
    // image 0, not as resuming.
    const double number = Number(value);
    if (number < 0.0) {
        instance->imageSpeed = 1.0f;
    } else {
        instance->imageIndex = ToFloat(number);
        instance->imageSpeed = 0.0f;
    }
    // A speed set earlier is lost in both cases: after image_speed = 0.5, writing 2 and then -1
    // leaves the speed at 1, not 0.5.
    return true;
}

bool GetImageNumber(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    // The count comes from an instance method rather than a field, and its table row has no
    // setter.
    return instance != nullptr && AnswerReal(out, instance->GetImageNumber());
}

// Sprite sizes and origins scaled by the image scales; 0 without a sprite.
enum class SpriteMeasure { Width, Height, XOffset, YOffset };
template <SpriteMeasure Measure>
bool GetSpriteMeasure(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The lookup is made afresh on each read, so a changed sprite or scale shows at once and
    // nothing here has to be invalidated.
    const CSprite* sprite = Sprite_Data(instance->spriteIndex);
    if (sprite == nullptr) return AnswerReal(out, 0.0);
    // The sign of the scale is kept: a sprite 32 wide with an image_xscale of -2 answers -64.
    // Callers that need a size must take the absolute value. The image angle plays no part.
    const double xScale = instance->imageXScale;
    const double yScale = instance->imageYScale;
    // Measure is a template argument, so each instantiation takes one fixed case. X measures use
    // the horizontal scale and Y measures the vertical one.
    switch (Measure) {
        case SpriteMeasure::Width:
            return AnswerReal(out, sprite->width * xScale);
        case SpriteMeasure::Height:
            return AnswerReal(out, sprite->height * yScale);
        case SpriteMeasure::XOffset:
            return AnswerReal(out, sprite->xOrigin * xScale);
        case SpriteMeasure::YOffset:
            return AnswerReal(out, sprite->yOrigin * yScale);
    }
    // Not reached for the four named measures, since each case returns; it gives the function a
    // result on the path after the switch.
    return false;
}

bool GetImageBlend(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    return instance != nullptr && AnswerReal(out, instance->imageBlend);
}
bool SetImageBlend(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // The cast keeps the bit pattern of a negative number: -1 is stored as 4294967295. There is no
    // range check on the colour.
    instance->imageBlend = static_cast<uint32_t>(RoundedViaFloat(value));
    return true;
}

bool SetMaskIndex(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr) return false;
    // Handed to the instance rather than stored with SetIntField, so that the instance can act on
    // a new mask.
    instance->SetMaskIndex(RoundedViaFloat(value));
    return true;
}

// Runner values that need no instance.
bool GetAsyncLoad(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Dispatch_AsyncLoad()); }
// The self argument is ignored here and in the neighbouring getters, so these rows can be read
// where no instance is running.
bool GetIapData(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, IAP_DATA); }
bool GetDisplayAA(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, Graphics_MultisampleSupport()); }
bool GetDeltaTime(CInstance*, int32_t, ScriptValue* out) {
    return AnswerReal(out, static_cast<double>(RunVars.delta_time));
}
// A constant: the answer is 1 whatever the graphics device reports.
bool GetWebGLEnabled(CInstance*, int32_t, ScriptValue* out) { return AnswerReal(out, 1.0); }

// ---- Physics ---------------------------------------------------------------------
// Through the instance's body; k is the room world's metres per pixel. Without a
// body (or, for the variables that use k, without a world) a getter answers false
// and leaves the value as it was, and a setter changes nothing and answers false.

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// The current room's metres per pixel; false without a physics world.
bool WorldScale(double* k) {
    // The tests run left to right, so the room is known to exist before its fields are read. Both
    // the flag and the pointer must be set.
    if (RunVars.Room == nullptr || !RunVars.Room->hasPhysicsWorld || RunVars.Room->physicsWorld == nullptr)
        return false;
    *k = RunVars.Room->pixelsToMetres;
    // A zero scale counts as no scale, because the callers divide by it. By then k has already
    // been written, so callers must go by the returned value and not by k.
    return *k != 0.0;
}
// The fallback of 1 keeps the product in PhysicsFactor nonzero when there is no room or its speed
// is not positive.
double RoomSpeed() { return RunVars.Room != nullptr && RunVars.Room->speed > 0 ? RunVars.Room->speed : 1.0; }

// How a variable's number relates to the body's: value = body x scale, where the
// scale is 1, degrees per radian, 1/k, or 1/(k x room speed).
enum class PhysicsScale { None, Degrees, PerMetre, PerMetrePerStep };

// Yields the multiplier from the body's unit to the script's. On false the factor is left
// unwritten. The None and Degrees cases never ask for the world's scale, so variables such as
// phy_mass and phy_rotation do not depend on it.
bool PhysicsFactor(PhysicsScale scale, double* factor) {
    double k = 0.0;
    switch (scale) {
        case PhysicsScale::None:
            *factor = 1.0;
            return true;
        case PhysicsScale::Degrees:
            *factor = kDegreesPerRadian;
            return true;
        case PhysicsScale::PerMetre:
            // With k = 0.1 metres per pixel the factor is 10, so a body at 5 metres reads as 50
            // pixels.
            if (!WorldScale(&k)) return false;
            *factor = 1.0 / k;
            return true;
        case PhysicsScale::PerMetrePerStep:
            // Velocity per second becomes movement per step. With k = 0.1 and a room speed of 30
            // the factor is 1 / 3, so 6 metres per second is 60 pixels per second and reads as 2
            // pixels per step.
            if (!WorldScale(&k)) return false;
            *factor = 1.0 / (k * RoomSpeed());
            return true;
    }
    return false;
}

// Quantity says what to read from the body and Scale how to convert it. A row's getter and setter
// must name the same pair, or a value written by a script would not read back as the same number.
template <PhysicsQuantity Quantity, PhysicsScale Scale>
bool GetPhysics(CInstance* self, int32_t index, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr || instance->physicsObject == nullptr) return false;
    // Results are gathered in locals and out is written last, which is how a failure part way
    // leaves the caller's value alone. The factor is settled first, so the body is not read when
    // no scale is available.
    double factor = 0.0;
    double body = 0.0;
    if (!PhysicsFactor(Scale, &factor) || !PhysicsBody_Read(instance, Quantity, index, &body)) return false;
    return AnswerReal(out, body * factor);
}

template <PhysicsQuantity Quantity, PhysicsScale Scale>
bool SetPhysics(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr || instance->physicsObject == nullptr) return false;
    double factor = 0.0;
    if (!PhysicsFactor(Scale, &factor)) return false;
    // Dividing undoes the getter's multiplication: with k = 0.1, writing 50 to phy_position_x
    // gives the body 5 metres. The factor cannot be zero here, because WorldScale rejects k = 0
    // and RoomSpeed is at least 1. The result of the write is passed on as the answer.
    return PhysicsBody_Write(instance, Quantity, Number(value) / factor);
}

// The flags: value > 0.5 sets them.
template <PhysicsQuantity Quantity>
bool SetPhysicsFlag(CInstance* self, int32_t, const ScriptValue* value) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr || instance->physicsObject == nullptr) return false;
    // The body interface takes numbers, so the flag is sent as exactly 1 or 0. The comparison is
    // strict and made on the unrounded number: 0.5 clears the flag and 0.6 sets it. No scale is
    // needed, so PhysicsFactor is not called.
    return PhysicsBody_Write(instance, Quantity, Number(value) > 0.5 ? 1.0 : 0.0);
}

// Speed is derived from the two velocity components, in pixels per step like phy_speed_x and
// phy_speed_y. It has no setter, since a length alone would not give a direction.
bool GetPhysicsSpeed(CInstance* self, int32_t, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr || instance->physicsObject == nullptr) return false;
    double factor = 0.0;
    double vx = 0.0;
    double vy = 0.0;
    if (!PhysicsFactor(PhysicsScale::PerMetrePerStep, &factor) ||
        !PhysicsBody_Read(instance, PhysicsQuantity::LinearVelocityX, 0, &vx) ||
        !PhysicsBody_Read(instance, PhysicsQuantity::LinearVelocityY, 0, &vy))
        return false;
    // With k = 0.1 and a room speed of 30, a velocity of (9, 12) metres per second scales to (3,
    // 4) and answers 5.
    return AnswerReal(out, std::hypot(vx * factor, vy * factor));
}

// Contact points are in pixels and normals are directions: neither is scaled.
template <PhysicsQuantity Quantity>
bool GetCollision(CInstance* self, int32_t index, ScriptValue* out) {
    CInstance* instance = InstanceOf(self);
    if (instance == nullptr || instance->physicsObject == nullptr) return false;
    double body = 0.0;
    // A world is required although nothing is scaled. The index goes to PhysicsBody_Read as the
    // script gave it, without FamilyIndex, so its range is for that call to judge.
    if (RunVars.Room == nullptr || RunVars.Room->physicsWorld == nullptr ||
        !PhysicsBody_Read(instance, Quantity, index, &body))
        return false;
    return AnswerReal(out, body);
}

using Q = PhysicsQuantity;
using S = PhysicsScale;

}  // namespace

// Each row gives a script name, its getter and its setter; a null setter means the row offers no
// way to write. Similar names can convert differently: phy_linear_velocity_x is in pixels per
// second and phy_speed_x in pixels per step, though both read the same body quantity. When adding
// a row, choose the setter by what depends on the field.
const BuiltinVariableDef kInstanceVariables[] = {
    {"x", GetFloatField<&CInstance::x>, SetX},
    {"y", GetFloatField<&CInstance::y>, SetY},
    {"xprevious", GetFloatField<&CInstance::xPrevious>, SetFloatField<&CInstance::xPrevious>},
    {"yprevious", GetFloatField<&CInstance::yPrevious>, SetFloatField<&CInstance::yPrevious>},
    {"xstart", GetFloatField<&CInstance::xStart>, SetFloatField<&CInstance::xStart>},
    {"ystart", GetFloatField<&CInstance::yStart>, SetFloatField<&CInstance::yStart>},
    {"hspeed", GetFloatField<&CInstance::hSpeed>, SetThrough<&CInstance::SetHSpeed>},
    {"vspeed", GetFloatField<&CInstance::vSpeed>, SetThrough<&CInstance::SetVSpeed>},
    {"direction", GetFloatField<&CInstance::direction>, SetThrough<&CInstance::SetDirection>},
    {"speed", GetFloatField<&CInstance::speed>, SetThrough<&CInstance::SetSpeed>},
    {"friction", GetFloatField<&CInstance::friction>, SetThrough<&CInstance::SetFriction>},
    {"gravity", GetFloatField<&CInstance::gravity>, SetThrough<&CInstance::SetGravity>},
    {"gravity_direction", GetFloatField<&CInstance::gravityDirection>, SetFloatField<&CInstance::gravityDirection>},
    {"object_index", GetIntField<&CInstance::objectIndex>, nullptr},
    {"id", GetIntField<&CInstance::id>, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetFlag<&CInstance::solid>, SetFlagNonZero<&CInstance::solid>},
    {"visible", GetFlag<&CInstance::visible>, SetFlagNonZero<&CInstance::visible>},
    {"persistent", GetFlag<&CInstance::persistent>, SetFlagNonZero<&CInstance::persistent>},
    {"depth", GetFloatField<&CInstance::depth>, SetDepth},
    {"bbox_left", GetBBox<&CInstance::bboxLeft>, nullptr},
    {"bbox_right", GetBBox<&CInstance::bboxRight>, nullptr},
    {"bbox_top", GetBBox<&CInstance::bboxTop>, nullptr},
    {"bbox_bottom", GetBBox<&CInstance::bboxBottom>, nullptr},
    {"sprite_index", GetIntField<&CInstance::spriteIndex>, SetSpriteIndex},
    {"image_index", GetFloatField<&CInstance::imageIndex>, SetFloatField<&CInstance::imageIndex>},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<SpriteMeasure::Width>, nullptr},
    {"sprite_height", GetSpriteMeasure<SpriteMeasure::Height>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<SpriteMeasure::XOffset>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<SpriteMeasure::YOffset>, nullptr},
    {"image_xscale", GetFloatField<&CInstance::imageXScale>, SetThrough<&CInstance::SetImageXScale>},
    {"image_yscale", GetFloatField<&CInstance::imageYScale>, SetThrough<&CInstance::SetImageYScale>},
    {"image_angle", GetFloatField<&CInstance::imageAngle>, SetThrough<&CInstance::SetImageAngle>},
    {"image_alpha", GetFloatField<&CInstance::imageAlpha>, SetFloatField<&CInstance::imageAlpha>},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetFloatField<&CInstance::imageSpeed>, SetFloatField<&CInstance::imageSpeed>},
    {"mask_index", GetIntField<&CInstance::maskIndex>, SetMaskIndex},
    {"path_index", GetIntField<&CInstance::pathIndex>, nullptr},
    {"path_position", GetFloatField<&CInstance::pathPosition>, SetThrough<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetFloatField<&CInstance::pathPositionPrevious>,
     SetThrough<&CInstance::SetPathPreviousPosition>},
    {"path_speed", GetFloatField<&CInstance::pathSpeed>, SetThrough<&CInstance::SetPathSpeed>},
    {"path_scale", GetFloatField<&CInstance::pathScale>, SetFloatField<&CInstance::pathScale>},
    {"path_orientation", GetFloatField<&CInstance::pathOrientation>, SetFloatField<&CInstance::pathOrientation>},
    {"path_endaction", GetIntField<&CInstance::pathEndAction>, SetIntField<&CInstance::pathEndAction>},
    {"timeline_index", GetIntField<&CInstance::timelineIndex>, SetIntField<&CInstance::timelineIndex>},
    {"timeline_position", GetFloatField<&CInstance::timelinePosition>, SetFloatField<&CInstance::timelinePosition>},
    {"timeline_speed", GetFloatField<&CInstance::timelineSpeed>, SetFloatField<&CInstance::timelineSpeed>},
    {"timeline_running", GetFlag<&CInstance::timelineRunning>, SetFlagAboveHalf<&CInstance::timelineRunning>},
    {"timeline_loop", GetFlag<&CInstance::timelineLoop>, SetFlagAboveHalf<&CInstance::timelineLoop>},
    {"async_load", GetAsyncLoad, nullptr},
    {"iap_data", GetIapData, nullptr},
    {"phy_rotation", GetPhysics<Q::Angle, S::Degrees>, SetPhysics<Q::Angle, S::Degrees>},
    {"phy_position_x", GetPhysics<Q::PositionX, S::PerMetre>, SetPhysics<Q::PositionX, S::PerMetre>},
    {"phy_position_y", GetPhysics<Q::PositionY, S::PerMetre>, SetPhysics<Q::PositionY, S::PerMetre>},
    {"phy_angular_velocity", GetPhysics<Q::AngularVelocity, S::Degrees>, SetPhysics<Q::AngularVelocity, S::Degrees>},
    {"phy_linear_velocity_x", GetPhysics<Q::LinearVelocityX, S::PerMetre>, SetPhysics<Q::LinearVelocityX, S::PerMetre>},
    {"phy_linear_velocity_y", GetPhysics<Q::LinearVelocityY, S::PerMetre>, SetPhysics<Q::LinearVelocityY, S::PerMetre>},
    {"phy_speed_x", GetPhysics<Q::LinearVelocityX, S::PerMetrePerStep>,
     SetPhysics<Q::LinearVelocityX, S::PerMetrePerStep>},
    {"phy_speed_y", GetPhysics<Q::LinearVelocityY, S::PerMetrePerStep>,
     SetPhysics<Q::LinearVelocityY, S::PerMetrePerStep>},
    {"phy_angular_damping", GetPhysics<Q::AngularDamping, S::None>, SetPhysics<Q::AngularDamping, S::None>},
    {"phy_linear_damping", GetPhysics<Q::LinearDamping, S::None>, SetPhysics<Q::LinearDamping, S::None>},
    {"phy_bullet", GetPhysics<Q::Bullet, S::None>, SetPhysicsFlag<Q::Bullet>},
    {"phy_fixed_rotation", GetPhysics<Q::FixedRotation, S::None>, SetPhysicsFlag<Q::FixedRotation>},
    {"phy_active", GetPhysics<Q::Active, S::None>, SetPhysicsFlag<Q::Active>},
    {"phy_mass", GetPhysics<Q::Mass, S::None>, nullptr},
    {"phy_inertia", GetPhysics<Q::Inertia, S::None>, nullptr},
    {"phy_com_x", GetPhysics<Q::CentreOfMassX, S::PerMetre>, nullptr},
    {"phy_com_y", GetPhysics<Q::CentreOfMassY, S::PerMetre>, nullptr},
    {"phy_speed", GetPhysicsSpeed, nullptr},
    {"phy_dynamic", GetPhysics<Q::Dynamic, S::None>, nullptr},
    {"phy_kinematic", GetPhysics<Q::Kinematic, S::None>, nullptr},
    {"phy_sleeping", GetPhysics<Q::Sleeping, S::None>, nullptr},
    {"phy_position_xprevious", GetPhysics<Q::PreviousX, S::PerMetre>, nullptr},
    {"phy_position_yprevious", GetPhysics<Q::PreviousY, S::PerMetre>, nullptr},
    {"phy_collision_points", GetCollision<Q::CollisionPoints>, nullptr},
    {"phy_collision_x", GetCollision<Q::CollisionX>, nullptr},
    {"phy_collision_y", GetCollision<Q::CollisionY>, nullptr},
    {"phy_col_normal_x", GetCollision<Q::CollisionNormalX>, nullptr},
    {"phy_col_normal_y", GetCollision<Q::CollisionNormalY>, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebGLEnabled, nullptr},
};
const int32_t kInstanceVariableCount = static_cast<int32_t>(sizeof kInstanceVariables / sizeof kInstanceVariables[0]);
// Adding or removing a row stops the build until this number is changed too, so a row cannot be
// dropped or added unnoticed.
static_assert(sizeof kInstanceVariables / sizeof kInstanceVariables[0] == 84, "the 84 instance variables");
