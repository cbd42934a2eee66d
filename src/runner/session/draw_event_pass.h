// One pass of a Draw event over the current room (Pre-Draw, Draw Begin, Draw End,
// Post-Draw and the three GUI events): the event runs for every active instance
// that is neither destroyed nor deactivated, is visible, has an object and whose
// object or a parent has the event, walking the active list from its deepest end
// (of equal depths the later-added instance first), each as its own self and
// other.
//
// The pass costs nothing per instance when no object has the event, and
// otherwise visits only the instances of the objects that have it, in the order
// the walk of the whole list would run them; a handler that changes the list, an
// object's events or an instance's object hands the rest of the pass to that walk.
//
// Main thread only.
#pragma once

#include <cstdint>

// Runs Draw event `number` as above; `beforeFirst` (may be null) is called just
// before the first handler runs. Answers whether any handler ran.
bool DrawEventPass_Run(int32_t number, void (*beforeFirst)());

// The same pass as a walk of the whole active list, checking each instance (what
// the pass falls back to).
bool DrawEventPass_RunByFullWalk(int32_t number, void (*beforeFirst)());

// Frees the marks the passes keep between them (the reset table's row).
void DrawEventPass_Reset();
