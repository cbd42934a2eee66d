// Skeleton animation: the skeleton data of a skeleton sprite (CSkeletonSprite) and
// the per-instance animation state built from it (CSkeletonInstance). The
// skeleton runtime fills these in; until it does, a state knows its data and
// answers an animation of no length.
#pragma once

#include <cstdint>

class CSkeletonSprite;

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* data);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Takes the other state's data and animation position.
    void CopyFrom(const CSkeletonInstance& other);
    // Deletes a state (null is allowed).
    static void Free(CSkeletonInstance* state);

    // Duration of the current animation, in seconds.
    float CurrentAnimationDuration() const { return animationDuration; }

    CSkeletonSprite* data = nullptr;
    float animationDuration = 0.0f;
    float animationTime = 0.0f;
};
