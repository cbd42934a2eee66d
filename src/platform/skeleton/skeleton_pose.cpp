// The skeleton: bones posed parent first into world transforms, slots showing
// attachments, skins, and the attachments' corner offsets and world vertices.
#include <cmath>

#include "platform/skeleton/skeleton_kit.h"

namespace {

// Turns skeleton data into vertex positions in a chain of steps. The constructor builds live bones
// and slots from the shared data. The set-up methods or outside changes then fill each bone's
// local values, UpdateWorldTransform turns these into a matrix and world position per bone, and
// SkAttachment_ComputeWorldVertices runs attachment points through those matrices. The matrices
// are a cache, so after a local value or flip changes, the world transforms must be updated before
// vertices are computed. Slots and bones point into the skeleton data and skins without owning
// them, so both must outlive the skeleton.
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

}  // namespace

// ---- Attachments ----------------------------------------------------------------------

std::unique_ptr<SkAttachment> SkAttachment_NewRegion(const std::string& name, const SkAtlasRegion& region) {
    // Width, height and corner offsets are still zero on return. Until the size is set and
    // UpdateOffset is run, all four world corners fall on one point.
    auto a = std::make_unique<SkAttachment>();
    a->kind = SK_ATTACHMENT_REGION;
    a->name = name;
    a->path = region.name;
    // The handle is copied here, so a later change to the page's texture does not reach this
    // attachment.
    a->rendererObject = region.page != nullptr ? region.page->rendererObject : -1;
    a->SetUVs(region.u, region.v, region.u2, region.v2, region.rotate);
    a->regionOffsetX = region.offsetX;
    a->regionOffsetY = region.offsetY;
    a->regionWidth = static_cast<float>(region.width);
    a->regionHeight = static_cast<float>(region.height);
    a->regionOriginalWidth = static_cast<float>(region.originalWidth);
    a->regionOriginalHeight = static_cast<float>(region.originalHeight);
    return a;
}

// A rotated region is stored a quarter turn round on the page, so each corner takes the
// coordinates its neighbour would have: top-left reads (u, v2), which belongs to bottom-left when
// unrotated.
void SkAttachment::SetUVs(float u, float v, float u2, float v2, bool rotate) {
    if (rotate) {
        uvs[SK_X2] = u, uvs[SK_Y2] = v2;
        uvs[SK_X3] = u, uvs[SK_Y3] = v;
        uvs[SK_X4] = u2, uvs[SK_Y4] = v;
        uvs[SK_X1] = u2, uvs[SK_Y1] = v2;
    } else {
        uvs[SK_X1] = u, uvs[SK_Y1] = v2;
        uvs[SK_X2] = u, uvs[SK_Y2] = v;
        uvs[SK_X3] = u2, uvs[SK_Y3] = v;
        uvs[SK_X4] = u2, uvs[SK_Y4] = v2;
    }
}

// Works out the trimmed region's rectangle around the attachment's centre, then rotates and moves
// its corners into the bone's frame. With width and original width 100, scale 1, packing offset 10
// and packed width 80, the x range is -40 to 40 rather than -50 to 50. Run it again after any of
// these inputs changes, since the vertex code reads only the stored offsets.
void SkAttachment::UpdateOffset() {
    // A missing original size counts as 1 to avoid dividing by zero.
    const float ow = regionOriginalWidth > 0 ? regionOriginalWidth : 1.0f;
    const float oh = regionOriginalHeight > 0 ? regionOriginalHeight : 1.0f;
    const float regionScaleX = width / ow * scaleX;
    const float regionScaleY = height / oh * scaleY;
    const float localX = -width / 2 * scaleX + regionOffsetX * regionScaleX;
    const float localY = -height / 2 * scaleY + regionOffsetY * regionScaleY;
    const float localX2 = localX + regionWidth * regionScaleX;
    const float localY2 = localY + regionHeight * regionScaleY;
    const float radians = rotation * kDegRad;
    const float c = std::cos(radians), s = std::sin(radians);
    // The position is added only to the cosine terms. Each corner sums one cosine and one sine
    // term per axis, so it gets the position exactly once.
    const float localXCos = localX * c + x, localXSin = localX * s;
    const float localYCos = localY * c + y, localYSin = localY * s;
    const float localX2Cos = localX2 * c + x, localX2Sin = localX2 * s;
    const float localY2Cos = localY2 * c + y, localY2Sin = localY2 * s;
    offset[SK_X1] = localXCos - localYSin;
    offset[SK_Y1] = localYCos + localXSin;
    offset[SK_X2] = localXCos - localY2Sin;
    offset[SK_Y2] = localY2Cos + localXSin;
    offset[SK_X3] = localX2Cos - localY2Sin;
    offset[SK_Y3] = localY2Cos + localX2Sin;
    offset[SK_X4] = localX2Cos - localYSin;
    offset[SK_Y4] = localYCos + localX2Sin;
}

// Must agree with SetUVs on the quarter turn: region x runs up the page and region y runs across
// it. For u 0..0.5 and v 0..1, the rotated point (0.25, 0.5) lands at (0.25, 0.75).
void SkAttachment::UpdateMeshUVs(float u, float v, float u2, float v2, bool rotate) {
    const float w = u2 - u, h = v2 - v;
    meshUVs.resize(regionUVs.size());
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        if (rotate) {
            meshUVs[i] = u + regionUVs[i + 1] * w;
            meshUVs[i + 1] = v + h - regionUVs[i] * h;
        } else {
            meshUVs[i] = u + regionUVs[i] * w;
            meshUVs[i + 1] = v + regionUVs[i + 1] * h;
        }
    }
}

int32_t SkAttachment_WorldVertexCount(const SkAttachment& a) {
    return a.kind == SK_ATTACHMENT_REGION ? 4 : a.vertexCount;
}

void SkAttachment_ComputeWorldVertices(const SkAttachment& a, const SkSkeleton& skeleton, const SkSlot& slot,
                                       float* out) {
    const SkBone& bone = *slot.bone;
    // Bone world positions leave out the skeleton's own position, so it is added here.
    const float x = skeleton.x + bone.worldX, y = skeleton.y + bone.worldY;
    if (a.kind == SK_ATTACHMENT_REGION) {
        for (int i = 0; i < 8; i += 2) {
            out[i] = a.offset[i] * bone.m00 + a.offset[i + 1] * bone.m01 + x;
            out[i + 1] = a.offset[i] * bone.m10 + a.offset[i + 1] * bone.m11 + y;
        }
        return;
    }
    // Bounding boxes and unweighted meshes both take this path and follow the slot's bone alone.
    if (a.bones.empty()) {
        for (int32_t i = 0; i < a.vertexCount * 2; i += 2) {
            const float vx = a.vertices[static_cast<size_t>(i)], vy = a.vertices[static_cast<size_t>(i) + 1];
            out[i] = vx * bone.m00 + vy * bone.m01 + x;
            out[i + 1] = vx * bone.m10 + vy * bone.m11 + y;
        }
        return;
    }
    // Two cursors walk the packed arrays in step: a vertex with 2 influences uses 3 entries of
    // bones (the count and two indices) and 6 of vertices.
    size_t b = 0, v = 0;
    for (int32_t i = 0; i < a.vertexCount; ++i) {
        const int32_t n = a.bones[b++];
        float wx = 0, wy = 0;
        for (int32_t k = 0; k < n; ++k, v += 3) {
            // Each influence holds the vertex in its own bone's frame, so it is transformed by
            // that bone before being weighted.
            const SkBone& w = *skeleton.bones[static_cast<size_t>(a.bones[b++])];
            const float vx = a.vertices[v], vy = a.vertices[v + 1], weight = a.vertices[v + 2];
            wx += (vx * w.m00 + vy * w.m01 + w.worldX) * weight;
            wy += (vx * w.m10 + vy * w.m11 + w.worldY) * weight;
        }
        // Added once after the blend, so the weights do not scale the skeleton's position.
        out[2 * i] = wx + skeleton.x;
        out[2 * i + 1] = wy + skeleton.y;
    }
}

// ---- Bones ----------------------------------------------------------------------------

void SkBone::SetToSetupPose() {
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
}

namespace {

// One bone's world transform from its parent's (parents are posed first); `yDown`
// is the kit's switch, read once per skeleton.
inline void PoseBone(SkBone& bone, const SkSkeleton& skeleton, bool yDown) {
    // The parent's matrix must be current, or this bone is built on a stale pose.
    const SkBone* parent = bone.parent;
    if (parent != nullptr) {
        // The position goes through the parent's whole matrix, so a bone that does not inherit
        // scale or rotation is still carried along by both.
        bone.worldX = bone.x * parent->m00 + bone.y * parent->m01 + parent->worldX;
        bone.worldY = bone.x * parent->m10 + bone.y * parent->m11 + parent->worldY;
        if (bone.data->inheritScale) {
            bone.worldScaleX = parent->worldScaleX * bone.scaleX;
            bone.worldScaleY = parent->worldScaleY * bone.scaleY;
        } else {
            bone.worldScaleX = bone.scaleX;
            bone.worldScaleY = bone.scaleY;
        }
        bone.worldRotation = bone.data->inheritRotation ? parent->worldRotation + bone.rotation : bone.rotation;
        bone.worldFlipX = parent->worldFlipX;
        bone.worldFlipY = parent->worldFlipY;
    } else {
        bone.worldX = skeleton.flipX ? -bone.x : bone.x;
        // A vertical flip and the y-down switch cancel each other out, hence the inequality.
        bone.worldY = skeleton.flipY != yDown ? -bone.y : bone.y;
        bone.worldScaleX = bone.scaleX;
        bone.worldScaleY = bone.scaleY;
        bone.worldRotation = bone.rotation;
        bone.worldFlipX = skeleton.flipX;
        // Stored without the y-down switch, which is applied when the matrix is built; folding it
        // in here would apply it twice.
        bone.worldFlipY = skeleton.flipY;
    }
    const float radians = bone.worldRotation * kDegRad;
    const float c = std::cos(radians), s = std::sin(radians);
    // A flip mirrors the row of its axis.
    const float fx = bone.worldFlipX ? -1.0f : 1.0f, fy = bone.worldFlipY != yDown ? -1.0f : 1.0f;
    // Scale first, then rotation, then flip. At 90 degrees with x scale 2 and no flip, the point
    // (1, 0) goes to (0, 2), or to (0, -2) with y down.
    bone.m00 = fx * c * bone.worldScaleX;
    bone.m01 = -fx * s * bone.worldScaleY;
    bone.m10 = fy * s * bone.worldScaleX;
    bone.m11 = fy * c * bone.worldScaleY;
}

}  // namespace

// Updates this bone only; its children keep their old transforms until they are updated too.
void SkBone::UpdateWorldTransform(const SkSkeleton& skeleton) { PoseBone(*this, skeleton, SkKit_YDown()); }

// ---- Skeleton -------------------------------------------------------------------------

SkSkeleton::SkSkeleton(const SkSkeletonData* skeletonData) : data(skeletonData) {
    for (const auto& bd : data->bones) {
        auto bone = std::make_unique<SkBone>();
        bone->data = bd.get();
        // Relies on parents coming before children in the data and on each index matching its
        // position in the list.
        if (bd->parent != nullptr) bone->parent = bones[static_cast<size_t>(bd->parent->index)].get();
        bones.push_back(std::move(bone));
    }
    for (const auto& sd : data->slots) {
        auto slot = std::make_unique<SkSlot>();
        slot->data = sd.get();
        slot->bone = bones[static_cast<size_t>(sd->boneData->index)].get();
        drawOrder.push_back(slot.get());
        slots.push_back(std::move(slot));
    }
    // Sets local values only. World matrices keep their defaults until UpdateWorldTransform runs.
    SetToSetupPose();
}

void SkSkeleton::UpdateWorldTransform() {
    const bool yDown = SkKit_YDown();
    for (auto& bone : bones) PoseBone(*bone, *this, yDown);
}

void SkSkeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void SkSkeleton::SetBonesToSetupPose() {
    for (auto& bone : bones) bone->SetToSetupPose();
}

void SkSkeleton::SetSlotsToSetupPose() {
    drawOrder.clear();
    for (auto& slot : slots) {
        drawOrder.push_back(slot.get());
        const SkSlotData& d = *slot->data;
        slot->r = d.r, slot->g = d.g, slot->b = d.b, slot->a = d.a;
        // Looked up through the current skin and then the default one; a name found in neither
        // leaves the slot empty.
        slot->attachment = d.attachmentName.empty() ? nullptr : GetAttachment(d.index, d.attachmentName);
    }
}

SkBone* SkSkeleton::FindBone(const std::string& name) const {
    for (const auto& bone : bones)
        if (bone->data->name == name) return bone.get();
    return nullptr;
}

SkSlot* SkSkeleton::FindSlot(const std::string& name) const {
    const int32_t i = FindSlotIndex(name);
    return i >= 0 ? slots[static_cast<size_t>(i)].get() : nullptr;
}

int32_t SkSkeleton::FindSlotIndex(const std::string& name) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->data->name == name) return static_cast<int32_t>(i);
    return -1;
}

void SkSkeleton::SetSkin(const SkSkin* newSkin) {
    // Passing null leaves the slots as they are, so they may still show attachments owned by the
    // old skin.
    if (newSkin != nullptr) {
        if (skin != nullptr) {
            for (const SkSkin::Entry& e : skin->entries) {
                SkSlot& slot = *slots[static_cast<size_t>(e.slotIndex)];
                // Compares the object, not its name, so slots that are empty or showing a
                // default-skin attachment are left alone.
                if (slot.attachment != e.attachment.get()) continue;
                const SkAttachment* replacement = newSkin->GetAttachment(e.slotIndex, e.attachment->name);
                if (replacement != nullptr) slot.attachment = replacement;
            }
        } else {
            for (auto& slot : slots) {
                const std::string& name = slot->data->attachmentName;
                if (name.empty()) continue;
                const SkAttachment* a = newSkin->GetAttachment(slot->data->index, name);
                if (a != nullptr) slot->attachment = a;
            }
        }
    }
    // Assigned last because the loop above still reads the old skin.
    skin = newSkin;
}

const SkAttachment* SkSkeleton::GetAttachment(int32_t slotIndex, const std::string& name) const {
    if (skin != nullptr) {
        const SkAttachment* a = skin->GetAttachment(slotIndex, name);
        if (a != nullptr) return a;
    }
    return data->defaultSkin != nullptr ? data->defaultSkin->GetAttachment(slotIndex, name) : nullptr;
}

bool SkSkeleton::SetAttachment(const std::string& slotName, const std::string& attachmentName) {
    const int32_t i = FindSlotIndex(slotName);
    if (i < 0) return false;
    SkSlot& slot = *slots[static_cast<size_t>(i)];
    if (attachmentName.empty()) {
        slot.attachment = nullptr;
        return true;
    }
    const SkAttachment* a = GetAttachment(i, attachmentName);
    // On failure the slot keeps what it was showing.
    if (a == nullptr) return false;
    slot.attachment = a;
    return true;
}
