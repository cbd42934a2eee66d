// The ds_stack, ds_queue and ds_priority builtins: argument conversion, the index
// check and one container operation each.
#include "core/value/builtin_args.h"
#include "data/ds/builtins/ds_builtin_support.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

using namespace ds_builtin;

namespace {

// ---------------------------------------------------------------------------
// Stacks

DS_BUILTIN(F_DsStackPop) {
    DS_NEED_ARGS(1);
    // Pop needs a mutable stack, since it changes the contents. A dead index makes ContainerArg
    // answer null, and then no stack is touched and the result stays as it was on entry.
    if (CDS_Stack* stack = ContainerArg(DS.Stacks, args, 0)) HandOut(result, stack->Pop());
}

DS_BUILTIN(F_DsStackTop) {
    DS_NEED_ARGS(1);
    // Reads through a const pointer, so repeated calls see the same element. HandOut clears any
    // nesting mark on the way to the script.
    if (const CDS_Stack* stack = ContainerArg(DS.Stacks, args, 0)) HandOut(result, stack->Top());
}

// ---------------------------------------------------------------------------
// Queues

DS_BUILTIN(F_DsQueueDequeue) {
    DS_NEED_ARGS(1);
    // The same shape as F_DsStackPop: the queue hands back the removed element and HandOut passes
    // it on without its nesting mark.
    if (CDS_Queue* queue = ContainerArg(DS.Queues, args, 0)) HandOut(result, queue->Dequeue());
}

DS_BUILTIN(F_DsQueueHead) {
    DS_NEED_ARGS(1);
    // Only looks at the front end through a const queue; F_DsQueueDequeue is the form that
    // removes.
    if (const CDS_Queue* queue = ContainerArg(DS.Queues, args, 0)) HandOut(result, queue->Head());
}

DS_BUILTIN(F_DsQueueTail) {
    DS_NEED_ARGS(1);
    if (const CDS_Queue* queue = ContainerArg(DS.Queues, args, 0)) HandOut(result, queue->Tail());
}

// ---------------------------------------------------------------------------
// Priority queues

DS_BUILTIN(F_DsPriorityAdd) {
    DS_NEED_ARGS(3);
    // The value and its priority go in script order, as unconverted ScriptValues. No result is
    // written here, whether the queue is live or dead.
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) queue->Add(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority) {
    DS_NEED_ARGS(3);
    // Takes its arguments in the same order as F_DsPriorityAdd: args[1] is the value to look for,
    // args[2] its new priority.
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) queue->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityFindPriority) {
    DS_NEED_ARGS(2);
    // The lookup goes by value, and the answer is the priority stored with it.
    if (const CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0))
        HandOut(result, queue->FindPriority(&args[1]));
}

DS_BUILTIN(F_DsPriorityDeleteValue) {
    DS_NEED_ARGS(2);
    // Nothing is written to the result, so a script cannot tell from this call whether the value
    // was there.
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) queue->DeleteValue(&args[1]);
}

// The delete forms write real 0 into the result, then the removed value if any.
DS_BUILTIN(F_DsPriorityDeleteMin) {
    DS_NEED_ARGS(1);
    // The queue fills the result itself, without HandOut. With a dead index DeleteMin is not
    // reached, so even the 0 is not written.
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) queue->DeleteMin(&result);
}

DS_BUILTIN(F_DsPriorityDeleteMax) {
    DS_NEED_ARGS(1);
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) queue->DeleteMax(&result);
}

DS_BUILTIN(F_DsPriorityFindMin) {
    DS_NEED_ARGS(1);
    // A lookup that answers through HandOut, unlike the delete forms, so the result is not first
    // set to real 0.
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) HandOut(result, queue->FindMin());
}

DS_BUILTIN(F_DsPriorityFindMax) {
    DS_NEED_ARGS(1);
    if (CDS_Priority* queue = ContainerArg(DS.Priorities, args, 0)) HandOut(result, queue->FindMax());
}

}  // namespace

// Each row gives the script name, the function and its argument count. The templates get their
// table as a member pointer, so the type and the table in a row must name the same kind. Push has
// -1 in place of a count because AddEach takes a run of values.
const BuiltinFunctionDef kDSStackFunctions[] = {
    {"ds_stack_create", Create<CDS_Stack, &DSTables::Stacks>, 0},
    {"ds_stack_destroy", Destroy<CDS_Stack, &DSTables::Stacks>, 1},
    {"ds_stack_clear", Clear<CDS_Stack, &DSTables::Stacks>, 1},
    {"ds_stack_copy", Copy<CDS_Stack, &DSTables::Stacks>, 2},
    {"ds_stack_size", Size<CDS_Stack, &DSTables::Stacks>, 1},
    {"ds_stack_empty", Empty<CDS_Stack, &DSTables::Stacks>, 1},
    {"ds_stack_push", AddEach<CDS_Stack, &DSTables::Stacks, &CDS_Stack::Push, ShortCall::Report>, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", Write<CDS_Stack, &DSTables::Stacks>, 1},
    {"ds_stack_read", Read<CDS_Stack, &DSTables::Stacks>, 2},
};
// Ties the row count, 11 here, to the constant of that name: adding or removing a row without
// changing the constant stops the build.
static_assert(sizeof kDSStackFunctions / sizeof kDSStackFunctions[0] == kDSStackFunctionCount);

// The rows differ from the stack's in two ways that scripts can notice. Copy takes its indexes in
// the rounded form, so 2.5 names queue 2 and a string names none without a type error, and enqueue
// uses ShortCall::Silent where push uses ShortCall::Report.
const BuiltinFunctionDef kDSQueueFunctions[] = {
    {"ds_queue_create", Create<CDS_Queue, &DSTables::Queues>, 0},
    {"ds_queue_destroy", Destroy<CDS_Queue, &DSTables::Queues>, 1},
    {"ds_queue_clear", Clear<CDS_Queue, &DSTables::Queues>, 1},
    {"ds_queue_copy", Copy<CDS_Queue, &DSTables::Queues, IndexForm::Rounded>, 2},
    {"ds_queue_size", Size<CDS_Queue, &DSTables::Queues>, 1},
    {"ds_queue_empty", Empty<CDS_Queue, &DSTables::Queues>, 1},
    {"ds_queue_enqueue", AddEach<CDS_Queue, &DSTables::Queues, &CDS_Queue::Enqueue, ShortCall::Silent>, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", Write<CDS_Queue, &DSTables::Queues>, 1},
    {"ds_queue_read", Read<CDS_Queue, &DSTables::Queues>, 2},
};
static_assert(sizeof kDSQueueFunctions / sizeof kDSQueueFunctions[0] == kDSQueueFunctionCount);

// Here it is write that rounds its index, while copy uses the default form, and read takes its
// flag as FlagForm::Bool. These template arguments are part of each builtin's behaviour, so rows
// cannot be made uniform without changing what scripts see.
const BuiltinFunctionDef kDSPriorityFunctions[] = {
    {"ds_priority_create", Create<CDS_Priority, &DSTables::Priorities>, 0},
    {"ds_priority_destroy", Destroy<CDS_Priority, &DSTables::Priorities>, 1},
    {"ds_priority_clear", Clear<CDS_Priority, &DSTables::Priorities>, 1},
    {"ds_priority_copy", Copy<CDS_Priority, &DSTables::Priorities>, 2},
    {"ds_priority_size", Size<CDS_Priority, &DSTables::Priorities>, 1},
    {"ds_priority_empty", Empty<CDS_Priority, &DSTables::Priorities>, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", Write<CDS_Priority, &DSTables::Priorities, IndexForm::Rounded>, 1},
    {"ds_priority_read", Read<CDS_Priority, &DSTables::Priorities, FlagForm::Bool>, 2},
};
static_assert(sizeof kDSPriorityFunctions / sizeof kDSPriorityFunctions[0] == kDSPriorityFunctionCount);
