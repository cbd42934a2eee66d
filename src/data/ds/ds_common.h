// What the script containers (ds_list, ds_map, ds_stack, ds_queue, ds_grid,
// ds_priority) share: the six index tables, the nesting marks, the comparison
// precision, the index check and its error.
#pragma once

#include <cstdint>

#include "core/value/value.h"
#include "data/ds/ds_index_table.h"

class CDS_List;
class CDS_Map;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// ---------------------------------------------------------------------------
// Nesting marks
//
// A real whose kind word also carries one of these bits holds the index of a
// nested container: clearing or destroying the list or map that holds it destroys
// the nested container too. Copies keep the marks; values handed to scripts have
// them cleared.

constexpr uint32_t KIND_FLAG_LIST = 0x40000000u;
constexpr uint32_t KIND_FLAG_MAP = 0x80000000u;

// The mark of a value: KIND_FLAG_MAP, KIND_FLAG_LIST or 0. A value is marked when
// the low 16 bits of its kind word are 0 (a real) and the word is at least
// KIND_FLAG_LIST; the map bit wins when both are set.
inline uint32_t DS_NestedMark(const ScriptValue* value) {
    const uint32_t kind = value->kind;
    if ((kind & 0xFFFFu) != 0 || kind < KIND_FLAG_LIST) return 0;
    return (kind & KIND_FLAG_MAP) != 0 ? KIND_FLAG_MAP : KIND_FLAG_LIST;
}

// Destroys the container that a marked value names, when that index is live in the
// list or map table, and frees its entry (a free entry, a stale mark, is skipped
// silently). A container that is being cleared or destroyed right now (an
// ancestor of this value: the marks form a cycle) is left alone with the
// non-fatal error "<kind> <index> is nested inside itself; the cycle is not
// followed", so marks that lead back to their holder end instead of recursing
// without end, and the holder's other children are still destroyed.
void DS_DestroyNested(const ScriptValue* value);

// The clear of a list or a map (their Clear): the containers its marked values
// nest are destroyed depth first, each before the holder releases the value that
// names it (a list releases each element as it passes it; a map removes its pairs
// at the end), with the cycle rule above. The walk keeps its own stack, so a chain
// of nested containers of any depth is cleared without native recursion.
void DS_ClearNested(CDS_List* list);
void DS_ClearNested(CDS_Map* map);

// ---------------------------------------------------------------------------
// Comparison precision: the epsilon handed to CompareValues by every value search
// and ordering of the containers (map keys use ScriptValue_Equal instead).

// The precision a process starts with (DS.Precision, below).
constexpr double DS_PRECISION_AT_START = 1e-8;
// precision := |x|
void DS_SetPrecision(double x);

// ---------------------------------------------------------------------------
// Index tables

// Kind codes of ds_exists (the ds_type_* constants).
enum DSKind : int32_t {
    DS_TYPE_MAP = 1,
    DS_TYPE_LIST = 2,
    DS_TYPE_STACK = 3,
    DS_TYPE_QUEUE = 4,
    DS_TYPE_GRID = 5,
    DS_TYPE_PRIORITY = 6,
};

// The containers' state: one table per kind and the comparison precision. The
// tables start empty, and a container lives until a script (or the holder of its
// nesting mark) destroys it, or until the runner's reset between two games
// (DS_FreeAll). One instance, `DS`, read by every ds builtin and by compiled
// code's direct list calls.
struct DSTables {
    DS_IndexTable<CDS_Map> Maps;
    // Its memo's stand-in: an empty list with no room, in no entry (see ListToTry
    // in data/ds/builtins/ds_list_calls.h). Never changed.
    static CDS_List ListStandIn;
    DS_IndexTable<CDS_List> Lists{&ListStandIn};
    DS_IndexTable<CDS_Stack> Stacks;
    DS_IndexTable<CDS_Queue> Queues;
    DS_IndexTable<CDS_Grid> Grids;
    DS_IndexTable<CDS_Priority> Priorities;
    // The comparison precision (above); ds_set_precision sets it.
    double Precision = DS_PRECISION_AT_START;
};
extern DSTables DS;

// Destroys every container of every kind (nested ones with their holders), makes
// each table new, indexes from 0 again, and puts the precision back: the runner's
// reset, so a second game in the process finds none of the first's containers.
void DS_FreeAll();

// True when the index is live in the table of that kind; false for a kind code
// outside 1 to 6.
bool DS_Exists(int32_t index, int32_t kind);

// The error of every ds builtin that is handed a dead index.
inline constexpr const char DS_ERROR_NO_INDEX[] = "Data structure with index does not exist.";
// Reports DS_ERROR_NO_INDEX as a non-fatal runtime error.
void DS_ReportNoIndex();

// The container index of a builtin whose index argument is rounded rather than
// converted: a real (or boolean) rounded to the nearest integer, halves to even
// (2.5 gives 2, 3.5 gives 4). No conversion and no type error: an argument of any
// other kind, NaN or a value outside the int32 range names no container.
int32_t DS_RoundedIndex(const ScriptValue* argument);

// The object at a live index of the table; otherwise reports DS_ERROR_NO_INDEX and
// answers null. The form every ds builtin uses before touching a container.
template <typename T>
T* DS_Check(const DS_IndexTable<T>& table, int32_t index) {
    T* object = table.Get(index);
    if (object == nullptr) DS_ReportNoIndex();
    return object;
}
