// Helpers of the physics tests: an object graph made of plain lists, and owners
// that stand in for instances.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "physics/physics_categories.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace physicstest {

class TestGraph final : public PhysicsObjectGraph {
public:
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::map<int32_t, int32_t> parents;

    int32_t PairCount() const override { return static_cast<int32_t>(pairs.size()); }
    void Pair(int32_t index, int32_t* a, int32_t* b) const override {
        *a = pairs[static_cast<size_t>(index)].first;
        *b = pairs[static_cast<size_t>(index)].second;
    }
    int32_t Parent(int32_t object) const override {
        const auto it = parents.find(object);
        return it != parents.end() ? it->second : -1;
    }
    const char* Name(int32_t object) const override {
        names_[object] = "obj_" + std::to_string(object);
        return names_[object].c_str();
    }

private:
    mutable std::map<int32_t, std::string> names_;
};

// What an instance gives a binding: a place, an object and its body record.
struct TestOwner {
    float x = 0.0f;
    float y = 0.0f;
    float imageAngle = 0.0f;
    int32_t objectIndex = 0;
    CPhysicsObject* physicsObject = nullptr;

    PhysicsBodyOwner Owner() {
        PhysicsBodyOwner owner;
        owner.instance = this;
        owner.x = x;
        owner.y = y;
        owner.imageAngle = imageAngle;
        owner.objectIndex = objectIndex;
        owner.objectName = "obj_test";
        owner.physicsObject = &physicsObject;
        return owner;
    }
    ~TestOwner() { delete physicsObject; }
};

}  // namespace physicstest
