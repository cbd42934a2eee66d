// Native helpers through which other subsystems build and fill lists and maps
// (Steam and store results, network events, HTTP header maps, the remote
// debugger's views). Indexes are int32, keys and texts UTF-8. A helper named after
// a builtin behaves as that builtin, its error report included. Main thread only.
#pragma once

#include <cstdint>

class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// A free index of the table (lowest free entry, else a new one); the caller stores
// a new container there (DS.Maps.Store / DS.Lists.Store) before anything else
// allocates.
int32_t DS_AllocMapIndex();
int32_t DS_AllocListIndex();

// A new empty default map / list at a free index.
int32_t DS_MapCreate();
int32_t DS_ListCreate();

// ds_map_clear / ds_list_clear.
void DS_MapClear(int32_t map);
void DS_ListClear(int32_t list);

// ds_map_add with a string key and the value as a real, a 64-bit integer or a string.
void DS_MapAddInt(int32_t map, const char* key, int32_t value);
void DS_MapAddDouble(int32_t map, const char* key, double value);
void DS_MapAddInt64(int32_t map, const char* key, int64_t value);
void DS_MapAddText(int32_t map, const char* key, const char* text);
// ds_map_add_list: the list index stored as a nested list ("Invalid list index for
// value" when the list is not live).
void DS_MapAddList(int32_t map, const char* key, int32_t list);
// CDS_Map::Add with a string key and a real or string value; answers whether the
// pair was added. A dead map index is reported and answers false.
bool DS_MapAddReal(int32_t map, const char* key, double value);
bool DS_MapAddString(int32_t map, const char* key, const char* text);

// Appends a 64-bit integer to a list.
void DS_ListAddInt64(int32_t list, int64_t value);
// Appends a map index and marks it as a nested map.
void DS_ListAddMap(int32_t list, int32_t map);

// The entries (free ones null) and count of a table, for the debugger's views and
// mp_grid_to_ds_grid.
CDS_Stack* const* DS_GetStackTable(int32_t* count);
CDS_Queue* const* DS_GetQueueTable(int32_t* count);
CDS_Priority* const* DS_GetPriorityTable(int32_t* count);
CDS_Grid* const* DS_GetGridTable(int32_t* count);
