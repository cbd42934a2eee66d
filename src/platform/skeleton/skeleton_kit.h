// Our skeleton-animation kit: reads the skeleton JSON text and the texture atlas
// text of the common skeletal-animation tools, and offers what the drawing layer's
// skeleton sprites need of it: atlases (from text, from a file, or one page built in
// memory), skeleton data (bones, slots, skins with region, bounding-box, mesh and
// skinned-mesh attachments, animations with their bone and slot timelines), a
// skeleton posed from it (set-up pose, world transforms with flips and the y-down
// switch, look-ups, attachment world vertices), animation states with tracks and
// mixes, and skeleton bounds from the bounding-box attachments.
//
// Read and dropped: IK, transform and path constraints, deform and draw-order
// timelines, keyframe events, point, path, clipping and linked-mesh attachments.
//
// The kit reads files and makes page textures through the callbacks its user
// installs (SkKit_SetCallbacks). Every reference inside a JSON text (parent bones,
// slot bones, skins' slots, mesh and weight indices, region names, timelines'
// bones and slots) is checked; a bad one fails the read with a message, never a read
// out of bounds. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- Callbacks -----------------------------------------------------------------------

struct SkAtlasPage;

struct SkKitCallbacks {
    // Makes the page's texture (its renderer object) from the page file at `path`,
    // and sets the page's width and height.
    void (*createPageTexture)(SkAtlasPage* page, const char* path) = nullptr;
    void (*disposePageTexture)(SkAtlasPage* page) = nullptr;
    // A whole file as a block from malloc (the kit frees it), or null.
    char* (*readFile)(const char* path, int32_t* length) = nullptr;
};
void SkKit_SetCallbacks(const SkKitCallbacks& callbacks);
const SkKitCallbacks& SkKit_Callbacks();

// The y-down switch: world transforms made while it is on point the y axis down.
void SkKit_SetYDown(bool on);
bool SkKit_YDown();

// ---- Atlas ----------------------------------------------------------------------------

struct SkAtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
    int64_t rendererObject = -1;  // the user's texture (-1: none)
};

struct SkAtlasRegion {
    std::string name;
    SkAtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    bool rotate = false;
    float offsetX = 0, offsetY = 0;
    int32_t originalWidth = 0, originalHeight = 0;
    int32_t index = -1;
};

struct SkAtlas {
    std::vector<std::unique_ptr<SkAtlasPage>> pages;
    std::vector<std::unique_ptr<SkAtlasRegion>> regions;
    const SkAtlasRegion* FindRegion(const std::string& name) const;
};

// An atlas from its text (`folder` is put before each page name to make the page
// file's path). Null for a text that does not read (a region outside any page, a
// malformed number list).
SkAtlas* SkAtlas_Create(const char* text, int32_t length, const char* folder);
// From a file read through the callback; its folder is the path's up to the last
// '/' or '\'. Null when it cannot be read.
SkAtlas* SkAtlas_CreateFromFile(const char* path);
// Disposes of the pages' textures and frees the atlas (null is allowed).
void SkAtlas_Dispose(SkAtlas* atlas);

// ---- Skeleton data --------------------------------------------------------------------

struct SkBoneData {
    int32_t index = 0;
    std::string name;
    SkBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool inheritScale = true, inheritRotation = true;
};

struct SkSlotData {
    int32_t index = 0;
    std::string name;
    SkBoneData* boneData = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    std::string attachmentName;  // empty: none
};

enum SkAttachmentKind : int32_t {
    SK_ATTACHMENT_REGION = 0,
    SK_ATTACHMENT_BOUNDING_BOX = 1,
    SK_ATTACHMENT_MESH = 2,
    SK_ATTACHMENT_SKINNED_MESH = 3,
};

// Region indices of a region attachment's eight floats (corners in the skeleton's
// y-up terms: 1 bottom-left, 2 top-left, 3 top-right, 4 bottom-right).
enum : int32_t { SK_X1 = 0, SK_Y1, SK_X2, SK_Y2, SK_X3, SK_Y3, SK_X4, SK_Y4 };

struct SkAttachment {
    SkAttachmentKind kind = SK_ATTACHMENT_REGION;
    std::string name;
    std::string path;  // the region's name in the atlas
    float r = 1, g = 1, b = 1, a = 1;
    int64_t rendererObject = -1;  // the region's page texture
    // Region attachments.
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    float offset[8] = {};
    float uvs[8] = {};
    // Meshes and bounding boxes: without `bones`, x, y pairs in the slot bone's frame;
    // with them, `bones` holds for each vertex its count n and n bone indices, and
    // `vertices` x, y, weight for each influence.
    std::vector<int32_t> bones;
    std::vector<float> vertices;
    int32_t vertexCount = 0;          // world vertices
    std::vector<float> regionUVs;     // meshes: 0..1 over the region
    std::vector<float> meshUVs;       // meshes: on the page
    std::vector<uint16_t> triangles;  // meshes

    // Region attachments: the corner offsets from position, scales, rotation, size
    // and the region's packing offsets.
    void UpdateOffset();
    void SetUVs(float u, float v, float u2, float v2, bool rotate);
    // Meshes: the page coordinates from regionUVs.
    void UpdateMeshUVs(float u, float v, float u2, float v2, bool rotate);
};

struct SkSkin {
    struct Entry {
        int32_t slotIndex;
        std::unique_ptr<SkAttachment> attachment;
    };
    std::string name;
    std::vector<Entry> entries;
    SkAttachment* GetAttachment(int32_t slotIndex, const std::string& name) const;
    void AddAttachment(int32_t slotIndex, std::unique_ptr<SkAttachment> attachment);
};

// Curves of a keyframe (the segment to the next key).
enum SkCurveKind : int32_t { SK_CURVE_LINEAR = 0, SK_CURVE_STEPPED = 1, SK_CURVE_BEZIER = 2 };
struct SkCurve {
    SkCurveKind kind = SK_CURVE_LINEAR;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // The eased fraction of a linear fraction `percent` (0..1).
    float Apply(float percent) const;
};

enum SkTimelineKind : int32_t {
    SK_TIMELINE_ROTATE,
    SK_TIMELINE_TRANSLATE,
    SK_TIMELINE_SCALE,
    SK_TIMELINE_ATTACHMENT,
    SK_TIMELINE_COLOR,
};
struct SkTimeline {
    SkTimelineKind kind = SK_TIMELINE_ROTATE;
    int32_t target = 0;  // bone index or slot index
    std::vector<float> times;
    std::vector<float> values;  // per key: rotate 1, translate and scale 2, colour 4
    std::vector<SkCurve> curves;
    std::vector<std::string> names;  // attachment keys ("" : none)
};

struct SkAnimation {
    std::string name;
    float duration = 0;
    std::vector<SkTimeline> timelines;
};

struct SkSkeletonData {
    std::vector<std::unique_ptr<SkBoneData>> bones;
    std::vector<std::unique_ptr<SkSlotData>> slots;
    std::vector<std::unique_ptr<SkSkin>> skins;
    SkSkin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<SkAnimation>> animations;

    SkBoneData* FindBone(const std::string& name) const;
    SkSlotData* FindSlot(const std::string& name) const;
    SkSkin* FindSkin(const std::string& name) const;
    SkAnimation* FindAnimation(const std::string& name) const;
};

// The JSON reader: its error text stays with it until the next read.
struct SkJsonReader {
    SkAtlas* atlas = nullptr;
    std::string error;
};
SkJsonReader* SkJsonReader_Create(SkAtlas* atlas);
void SkJsonReader_Dispose(SkJsonReader* reader);
// Null with the reader's error set when the text does not read.
SkSkeletonData* SkJsonReader_ReadData(SkJsonReader* reader, const char* json, int32_t length);
SkSkeletonData* SkJsonReader_ReadFile(SkJsonReader* reader, const char* path);
void SkSkeletonData_Dispose(SkSkeletonData* data);

// A region attachment for a region of an atlas (the attachment loader's form).
std::unique_ptr<SkAttachment> SkAttachment_NewRegion(const std::string& name, const SkAtlasRegion& region);

// ---- Skeleton -------------------------------------------------------------------------

struct SkSkeleton;

struct SkBone {
    const SkBoneData* data = nullptr;
    SkBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    float worldX = 0, worldY = 0, worldRotation = 0, worldScaleX = 1, worldScaleY = 1;
    bool worldFlipX = false, worldFlipY = false;

    void SetToSetupPose();
    void UpdateWorldTransform(const SkSkeleton& skeleton);
};

struct SkSlot {
    const SkSlotData* data = nullptr;
    SkBone* bone = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    const SkAttachment* attachment = nullptr;
};

struct SkSkeleton {
    const SkSkeletonData* data = nullptr;
    std::vector<std::unique_ptr<SkBone>> bones;  // parents first
    std::vector<std::unique_ptr<SkSlot>> slots;
    std::vector<SkSlot*> drawOrder;
    const SkSkin* skin = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;

    explicit SkSkeleton(const SkSkeletonData* data);
    SkBone* RootBone() const { return bones.empty() ? nullptr : bones[0].get(); }
    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    SkBone* FindBone(const std::string& name) const;
    SkSlot* FindSlot(const std::string& name) const;
    int32_t FindSlotIndex(const std::string& name) const;
    // The skin (null: none). From no skin, each slot takes its set-up attachment from
    // the new skin when it has one; from another skin, slots showing an attachment
    // of the old skin take the new skin's attachment of that name.
    void SetSkin(const SkSkin* newSkin);
    // The attachment of that name for the slot in the skin, else the default skin.
    const SkAttachment* GetAttachment(int32_t slotIndex, const std::string& name) const;
    // False for an unknown slot or attachment; an empty name empties the slot.
    bool SetAttachment(const std::string& slotName, const std::string& attachmentName);
};

// World vertices of the slot's attachment (x, y pairs, count = 2 x vertexCount; four
// corners in SK_X1.. order for a region), the skeleton's position added.
void SkAttachment_ComputeWorldVertices(const SkAttachment& attachment, const SkSkeleton& skeleton, const SkSlot& slot,
                                       float* out);
int32_t SkAttachment_WorldVertexCount(const SkAttachment& attachment);

// ---- Animation ------------------------------------------------------------------------

// Applies the animation at `time` (wrapped to its duration when looping), mixed by
// `alpha` with the pose already there (1: the timelines' values replace it). Slot
// attachments and colours are set whatever the alpha.
void SkAnimation_Apply(const SkAnimation& animation, SkSkeleton* skeleton, float time, bool loop, float alpha);

struct SkAnimationStateData {
    const SkSkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    struct Mix {
        const SkAnimation* from;
        const SkAnimation* to;
        float duration;
    };
    std::vector<Mix> mixes;
    // False when either name is unknown.
    bool SetMixByName(const std::string& from, const std::string& to, float duration);
    void SetMix(const SkAnimation* from, const SkAnimation* to, float duration);
    float GetMix(const SkAnimation* from, const SkAnimation* to) const;
};

struct SkTrackEntry {
    const SkAnimation* animation = nullptr;
    bool loop = true;
    float time = 0, lastTime = -1;
    // The animation being faded out and how far the fade has come.
    const SkAnimation* previous = nullptr;
    bool previousLoop = true;
    float previousTime = 0;
    float mixTime = 0, mixDuration = 0;
};

// Listener of keyframe events and track changes (kept, never called with events:
// keyframe events are read and dropped).
using SkAnimationListener = void (*)(void* state, int32_t track, int32_t type);

struct SkAnimationState {
    const SkAnimationStateData* data = nullptr;
    std::vector<SkTrackEntry> tracks;  // empty entries have no animation
    SkAnimationListener listener = nullptr;
    float timeScale = 1;

    explicit SkAnimationState(const SkAnimationStateData* data) : data(data) {}
    // Sets the animation on the track (made when missing); the one that was there
    // fades out over the mix duration between the two.
    SkTrackEntry* SetAnimation(int32_t track, const SkAnimation* animation, bool loop);
    void ClearTrack(int32_t track);
    void ClearTracks();
    const SkTrackEntry* Current(int32_t track) const;
    void Update(float delta);
    // Tracks in order, each over the pose the lower ones left.
    void Apply(SkSkeleton* skeleton) const;
};

// ---- Bounds ---------------------------------------------------------------------------

struct SkBounds {
    std::vector<const SkAttachment*> boxes;
    std::vector<std::vector<float>> polygons;  // world x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;

    // The polygons of every slot showing a bounding box, and their box when asked.
    void Update(const SkSkeleton& skeleton, bool updateAabb);
    bool AabbContainsPoint(float x, float y) const;
    bool AabbIntersectsSegment(float x1, float y1, float x2, float y2) const;
    // The first polygon holding the point (even-odd rule), or -1.
    int32_t ContainsPoint(float x, float y) const;
    // The first polygon one of whose edges the segment crosses, or -1.
    int32_t IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContainsPoint(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
};
