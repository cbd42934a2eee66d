#include "draw/sprite/skeleton.h"

#include "core/memory_manager.h"

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* skeletonData) : data(skeletonData) {}

void* CSkeletonInstance::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CSkeletonInstance::operator delete(void* block) { MEM_FREE(block); }

void CSkeletonInstance::CopyFrom(const CSkeletonInstance& other) {
    data = other.data;
    animationDuration = other.animationDuration;
    animationTime = other.animationTime;
}

void CSkeletonInstance::Free(CSkeletonInstance* state) { delete state; }
