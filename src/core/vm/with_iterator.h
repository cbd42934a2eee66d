// With-blocks for compiled code: the compiled game runs a block once for each
// instance a selector names, as bytecode does with pushenv/popenv:
//
//   WithIterator it;
//   if (WithIterator_Begin(&it, &self, &other, selector) > 0) {
//       do { ...block... } while (WithIterator_Next(&it, &self));
//   }
//   WithIterator_End(&it, &self, &other);
//
// Begin saves self and other, gathers the instances and makes the first of them
// self; Next moves to the next one; End frees what Begin took and puts self and
// other back. Instances destroyed inside the block are only marked for deletion
// and stay allocated until the step ends, so the instances still to visit remain
// valid. The iterator may point into itself: it stays where Begin found it until
// End.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    // [0, instances still to visit ...]: a MemoryManager block, the `sentinel`
    // word below for a single visit, or null when nothing is visited.
    CInstance** buffer;
    CInstance** cursor;  // just past the next instance to visit
    CInstance* sentinel;
};

// Starts a block over `selector`: -1 and -6 self once (other = self), -2 other
// once (self and other exchanged), -3 every live instance of the room, an object
// index that object's live instances, an instance id >= 100000 that instance when
// it is live. Answers how many times the block runs: above 0 the block runs and
// *self is the first instance; 0 nothing was found; -1 for -4 (noone), -5 (global)
// and -7 (local), which run nothing. Instances are visited from the last gathered
// to the first.
int32_t WithIterator_Begin(WithIterator* iterator, CInstance** self, CInstance** other, int32_t selector);
// Moves to the next instance: true with *self set, false when none is left.
// (Inline: compiled code calls it once per pass.)
inline bool WithIterator_Next(WithIterator* iterator, CInstance** self) {
    if (iterator->cursor == iterator->buffer) return false;  // no buffer, or already at the 0 word
    CInstance* const next = *--iterator->cursor;
    if (next == nullptr) return false;
    *self = next;
    return true;
}
// Frees the iterator's buffer and puts self and other back.
void WithIterator_End(WithIterator* iterator, CInstance** self, CInstance** other);

// Adds the instance to the shared with-list; true when it was already there.
bool WithList_AddUnique(CInstance* instance);
