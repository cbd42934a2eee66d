// Clearing a list or a map destroys the containers its marks nest, and theirs in
// turn, depth first: each nested container is cleared (its own children first, in
// its order) and destroyed before the holder releases the value that named it.
// The walk keeps its own stack of containers being cleared, so a chain of marks a
// million deep costs memory in proportion, never native stack.
#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/containers.h"
#include "core/value/safe_math.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

struct DS_NestedWalk {
    // A container being cleared: a list with the position of its next element, or
    // a map with its next node. index is its table entry; -1 for the container the
    // walk started from, which its caller owns.
    struct Frame {
        CDS_List* list;
        CDS_Map* map;
        const void* node;
        int32_t index;
        int32_t position;
        bool childDone;  // the list element at position has had its nested container destroyed
    };

    static void ReportCycle(const char* kind, int32_t index) {
        char message[128];
        std::snprintf(message, sizeof message, "%s %d is nested inside itself; the cycle is not followed", kind, index);
        ReportRuntimeError(message, false);
    }

    // The frame of the container a marked value names, flagged as being cleared;
    // false when there is none to destroy (a free entry, or one being cleared: a
    // cycle, reported).
    static bool Enter(const ScriptValue* value, Frame* child) {
        const int32_t index = Safe_DoubleToInt32(value->real);
        *child = Frame{nullptr, nullptr, nullptr, index, 0, false};
        if (DS_NestedMark(value) == KIND_FLAG_MAP) {
            CDS_Map* map = DS.Maps.Get(index);
            if (map == nullptr) return false;
            if (map->clearing_) {
                ReportCycle("ds_map", index);
                return false;
            }
            map->clearing_ = true;
            child->map = map;
            child->node = map->first_;
            return true;
        }
        CDS_List* list = DS.Lists.Get(index);
        if (list == nullptr) return false;
        if (list->clearing_) {
            ReportCycle("ds_list", index);
            return false;
        }
        list->clearing_ = true;
        child->list = list;
        return true;
    }

    // Advances the frame to its next marked value whose container is to be
    // destroyed (true, *child set), releasing the list elements passed; false once
    // the frame's container has no such value left.
    static bool NextChild(Frame* frame, Frame* child) {
        if (frame->list != nullptr) {
            CDS_List* list = frame->list;
            for (; frame->position < list->count_; ++frame->position) {
                ScriptValue* v = &list->values_[frame->position];
                if (!frame->childDone && DS_NestedMark(v) != 0 && Enter(v, child)) {
                    frame->childDone = true;
                    return true;
                }
                frame->childDone = false;
                v->kind &= KIND_MASK;
                ScriptValue_Free(v);
            }
            return false;
        }
        while (frame->node != nullptr) {
            const auto* node = static_cast<const CDS_Map::Node*>(frame->node);
            frame->node = node->next;
            if (DS_NestedMark(&node->pair.value) != 0 && Enter(&node->pair.value, child)) return true;
        }
        return false;
    }

    // The frame's container has no nested container left: empty it, and destroy
    // it when it is a nested one (its entry stays filled until it is gone).
    static void Finish(const Frame& frame) {
        if (frame.list != nullptr) {
            frame.list->count_ = 0;
            frame.list->clearing_ = false;
            if (frame.index >= 0) {
                delete frame.list;
                DS.Lists.Take(frame.index);
            }
            return;
        }
        frame.map->RemoveAll();
        frame.map->clearing_ = false;
        if (frame.index >= 0) {
            delete frame.map;
            DS.Maps.Take(frame.index);
        }
    }

    static void Clear(CDS_List* list) {
        list->clearing_ = true;
        Run(Frame{list, nullptr, nullptr, -1, 0, false});
    }

    static void Clear(CDS_Map* map) {
        map->clearing_ = true;
        Run(Frame{nullptr, map, map->first_, -1, 0, false});
    }

    static void Run(Frame root) {
        Frame child{};
        // The common case, no nested container: no stack at all.
        if (!NextChild(&root, &child)) {
            Finish(root);
            return;
        }
        GrowableArray<Frame> stack;
        stack.Push(child);
        for (;;) {
            Frame* top = stack.Empty() ? &root : &stack[stack.Count() - 1];
            if (NextChild(top, &child)) {
                stack.Push(child);
                continue;
            }
            Finish(*top);
            if (stack.Empty()) return;
            stack.Pop();
        }
    }
};

void DS_ClearNested(CDS_List* list) { DS_NestedWalk::Clear(list); }

void DS_ClearNested(CDS_Map* map) { DS_NestedWalk::Clear(map); }

void DS_DestroyNested(const ScriptValue* value) {
    DS_NestedWalk::Frame child{};
    if (DS_NestedMark(value) == 0 || !DS_NestedWalk::Enter(value, &child)) return;
    DS_NestedWalk::Run(child);
}
