// The event run of the walks that deliver one event to many instances (the step
// stages), with the per-event part inline in the walk.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/run_flags.h"
#include "core/vm/vm.h"
#include "runner/events/action_relative.h"
#include "runner/events/event.h"
#include "runner/events/event_trace.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"

// Runs the event's code for (self, other) with the drag-and-drop relative flag
// cleared (the caller restores it): the game's own routine in one call when the
// code has one, else the code call (its result, which an event drops, not asked
// for: the interpreter releases what the code leaves). Answers the code call's
// result.
inline bool Event_RunCode(const CEvent* event, CInstance* self, CInstance* other) {
    Actions.argument_relative = false;
    const CompiledRoutine routine = event->code != nullptr ? event->code->Routine() : nullptr;
    if (routine != nullptr && RunFlags.CompiledExecution) [[likely]] {
        // The game's own code: one call of its routine, as Code_Execute makes it.
        RuntimeError.Pending = false;
        routine(self, other);
        return true;
    }
    return Code_Execute(self, other, event->code, nullptr, 0);
}

// Delivers (type, number) to instance after instance, each as its own self and
// other: every instance runs exactly what PerformInstanceEvent(instance, instance,
// type, number) would run at that moment (the room-change gate read anew; the
// look-up shared by the instances of one object and made again when the object
// differs or any object's events changed), under the same current event, nesting
// depth and relative flag, with the same trace line.
//
// Only the bookkeeping around the runs is shared: at its first run the walk enters
// the nesting depth, saves the caller's current event and relative flag and makes
// its own event current (its owner again when a look-up finds another), and gives
// the caller's back when it ends. So between its runs a walk may only test and
// change instance fields: no game code, no other event, no error report (they
// would see this walk's current event).
class EventWalk {
public:
    EventWalk(int32_t type, int32_t number) : type_(type), number_(number) {}
    ~EventWalk() {
        if (entered_) Leave();
    }
    EventWalk(const EventWalk&) = delete;
    EventWalk& operator=(const EventWalk&) = delete;

    void Perform(CInstance* instance) {
        // The common case: an instance of the object whose routine the walk ran
        // last, with nothing changed since that the run depended on (no room change
        // pending then, no trace, the same events: RunFlags.EventGeneration counts every
        // change of them). The current event is the walk's already: set before that
        // run, and whatever a run sets (nested runs, timeline moments, error
        // reports) it gives back before it returns.
        if (int64_t{instance->objectIndex} == directObject_ && direct_ == RunFlags.EventGeneration) [[likely]] {
            Actions.argument_relative = false;
            if (routine_ != nullptr) [[likely]] {
                RuntimeError.Pending = false;
                routine_(instance, instance);
            } else if (bytecode_) {
                // Bytecode: the interpreter's own entry for event code.
                VM_RunEventCode(code_, instance);
            } else {
                // Anything else: the code call, as Event_RunCode makes it.
                Code_Execute(instance, instance, code_, nullptr, 0);
            }
            return;
        }
        PerformAny(instance);
    }

private:
    // The look-up for an instance of the object (the event, its owner and routine).
    void Find(int32_t objectIndex);
    // Perform for every other case: a gate to pass, another object or a change
    // since the look-up, no event, the first run, a trace, code that is not a
    // compiled routine. Lets the runs after it take the common case when they can.
    void PerformAny(CInstance* instance);
    // False, entering nothing, when a run would nest too deep.
    bool Enter();
    void Leave();

    int32_t type_;
    int32_t number_;
    // The object whose routine (or code) the next runs call at once while
    // RunFlags.EventGeneration stays direct_ (kNoObject, which no object index equals:
    // none).
    static constexpr int64_t kNoObject = INT64_MIN;
    int64_t directObject_ = kNoObject;
    uint32_t direct_ = 0;
    uint32_t generation_ = 0;
    bool found_ = false;
    int32_t objectIndex_ = 0;
    CEvent* event_ = nullptr;
    CompiledRoutine routine_ = nullptr;  // the event's routine when its code has one
    CCode* code_ = nullptr;              // else the event's code (bytecode to interpret)
    bool bytecode_ = false;              // the code is bytecode for VM_RunEventCode
    int32_t owner_ = 0;
    bool entered_ = false;
    bool savedRelative_ = false;
    int32_t savedObject_ = 0;
    int32_t savedType_ = 0;
    int32_t savedNumber_ = 0;
};
