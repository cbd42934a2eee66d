// Asynchronous buffer saves and loads: buffer_save_async and buffer_load_async
// queue their work, alone or gathered into a named group between
// buffer_async_group_begin and buffer_async_group_end, as one request on the
// asynchronous request list. The work runs on the main thread when the list is
// next walked (the asynchronous stage), and its result map {"id", "status",
// "error"} reaches the game in the same pass as Other event 72.
//
// Saves go to the folder named by the group in the save area ("default" outside
// a group); loads read "<group>/<file>" from the save area, else the game folder,
// else the bare file name the same way. A save takes a copy of its range, clipped
// to the buffer, at the call; a buffer waiting for a load cannot be deleted until
// the request is done.
#pragma once

#include <cstdint>

#include "services/async_requests.h"

class IBuffer;

constexpr int32_t BUFFER_ASYNC_EVENT_SUBTYPE = 72;

// One buffer_save_async or buffer_load_async call.
struct AsyncSaveLoadItem {
    AsyncSaveLoadItem* next = nullptr;
    IBuffer* buffer = nullptr;  // a load's target, held (its in-use count raised)
    char* fileName = nullptr;   // owned copy
    uint8_t* data = nullptr;    // a save's own copy of its bytes
    int32_t size = 0;           // bytes saved, or bytes of the file to load (negative: all)
    int32_t offset = 0;         // where the bytes were taken from or go to
    bool valid = true;          // false: the call named no buffer (the item fails)
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    // Takes the items (owned from here) and a copy of the group name; placed at
    // the head of the list with the next request id.
    ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadItem* items, const char* group, bool save, int32_t groupFlag);
    // Frees the items (releasing the buffers of loads) and the group name.
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    AsyncSaveLoadItem* items = nullptr;
    char* groupName = nullptr;
    bool save = false;
    int32_t status = 1;  // 0 once an item failed
    int32_t error = 0;
    int32_t groupFlag = 0;
};

// Makes the request over the items and answers its id.
int32_t AsyncSaveLoad_Start(bool save, AsyncSaveLoadItem* items, const char* group, int32_t groupFlag);
// Does every item's saving or loading, newest call first, and completes the request.
void AsyncSaveLoad_Perform(HTTP_REQ_CONTEXT* context);
// The result map {"id", "status", "error"}; answers 72.
int32_t AsyncSaveLoad_Done(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);

// Drops the open group, its pending items and the stored options (game end, tests).
void BufferAsync_Reset();

struct ScriptValue;
class CInstance;
void F_BufferSaveAsync(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void F_BufferLoadAsync(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void F_BufferAsyncGroupBegin(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void F_BufferAsyncGroupEnd(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void F_BufferAsyncGroupOption(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// Their rows of the buffer family ("Buffer.."), added between kBufferFunctions and
// kBufferLaterFunctions (data/buffer/buffer_builtins.h).
struct BuiltinFunctionDef;
extern const BuiltinFunctionDef kBufferAsyncFunctions[];
extern const int32_t kBufferAsyncFunctionCount;
