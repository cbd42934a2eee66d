// With-blocks for compiled code (WithIterator) and the shared with-list they and
// pushenv gather into.
#include "core/vm/with_iterator.h"

#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_internal.h"

namespace {

// One visit: the sentinel word is the buffer, the cursor just past it.
int32_t VisitOnce(WithIterator* iterator) {
    iterator->sentinel = nullptr;
    iterator->buffer = &iterator->sentinel;
    // One past the sentinel, so the first WithIterator_Next steps back onto the null word and ends
    // the block after a single pass.
    iterator->cursor = &iterator->sentinel + 1;
    return 1;
}

}  // namespace

int32_t WithIterator_Begin(WithIterator* iterator, CInstance** self, CInstance** other, int32_t selector) {
    CInstance* const oldSelf = *self;
    CInstance* const oldOther = *other;
    iterator->savedSelf = oldSelf;
    iterator->savedOther = oldOther;
    // Equal null pointers make WithIterator_Next answer false and give WithIterator_End nothing to
    // free, so the returns below that visit nothing are complete as they stand.
    iterator->buffer = nullptr;
    iterator->cursor = nullptr;
    iterator->sentinel = nullptr;

    switch (selector) {
        case SELECTOR_SELF:
        case SELECTOR_BUILTIN:
            *other = oldSelf;
            return VisitOnce(iterator);
        case SELECTOR_OTHER:
            *self = oldOther;
            *other = oldSelf;
            return VisitOnce(iterator);
        case SELECTOR_NOONE:
        case SELECTOR_GLOBAL:
        case SELECTOR_LOCAL:
            return -1;
        default:
            break;
    }
    IInstanceWorld* const world = Instance_World;
    if (world == nullptr || (selector < 0 && selector != SELECTOR_ALL)) return 0;
    if (selector >= VARIABLE_ID_SLOT_BASE) {
        CInstance* const instance = world->FindInstance(selector);
        if (!VM::IsLiveInstance(world, instance)) return 0;
        *self = instance;
        *other = oldSelf;
        return VisitOnce(iterator);
    }

    const int32_t count = VM::GatherWithList(world, selector);
    if (count == 0) return 0;
    // [0, l1 ... l(c-1)]; lc runs first, then the cursor walks back to the 0.
    List<CInstance>* const list = VM::WithList();
    if (count == 1) {
        VisitOnce(iterator);
    } else {
        // The block gets its own copy because the shared list is emptied below and can be refilled
        // by a with-block nested inside.
        auto** const buffer = static_cast<CInstance**>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(CInstance*)));
        buffer[0] = nullptr;
        CInstance* const* const items = list->begin();
        // For a, b, c this makes [0, a, b] with the cursor past b. c becomes self at once, then
        // Next gives b, a and stops at the 0.
        for (int32_t i = 1; i < count; ++i) buffer[i] = items[i - 1];
        iterator->buffer = buffer;
        iterator->cursor = buffer + count;
    }
    *self = (*list)[count - 1];
    *other = oldSelf;
    // Has to follow the read of the last item, which still comes from the list.
    list->Clear();
    return count;
}

void WithIterator_End(WithIterator* iterator, CInstance** self, CInstance** other) {
    // A single visit points at the sentinel inside the iterator, which is not an allocated block
    // and must not be freed.
    if (iterator->buffer != nullptr && iterator->buffer != &iterator->sentinel) MEM_FREE(iterator->buffer);
    iterator->buffer = nullptr;
    iterator->cursor = nullptr;
    *self = iterator->savedSelf;
    *other = iterator->savedOther;
}

bool WithList_AddUnique(CInstance* instance) {
    List<CInstance>* const list = VM::WithList();
    const int32_t before = list->Count();
    list->AddUnique(instance);
    // An unchanged count is how a duplicate shows.
    return list->Count() == before;
}
