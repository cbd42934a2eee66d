// Mark-and-sweep collection of the script object model's objects. Only runs while
// the object model is on (the game data's header flag); otherwise it does nothing.
#pragma once

#include <cstdint>

struct ZQObjectBase;

// Marks every object reachable from the global object and from the current
// room's active and deactivated instances, then from every other instance (an
// instance is never freed by the collector), then from the values the live script
// containers hold (lists, maps' keys and values, stacks, queues, grids,
// priorities' values and priorities). Reachable covers objects held in script
// arrays too, arrays nested in arrays, each array walked once a collection.
// With an object: answers whether that
// object is unreachable and frees nothing. Without: frees every unreachable
// object of the global object table and answers false.
bool GC_Collect(ZQObjectBase* object = nullptr);

// The generation of the last collection.
uint32_t GC_Generation();
