/*
 * Checks how finished requests and posted results reach the game as events on the main thread.
 * HTTP contexts link themselves into HTTP.RequestList when constructed, while other results are
 * posted with a map, a buffer or neither. Async_DispatchRequests walks them, puts the map's index
 * into g_asyncLoad, calls the given function and then destroys the map. The tests record events in
 * g_seen and look at the map while the event runs, because it is gone afterwards. The last test
 * has eight threads post at once while the main thread dispatches.
 */
#include "services/async_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_map.h"
#include "platform/thread/thread.h"

namespace async_requests_test {

// What the game saw: one entry per fired event, with the async_load map's
// "tag" value (-1 without a map) and the map index itself.
struct Seen {
    int32_t subtype;
    int32_t map;
    double tag;
};

// Written by the dispatcher through a pointer: the index of the current event's map while it
// fires, and -1 otherwise.
int32_t g_asyncLoad = -1;
std::vector<Seen> g_seen;

// Gives -1 both for a map that does not exist and for a key that is not in it. The temporary key
// can be freed before the result is read, because the pair belongs to the map.
double MapReal(int32_t map, const char* key) {
    CDS_Map* m = DS_GetMap(map);
    if (m == nullptr) return -1;
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_NewString(&k, key);
    MapPair* pair = m->Find(&k);
    ScriptValue_Free(&k);
    return pair != nullptr ? pair->value.real : -1;
}

// The tag is read during the event, the only time the map is certain to exist.
void Fire(int32_t subtype) { g_seen.push_back({subtype, g_asyncLoad, MapReal(g_asyncLoad, "tag")}); }

void Drain() {
    Async_DispatchRequests(Fire, &g_asyncLoad);
    EXPECT_EQ(g_asyncLoad, -1);
}

// A map built off the table, as a worker builds one.
CDS_Map* PrivateMap(std::initializer_list<std::pair<const char*, double>> pairs) {
    // The map has no index yet. Whoever calls this must pass it on, either to DS.Maps.Add or to
    // Async_PostFromThread.
    auto* map = new CDS_Map(16);
    for (const auto& [key, real] : pairs) {
        ScriptValue k = ScriptValue::Undefined();
        ScriptValue_NewString(&k, key);
        ScriptValue v = ScriptValue::Real(real);
        map->Add(&k, &v);
        ScriptValue_Free(&k);
    }
    return map;
}

int32_t TableMap(double tag) { return DS.Maps.Add(PrivateMap({{"tag", tag}})); }

class AsyncRequestTest : public ::testing::Test {
protected:
    // The map and buffer tables' entry arrays exist from here on.
    static void SetUpTestSuite() {
        DS.Maps.Allocate();
        // Creating and freeing one buffer brings the buffer table into being. If a test did this
        // first, the table would be counted as a block left behind.
        Buffer_Free(Buffer_Create(1, 1, 1));
    }
    void SetUp() override {
        g_seen.clear();
        // The starting count is taken for each test and compared again in TearDown, so a map,
        // buffer or context that is not released fails the test that made it.
        blocks_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        // Some tests leave contexts in the list on purpose. They must go before the blocks are
        // counted.
        HTTP_FreeRequests();
        EXPECT_EQ(HTTP.RequestList, nullptr);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks left behind";
    }
    int64_t blocks_ = 0;
};

// A context whose result is a map tagged with its id, delivered as `subtype`.
struct TaggedRequest : HTTP_REQ_CONTEXT {
    // The base constructor puts the object into the list, which owns it from then on; that is why
    // the tests use plain new and do not delete.
    explicit TaggedRequest(int32_t subtype, const char* url = nullptr, int32_t bufferSize = 0)
        : HTTP_REQ_CONTEXT(url, bufferSize, Process, Cleanup, nullptr, false), subtype(subtype) {}
    // Called when the context is complete. It stores the map for the event through mapIndex and
    // returns the subtype to fire. The cast holds because only TaggedRequest installs this
    // function.
    static int32_t Process(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex) {
        *mapIndex = TableMap(context->id);
        return static_cast<TaggedRequest*>(context)->subtype;
    }
    static void Cleanup(HTTP_REQ_CONTEXT*) { ++cleanups; }
    // Shared by the whole test program, so a test that checks it sets it to 0 first.
    static inline int cleanups = 0;
    int32_t subtype;
};

TEST_F(AsyncRequestTest, AnEmptyListDeliversNothing) {
    Drain();
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(AsyncRequestTest, ConstructionSetsTheFieldsAndLinksNewRequestsFirst) {
    auto* first = new TaggedRequest(62, "http://a/", 8);
    auto* second = new TaggedRequest(62);
    EXPECT_EQ(HTTP.RequestList, second);
    EXPECT_EQ(second->next, first);
    EXPECT_STREQ(first->url, "http://a/");
    EXPECT_EQ(second->url, nullptr);
    EXPECT_EQ(first->capacity, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(first->buffer[i], 0xFF);
    EXPECT_EQ(second->buffer, nullptr);
    EXPECT_EQ(first->state, HTTP_REQ_CONTEXT::kNew);
    EXPECT_TRUE(first->active);
    EXPECT_EQ(first->received, 0);
    EXPECT_EQ(first->contentLength, -1);
    EXPECT_EQ(first->httpStatus, 200);
    EXPECT_EQ(first->headerMap, -1);
    EXPECT_EQ(second->id, first->id + 1);
    // Not complete: nothing is delivered, the contexts stay listed.
    Drain();
    // A new request is not ready for delivery, so the two contexts pass through the drain
    // untouched.
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(HTTP.RequestList, second);
}

TEST_F(AsyncRequestTest, IdsAreSharedByEveryKindOfRequest) {
    // Asking for the next id does not use it up: the first request gets this very number, the
    // posted result takes the one after it, and the second request the one after that.
    const int32_t before = Async_NextRequestId();
    auto* http = new TaggedRequest(62);
    Async_PostMapEvent(-1, 69);  // a Steam-like result between two requests
    auto* later = new TaggedRequest(62);
    EXPECT_EQ(http->id, before);
    EXPECT_EQ(later->id, before + 2);
    EXPECT_EQ(Async_NextRequestId(), before + 3);
}

TEST_F(AsyncRequestTest, CompleteResultsArriveInListOrderAndPostedOnesAfterThem) {
    auto* older = new TaggedRequest(62);
    auto* newer = new TaggedRequest(63);
    Async_SetState(older, HTTP_REQ_CONTEXT::kComplete);
    Async_SetState(newer, HTTP_REQ_CONTEXT::kComplete);
    Async_PostMapEvent(TableMap(1001), 72);
    Async_PostMapEvent(TableMap(1002), 75);
    TaggedRequest::cleanups = 0;
    Drain();
    ASSERT_EQ(g_seen.size(), 4u);
    // New requests stand at the head; posted results were appended.
    EXPECT_EQ(g_seen[0].subtype, 63);
    EXPECT_EQ(g_seen[1].subtype, 62);
    EXPECT_EQ(g_seen[2].tag, 1001);
    EXPECT_EQ(g_seen[3].tag, 1002);
    // The cleanup callback runs once for each delivered context; the two posted results have none
    // of this type.
    EXPECT_EQ(TaggedRequest::cleanups, 2);
    EXPECT_EQ(HTTP.RequestList, nullptr);
    // Every map lived for its event only: its index is free again.
    for (const Seen& seen : g_seen) EXPECT_EQ(DS_GetMap(seen.map), nullptr);
}

TEST_F(AsyncRequestTest, APostedBufferIsFreedAfterItsEvent) {
    const int32_t buffer = Buffer_Create(16, 1, 1);
    ASSERT_GE(buffer, 0);
    // The buffer goes with the result. The dispatcher frees it after the event, so the test must
    // not free it.
    Async_PostMapBufferEvent(TableMap(5), buffer, 73);
    Drain();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].tag, 5);
    EXPECT_EQ(Buffer_Data(buffer), nullptr);
}

TEST_F(AsyncRequestTest, AResultWithoutAMapFiresWithMinusOne) {
    Async_PostMapEvent(-1, 70);
    Drain();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].map, -1);
}

TEST_F(AsyncRequestTest, SubtypesBelowSixtyFireNothingButTheirMapsGo) {
    const int32_t map = TableMap(9);
    // A subtype under 60 is not fired, but the map was handed over with the post and has to be
    // destroyed all the same.
    Async_PostMapEvent(map, 12);
    Drain();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(DS_GetMap(map), nullptr);
}

TEST_F(AsyncRequestTest, AReceivingContextGivesAProgressEventEveryStep) {
    auto* request = new TaggedRequest(62, "http://host/file");
    {
        // These fields are shared with the worker threads, so they change together under the lock.
        // The braces release it before the dispatches below.
        CMutexLock lock(HTTP_Lock());
        request->state = HTTP_REQ_CONTEXT::kReceiving;
        request->received = 300;
        request->contentLength = 1000;
    }
    // Static, because a lambda passed as a plain function pointer cannot capture locals.
    static double sizes[2];
    auto fire = [](int32_t subtype) {
        EXPECT_EQ(subtype, 62);
        sizes[0] = MapReal(g_asyncLoad, "sizeDownloaded");
        sizes[1] = MapReal(g_asyncLoad, "contentLength");
        g_seen.push_back({subtype, g_asyncLoad, MapReal(g_asyncLoad, "id")});
    };
    // Nothing changes between the two dispatches, yet both give an event: progress is reported per
    // step, not per change.
    for (int step = 0; step < 2; ++step) Async_DispatchRequests(fire, &g_asyncLoad);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].tag, request->id);
    EXPECT_EQ(sizes[0], 300);
    EXPECT_EQ(sizes[1], 1000);
    EXPECT_EQ(DS_GetMap(g_seen[1].map), nullptr);
    EXPECT_EQ(HTTP.RequestList, request);  // still listed
    // Without a process callback there is no progress event.
    request->process = nullptr;
    g_seen.clear();
    Async_DispatchRequests(fire, &g_asyncLoad);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(AsyncRequestTest, APerFrameCallbackThatCompletesItsContextHasItDelivered) {
    auto* request = new TaggedRequest(63);
    // The callback runs before the dispatcher decides on the state, so a context finished here is
    // delivered in the same pass and not one step later.
    request->perFrame = [](HTTP_REQ_CONTEXT* context) { context->state = HTTP_REQ_CONTEXT::kComplete; };
    Drain();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].subtype, 63);
}

TEST_F(AsyncRequestTest, InactiveContextsAreSkipped) {
    auto* request = new TaggedRequest(63);
    request->state = HTTP_REQ_CONTEXT::kComplete;
    // Being complete is not enough: an inactive context is neither delivered nor unlinked, and
    // TearDown releases it.
    request->active = false;
    Drain();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(HTTP.RequestList, request);
}

TEST_F(AsyncRequestTest, ResultsPostedByEventCodeArriveInTheSameDrain) {
    Async_PostMapEvent(TableMap(1), 70);
    Async_DispatchRequests(
        [](int32_t subtype) {
            Fire(subtype);
            // Posts only from the first event. Results posted during a drain are delivered by that
            // same drain, so posting from each event would keep it running without end.
            if (g_seen.size() == 1) Async_PostMapEvent(TableMap(2), 71);
        },
        &g_asyncLoad);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].tag, 2);
}

TEST_F(AsyncRequestTest, RemovingARequestDeliversNothing) {
    auto* kept = new TaggedRequest(62);
    auto* removed = new TaggedRequest(62);
    TaggedRequest::cleanups = 0;
    // The request made last stands at the head, so this also checks that the head moves on to the
    // older one. Unlike a delivery, a removal does not call the cleanup callback.
    HTTP_RemoveRequest(removed);
    EXPECT_EQ(HTTP.RequestList, kept);
    EXPECT_EQ(kept->next, nullptr);
    EXPECT_EQ(TaggedRequest::cleanups, 0);
}

TEST_F(AsyncRequestTest, TheDestructorDestroysTheHeaderMap) {
    auto* request = new TaggedRequest(62);
    request->headerMap = TableMap(0);
    // The index is copied because the request no longer exists when the map is looked up.
    const int32_t map = request->headerMap;
    HTTP_RemoveRequest(request);
    EXPECT_EQ(DS_GetMap(map), nullptr);
}

TEST_F(AsyncRequestTest, ShutDownDropsPendingResultsOfEveryKind) {
    new TaggedRequest(62, "http://x/", 64);
    Async_PostMapEvent(-1, 72);
    // This map is still off the table, so shutting down has to delete it directly. TearDown's
    // block count shows whether it did.
    Async_PostFromThread(PrivateMap({{"tag", 1}}), 72);
    TaggedRequest::cleanups = 0;
    HTTP_FreeRequests();
    EXPECT_EQ(TaggedRequest::cleanups, 0);
    Drain();
    EXPECT_TRUE(g_seen.empty());  // the thread's post went too
}

// Eight workers post results while the main thread drains: every result arrives
// once, in each worker's own order. Each worker also fills a context of its own
// under the HTTP lock and hands it over, as an HTTP worker does.
TEST_F(AsyncRequestTest, ResultsPostedFromEightThreadsArriveOnceAndInOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    struct Worker {
        int index = 0;
        HTTP_REQ_CONTEXT* context = nullptr;
    };
    // The workers read these entries while they run, so the array has to outlive the threads,
    // which are waited for further down. The contexts are linked into the list here, before the
    // first thread starts.
    Worker workers[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        workers[t].index = t;
        workers[t].context = new TaggedRequest(62, "http://127.0.0.1/", 16);
    }
    static std::vector<int> next;
    static int duplicatesOrGaps;
    static int contextsDelivered;
    // Statics keep their values when the test is repeated in one process, so they are reset before
    // the threads start.
    next.assign(kThreads, 0);
    duplicatesOrGaps = 0;
    contextsDelivered = 0;

    CThread threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(threads[t].Start(
            [](CThread* self) {
                auto* worker = static_cast<Worker*>(self->UserData());
                for (int i = 0; i < kPerThread; ++i) {
                    // The worker only builds the map and hands it over; giving it an index is left
                    // to the dispatch on the main thread.
                    Async_PostFromThread(PrivateMap({{"thread", worker->index}, {"seq", i}}), 70);
                    // The context is handed over after 1000 of the 2000 posts, so contexts and
                    // posted results are delivered mixed with each other.
                    if (i == kPerThread / 2) {
                        HTTP_REQ_CONTEXT* context = worker->context;
                        // Held over the writes below, with the state set last, so the context is
                        // not seen as complete with a half-filled buffer.
                        CMutexLock lock(HTTP_Lock());
                        std::memset(context->buffer, 'a', 16);
                        context->received = 16;
                        context->httpStatus = 201;
                        context->state = HTTP_REQ_CONTEXT::kComplete;  // handed over
                    }
                }
                return 0;
            },
            &workers[t]));
    }
    const int total = kThreads * kPerThread;
    int delivered = 0;
    auto fire = [](int32_t subtype) {
        // Contexts carry no thread or sequence number, so they are only counted.
        if (subtype == 62) {
            ++contextsDelivered;
            return;
        }
        const int thread = static_cast<int>(MapReal(g_asyncLoad, "thread"));
        const int seq = static_cast<int>(MapReal(g_asyncLoad, "seq"));
        // The range is tested first, because an event without the key gives -1, which must not be
        // used as an index.
        if (thread < 0 || thread >= kThreads || seq != next[thread]) ++duplicatesOrGaps;
        // Continues from the number seen, so one gap counts once: if 5 is expected and 7 arrives,
        // one error is noted and 8 is expected next.
        if (thread >= 0 && thread < kThreads) next[thread] = seq + 1;
        g_seen.push_back({subtype, g_asyncLoad, 0});
    };
    // The number of passes is bounded, so a lost result ends in a failed check and not in an
    // endless loop.
    for (int pass = 0; pass < 1000000 && (delivered < total || contextsDelivered < kThreads); ++pass) {
        Async_DispatchRequests(fire, &g_asyncLoad);
        delivered = static_cast<int>(g_seen.size());
        // Gives up the rest of the time slice so that the workers can get on.
        if (delivered < total) Thread_Sleep(0);
    }
    for (CThread& thread : threads) thread.WaitForExit();
    // One more pass after the threads have ended picks up late or doubled results, which would
    // push the count above the total.
    Async_DispatchRequests(fire, &g_asyncLoad);
    EXPECT_EQ(static_cast<int>(g_seen.size()), total);
    EXPECT_EQ(duplicatesOrGaps, 0);
    EXPECT_EQ(contextsDelivered, kThreads);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
    EXPECT_EQ(HTTP.RequestList, nullptr);
}

}  // namespace async_requests_test
