/*
 * Exposes skeleton sprites to scripts as a table of built-in functions. Functions that act on the
 * calling instance fetch its skeleton state through the runner's hook and forward their arguments
 * to it, while the drawing and list functions start from a sprite index and use that sprite's
 * data. Script arguments are converted by index on the way in, and the outcome goes back through
 * the result value. The table at the end ties each script name to its handler.
 */
#include "draw/sprite/skeleton_builtins.h"

#include <string>

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"

namespace {

using Args = ScriptValue*;

// Null comes back without an instance, without an installed hook, or when the hook itself has no
// state to give, so each caller has to test the result.
CSkeletonInstance* StateOf(CInstance* self) {
    const SkeletonInstanceHooks& hooks = Skeleton_InstanceHooks();
    return self != nullptr && hooks.state != nullptr ? hooks.state(self) : nullptr;
}

// Returning void lets a handler write "return Real(result, -1)" to set the result and leave in one
// statement.
void Real(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
void Text(ScriptValue& result, const std::string& s) { ScriptValue_SetString(&result, s.c_str()); }

// The skeleton data of a sprite argument, or null when it names no skeleton sprite.
CSkeletonSprite* SkeletonOf(int32_t index) {
    // The kind is tested before the skeleton pointer is used, so an index of an ordinary sprite
    // gives null just as an unknown one does.
    CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr && sprite->kind == SPRITE_KIND_SKELETON ? sprite->skeleton : nullptr;
}

// Read as a signed integer and reinterpreted bit for bit, so -1 becomes 0xFFFFFFFF. Drawing looks
// only at the low 24 bits, with red lowest.
uint32_t Colour(Args args, int32_t index) { return static_cast<uint32_t>(ZQGI32(args, index)); }

// ---- Animations ----

void F_AnimationSet(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    // This handler answers 0 when there is no state, where the other setters answer -1; scripts
    // can see the difference.
    if (state == nullptr) return Real(result, 0);
    state->SetAnimation(ZQGS(args, 0));
    // The frame counter drives the pose, so the instance's image_index goes back to 0 to start the
    // new animation from its beginning. The _ext form below leaves the index alone.
    if (Skeleton_InstanceHooks().setImageIndex != nullptr) Skeleton_InstanceHooks().setImageIndex(self, 0.0);
    Real(result, 1);
}

void F_AnimationSetExt(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    state->SetAnimationExt(ZQGS(args, 0), ZQGI32(args, 1));
    Real(result, 1);
}

// skeleton_animation_get and skeleton_animation_get_ext: the track only with one argument.
void F_AnimationGet(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Text(result, "");
    // One handler serves two script names and tells them apart by the argument count. With no
    // argument args[0] must not be read, and track 0 is used.
    Text(result, state->GetAnimation(argc == 1 ? ZQGI32(args, 0) : 0));
}

void F_AnimationGetDuration(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    // A missing state gives 0 seconds, the same kind of value a script would get for a real
    // duration, rather than -1.
    Real(result, state != nullptr ? state->GetAnimationDuration(ZQGS(args, 0)) : 0.0);
}

void F_AnimationClear(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    if (CSkeletonInstance* state = StateOf(self)) state->ClearAnimation(ZQGI32(args, 0));
    // The result is 0 whether or not there was a state to clear.
    Real(result, 0);
}

void F_AnimationMix(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    state->SetMix(ZQGS(args, 0), ZQGS(args, 1), ZQGF(args, 2));
    Real(result, 1);
}

// ---- Attachments and skins ----

void F_AttachmentSet(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    const char* name = nullptr;
    // The second argument may be an attachment's name or a sprite index. An index is turned into
    // that sprite's name, so an attachment has to exist under the same name to be found; an index
    // of no sprite leaves name null, and the null is passed on.
    if (args[1].IsString()) {
        name = ZQGS(args, 1);
    } else {
        const int32_t sprite = ZQGI32(args, 1);
        if (Sprite_Exists(sprite)) name = Sprite_GetName(sprite);
    }
    state->SetAttachment(ZQGS(args, 0), name);
    Real(result, 1);
}

void F_AttachmentGet(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Text(result, "");
    Text(result, state->GetAttachment(ZQGS(args, 0)));
}

void F_AttachmentCreate(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    // The sprite and frame arguments are converted before the state is tested, so they are read
    // even when the call ends in -1. A negative frame is refused here and does not reach the
    // state.
    const int32_t sprite = ZQGI32(args, 1);
    const int32_t subimage = ZQGI32(args, 2);
    if (state == nullptr || !Sprite_Exists(sprite) || subimage < 0) return Real(result, -1);
    // Arguments 3 to 7 are the x and y origin, the x and y scale and the rotation, in the order
    // the state expects them.
    state->CreateAttachmentFromSprite(ZQGS(args, 0), sprite, subimage, ZQGF(args, 3), ZQGF(args, 4), ZQGF(args, 5),
                                      ZQGF(args, 6), ZQGF(args, 7));
    Real(result, 1);
}

void F_SkinSet(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    state->SetSkin(ZQGS(args, 0));
    Real(result, 1);
}

void F_SkinGet(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args) {
    CSkeletonInstance* state = StateOf(self);
    Text(result, state != nullptr ? state->GetSkin() : "");
}

void F_CollisionDrawSet(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    // Only stores a flag; the polygons appear when the sprite is next drawn through this state,
    // after the skeleton itself.
    state->drawCollision = ZQGB(args, 0);
    Real(result, 1);
}

// ---- Bones ----

template <bool (CSkeletonInstance::*Operation)(const char*, int32_t)>
void BoneWrite(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    // The operation is a template argument, so each instantiation has the plain handler signature
    // the table needs. The result has three values: -1 without a state, 0 when the operation
    // reports failure and 1 when it succeeds.
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    Real(result, (state->*Operation)(ZQGS(args, 0), ZQGI32(args, 1)) ? 1 : 0);
}

// A pointer to a const member function is a different type from one to a non-const member, so the
// getters need a template of their own.
template <bool (CSkeletonInstance::*Operation)(const char*, int32_t) const>
void BoneRead(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return Real(result, -1);
    Real(result, (state->*Operation)(ZQGS(args, 0), ZQGI32(args, 1)) ? 1 : 0);
}

// ---- Drawing ----

void F_DrawSkeleton(ScriptValue& result, CInstance* self, CInstance*, int32_t, Args args) {
    if (CSkeletonSprite* sprite = SkeletonOf(ZQGI32(args, 0))) {
        // Passing self lets the draw use the instance's own state when it has one. The two
        // variants below take no instance and so leave the caller's state out of it.
        CSkeletonInstance::DrawSkeleton(sprite, ZQGS(args, 1), ZQGS(args, 2), ZQGI32(args, 3), ZQGF(args, 4),
                                        ZQGF(args, 5), ZQGF(args, 6), ZQGF(args, 7), ZQGF(args, 8), Colour(args, 9),
                                        ZQGF(args, 10), self);
    }
    // Reached whether or not anything was drawn, so the result does not tell a script if the index
    // named a skeleton sprite.
    Real(result, -1);
}

void F_DrawSkeletonTime(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    if (CSkeletonSprite* sprite = SkeletonOf(ZQGI32(args, 0))) {
        CSkeletonInstance::DrawSkeletonTime(sprite, ZQGS(args, 1), ZQGS(args, 2), ZQGF(args, 3), ZQGF(args, 4),
                                            ZQGF(args, 5), ZQGF(args, 6), ZQGF(args, 7), ZQGF(args, 8), Colour(args, 9),
                                            ZQGF(args, 10));
    }
    Real(result, -1);
}

void F_DrawSkeletonCollision(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    if (CSkeletonSprite* sprite = SkeletonOf(ZQGI32(args, 0))) {
        // There is no skin, colour or alpha here, so the placement starts at argument 3, one
        // earlier than in the other two.
        CSkeletonInstance::DrawSkeletonCollision(sprite, ZQGS(args, 1), ZQGI32(args, 2), ZQGF(args, 3), ZQGF(args, 4),
                                                 ZQGF(args, 5), ZQGF(args, 6), ZQGF(args, 7));
    }
    Real(result, -1);
}

// ---- Lists of a skeleton sprite ----

template <void (CSkeletonSprite::*Operation)(int32_t) const>
void ListOf(ScriptValue& result, Args args, const char* notSkeleton) {
    // Set before the checks so that both early exits leave -1 in the result; a successful call
    // returns -1 as well, and its output is what was added to the list.
    Real(result, -1);
    const CSkeletonSprite* sprite = SkeletonOf(ZQGI32(args, 0));
    if (sprite == nullptr) return ReportRuntimeError(notSkeleton, false);
    const int32_t list = ZQGI32(args, 1);
    // The list is checked here because the sprite's own methods return silently for a dead one,
    // and the script should get an error instead.
    if (DS.Lists.Get(list) == nullptr) return DS_ReportNoIndex();
    (sprite->*Operation)(list);
}

void F_AnimationList(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    ListOf<&CSkeletonSprite::GetAnimationList>(result, args, "skeleton_animation_list: Sprite is not a Skeleton");
}
void F_SkinList(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    ListOf<&CSkeletonSprite::GetSkinList>(result, args, "skeleton_skin_list: Sprite is not a Skeleton");
}
void F_SlotData(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    ListOf<&CSkeletonSprite::GetSlotData>(result, args, "skeleton_slot_map: Sprite is not a Skeleton");
}

}  // namespace

// The handlers index args without looking at the count, so the number in an entry has to cover the
// highest index its handler reads: draw_skeleton reads up to args[10] and is entered with 11. A
// handler that starts reading a further argument needs its number raised too. The bone entries
// name a template instantiation, which creates the handler.
const BuiltinFunctionDef kSkeletonFunctions[] = {
    {"skeleton_animation_set", F_AnimationSet, 1},
    {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
    {"skeleton_animation_get", F_AnimationGet, 0},
    {"skeleton_animation_get_ext", F_AnimationGet, 1},
    {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
    {"skeleton_animation_clear", F_AnimationClear, 1},
    {"skeleton_animation_mix", F_AnimationMix, 3},
    {"skeleton_attachment_set", F_AttachmentSet, 2},
    {"skeleton_attachment_get", F_AttachmentGet, 2},
    {"skeleton_attachment_create", F_AttachmentCreate, 8},
    {"skeleton_skin_set", F_SkinSet, 2},
    {"skeleton_skin_get", F_SkinGet, 2},
    {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
    {"skeleton_bone_data_get", BoneRead<&CSkeletonInstance::GetBoneData>, 2},
    {"skeleton_bone_data_set", BoneWrite<&CSkeletonInstance::SetBoneData>, 2},
    {"skeleton_bone_state_get", BoneRead<&CSkeletonInstance::GetBoneState>, 2},
    {"skeleton_bone_state_set", BoneWrite<&CSkeletonInstance::SetBoneState>, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"skeleton_animation_list", F_AnimationList, 2},
    {"skeleton_skin_list", F_SkinList, 2},
    {"skeleton_slot_data", F_SlotData, 2},
};
// Computed from the array's size, so adding or removing an entry above needs no change here.
const int32_t kSkeletonFunctionCount = static_cast<int32_t>(sizeof kSkeletonFunctions / sizeof kSkeletonFunctions[0]);
