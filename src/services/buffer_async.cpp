/*
 * Turns script calls that save or load buffers into file work done later. NewItem and Queue
 * collect each call as an item in g_group; outside a group the item goes straight to
 * AsyncSaveLoad_Start, inside one the items wait until the group ends. Start hands the list to a
 * request object, whose perFrame hook does the file work and whose completion routine builds the
 * result map. Ownership moves with the list: g_group holds the items until Start clears its heads,
 * and from then on the request's destructor frees them.
 */
#include "services/buffer_async.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_table.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"
#include "data/file/file_system.h"

namespace {

// The open group (null when none), the items gathered for it or for the next
// single call, newest first, and the options of buffer_async_group_option.
struct GroupState {
    // Test the pointer, not the text: an empty group name is allowed and still marks an open
    // group.
    char* name = nullptr;
    // At most one of the two lists is non-null, because NewItem refuses an item while the other
    // direction has items pending. F_BufferAsyncGroupEnd relies on this to tell the direction.
    AsyncSaveLoadItem* saves = nullptr;
    AsyncSaveLoadItem* loads = nullptr;
    char* subtitle = nullptr;
    char* slotTitle = nullptr;
    bool showDialog = false;
    int32_t padIndex = 0;
    int32_t slotSize = 0;
};
GroupState g_group;

// Frees a whole list; null is an empty list. Only loads set the buffer field, so the decrement
// here pairs with the increment in F_BufferLoadAsync. An item freed twice, or never, would leave
// that count wrong.
void FreeItems(AsyncSaveLoadItem* item) {
    while (item != nullptr) {
        // Read before the delete, since the link lives inside the item.
        AsyncSaveLoadItem* next = item->next;
        if (item->buffer != nullptr) --item->buffer->inUseCount;
        MEM_FREE(item->fileName);
        MEM_FREE(item->data);
        delete item;
        item = next;
    }
}

// "<group>/<file>", or the file alone for an empty group name.
std::string InGroup(const char* group, const char* file) {
    if (group == nullptr || group[0] == '\0') return file;
    return std::string(group) + "/" + file;
}

// Fails at once for an item whose call named no buffer. An empty range is still written, as a file
// of zero bytes.
bool SaveItem(const char* group, const AsyncSaveLoadItem& item) {
    if (!item.valid) return false;
    return LoadSave_WriteSaveFile(InGroup(group, item.fileName).c_str(), item.data, item.size);
}

// The save area wins whenever it has the file: if that copy exists but cannot be read, the result
// is null and the game folder is not tried. The caller frees the bytes.
uint8_t* ReadFromEither(const char* name, int32_t* size) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_LoadSaveFile(name, size);
    return LoadSave_LoadGameFile(name, size);
}

bool LoadItem(const char* group, const AsyncSaveLoadItem& item) {
    if (!item.valid) return false;
    int32_t size = 0;
    uint8_t* bytes = ReadFromEither(InGroup(group, item.fileName).c_str(), &size);
    // With group "slot1" and file "a.bin", "slot1/a.bin" has been looked for in both places by
    // now, and "a.bin" is tried next in the same two places.
    if (bytes == nullptr) bytes = ReadFromEither(item.fileName, &size);
    if (bytes == nullptr) return false;
    IBuffer_CopyMemory(item.buffer, bytes, size, 0, item.size, item.offset, true, false, false);
    MEM_FREE(bytes);
    return true;
}

// The arguments of buffer_save_async and buffer_load_async, converted in order.
struct ItemArguments {
    int32_t buffer;
    const char* file;
    int32_t offset;
    int32_t size;
};
// The file text is only borrowed here, so NewItem copies it for the item, which lives longer than
// the script call.
ItemArguments ReadItemArguments(const ScriptValue* args) {
    ItemArguments a{};
    a.buffer = ZQGI32(args, 0);
    a.file = ZQGS(args, 1);
    a.offset = ZQGI32(args, 2);
    a.size = ZQGI32(args, 3);
    return a;
}

// Outside a group the pending items start their request at once (its id is the
// result); inside one they wait for buffer_async_group_end (-1).
void StartUnlessGrouped(ScriptValue& result, bool save) {
    // The result keeps the -1 that NewItem put there.
    if (g_group.name != nullptr) return;
    AsyncSaveLoadItem*& items = save ? g_group.saves : g_group.loads;
    ScriptValue_SetReal(&result, AsyncSaveLoad_Start(save, items, "default", 0));
}

// A value that is not a string leaves the old text in place. Otherwise the old text is freed and
// replaced by a new copy, with a null text stored as "".
void ReplaceText(char** slot, const ScriptValue* value) {
    if (value->Kind() != KIND_STRING) return;
    const char* text = ScriptValue_GetString(value);
    MEM_FREE(*slot);
    *slot = String_Dup(text != nullptr ? text : "");
}

}  // namespace

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadItem* itemList, const char* group, bool isSave,
                                                         int32_t flag)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_Done, nullptr, nullptr, false),
      items(itemList),
      groupName(String_Dup(group != nullptr ? group : "")),
      save(isSave),
      groupFlag(flag) {
    // The constructor touches no file. The work waits for this hook, which also moves the request
    // to kComplete.
    perFrame = AsyncSaveLoad_Perform;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
    FreeItems(items);
    MEM_FREE(groupName);
}

// Both heads are cleared because the request owns the items from here on. If g_group kept them,
// the next Queue would link new items onto a list that the request will free, and
// BufferAsync_Reset would free it again.
int32_t AsyncSaveLoad_Start(bool save, AsyncSaveLoadItem* items, const char* group, int32_t groupFlag) {
    g_group.saves = nullptr;
    g_group.loads = nullptr;
    return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(items, group, save, groupFlag))->id;
}

void AsyncSaveLoad_Perform(HTTP_REQ_CONTEXT* context) {
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    // Keeps a request that is met again after completion from repeating its file work.
    if (Async_GetState(request) == HTTP_REQ_CONTEXT::kComplete) return;
    for (const AsyncSaveLoadItem* item = request->items; item != nullptr; item = item->next) {
        const bool done = request->save ? SaveItem(request->groupName, *item) : LoadItem(request->groupName, *item);
        // One failed item marks the whole request, but the loop goes on, so the remaining files
        // are still saved or loaded.
        if (!done) request->status = 0;
    }
    Async_SetState(request, HTTP_REQ_CONTEXT::kComplete);
}

// Here "status" is 1 for success and 0 after a failure, unlike the HTTP result maps, where 0 is
// success and -1 failure.
int32_t AsyncSaveLoad_Done(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex) {
    const auto* request = static_cast<const ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    *mapIndex = CreateDsMap({{"id", static_cast<double>(request->id), nullptr},
                             {"status", static_cast<double>(request->status), nullptr},
                             {"error", static_cast<double>(request->error), nullptr}});
    return BUFFER_ASYNC_EVENT_SUBTYPE;
}

// Covers only what is still pending in g_group; requests already started keep their items. Buffers
// awaited by pending loads must still exist, because FreeItems lowers their in-use counts.
void BufferAsync_Reset() {
    FreeItems(g_group.saves);
    FreeItems(g_group.loads);
    MEM_FREE(g_group.name);
    MEM_FREE(g_group.subtitle);
    MEM_FREE(g_group.slotTitle);
    // Clears the pointers just freed, so a second reset or a new group does not meet them again.
    g_group = GroupState{};
}

namespace {

// The shared start of buffer_save_async and buffer_load_async: the result preset,
// the arguments converted, the direction checked against the pending items; a
// new item named by the file, or null when the call stops there.
AsyncSaveLoadItem* NewItem(ScriptValue& result, int32_t argc, const ScriptValue* args, bool save, ItemArguments* a) {
    // Set first, so that each early return below answers -1.
    ScriptValue_SetReal(&result, -1);
    if (argc < 4) return nullptr;
    *a = ReadItemArguments(args);
    // Looks at the opposite list: a save is refused while loads are pending, and a load while
    // saves are.
    if ((save ? g_group.loads : g_group.saves) != nullptr) {
        Error_Fatal("mixing async save and loads in the same group");
        return nullptr;
    }
    auto* item = new AsyncSaveLoadItem();
    item->fileName = String_Dup(a->file != nullptr ? a->file : "");
    return item;
}

// Prepends the item to the pending items of its direction and starts them
// unless a group is open.
void Queue(ScriptValue& result, AsyncSaveLoadItem* item, bool save) {
    // A reference to the list head inside g_group, so the assignment below changes the shared
    // state and not a local copy.
    AsyncSaveLoadItem*& items = save ? g_group.saves : g_group.loads;
    item->next = items;
    items = item;
    StartUnlessGrouped(result, save);
}

}  // namespace

void F_BufferSaveAsync(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ItemArguments a{};
    AsyncSaveLoadItem* item = NewItem(result, argc, args, true, &a);
    if (item == nullptr) return;
    if (const IBuffer* buffer = Buffer_Data(a.buffer)) {
        // The range is clipped to the contents and copied now: later writes to
        // the buffer do not change what is saved.
        const BufferRange range = IBuffer_ClipRange(*buffer, a.offset, a.size);
        // An empty range still gets a block of one byte, so the allocation is never asked for zero
        // bytes; size stays 0.
        item->data = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(range.length > 0 ? range.length : 1)));
        if (range.length > 0) std::memcpy(item->data, buffer->data + range.offset, static_cast<size_t>(range.length));
        item->size = range.length;
        item->offset = range.offset;
    } else {
        // The item is queued all the same: the script gets its request id, and the failure arrives
        // later as status 0 in the result map.
        item->valid = false;
    }
    Queue(result, item, true);
}

void F_BufferLoadAsync(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ItemArguments a{};
    AsyncSaveLoadItem* item = NewItem(result, argc, args, false, &a);
    if (item == nullptr) return;
    // Unlike a save, a load's range is not checked here, since the length of the file is unknown
    // until LoadItem reads it.
    item->size = a.size;
    item->offset = a.offset;
    item->buffer = Buffer_Data(a.buffer);
    if (item->buffer != nullptr) {
        ++item->buffer->inUseCount;  // not deleted until the load is done
    } else {
        item->valid = false;
    }
    Queue(result, item, false);
}

void F_BufferAsyncGroupBegin(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_Free(&result);
    if (argc < 1) return;
    const char* name = ZQGS(args, 0);
    if (g_group.name != nullptr) {
        Error_Fatal("only one buffer group at a time");
        return;
    }
    if (name == nullptr) name = "";
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        Error_Fatal("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_group.name = String_Dup(name);
}

void F_BufferAsyncGroupEnd(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, -1);
    if (g_group.name == nullptr) {
        Error_Fatal("no matching buffer_group_begin");
        return;
    }
    if (g_group.saves == nullptr && g_group.loads == nullptr) {
        Error_Fatal("no content in group to save");
        return;
    }
    // One list is known to be filled at this point, so having no loads means the group holds
    // saves.
    const bool save = g_group.loads == nullptr;
    ScriptValue_SetReal(&result, AsyncSaveLoad_Start(save, save ? g_group.saves : g_group.loads, g_group.name, 1));
    // The request has made its own copy of the name. Setting the pointer to null closes the group,
    // and later calls start at once again.
    MEM_FREE(g_group.name);
    g_group.name = nullptr;
}

// Option names are matched exactly, including case. Only "subtitle", "slottitle" and "showdialog"
// answer 1; the other options, known or not, leave the result at 0.
void F_BufferAsyncGroupOption(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0);
    if (argc < 2 || args[0].Kind() != KIND_STRING) return;
    const char* option = ScriptValue_GetString(&args[0]);
    if (option == nullptr) option = "";
    const ScriptValue* value = &args[1];
    if (std::strcmp(option, "subtitle") == 0) {
        ReplaceText(&g_group.subtitle, value);
        ScriptValue_SetReal(&result, 1);
    } else if (std::strcmp(option, "slottitle") == 0) {
        ReplaceText(&g_group.slotTitle, value);
        ScriptValue_SetReal(&result, 1);
    } else if (std::strcmp(option, "showdialog") == 0) {
        g_group.showDialog = ScriptValue_NumberOf(value) > 0;
        ScriptValue_SetReal(&result, 1);
    } else if (std::strcmp(option, "temprloc") == 0) {
        const char* path = ScriptValue_GetString(value);
        // A "temprloc" folder may only lie in the save area or the temporary folder.
        const char* const folders[] = {LoadSave_GetSaveArea(), TempDirectory_Get()};
        // The last argument is the number of entries in folders and must change with the array.
        if (!LoadSave_AddAllowedFolderWithin(LoadSave.WriteList, path, folders, 2)) {
            LogConsole->Output(
                "buffer_async_group_option: \"temprloc\" %s lies outside the save area and the "
                "temporary folder; refused\n",
                path != nullptr ? path : "");
        }
    } else if (std::strcmp(option, "savepadindex") == 0) {
        g_group.padIndex = Safe_DoubleToInt32(ScriptValue_NumberOf(value));
    } else if (std::strcmp(option, "saveslotsize") == 0) {
        g_group.slotSize = Safe_DoubleToInt32(ScriptValue_NumberOf(value));
    } else {
        LogConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
}

// The last column is the argument count. The header's extern declaration gives this const table
// external linkage; without that include it would be private to this file.
const BuiltinFunctionDef kBufferAsyncFunctions[] = {
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
};
const int32_t kBufferAsyncFunctionCount =
    static_cast<int32_t>(sizeof kBufferAsyncFunctions / sizeof kBufferAsyncFunctions[0]);
