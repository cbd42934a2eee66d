/*
 * Keeps one list of pending asynchronous results and delivers the finished ones to the game on the
 * main thread. Constructing an HTTP_REQ_CONTEXT links it into HTTP.RequestList, and a PostedEvent
 * is such a context that starts out complete. Results from other threads wait in a separate queue
 * under its own lock until Async_DispatchRequests moves them to the tail of the list. For a
 * complete context the drain unlinks it, lets process supply the map, fires the event, destroys
 * the map, runs cleanup and deletes the context, in that order.
 */
#include "services/async_requests.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_map.h"
#include "platform/thread/thread.h"

constinit AsyncRequestState HTTP;

namespace {

// A result posted on the main thread: the record travels inside the context.
struct PostedEvent final : HTTP_REQ_CONTEXT {
    PostedEvent(int32_t map, int32_t subtype, int32_t bufferIndex);
    int32_t map;
    int32_t subtype;
    int32_t bufferIndex;
};

int32_t PostedEventProcess(HTTP_REQ_CONTEXT*, void* payload, int32_t* mapIndex) {
    auto* posted = static_cast<PostedEvent*>(payload);
    *mapIndex = posted->map;
    // Without this the cleanup, which runs after the drain has released the map, would destroy the
    // same index a second time.
    posted->map = -1;  // the drain destroys it after the event
    return posted->subtype;
}

void PostedEventCleanup(HTTP_REQ_CONTEXT* context) {
    auto* posted = static_cast<PostedEvent*>(context->payload);
    if (posted == nullptr) return;
    if (posted->map >= 0) DS_MapDestroy(posted->map);
    // The buffer is freed here and not in the process step, so event code can still read it.
    if (posted->bufferIndex >= 0) Buffer_Free(posted->bufferIndex);
    posted->map = -1;
    posted->bufferIndex = -1;
    context->payload = nullptr;
}

PostedEvent::PostedEvent(int32_t map, int32_t subtype, int32_t bufferIndex)
    : HTTP_REQ_CONTEXT(nullptr, 0, PostedEventProcess, PostedEventCleanup, nullptr, true),
      map(map),
      subtype(subtype),
      bufferIndex(bufferIndex) {
    // The payload points into the context itself, so cleanup has to run before the context is
    // deleted.
    payload = this;
    state = kComplete;
}

// Results posted from other threads, oldest first, until the next drain takes them.
struct ThreadPost {
    ThreadPost* next;
    CDS_Map* map;
    int32_t subtype;
};

CMutex g_httpLock("HttpMutex");
CMutex g_postLock("AsyncPostMutex");
ThreadPost* g_postHead = nullptr;  // under g_postLock
ThreadPost* g_postTail = nullptr;  // under g_postLock

// Detaches the whole chain in one locked step, so the caller walks it without the lock; a post
// arriving later starts a new chain for the next drain.
ThreadPost* TakeThreadPosts() {
    CMutexLock lock(g_postLock);
    ThreadPost* taken = g_postHead;
    g_postHead = g_postTail = nullptr;
    return taken;
}

void Unlink(HTTP_REQ_CONTEXT* context) {
    // Walks the links rather than the nodes, so removing the head needs no special case. A context
    // that is not listed changes nothing.
    for (HTTP_REQ_CONTEXT** at = &HTTP.RequestList; *at != nullptr; at = &(*at)->next) {
        if (*at == context) {
            *at = context->next;
            context->next = nullptr;
            return;
        }
    }
}

void ReleaseMap(int32_t* asyncLoad) {
    if (*asyncLoad >= 0) DS_MapDestroy(*asyncLoad);
    *asyncLoad = -1;
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, Process process, Cleanup cleanup, void* payload,
                                   bool append)
    : process(process), cleanup(cleanup), payload(payload) {
    this->url = String_Dup(url);
    if (bufferSize > 0) {
        buffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(bufferSize)));
        std::memset(buffer, 0xFF, static_cast<size_t>(bufferSize));
        capacity = bufferSize;
    }
    // With the counter at 4 this context gets id 4 and the counter moves to 5, which is why
    // Async_NextRequestId has to be read before the construction.
    id = HTTP.NextRequestId++;
    if (append && HTTP.RequestList != nullptr) {
        HTTP_REQ_CONTEXT* tail = HTTP.RequestList;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = this;
    } else {
        next = HTTP.RequestList;
        HTTP.RequestList = this;
    }
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    MEM_FREE(buffer);
    MEM_FREE(url);
    if (headerMap != -1) DS_MapDestroy(headerMap);
}

void* HTTP_REQ_CONTEXT::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void HTTP_REQ_CONTEXT::operator delete(void* block) { MEM_FREE(block); }

CMutex& HTTP_Lock() { return g_httpLock; }

void Async_SetState(HTTP_REQ_CONTEXT* context, int32_t state) {
    CMutexLock lock(g_httpLock);
    context->state = state;
}

int32_t Async_GetState(const HTTP_REQ_CONTEXT* context) {
    CMutexLock lock(g_httpLock);
    return context->state;
}

int32_t Async_NextRequestId() { return HTTP.NextRequestId; }
int32_t Async_TakeRequestId() { return HTTP.NextRequestId++; }

// The pointer is not kept because the base constructor has already linked the object into the
// list, which owns it.
void Async_PostMapEvent(int32_t mapIndex, int32_t subtype) { new PostedEvent(mapIndex, subtype, -1); }

void Async_PostMapBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype) {
    new PostedEvent(mapIndex, subtype, bufferIndex);
}

void Async_PostFromThread(CDS_Map* map, int32_t subtype) {
    auto* post = static_cast<ThreadPost*>(MEM_ALLOC(sizeof(ThreadPost)));
    *post = ThreadPost{nullptr, map, subtype};
    CMutexLock lock(g_postLock);
    // Head and tail are set and cleared together under the lock, so a null tail means an empty
    // queue.
    if (g_postTail != nullptr) {
        g_postTail->next = post;
    } else {
        g_postHead = post;
    }
    g_postTail = post;
}

void Async_DispatchRequests(void (*fire)(int32_t subtype), int32_t* asyncLoad) {
    // Results posted from other threads join the tail in posting order.
    for (ThreadPost* post = TakeThreadPosts(); post != nullptr;) {
        ThreadPost* following = post->next;
        // Only here does the map get an index in the map table; a null map travels as -1.
        Async_PostMapEvent(post->map != nullptr ? DS.Maps.Add(post->map) : -1, post->subtype);
        MEM_FREE(post);
        post = following;
    }

    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* context = HTTP.RequestList;
    while (context != nullptr) {
        HTTP_REQ_CONTEXT* following = context->next;
        if (!context->active) {
            previous = context;
            context = following;
            continue;
        }
        if (context->perFrame != nullptr) context->perFrame(context);

        int32_t state;
        int32_t received;
        int32_t contentLength;
        {
            // Copies the three fields in one locked step so they belong together, and lets go of
            // the lock before any event code runs.
            CMutexLock lock(g_httpLock);
            state = context->state;
            received = context->received;
            contentLength = context->contentLength;
        }
        // A receiving context stays listed, so it reports progress again on later visits;
        // contentLength is reported as -1 until it has been set.
        if (state == HTTP_REQ_CONTEXT::kReceiving) {
            *asyncLoad = -1;
            if (context->process != nullptr) {
                *asyncLoad = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                                          {"status", 1.0, nullptr},
                                          {"url", 0.0, context->url != nullptr ? context->url : ""},
                                          {"contentLength", static_cast<double>(contentLength), nullptr},
                                          {"sizeDownloaded", static_cast<double>(received), nullptr}});
                fire(62);
            }
            ReleaseMap(asyncLoad);
        } else if (state == HTTP_REQ_CONTEXT::kComplete) {
            // Unlinked before its event, so event code that adds or removes
            // contexts never meets it; the walk then starts again at the head.
            if (previous != nullptr) {
                previous->next = following;
            } else {
                HTTP.RequestList = following;
            }
            context->next = nullptr;
            *asyncLoad = -1;
            if (context->process != nullptr) {
                const int32_t subtype = context->process(context, context->payload, asyncLoad);
                // A subtype below 60 fires nothing, yet the map, the cleanup and the context are
                // still dealt with below.
                if (subtype >= 60) fire(subtype);
            }
            ReleaseMap(asyncLoad);
            if (context->cleanup != nullptr) context->cleanup(context);
            delete context;
            // Restarting at the head means contexts that stay listed are visited again: with A
            // receiving and B and C complete behind it, A is visited three times in one drain. A
            // result posted during this event is also delivered before the drain ends.
            previous = nullptr;
            context = HTTP.RequestList;
            continue;
        }
        previous = context;
        context = following;
    }
}

void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* context) {
    if (context == nullptr) return;
    Unlink(context);
    // The destructor frees what the context owns but does not call cleanup, so the payload stays
    // the caller's concern.
    delete context;
}

void HTTP_FreeRequests() {
    while (HTTP_REQ_CONTEXT* context = HTTP.RequestList) {
        HTTP.RequestList = context->next;
        delete context;
    }
    for (ThreadPost* post = TakeThreadPosts(); post != nullptr;) {
        ThreadPost* following = post->next;
        // These maps never got an index in the map table, so they are deleted directly instead of
        // through DS_MapDestroy.
        delete post->map;
        MEM_FREE(post);
        post = following;
    }
    HTTP = AsyncRequestState{};  // the next game's first request is id 0 again
}
