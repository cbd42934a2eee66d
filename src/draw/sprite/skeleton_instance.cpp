// The skeleton state of one instance: set-up, posing by the frame counter, tracks,
// mixes, skins, attachments (also made at run time from sprite frames on texture
// pages), bone values through ds maps, and the drawing calls.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_map.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "platform/skeleton/skeleton_kit.h"
#include "render/pipeline/primitives.h"
#include "render/texture/texture_list.h"

namespace {

// Stands in when no room speed hook is set or the hook gives zero, a negative number or NaN, so
// frame counts never come from a speed that isn't positive.
constexpr double kRoomSpeedWithoutRoom = 30.0;
constexpr float kDegRad = 0.017453292f;

double RoomSpeed() {
    const SkeletonInstanceHooks& hooks = Skeleton_InstanceHooks();
    const double speed = hooks.roomSpeed != nullptr ? hooks.roomSpeed() : 0.0;
    return speed > 0 ? speed : kRoomSpeedWithoutRoom;
}

// Length of one loop in whole room frames, rounded to nearest: at speed 30 a 0.5 s animation gives
// 15.5, cut to 15. Zero means there is nothing to step through: no animation, a length under half
// a frame, or a count too large for int32. Callers must test for it before dividing.
int32_t FramesPerLoop(const SkAnimation* animation) {
    if (animation == nullptr) return 0;
    const double r = RoomSpeed() * animation->duration + 0.5;
    return r >= 1 && r < 2147483647.0 ? static_cast<int32_t>(r) : 0;
}

// Remainder that is never negative for a positive r, so frame counters running backwards still
// wrap: -1 with r = 4 gives -1, then 3. The caller must make sure r is above zero.
int32_t Mod(int32_t a, int32_t r) {
    const int32_t m = a % r;
    return m < 0 ? m + r : m;
}

// Booleans share the real field, so both kinds are read from it. Any other kind, text included,
// answers false and leaves *out untouched.
bool NumberOf(const ScriptValue& v, double* out) {
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            *out = v.real;
            return true;
        case KIND_INT32:
            *out = v.v32;
            return true;
        case KIND_INT64:
            *out = static_cast<double>(v.v64);
            return true;
        default:
            return false;
    }
}

// A number of the map under the key, when present.
void ReadKey(CDS_Map* map, const char* key, float* out) {
    // The key is a temporary script string and has to be freed on every path. A missing or
    // non-numeric entry leaves *out as it was, so a map holding only "angle" changes only the
    // angle.
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_SetString(&k, key);
    const MapPair* pair = map->Find(&k);
    ScriptValue_Free(&k);
    double d = 0;
    if (pair != nullptr && NumberOf(pair->value, &d)) *out = static_cast<float>(d);
}

// The local transform keys that a bone's set-up data and its posed state share.
template <typename Bone>
void PutTransform(CDS_Map* map, const Bone& bone) {
    // Numbers go in the second argument with a null text; the "parent" entries of the callers pass
    // their text as the third argument instead.
    map->AddByName("x", bone.x, nullptr);
    map->AddByName("y", bone.y, nullptr);
    map->AddByName("angle", bone.rotation, nullptr);
    map->AddByName("xscale", bone.scaleX, nullptr);
    map->AddByName("yscale", bone.scaleY, nullptr);
}
template <typename Bone>
void ReadTransform(CDS_Map* map, Bone* bone) {
    ReadKey(map, "x", &bone->x);
    ReadKey(map, "y", &bone->y);
    ReadKey(map, "angle", &bone->rotation);
    ReadKey(map, "xscale", &bone->scaleX);
    ReadKey(map, "yscale", &bone->scaleY);
}

// Building a std::string from a null pointer is undefined, so null names from callers become empty
// text here.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

void* CSkeletonInstance::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CSkeletonInstance::operator delete(void* block) { MEM_FREE(block); }

// Init starts with Release, so the owned pointers must already be null from their member
// initialisers when this body runs.
CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite) { Init(sprite); }
CSkeletonInstance::~CSkeletonInstance() { Release(); }

void CSkeletonInstance::Free(CSkeletonInstance* state) { delete state; }

void CSkeletonInstance::Release() {
    // The animation state was built on stateData, so it goes first. The skeleton goes before the
    // run-time attachments, because its slots hold plain pointers to them. skeletonData is not
    // deleted: it belongs to the sprite, and currentAnimation merely points into it.
    delete state;
    state = nullptr;
    delete stateData;
    stateData = nullptr;
    delete bounds;
    bounds = nullptr;
    delete skeleton;
    skeleton = nullptr;
    attachments.clear();
    currentAnimation = nullptr;
}

// Rebuilds everything from the sprite, dropping any earlier state. With no sprite or no data it
// stops early, leaving skeleton, state, stateData and bounds all null; past that point all four
// exist together, which is why other methods test just one of them.
void CSkeletonInstance::Init(CSkeletonSprite* sprite) {
    Release();
    data = sprite;
    dataGeneration = sprite != nullptr ? sprite->generation : 0;
    skeletonData = sprite != nullptr ? sprite->data : nullptr;
    if (skeletonData == nullptr) return;
    skeleton = new SkSkeleton(skeletonData);
    // The root's set-up scale is kept apart because Update writes the instance's scale into the
    // root bone; multiplying the bone's current value instead would compound from pose to pose.
    if (const SkBone* root = skeleton->RootBone()) {
        rootScaleX = root->data->scaleX;
        rootScaleY = root->data->scaleY;
    }
    stateData = new SkAnimationStateData();
    stateData->skeletonData = skeletonData;
    state = new SkAnimationState(stateData);
    state->listener = &Skeleton_AnimationListener;
    if (!skeletonData->animations.empty()) {
        // The first animation in the data is the default, looping on track 0, the track that sets
        // the frame count for Update.
        currentAnimation = skeletonData->animations.front().get();
        lastFrame = 0;
        state->SetAnimation(0, currentAnimation, true);
    }
    // The skin goes in before the slots are reset, so that the reset works with this skin; SetSkin
    // and CopyFrom keep the same order.
    if (skeletonData->defaultSkin != nullptr) skeleton->SetSkin(skeletonData->defaultSkin);
    skeleton->SetSlotsToSetupPose();
    bounds = new SkBounds();
    // Forces the first Update to pose even if its frame and placement happen to equal the fresh
    // skeleton's values.
    posed = false;
}

float CSkeletonInstance::CurrentAnimationDuration() const {
    return currentAnimation != nullptr ? currentAnimation->duration : 0.0f;
}

// Brings the pose to a frame and placement, advancing the tracks by the frames passed since
// lastFrame. A null instance means no event call and an early return if nothing changed; with an
// instance, the event runs and the world transforms and bounds are rebuilt each time.
void CSkeletonInstance::Update(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                               CInstance* instance) {
    if (skeleton == nullptr) return;
    SkKit_SetYDown(true);
    SkBone* root = skeleton->RootBone();
    // Size and mirroring are split: the root bone takes the magnitude and the skeleton's flip
    // flags take the sign. With a root scale of 0.5 and xscale -2, the product is -1, so h is 1
    // and flipX is true.
    const float h = std::fabs(xscale * rootScaleX), v = std::fabs(yscale * rootScaleY);
    // A change of sign of a scale alone (a flip) also needs a new pose.
    const bool flipX = xscale * rootScaleX < 0, flipY = yscale * rootScaleY < 0;
    const bool outOfDate = !posed || frame != lastFrame || skeleton->x != x || skeleton->y != y ||
                           skeleton->flipX != flipX || skeleton->flipY != flipY ||
                           (root != nullptr && (root->scaleX != h || root->scaleY != v || root->rotation != angle));
    if (outOfDate) {
        const int32_t r = FramesPerLoop(currentAnimation);
        if (r > 0) {
            // Frames are compared within one loop, and a backward difference is taken as going on
            // past the loop's end. With r = 30, moving from frame 28 to 32 gives 2 - 28 = -26,
            // then 4.
            int32_t step = Mod(frame, r) - Mod(lastFrame, r);
            if (step < 0) step += r;
            // Turns the step into seconds: 4 of 30 frames in a 1 s animation is about 0.133 s. A
            // step of 0 still reaches Apply, which writes the current pose again.
            state->Update(static_cast<float>(step) / static_cast<float>(r) * currentAnimation->duration);
            state->Apply(skeleton);
        }
        lastFrame = frame;
        posed = true;
        skeleton->x = x;
        skeleton->y = y;
        skeleton->flipX = flipX;
        skeleton->flipY = flipY;
        // Written after Apply, so that animation keys on the root's scale or rotation don't
        // replace the instance's own.
        if (root != nullptr) {
            root->scaleX = h;
            root->scaleY = v;
            root->rotation = angle;
        }
    } else if (instance == nullptr) {
        // The world transforms and bounds of the last pose stand. Callers that must see bone or
        // slot changes made since then recompute them themselves, as GetBoundingBox does.
        return;
    }
    // Called between posing and the world transforms, so bone values the event sets through
    // SetBoneState count in this same update.
    if (instance != nullptr && Skeleton_InstanceHooks().animationEvent != nullptr)
        Skeleton_InstanceHooks().animationEvent(instance);
    skeleton->UpdateWorldTransform();
    // The bounds are taken from world positions, so this has to follow UpdateWorldTransform.
    bounds->Update(*skeleton, true);
}

// ---- Animations and skins -----------------------------------------------------------------

void CSkeletonInstance::SetAnimation(const char* name) {
    // A null name picks the first animation, while an unknown name leaves the current one running.
    if (skeletonData == nullptr) return;
    const SkAnimation* animation = nullptr;
    if (name == nullptr) {
        if (skeletonData->animations.empty()) return;
        animation = skeletonData->animations.front().get();
    } else {
        animation = skeletonData->FindAnimation(name);
        if (animation == nullptr) return;
    }
    currentAnimation = animation;
    // The new animation starts from time zero, so the next step is counted from frame 0: with 30
    // frames per loop, an instance at frame 45 moves it on by 15 frames.
    lastFrame = 0;
    state->SetAnimation(0, animation, true);
}

void CSkeletonInstance::SetAnimationExt(const char* name, int32_t track) {
    if (skeletonData == nullptr || track < 0) return;
    const SkAnimation* animation = nullptr;
    if (name == nullptr) {
        // A null name has a default on track 0 only; on a higher track it changes nothing.
        if (track != 0 || skeletonData->animations.empty()) return;
        animation = skeletonData->animations.front().get();
    } else {
        animation = skeletonData->FindAnimation(name);
        if (animation == nullptr) return;
    }
    // Update works out its time step from currentAnimation's length, so only track 0 may replace
    // it or restart the frame count. Higher tracks are layered on without disturbing either.
    if (track == 0) {
        currentAnimation = animation;
        lastFrame = 0;
    }
    state->SetAnimation(track, animation, true);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    if (stateData != nullptr) stateData->SetMixByName(Text(from), Text(to), duration);
}

void CSkeletonInstance::ClearAnimation(int32_t track) {
    // The track number comes from the caller, so it is checked against the existing tracks first;
    // the sign test must precede the cast to size_t.
    if (state != nullptr && track >= 0 && static_cast<size_t>(track) < state->tracks.size()) state->ClearTrack(track);
}

std::string CSkeletonInstance::GetAnimation(int32_t track) const {
    const SkTrackEntry* e = state != nullptr ? state->Current(track) : nullptr;
    return e != nullptr ? e->animation->name : "";
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const SkAnimation* a = skeletonData != nullptr ? skeletonData->FindAnimation(Text(name)) : nullptr;
    if (a == nullptr) {
        LogConsole->Output("WARNING: Could not find animation \"%s\"\n", Text(name).c_str());
        return 0.0f;
    }
    return a->duration;
}

// A null name returns to the default skin, or keeps the present one if the data has none. Both
// successful paths also reset the slots, which undoes attachments set with SetAttachment. An
// unknown name changes neither skin nor slots.
void CSkeletonInstance::SetSkin(const char* name) {
    if (skeleton == nullptr) return;
    if (name == nullptr) {
        if (skeletonData->defaultSkin != nullptr) skeleton->SetSkin(skeletonData->defaultSkin);
        skeleton->SetSlotsToSetupPose();
        return;
    }
    const SkSkin* skin = skeletonData->FindSkin(name);
    if (skin == nullptr) return;
    skeleton->SetSkin(skin);
    skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkin() const {
    return skeleton != nullptr && skeleton->skin != nullptr ? skeleton->skin->name : "";
}

// Looks in the skins first, in data order and for this slot, then among the run-time attachments,
// which fit any slot. A skin's attachment therefore wins over a run-time one of the same name, and
// the earliest made wins among run-time ones. Needs skeletonData to be set.
const SkAttachment* CSkeletonInstance::FindAttachment(int32_t slot, const std::string& name) const {
    for (const auto& skin : skeletonData->skins)
        if (const SkAttachment* a = skin->GetAttachment(slot, name)) return a;
    for (const RuntimeAttachment& r : attachments)
        if (r.attachment->name == name) return r.attachment.get();
    return nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment) {
    if (skeleton == nullptr) return;
    const int32_t i = skeleton->FindSlotIndex(Text(slotName));
    if (i < 0) return;
    SkSlot& slot = *skeleton->slots[static_cast<size_t>(i)];
    // Null empties the slot on purpose; a name that isn't found leaves what the slot shows.
    if (attachment == nullptr) {
        slot.attachment = nullptr;
        return;
    }
    if (const SkAttachment* a = FindAttachment(i, attachment)) slot.attachment = a;
}

std::string CSkeletonInstance::GetAttachment(const char* slotName) const {
    const SkSlot* slot = skeleton != nullptr ? skeleton->FindSlot(Text(slotName)) : nullptr;
    return slot != nullptr && slot->attachment != nullptr ? slot->attachment->name : "";
}

// Builds a one-page, one-region atlas around a sprite frame and wraps it in a region attachment.
// It only becomes available by name: no slot shows it until SetAttachment puts it there.
bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, int32_t spriteIndex, int32_t frame, float xOrigin,
                                                   float yOrigin, float xscale, float yscale, float rotation) {
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr || skeleton == nullptr) return false;
    if (sprite->kind != SPRITE_KIND_BITMAP || sprite->frameEntries == nullptr || sprite->frameCount < 1) {
        LogConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                           sprite->name != nullptr ? sprite->name : "");
        return false;
    }
    // The frame wraps either way, so -1 of a 4-frame sprite is frame 3. The frameCount test above
    // keeps the divisor positive.
    const int32_t f = Mod(frame, sprite->frameCount);
    const uint8_t* record = sprite->frameEntries[f];
    if (record == nullptr) {
        LogConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                           sprite->name != nullptr ? sprite->name : "");
        return false;
    }
    TexturePageEntry entry;
    TexturePageEntry_Read(record, &entry);
    const TextureListEntry* page = GR_Texture_Entry(entry.page);
    // The page's one region covers the frame's stored rectangle; its u and v are on the
    // page image's scale, as the atlas text's are.
    auto atlas = std::make_unique<SkAtlas>();
    atlas->pages.push_back(std::make_unique<SkAtlasPage>());
    SkAtlasPage* p = atlas->pages.back().get();
    p->name = Text(name);
    // The texture page index travels in the atlas page's renderer field, which links the region
    // back to its texture.
    p->rendererObject = entry.page;
    p->width = page != nullptr ? page->width : 0;
    p->height = page != nullptr ? page->height : 0;
    atlas->regions.push_back(std::make_unique<SkAtlasRegion>());
    SkAtlasRegion* r = atlas->regions.back().get();
    r->name = Text(name);
    r->page = p;
    r->x = entry.x, r->y = entry.y;
    // The stored rectangle may be smaller than the sprite, so both sizes are kept, with the
    // offsets below placing one in the other.
    r->width = entry.sourceWidth, r->height = entry.sourceHeight;
    r->originalWidth = sprite->width, r->originalHeight = sprite->height;
    r->offsetX = entry.xOffset;
    // Counted up from the sprite's bottom edge, whereas yOffset counts down from the top: a
    // 64-high sprite with yOffset 10 and 40 stored rows gives 64 - 50 = 14.
    r->offsetY = static_cast<float>(sprite->height - (entry.yOffset + entry.sourceHeight));
    // A page that isn't found has size 0 and would divide by zero. Otherwise pixels become
    // fractions of the page: x = 256 on a 1024-wide page gives u = 0.25.
    if (p->width > 0 && p->height > 0) {
        r->u = static_cast<float>(r->x) / static_cast<float>(p->width);
        r->v = static_cast<float>(r->y) / static_cast<float>(p->height);
        r->u2 = static_cast<float>(r->x + r->width) / static_cast<float>(p->width);
        r->v2 = static_cast<float>(r->y + r->height) / static_cast<float>(p->height);
    }
    std::unique_ptr<SkAttachment> a = SkAttachment_NewRegion(Text(name), *r);
    // The sprite's origin sits on the bone: the region's centre is offset from it, in
    // the skeleton's y-up terms, by the scaled and turned half size less the origin.
    const float w = static_cast<float>(sprite->width), h = static_cast<float>(sprite->height);
    // For a 64 by 32 sprite at scale 1 with its origin at the top left, the centre comes out at
    // (32, -16): right of the bone and below it.
    const float cx = (w / 2 - xOrigin) * xscale, cy = (yOrigin - h / 2) * yscale;
    const float c = std::cos(rotation * kDegRad), s = std::sin(rotation * kDegRad);
    a->x = cx * c - cy * s;
    a->y = cx * s + cy * c;
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->rotation = rotation;
    a->width = w;
    a->height = h;
    // Has to come after the position, scale, rotation and size are all set, as the offsets are
    // worked out from them.
    a->UpdateOffset();
    RuntimeAttachment made;
    made.attachment = std::move(a);
    // The atlas holds the region the attachment was made from, so the two are stored together and
    // share one lifetime. Moving the owners leaves the objects at the same addresses.
    made.atlas = std::move(atlas);
    // The arguments are kept as given, the frame unwrapped, so that CopyFrom can repeat this call
    // for another state.
    made.sprite = spriteIndex, made.frame = frame;
    made.xOrigin = xOrigin, made.yOrigin = yOrigin, made.xscale = xscale, made.yscale = yscale;
    made.rotation = rotation;
    // Slots point straight at attachments; when the vector grows only the owning pointers move, so
    // those slots stay valid.
    attachments.push_back(std::move(made));
    return true;
}

// ---- Bones ------------------------------------------------------------------------------------

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t mapIndex) const {
    const SkBoneData* bone = skeletonData != nullptr ? skeletonData->FindBone(Text(boneName)) : nullptr;
    CDS_Map* map = DS.Maps.Get(mapIndex);
    if (bone == nullptr || map == nullptr) return false;
    map->AddByName("length", bone->length, nullptr);
    PutTransform(map, *bone);
    if (bone->parent != nullptr) map->AddByName("parent", 0, bone->parent->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t mapIndex) {
    // The set-up data belongs to the sprite, so an edit here reaches all states built on the same
    // data, unlike SetBoneState, which changes this skeleton alone.
    SkBoneData* bone = skeletonData != nullptr ? skeletonData->FindBone(Text(boneName)) : nullptr;
    CDS_Map* map = DS.Maps.Get(mapIndex);
    if (bone == nullptr || map == nullptr) return false;
    ReadKey(map, "length", &bone->length);
    ReadTransform(map, bone);
    return true;
}

// Gives the local pose plus the world values as of the last UpdateWorldTransform, so a
// SetBoneState made since then shows in the local entries but not yet in the world ones.
bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t mapIndex) const {
    const SkBone* bone = skeleton != nullptr ? skeleton->FindBone(Text(boneName)) : nullptr;
    CDS_Map* map = DS.Maps.Get(mapIndex);
    if (bone == nullptr || map == nullptr) return false;
    PutTransform(map, *bone);
    map->AddByName("worldX", bone->worldX, nullptr);
    map->AddByName("worldY", bone->worldY, nullptr);
    map->AddByName("worldAngle", bone->worldRotation, nullptr);
    map->AddByName("worldScaleX", bone->worldScaleX, nullptr);
    map->AddByName("worldScaleY", bone->worldScaleY, nullptr);
    if (bone->parent != nullptr) map->AddByName("parent", 0, bone->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t mapIndex) {
    SkBone* bone = skeleton != nullptr ? skeleton->FindBone(Text(boneName)) : nullptr;
    CDS_Map* map = DS.Maps.Get(mapIndex);
    if (bone == nullptr || map == nullptr) return false;
    // Only local values change here; world values follow at the next UpdateWorldTransform. A later
    // Apply overwrites them where the animation keys this bone.
    ReadTransform(map, bone);
    return true;
}

// box must have room for four values: left, top, right, bottom. It is left unwritten when false is
// returned, which also happens when the pose has no bounding-box polygons.
bool CSkeletonInstance::GetBoundingBox(int32_t* box, int32_t frame, float x, float y, float xscale, float yscale,
                                       float angle) {
    if (skeleton == nullptr) return false;
    Update(frame, x, y, xscale, yscale, angle, nullptr);
    // Update returns early for an unchanged pose, so bone and slot changes made since then are
    // brought in here.
    skeleton->UpdateWorldTransform();
    bounds->Update(*skeleton, true);
    if (bounds->polygons.empty()) return false;
    box[0] = Safe_DoubleToInt32(bounds->minX + 0.5);
    box[1] = Safe_DoubleToInt32(bounds->minY + 0.5);
    box[2] = Safe_DoubleToInt32(bounds->maxX + 0.5);
    box[3] = Safe_DoubleToInt32(bounds->maxY + 0.5);
    return true;
}

// ---- Copies -------------------------------------------------------------------------------

void CSkeletonInstance::CopyFrom(const CSkeletonInstance& other) {
    // Init releases this state before the other's is read, so other must be a different object.
    Init(other.data);
    if (skeleton == nullptr || other.skeleton == nullptr) return;
    if (other.state != nullptr) {
        for (size_t t = 0; t < other.state->tracks.size(); ++t) {
            const SkTrackEntry& e = other.state->tracks[t];
            if (e.animation == nullptr) continue;
            // Tracks restart from zero with just their animation and loop flag; the Update at the
            // end moves them on to the other's frame.
            state->SetAnimation(static_cast<int32_t>(t), e.animation, e.loop);
            if (t == 0) currentAnimation = e.animation;
        }
        lastFrame = 0;
    }
    if (other.skeleton->skin != nullptr)
        skeleton->SetSkin(skeletonData->FindSkin(other.skeleton->skin->name));
    else if (skeletonData->defaultSkin != nullptr)
        skeleton->SetSkin(skeletonData->defaultSkin);
    skeleton->SetSlotsToSetupPose();
    // The other's run-time attachments made again, each known by the one it copies.
    std::vector<std::pair<const SkAttachment*, const SkAttachment*>> remade;
    for (const RuntimeAttachment& r : other.attachments) {
        // Each state owns its run-time attachments, so pointing at the other's would leave a
        // dangling pointer once that state is released.
        if (CreateAttachmentFromSprite(r.attachment->name.c_str(), r.sprite, r.frame, r.xOrigin, r.yOrigin, r.xscale,
                                       r.yscale, r.rotation))
            remade.emplace_back(r.attachment.get(), attachments.back().attachment.get());
    }
    // Each slot shows the very attachment the other's shows (the skins are the same
    // data): by name alone a skin's attachment would give way to an earlier skin's of
    // the same name.
    for (size_t i = 0; i < skeleton->slots.size() && i < other.skeleton->slots.size(); ++i) {
        const SkAttachment* a = other.skeleton->slots[i]->attachment;
        // Skin attachments live in the shared data, so with equal data the pointer can be used as
        // it is. The loops below correct this for run-time attachments, which belong to the other
        // state.
        const SkAttachment* same = other.skeletonData == skeletonData ? a : nullptr;
        for (const auto& [theirs, mine] : remade)
            if (theirs == a) same = mine;
        for (const RuntimeAttachment& r : other.attachments)
            if (r.attachment.get() == a && same == a) same = nullptr;  // not made again here
        // An empty slot stays empty. An attachment with no counterpart, such as one whose sprite
        // is no longer usable, falls back to a search by name, and if that finds nothing the slot
        // keeps its set-up attachment.
        if (a == nullptr || same != nullptr)
            skeleton->slots[i]->attachment = same;
        else
            SetAttachment(skeleton->slots[i]->data->name.c_str(), a->name.c_str());
    }
    // Copied after the tracks are set, so the SetAnimation calls above ran before the other's mix
    // times were in place.
    if (other.stateData != nullptr) stateData->mixes = other.stateData->mixes;
    drawCollision = other.drawCollision;
    const SkBone* root = other.skeleton->RootBone();
    if (root == nullptr) return;
    // Reverses the split made in Update to get the instance's scale back: flipped, with a root
    // bone scale of 1 and a set-up scale of 0.5, gives -2. A set-up scale of 0 can't be divided
    // out, so 1 is used.
    const float xscale = (other.skeleton->flipX ? -1.0f : 1.0f) * root->scaleX / (rootScaleX != 0 ? rootScaleX : 1);
    const float yscale = (other.skeleton->flipY ? -1.0f : 1.0f) * root->scaleY / (rootScaleY != 0 ? rootScaleY : 1);
    // A different x makes Update see the pose as out of date; it then stores the real x.
    skeleton->x = other.skeleton->x + 1.0f;
    Update(other.lastFrame, other.skeleton->x, other.skeleton->y, xscale, yscale, root->rotation, nullptr);
}

// ---- Drawing --------------------------------------------------------------------------------

void CSkeletonInstance::Draw(uint32_t colour, float alpha) const {
    if (data != nullptr) data->Draw(skeleton, colour, alpha);
}

void CSkeletonInstance::DrawCollision() const {
    // The box is drawn from minX to maxY, which mean something only when there is at least one
    // polygon.
    if (bounds == nullptr || bounds->polygons.empty()) return;
    Graphics_DrawLine(bounds->minX, bounds->minY, bounds->maxX, bounds->minY);
    Graphics_DrawLine(bounds->maxX, bounds->minY, bounds->maxX, bounds->maxY);
    Graphics_DrawLine(bounds->maxX, bounds->maxY, bounds->minX, bounds->maxY);
    Graphics_DrawLine(bounds->minX, bounds->maxY, bounds->minX, bounds->minY);
    for (const std::vector<float>& p : bounds->polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // Wraps round to close the outline: in a polygon of 4 points, edge 3 runs back to
            // point 0.
            const size_t j = (i + 1) % n;
            Graphics_DrawLine(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
        }
    }
}

// Draws through the instance's own state when that state shows this sprite, and the animation,
// skin and frame set here then stay on the instance. Otherwise a temporary state is built and
// dropped after the call.
void CSkeletonInstance::DrawSkeleton(CSkeletonSprite* sprite, const char* animation, const char* skin, int32_t frame,
                                     float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                     float alpha, CInstance* instance) {
    if (sprite == nullptr || !sprite->IsLoaded()) return;
    SkKit_SetYDown(true);
    CSkeletonInstance* own = nullptr;
    if (instance != nullptr && Skeleton_InstanceHooks().state != nullptr)
        own = Skeleton_InstanceHooks().state(instance);
    if (own != nullptr && own->data != sprite) own = nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    if (own == nullptr) {
        temporary.reset(new CSkeletonInstance(sprite));
        own = temporary.get();
    }
    if (own->skeleton == nullptr) return;
    if (animation == nullptr) {
        own->SetAnimation(nullptr);
    } else {
        const SkTrackEntry* e = own->state->Current(0);
        // Setting the same animation again would restart it; left alone, Update only steps the
        // difference from the last frame drawn.
        if (e == nullptr || e->animation->name != animation) own->SetAnimation(animation);
    }
    if (skin == nullptr) {
        own->SetSkin(nullptr);
    } else if (own->GetSkin() != skin) {
        own->SetSkin(skin);
    }
    own->Update(frame, x, y, xscale, yscale, angle, nullptr);
    own->Draw(colour, alpha);
}

// Works on a state of its own, so no instance is changed. The time in seconds is turned into a
// frame number because Update poses by frame.
void CSkeletonInstance::DrawSkeletonTime(CSkeletonSprite* sprite, const char* animation, const char* skin, float time,
                                         float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                         float alpha) {
    if (sprite == nullptr || !sprite->IsLoaded()) return;
    SkKit_SetYDown(true);
    CSkeletonInstance temporary(sprite);
    if (temporary.skeleton == nullptr) return;
    temporary.SetAnimation(animation);
    temporary.SetSkin(skin);
    const SkAnimation* a = temporary.currentAnimation;
    int32_t frame = 0;
    if (a != nullptr && a->duration > 0) {
        // Rounded as in FramesPerLoop, so that Update divides by the same count. At speed 30, a 2
        // s animation has r = 60, and time 0.5 gives 60 * 0.25 + 0.5, cut to frame 15.
        const double r = std::floor(RoomSpeed() * a->duration + 0.5);
        const double f = std::trunc(r * (static_cast<double>(time) / a->duration) + 0.5);
        // NaN fails this comparison too, so it ends up at frame 0 along with values beyond int32.
        // Negative frames are kept, as Update wraps them into the loop.
        frame = std::fabs(f) < 2147483647.0 ? static_cast<int32_t>(f) : 0;
    }
    temporary.Update(frame, x, y, xscale, yscale, angle, nullptr);
    temporary.Draw(colour, alpha);
}

void CSkeletonInstance::DrawSkeletonCollision(CSkeletonSprite* sprite, const char* animation, int32_t frame, float x,
                                              float y, float xscale, float yscale, float angle) {
    if (sprite == nullptr || !sprite->IsLoaded()) return;
    SkKit_SetYDown(true);
    // A fresh state has never been posed, so the Update below is certain to compute the bounds
    // that DrawCollision reads. No skin is chosen, so the attachments are those Init sets up.
    CSkeletonInstance temporary(sprite);
    if (temporary.skeleton == nullptr) return;
    temporary.SetAnimation(animation);
    temporary.Update(frame, x, y, xscale, yscale, angle, nullptr);
    temporary.DrawCollision();
}
