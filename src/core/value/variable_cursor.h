// A walk over a CVariableList that stays valid while the list changes: the list's
// node removal moves every live cursor standing on the node being unlinked to the
// node after it (the walk's order does not change), and emptying or deleting the
// list ends the walks over it. Used by walks that run script code between their
// steps (for-in), where the script may delete the properties being listed.
//
// Main thread only.
#pragma once

#include "core/value/object_base.h"

struct VariableListCursor {
    CVariableList* list = nullptr;  // null once the list is gone
    CVariableList::Iterator it;     // it.node: the next node to list, null at the end
    VariableListCursor* previous = nullptr;
    VariableListCursor* next = nullptr;
};

// Places the cursor on the list's first node and makes it live (a list of null
// gives a finished cursor that is not entered).
void VariableListCursor_Attach(VariableListCursor* cursor, CVariableList* list);
// The current node (null at the end); the cursor then moves to the next node.
VariableNode* VariableListCursor_Take(VariableListCursor* cursor);
// Leaves the live cursors (a cursor never attached or already detached is left alone).
void VariableListCursor_Detach(VariableListCursor* cursor);
