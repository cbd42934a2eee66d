// The asynchronous request list: every asynchronous result (HTTP replies and their
// progress, dialogs, buffer saves and loads, audio-group loads, Steam results,
// gamepad changes ...) reaches the game as one HTTP_REQ_CONTEXT on one list, which
// the asynchronous stage of each step drains on the main thread: a complete
// context becomes an "async_load" map handed to the game with an Other event of its
// subtype, the map is destroyed after the event and the context deleted.
//
// Threads. The list (head, links), the request id counter, construction, posting
// and deletion belong to the main thread. Other threads reach it in two ways:
//   - A worker that fills a context the main thread made writes the fields listed
//     under HTTP_Lock() only while holding it, and hands the context over by
//     setting state kComplete under the lock (Async_SetState); it must not touch
//     the context after that. The drain reads those fields under the same lock.
//   - Any thread may post a finished result with Async_PostFromThread: a map it
//     built privately (never entered in the map table) and a subtype. The next
//     drain enters the map into the table on the main thread and delivers the
//     results in posting order (per posting thread, the order it posted in).
#pragma once

#include <cstdint>

class CDS_Map;
class CMutex;

struct HTTP_REQ_CONTEXT {
    // States.
    static constexpr int32_t kNew = 1;          // made, or handed to a worker
    static constexpr int32_t kReceiving = 3;    // reply headers read, body arriving
    static constexpr int32_t kSent = 5;         // request sent
    static constexpr int32_t kPostSent = 6;     // custom request with verb "POST" sent
    static constexpr int32_t kComplete = 7;     // ready for delivery
    static constexpr int32_t kWaitingPost = 8;  // waiting for a free worker
    static constexpr int32_t kWaitingGet = 9;
    static constexpr int32_t kWaitingCustom = 10;

    // Builds the result: writes the index of a fresh map for "async_load" through
    // mapIndex (or leaves -1 there) and answers the Other event number (60 or more
    // to fire one).
    using Process = int32_t (*)(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);
    // Releases what the creator attached; runs after delivery.
    using Cleanup = void (*)(HTTP_REQ_CONTEXT* context);
    // Runs on every visit of the drain while the context is listed.
    using PerFrame = void (*)(HTTP_REQ_CONTEXT* context);

    // Copies the URL (null stays null); a bufferSize above 0 allocates `buffer`
    // filled with 0xFF. Takes the next request id and links the context: at the
    // tail when `append` and the list is not empty, else as the new head (new
    // requests are prepended; only posted results are appended). Main thread.
    HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, Process process, Cleanup cleanup, void* payload, bool append);
    // Frees buffer and URL and destroys the header map. Only the list deletes a
    // listed context (after delivery, HTTP_RemoveRequest, HTTP_FreeRequests).
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;    // the drain and the HTTP starter look only at active contexts
    int32_t state = kNew;  // under HTTP_Lock() while a worker owns the context
    Process process = nullptr;
    Cleanup cleanup = nullptr;
    PerFrame perFrame = nullptr;
    void* payload = nullptr;
    char* url = nullptr;  // owned UTF-8 copy, or null
    int32_t id = 0;
    int32_t httpStatus = 200;    // under HTTP_Lock() while a worker owns the context
    int32_t headerMap = -1;      // owned ds_map index of the reply headers, -1 none
    uint8_t* buffer = nullptr;   // owned receive buffer (under the lock: growth replaces it)
    int32_t capacity = 0;        // under the lock
    int32_t received = 0;        // under the lock
    int32_t contentLength = -1;  // under the lock
};

// The list and the ids handed out. One instance, `HTTP`; HTTP_FreeRequests puts it
// back to where a process starts. Main thread.
struct AsyncRequestState {
    HTTP_REQ_CONTEXT* RequestList = nullptr;  // the head, null when empty
    int32_t NextRequestId = 0;                // the id the next request receives
};
extern AsyncRequestState HTTP;

// The lock of the fields a worker writes (see above).
CMutex& HTTP_Lock();
// Sets / reads a context's state under HTTP_Lock().
void Async_SetState(HTTP_REQ_CONTEXT* context, int32_t state);
int32_t Async_GetState(const HTTP_REQ_CONTEXT* context);

// The id the next context will take: what a builtin that starts a request answers,
// read before it starts. Ids are shared by every kind of request. Main thread.
int32_t Async_NextRequestId();
// Takes an id for a request that makes no context (no event follows): answers it
// and moves the counter on, so no later request shares it. Main thread.
int32_t Async_TakeRequestId();

// Queues a finished result: the map (an index of the map table, or -1) is handed
// to the game with Other event `subtype` and destroyed after it; a buffer index of
// 0 or more is freed after the event too. Appended, complete at once, takes an id.
// Main thread.
void Async_PostMapEvent(int32_t mapIndex, int32_t subtype);
void Async_PostMapBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);

// Any thread: queues a finished result built off the main thread. `map` is a map
// the caller made with new and never entered in the map table (null for none); the
// list owns it from here. The next drain enters it and delivers it as
// Async_PostMapEvent would, in posting order.
void Async_PostFromThread(CDS_Map* map, int32_t subtype);

// The drain, once per step on the main thread: delivers the complete contexts in
// list order and the results posted from other threads after them. `fire` runs
// the Other event of a subtype for the listening instances (it decides which
// subtypes are delivered); `asyncLoad` is the game's "async_load", set to the
// result's map index during the event and -1 otherwise.
void Async_DispatchRequests(void (*fire)(int32_t subtype), int32_t* asyncLoad);

// Unlinks a context wherever it stands and deletes it, delivering nothing (a
// request whose worker could not be started). Main thread.
void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* context);
// Shut-down: deletes every pending context and posted result undelivered, running
// no callback, and hands out ids from 0 again. Workers that fill contexts must have
// been stopped before.
void HTTP_FreeRequests();
