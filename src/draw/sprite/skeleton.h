// Skeleton-animation sprites: the skeleton data of a skeleton sprite
// (CSkeletonSprite, from a game-data record or from ".json" and ".atlas" files) and
// the posed skeleton of one instance (CSkeletonInstance), over our skeleton kit
// (platform/skeleton). Posing follows the runner's frame counter: an animation plays
// its whole duration once every int(room speed x duration + 0.5) frames, and posing
// the same frame twice does not advance it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSkeletonInstance;
class CSprite;
struct SpritePlacement;
struct SkAtlas;
struct SkAtlasPage;
struct SkAttachment;
struct SkJsonReader;
struct SkSkeletonData;
struct SkSkeleton;
struct SkBounds;
struct SkAnimation;
struct SkAnimationState;
struct SkAnimationStateData;

// What the skeletons need of the runner: the skeleton state an instance holds (made
// on first use for a skeleton sprite), the Other event raised on every pose that
// names an instance, the current room's speed (0 or less without a room) and the
// instance's image_index.
struct SkeletonInstanceHooks {
    CSkeletonInstance* (*state)(CInstance* instance) = nullptr;
    void (*animationEvent)(CInstance* instance) = nullptr;
    double (*roomSpeed)() = nullptr;
    void (*setImageIndex)(CInstance* instance, double index) = nullptr;
};
void Skeleton_SetInstanceHooks(const SkeletonInstanceHooks& hooks);
const SkeletonInstanceHooks& Skeleton_InstanceHooks();

// The Other event of a pose.
constexpr int32_t SKELETON_ANIMATION_EVENT = 58;

// The kit's callbacks: a page texture from the remembered page image of the record
// being loaded, else from the page file (read through the save area, then the game
// folder; a page name that is absolute or has a ".." part reads nothing and the page
// has no texture); disposal does nothing; whole files through the same mapping.
void Skeleton_CreateAtlasPageTexture(SkAtlasPage* page, const char* path);
void Skeleton_DisposeAtlasPageTexture(SkAtlasPage* page);
char* Skeleton_ReadFile(const char* path, int32_t* length);
// Keyframe events do not reach the game.
void Skeleton_AnimationListener(void* state, int32_t track, int32_t type);

// A number no skeleton sprite's data has had before (see CSkeletonSprite::generation).
uint64_t Skeleton_NewGeneration();

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    // From a ".json" file: folder (through the last '/' or '\') and base name (up to
    // the extension) of the path, then LoadFiles.
    explicit CSkeletonSprite(const char* jsonPath);
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // The record's data: the JSON text, the atlas text (both scrambled; unscrambled in
    // copies of their own) and the page image. False when they do not load.
    bool LoadFromChunk(const uint8_t* data, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength,
                       int32_t pageWidth, int32_t pageHeight);
    // folder + base + ".atlas", then folder + base + ".json"; logs the first region
    // and page, then the default skin, or "Error: %s" with the reader's message.
    bool LoadFiles(const char* base, const char* folder);
    bool IsLoaded() const { return reader != nullptr && data != nullptr && atlas != nullptr; }
    void Free();

    // Every slot's attachment in draw order into the vertex batch (colour BGR,
    // alpha 0..1), the y-down switch turned on first.
    void Draw(const SkSkeleton* skeleton, uint32_t colour, float alpha) const;

    // The animation names, the skin names, or one new map per slot ("name", "bone",
    // "attachment" or "(none)") appended to a ds_list; nothing for a dead list.
    void GetAnimationList(int32_t list) const;
    void GetSkinList(int32_t list) const;
    void GetSlotData(int32_t list) const;

    SkJsonReader* reader = nullptr;
    SkSkeletonData* data = nullptr;
    SkAtlas* atlas = nullptr;
    // New whenever the data are freed (every load frees first), and never shared by two
    // sprites, so a posed state made from older data, or from a sprite since deleted
    // whose memory a new one took over, can tell.
    uint64_t generation = Skeleton_NewGeneration();
};

// The pose a collision test puts a skeleton in first: the frame and the instance's
// place, scales and angle in degrees.
struct SkeletonPose {
    int32_t frame = 0;
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Deletes a state (null is allowed).
    static void Free(CSkeletonInstance* state);
    // Skeleton, root scales, state and its data, the first animation looping on
    // track 0, the default skin, the slots in the set-up pose and the bounds.
    void Init(CSkeletonSprite* sprite);
    void Release();

    // Poses the skeleton at the frame (see the file comment); with an instance, its
    // Other 58 runs on every call.
    void Update(int32_t frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);

    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int32_t track);
    void SetMix(const char* from, const char* to, float duration);
    void ClearAnimation(int32_t track);
    std::string GetAnimation(int32_t track) const;
    float GetAnimationDuration(const char* name) const;
    void SetSkin(const char* name);
    std::string GetSkin() const;
    void SetAttachment(const char* slot, const char* attachment);
    std::string GetAttachment(const char* slot) const;
    // A region attachment named `name` from a sprite frame on a texture page; false
    // (with a log line) for a sprite whose frames are on no page.
    bool CreateAttachmentFromSprite(const char* name, int32_t sprite, int32_t frame, float xOrigin, float yOrigin,
                                    float xscale, float yscale, float rotation);
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    // Posed at the frame and its bounds' box, each side + 0.5 truncated; false
    // without bounding polygons.
    bool GetBoundingBox(int32_t* box, int32_t frame, float x, float y, float xscale, float yscale, float angle);

    // Collision tests against the bounding polygons of the skeleton posed first (no
    // event); false without polygons. A shape touches the skeleton when it crosses a
    // polygon's edge or lies inside one, or a polygon lies inside it:
    // - a point inside a polygon;
    // - a segment crossing an edge or with an end inside;
    // - a rectangle (any two opposite corners): its diagonal, then its four edges as
    //   segments, then a polygon inside it;
    // - the ellipse inscribed in an integer rectangle: its centre and radii in integer
    //   halves, every whole pixel inside it and in the skeleton's box tested as a
    //   point (a zero radius has no pixel inside);
    // - another skeleton, posed too: the edges of its polygons as segments, then a
    //   polygon of either inside one of the other;
    // - a sprite as an instance places it: every whole pixel in both boxes that falls
    //   inside the sprite's frame (for a precise sprite, on a set byte of the frame's
    //   mask; a frame without built masks counts as solid) and inside a polygon.
    bool CollidePoint(const SkeletonPose& pose, float px, float py);
    bool CollideLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2);
    bool CollideRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2);
    bool CollideEllipse(const SkeletonPose& pose, int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool CollideSkeleton(const SkeletonPose& pose, CSkeletonInstance* other, const SkeletonPose& otherPose);
    bool CollideSprite(const SkeletonPose& pose, const CSprite* sprite, const SpritePlacement& at);

    // Whether the state was made from the sprite's current data (false for null).
    bool Follows(const CSkeletonSprite* sprite) const {
        return sprite != nullptr && sprite == data && sprite->generation == dataGeneration;
    }

    // Takes the other state's data, animations, skin, attachments, mixes and pose.
    void CopyFrom(const CSkeletonInstance& other);

    // Drawing: the posed skeleton and, with the flag set, its bounds.
    void Draw(uint32_t colour, float alpha) const;
    void DrawCollision() const;
    // draw_skeleton: the instance's own state when it has one, else a temporary one.
    static void DrawSkeleton(CSkeletonSprite* sprite, const char* animation, const char* skin, int32_t frame, float x,
                             float y, float xscale, float yscale, float angle, uint32_t colour, float alpha,
                             CInstance* instance);
    static void DrawSkeletonTime(CSkeletonSprite* sprite, const char* animation, const char* skin, float time, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    static void DrawSkeletonCollision(CSkeletonSprite* sprite, const char* animation, int32_t frame, float x, float y,
                                      float xscale, float yscale, float angle);

    // Duration of the current animation, in seconds (0 without one).
    float CurrentAnimationDuration() const;

    CSkeletonSprite* data = nullptr;
    uint64_t dataGeneration = 0;
    int32_t lastFrame = 0;
    bool drawCollision = false;
    float rootScaleX = 1.0f, rootScaleY = 1.0f;
    struct RuntimeAttachment {
        std::unique_ptr<SkAttachment> attachment;
        std::unique_ptr<SkAtlas> atlas;
        int32_t sprite, frame;
        float xOrigin, yOrigin, xscale, yscale, rotation;
    };
    std::vector<RuntimeAttachment> attachments;
    SkSkeleton* skeleton = nullptr;
    SkBounds* bounds = nullptr;
    const SkAnimation* currentAnimation = nullptr;
    SkAnimationState* state = nullptr;
    SkAnimationStateData* stateData = nullptr;
    const SkSkeletonData* skeletonData = nullptr;
    // Whether a pose was ever computed (a fresh state is out of date whatever the
    // pose asked for).
    bool posed = false;

private:
    // Poses at the pose (no event) with the world transforms and bounds made afresh;
    // false when there are no bounding polygons to test.
    bool PoseForCollision(const SkeletonPose& pose);
    // A segment crossing a polygon's edge or with an end inside one.
    bool SegmentTouches(float x1, float y1, float x2, float y2) const;
    // The attachment of that name for a slot: each skin of the data, then the
    // run-time attachments.
    const SkAttachment* FindAttachment(int32_t slot, const std::string& name) const;
};
