// The pending request list: asynchronous work of the platform services (HTTP
// requests and the like) waiting to deliver its result to the game as an
// asynchronous event. Workers only mark an entry finished; the asynchronous stage
// of each step walks the list on the main thread and delivers the results.
#pragma once

#include <cstdint>

class IBuffer;

// One pending request. Owned by the list from HTTP_AddRequest until the step's
// asynchronous stage delivers it and deletes it.
struct HTTP_REQ_CONTEXT {
    // States.
    static constexpr int32_t kInProgress = 3;
    static constexpr int32_t kFinished = 7;

    virtual ~HTTP_REQ_CONTEXT();

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;
    int32_t state = kInProgress;
    // Answers the asynchronous event number to deliver (60 or more), after setting
    // *asyncLoad to the map of the result; may be null.
    int32_t (*resultCallback)(HTTP_REQ_CONTEXT* entry, IBuffer* buffer, int32_t* asyncLoad) = nullptr;
    void (*cleanupCallback)(HTTP_REQ_CONTEXT* entry) = nullptr;
    void (*stepCallback)(HTTP_REQ_CONTEXT* entry) = nullptr;
    IBuffer* buffer = nullptr;
    char* url = nullptr;  // MemoryManager block, freed with the entry
    int32_t id = 0;
    int32_t sizeDownloaded = 0;
    int32_t contentLength = -1;
};

// The head of the pending request list.
extern HTTP_REQ_CONTEXT* HTTP_RequestList;

// Appends an entry to the list.
void HTTP_AddRequest(HTTP_REQ_CONTEXT* entry);
// Unlinks an entry (it is not deleted).
void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* entry);
// Deletes every entry (shut-down).
void HTTP_FreeRequests();

// The services' work before results are delivered, in the order the asynchronous
// stage calls them. With no worker threads, push service or store yet, each has
// nothing to do.
void IAP_ProcessResponses();
void Push_Tick();
void Kavo_ProcessScriptCallbacks();
void HTTP_ReapThreads();
