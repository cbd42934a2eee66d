/*
 * Runs HTTP transfers with libcurl on worker threads while the main thread keeps the request list,
 * the worker slots and the wait queue. A request becomes a context that is refused, started at
 * once or left waiting; its worker runs one blocking transfer, whose callbacks fill the context
 * under HTTP_Lock(). The main thread's reap step then joins the ended worker, builds the header
 * map, releases spent memory and marks the context complete. Bodies and replies draw on one shared
 * byte budget, kept as an atomic counter, and a context records what it charged so that it can
 * give exactly that back. libcurl is set up on the main thread before the first worker starts, and
 * shut-down must stop the workers before the contexts are freed.
 */
#include "services/http_request.h"

#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/ds/ds_map.h"
#include "platform/thread/thread.h"

namespace {

constexpr const char* kAgent = "Velmor HTTP";
// Bounds the kept header text including its closing zero. A line that would pass it is left out of
// the text, but the transfer goes on.
constexpr int32_t kHeaderTextCap = 256 * 1024;
// How long the shut-down waits for an aborted worker to return.
constexpr uint32_t kShutdownWaitMs = 5000;

// The slot owns the thread object, which is deleted after the join. The context also stands on the
// request list, so it must not be freed while its slot is in use.
struct WorkerSlot {
    CThread* thread;
    HTTP_REQ_CONTEXT_WIN32* context;
};

// The transfers' state: the workers, the requests waiting for one, the limits,
// the bytes held against the budget, the library's set-up, and the abort the
// shut-down raises.
struct Transfers {
    // The first `workerCount` entries are the ones in use; a removal moves the last entry into the
    // gap. Only the main thread touches the slots, so they need no lock.
    WorkerSlot workers[HTTP_MAX_WORKERS] = {};
    int32_t workerCount = 0;
    int32_t waiting = 0;  // contexts whose `queued` is set (main thread)
    // Charged by workers and the main thread; each context gives back what it
    // charged when its bytes are freed or handed over.
    std::atomic<int64_t> held{0};
    HttpLimits limits;
    bool curlReady = false;
    // The hosts reached without a proxy (set with the library, read by workers).
    char noProxy[4096] = "localhost,127.0.0.1,::1";
    // Polled by the progress callback of a running transfer, which is how the main thread reaches
    // a worker that is inside curl_easy_perform.
    std::atomic<bool> abort{false};
};
Transfers g_http;

// "%s: %s\n" (operation, message) into the context's error text; the first
// failure is kept. Worker or main thread, before the reap.
void SetError(HTTP_REQ_CONTEXT_WIN32* context, const char* operation, const char* message) {
    CMutexLock lock(HTTP_Lock());
    // The first failure is nearest to the cause, so a later one must not replace it. This also
    // keeps the buffer from being allocated twice.
    if (context->errorText != nullptr) return;
    context->errorText = static_cast<char*>(MEM_ALLOC_CLEAR(HTTP_REQ_CONTEXT_WIN32::kErrorTextSize));
    std::snprintf(context->errorText, HTTP_REQ_CONTEXT_WIN32::kErrorTextSize, "%s: %s\n", operation, message);
}

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower, so 'A' (0x41) is tested as 'a' (0x61). Bytes
    // from 0x80 up keep their high bit and fall outside the range.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool IsToken(const char* text, size_t length) {
    // An empty name or verb is not a token; without this test the loop would accept it.
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (!IsTokenChar(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Walks the header lines of a valid header text.
template <typename Line>
void ForEachHeaderLine(const char* headers, Line line) {
    const char* p = headers;
    while (*p != 0) {
        const char* end = std::strstr(p, "\r\n");
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        // Empty lines are skipped, and a last line without CR LF is still passed on. The callback
        // gets a pointer into the text and a length, not a zero-terminated string.
        if (length > 0) line(p, length);
        p += length + (end != nullptr ? 2 : 0);
    }
}

// Takes bytes of the budget; false, and nothing taken, when they would pass it.
bool Charge(int64_t bytes) {
    // Nothing to take counts as success, so callers need no special case for zero.
    if (bytes <= 0) return true;
    int64_t held = g_http.held.load(std::memory_order_relaxed);
    do {
        // Tested again on each round, because a failed exchange reloads `held` with what another
        // thread left there. With a budget of 100 and 90 held, a request for 20 is refused and the
        // counter stays at 90.
        if (held + bytes > g_http.limits.budgetBytes) return false;
    } while (!g_http.held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

// Zeroing the caller's record makes a second refund subtract nothing. ReleaseSpent and the
// destructor rely on this, since both may refund the same context.
void Refund(int64_t* charged) {
    g_http.held.fetch_sub(*charged, std::memory_order_relaxed);
    *charged = 0;
}

// Why a transfer was ended from this side.
enum class Stop { kNone, kOverCap, kOverBudget, kNoMemory };

// Lives on the worker's stack in RunTransfer and reaches the curl callbacks as their user pointer.
// A callback can only tell curl to stop, so the reason is left in `stop` and `wanted` for the
// error text.
struct Transfer {
    HTTP_REQ_CONTEXT_WIN32* context;
    CURL* curl;
    // Set by the first body bytes or, for a reply without a body, after the transfer. It also
    // tells the error texts whether the failure came before or after the headers.
    bool headersDone = false;
    Stop stop = Stop::kNone;
    int64_t wanted = 0;  // the bytes a refused charge or growth asked for
};

// Charges the reply up to `bytes` (what it has been charged already is not
// charged again). Under the lock.
bool ChargeReply(Transfer* transfer, int64_t bytes) {
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    if (bytes <= context->receiveCharged) return true;
    // Only the difference is taken: with 131072 charged, asking for 196608 takes 65536 more. After
    // a refusal the earlier charge stands until the context is released.
    if (!Charge(bytes - context->receiveCharged)) {
        transfer->stop = Stop::kOverBudget;
        transfer->wanted = bytes;
        return false;
    }
    context->receiveCharged = bytes;
    return true;
}

// Grows the receive buffer to newCapacity, charged to the budget, in place where
// the heap can. Under the lock.
bool Grow(Transfer* transfer, int64_t newCapacity) {
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    if (newCapacity <= context->capacity) return true;
    // The capacity and the received count are 32-bit, so a larger buffer could not be described by
    // them.
    if (newCapacity > INT32_MAX) {
        transfer->stop = Stop::kOverCap;
        return false;
    }
    // The charge comes before the allocation, so the budget is never passed even for a moment. If
    // the allocation then fails, the charge stays recorded in `receiveCharged` and is refunded
    // when the failed context is released.
    if (!ChargeReply(transfer, newCapacity)) return false;
    void* grown = MEM_TRY_REALLOC_UNCLEARED(context->buffer, static_cast<size_t>(newCapacity));
    if (grown == nullptr) {
        transfer->stop = Stop::kNoMemory;
        transfer->wanted = newCapacity;
        return false;
    }
    context->buffer = static_cast<uint8_t*>(grown);
    context->capacity = static_cast<int32_t>(newCapacity);
    return true;
}

// The reply's headers are complete: status, announced length and receiving
// state; when a body follows (`bodyArriving`), the announced length is charged
// whole and the first buffer made, pre-grown up to a cap. False when the
// announced length is past the cap or the budget, or the buffer cannot be had.
bool HeadersDone(Transfer* transfer, bool bodyArriving) {
    // Reads the curl handle before taking the lock, then publishes status, state and lengths
    // together, so that a reader under the lock sees them agree. Both callers hold no lock when
    // they call this.
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    // A reply without a Content-Length gives -1, and a failed query is treated the same way. The
    // cap and the whole-length charge are then skipped here, and OnBody enforces the limits as
    // bytes arrive.
    if (curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) announced = -1;
    CMutexLock lock(HTTP_Lock());
    context->httpStatus = static_cast<int32_t>(std::clamp<long>(status, 0, INT32_MAX));
    context->state = HTTP_REQ_CONTEXT::kReceiving;
    context->announcedLength = announced;
    if (announced >= 0) {
        context->contentLength = static_cast<int32_t>(std::min<int64_t>(announced, INT32_MAX));
        if (announced > g_http.limits.bodyCap) {
            transfer->stop = Stop::kOverCap;
            return false;
        }
    }
    if (!bodyArriving) return true;
    // Charging the whole length now makes a reply that cannot fit fail before its body is stored,
    // and later growth up to that size costs nothing more.
    if (announced > 0 && !ChargeReply(transfer, announced + 1)) return false;
    int64_t first = HTTP_RECEIVE_BUFFER_SIZE;
    // With the default limits, an announced 1,000,000 bytes gives a first buffer of 1,000,001. An
    // announced 100 MiB is charged in full but starts with a 16 MiB buffer, so a large claim alone
    // does not make a large allocation.
    if (announced > first) first = std::min<int64_t>(announced + 1, std::max<int64_t>(g_http.limits.preGrowCap, first));
    return Grow(transfer, first);
}

// libcurl calls this once per header line, and the data is not zero-terminated. The text is
// appended to the context and closed with a zero each time, so it is a valid string after every
// call.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    const size_t length = size * count;
    CMutexLock lock(HTTP_Lock());
    // Each reply (an interim one, each redirect) starts again with its status line.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) context->headerLength = 0;
    // Answering the full length tells curl the line was accepted; a different count would end the
    // transfer. A reply with too many headers therefore loses some of them but keeps its body.
    if (context->headerLength + static_cast<int64_t>(length) + 1 > kHeaderTextCap) return length;
    context->headerText =
        static_cast<char*>(MEM_REALLOC(context->headerText, static_cast<size_t>(context->headerLength) + length + 1));
    std::memcpy(context->headerText + context->headerLength, data, length);
    context->headerLength += static_cast<int32_t>(length);
    context->headerText[context->headerLength] = 0;
    return length;
}

// Answering fewer bytes than were offered makes curl end the transfer with a write error. `stop`
// is set before each refusal, and RunTransfer reports that reason instead of curl's general one.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    const size_t length = size * count;
    // The first piece of body shows that the final reply's headers are complete. HeadersDone takes
    // the lock itself, so it runs before this function takes it.
    if (!transfer->headersDone) {
        transfer->headersDone = true;
        if (!HeadersDone(transfer, true)) return 0;
    }
    CMutexLock lock(HTTP_Lock());
    // Summed in 64 bits, so the test against the cap cannot overflow before the result is narrowed
    // back.
    const int64_t needed = static_cast<int64_t>(context->received) + static_cast<int64_t>(length);
    if (needed > g_http.limits.bodyCap) {
        transfer->stop = Stop::kOverCap;
        return 0;
    }
    if (needed > context->capacity) {
        // Growing by half keeps the number of reallocations low for a body of unknown length:
        // 131072, then 196608, then 294912. A piece larger than that step sets the size itself.
        int64_t grown = static_cast<int64_t>(context->capacity) * 3 / 2;
        if (grown < needed) grown = needed;
        // Limiting the size to the cap still leaves room for this piece, because `needed` has
        // already been tested against the same cap.
        if (!Grow(transfer, std::min<int64_t>(grown, g_http.limits.bodyCap))) return 0;
    }
    std::memcpy(context->buffer + context->received, data, length);
    context->received = static_cast<int32_t>(needed);
    return length;
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes curl_easy_perform return with an abort error, so the worker leaves
    // by its normal path and cleans up after itself.
    return g_http.abort.load(std::memory_order_relaxed) ? 1 : 0;
}

// The text of a failure the library reports: its own message, or what its code
// means; a header line too long for it is reported as "out of memory" with no
// message, which is named for what it is.
void DescribeFailure(CURLcode code, const Transfer& transfer, const char* errorBuffer, int64_t elapsedMs, char* out,
                     size_t size) {
    const int32_t limitMs = g_http.limits.wholeTimeMs;
    // Connect, low-speed and whole-time limits share one curl code. The measured time tells them
    // apart: with a limit of 300000 ms, a timeout after 30000 ms keeps curl's own wording.
    if (code == CURLE_OPERATION_TIMEDOUT && limitMs > 0 && elapsedMs >= limitMs) {
        std::snprintf(out, size, "the transfer passed its time limit of %d ms (%s)", limitMs,
                      errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code));
    } else if (errorBuffer[0] != 0) {
        std::snprintf(out, size, "%s", errorBuffer);
    } else if (code == CURLE_OUT_OF_MEMORY && !transfer.headersDone) {
        std::snprintf(out, size, "a header line of the reply is longer than the transfer library takes (%d bytes)",
                      CURL_MAX_HTTP_HEADER);
    } else {
        std::snprintf(out, size, "%s", curl_easy_strerror(code));
    }
}

// The text of a transfer this side ended.
void DescribeStop(const Transfer& transfer, char* out, size_t size) {
    switch (transfer.stop) {
        case Stop::kOverBudget:
            std::snprintf(out, size,
                          "a reply needing %lld bytes would pass the memory budget of %lld bytes that all transfers "
                          "share (%lld held)",
                          static_cast<long long>(transfer.wanted), static_cast<long long>(g_http.limits.budgetBytes),
                          static_cast<long long>(g_http.held.load(std::memory_order_relaxed)));
            break;
        case Stop::kNoMemory:
            std::snprintf(out, size, "out of memory for a reply of %lld bytes",
                          static_cast<long long>(transfer.wanted));
            break;
        // Stands for kOverCap; the caller asks for a text only when `stop` is not kNone.
        default:
            std::snprintf(out, size, "the reply is larger than %lld bytes",
                          static_cast<long long>(g_http.limits.bodyCap));
            break;
    }
}

// The operation a failure is reported under, by what went wrong.
const char* OperationOf(CURLcode code, bool headersDone) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "InternetConnect";
        default:
            return headersDone ? "InternetReadFile" : "HttpSendRequest";
    }
}

// Runs on the worker thread from start to end and blocks in curl_easy_perform. A status such as
// 404 or 500 is not a failure here: the reply is delivered with its body, and only a transport
// error or a refusal by the callbacks marks the context failed.
int RunTransfer(HTTP_REQ_CONTEXT_WIN32* context) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        SetError(context, "InternetConnect", "no transfer handle");
        return -1;
    }
    // Recorded so that the destructor could release the handle. It is set back to null after the
    // clean-up below, which prevents a second release.
    context->hRequest = curl;
    Transfer transfer{context, curl};
    curl_slist* headerList = nullptr;
    // curl writes into this array for as long as it is set on the handle, so it must outlive the
    // handle; the clean-up comes before the return.
    char errorBuffer[CURL_ERROR_SIZE] = "";

    curl_easy_setopt(curl, CURLOPT_URL, context->url != nullptr ? context->url : "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(g_http.limits.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(g_http.limits.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(g_http.limits.lowSpeedBytes));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(g_http.limits.lowSpeedSeconds));
    // Left unset for 0, which is curl's own default of no limit on the whole time.
    if (g_http.limits.wholeTimeMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long{g_http.limits.wholeTimeMs});
    // Keeps curl from using signals for its timeouts, which is not sound in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, g_http.noProxy);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(HTTP_READ_PIECE));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // curl calls the progress function only when this is 0; without it the shut-down could not
    // abort a transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    // The body is sent from the context's own copy, which lives until the worker ends.
    const bool hasBody = context->bodyLength > 0;
    auto sendBody = [&]() {
        // The length is given explicitly, so a body may contain zero bytes; otherwise curl would
        // measure it as text.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(context->bodyLength));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hasBody ? reinterpret_cast<const char*>(context->sendBody) : "");
    };
    int32_t sentState = HTTP_REQ_CONTEXT::kSent;
    if (context->kind == HTTP_REQ_CONTEXT::kWaitingGet) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (context->kind == HTTP_REQ_CONTEXT::kWaitingPost) {
        headerList = curl_slist_append(headerList, "Content-Type: application/x-www-form-urlencoded");
        headerList = curl_slist_append(headerList, "Accept: */*");
        sendBody();
    } else {
        // The cast holds because HTTP_Request alone gives the kind kWaitingCustom, and it does so
        // on a context it made as HTTP_REQ_CONTEXT_FULL.
        auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(context);
        const bool get = std::strcmp(full->verb, "GET") == 0;
        const bool post = std::strcmp(full->verb, "POST") == 0;
        // Setting post fields turns the request into a POST, so this comes before the verb is
        // chosen. A PUT with a body, or a GET with one, is sent that way with only the verb
        // replaced below; a POST without a body still goes out with length 0.
        if (hasBody || post) sendBody();
        if (std::strcmp(full->verb, "HEAD") == 0) {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else if (get && !hasBody) {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (!post) {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, full->verb);
        }
        if (!get) headerList = curl_slist_append(headerList, "Accept: */*");
        if (full->headers != nullptr) {
            ForEachHeaderLine(full->headers, [&](const char* line, size_t length) {
                char* copy = String_DupRange(line, length);
                headerList = curl_slist_append(headerList, copy);
                // curl_slist_append keeps its own copy of the string, so this one can go at once.
                MEM_FREE(copy);
            });
        }
        sentState = post ? HTTP_REQ_CONTEXT::kPostSent : get ? HTTP_REQ_CONTEXT::kSent : HTTP_REQ_CONTEXT::kNew;
    }
    if (headerList != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // Set before the transfer starts, because HeadersDone later moves the state on to kReceiving
    // and must not be overwritten.
    Async_SetState(context, sentState);

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    const int64_t elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A reply without a body, such as one to HEAD or a 204, never reaches OnBody, so its status
    // and lengths are taken here. The answer is not needed: a refusal leaves its reason in `stop`,
    // tested next.
    if (code == CURLE_OK && !transfer.headersDone) {
        transfer.headersDone = true;
        HeadersDone(&transfer, false);
    }
    int result = 0;
    // The 32 bytes held back leave room for the operation and punctuation. The longest operation
    // used here has 16 characters, so 479 + 16 + 3 and the closing zero make 499 of 512.
    char message[HTTP_REQ_CONTEXT_WIN32::kErrorTextSize - 32];
    // Tested before the curl code, since a refusal by a callback also shows up there as a write
    // error that says nothing of the cap or the budget.
    if (transfer.stop != Stop::kNone) {
        DescribeStop(transfer, message, sizeof message);
        SetError(context, "InternetReadFile", message);
        result = -1;
    } else if (code != CURLE_OK) {
        DescribeFailure(code, transfer, errorBuffer, elapsedMs, message, sizeof message);
        SetError(context, OperationOf(code, transfer.headersDone), message);
        result = -1;
    }
    if (result != 0) {
        CMutexLock lock(HTTP_Lock());
        context->failed = true;
    }
    // The list is freed only after the transfer, because curl uses it in place and does not copy
    // it.
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    context->hRequest = nullptr;
    return result;
}

int HttpWorker(CThread* thread) { return RunTransfer(static_cast<HTTP_REQ_CONTEXT_WIN32*>(thread->UserData())); }

// A request that cannot run is delivered at once as failed; the reason is logged.
void CompleteFailed(HTTP_REQ_CONTEXT_WIN32* context, const char* operation, const char* message) {
    SetError(context, operation, message);
    LogConsole->Output("HttpError:%s\n", context->errorText);
    context->failed = true;
    context->received = 0;
    Async_SetState(context, HTTP_REQ_CONTEXT::kComplete);
}

// Called on the main thread before a worker is made, as global set-up must not run beside other
// curl use. After a failure no worker starts, and the next request tries again.
bool EnsureCurl() {
    if (g_http.curlReady) return true;
    g_http.curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    // Loopback never goes through a proxy the environment names; the hosts the
    // user exempts stay exempt.
    const char* exempt = std::getenv("no_proxy");
    if (exempt == nullptr || exempt[0] == 0) exempt = std::getenv("NO_PROXY");
    // Setting this option replaces what curl would read from the environment, so the user's list
    // is joined in front: "intranet" becomes "intranet," followed by the loopback names. An empty
    // list adds no comma.
    std::snprintf(g_http.noProxy, sizeof g_http.noProxy, "%s%slocalhost,127.0.0.1,::1", exempt != nullptr ? exempt : "",
                  exempt != nullptr && exempt[0] != 0 ? "," : "");
    return g_http.curlReady;
}

// Both conditions must hold. With a bound of 0, eight requests can run and the ninth is refused.
bool QueueFull() { return g_http.workerCount >= HTTP_MAX_WORKERS && g_http.waiting >= g_http.limits.queueBound; }

void QueueFullText(char* out, size_t size) {
    std::snprintf(out, size, "the request queue is full (%d waiting for a worker); the request is refused",
                  g_http.waiting);
}

// A request the queue cannot take is delivered at once as failed.
bool RefusedByQueue(HTTP_REQ_CONTEXT_WIN32* context) {
    if (!QueueFull()) return false;
    char message[128];
    QueueFullText(message, sizeof message);
    CompleteFailed(context, "HttpOpenRequest", message);
    return true;
}

// Starts the context's worker, or leaves it waiting in its kind's state.
bool Launch(HTTP_REQ_CONTEXT_WIN32* context) {
    if (!EnsureCurl()) {
        CompleteFailed(context, "InternetOpen", "the transfer library did not start");
        return true;
    }
    // False means that the eight slots are taken, nothing else; a thread that could not be created
    // answers true, with the context already completed as failed.
    if (HTTP_StartThread(context)) return true;
    Async_SetState(context, context->kind);
    // The flag and the counter change together. HTTP_StartThread or the destructor undoes both, so
    // a context is counted at most once.
    context->queued = true;
    ++g_http.waiting;
    return false;
}

// The context's own copy of the body, charged to the budget; false (the request
// is then delivered as failed) when the budget or the memory cannot hold it.
bool CopyBody(HTTP_REQ_CONTEXT_WIN32* context, const void* body, size_t length) {
    char message[192];
    if (length > INT32_MAX - 1) {
        CompleteFailed(context, "HttpSendRequest", "the body is too long");
        return false;
    }
    if (length == 0) return true;
    if (!Charge(static_cast<int64_t>(length))) {
        std::snprintf(message, sizeof message,
                      "a body of %zu bytes would pass the memory budget of %lld bytes that all transfers share", length,
                      static_cast<long long>(g_http.limits.budgetBytes));
        CompleteFailed(context, "HttpSendRequest", message);
        return false;
    }
    // Recorded before the allocation, so that if the allocation fails the destructor still gives
    // the charge back.
    context->bodyCharged = static_cast<int64_t>(length);
    context->sendBody = static_cast<uint8_t*>(MemoryManager::TryAlloc(length, __FILE__, __LINE__));
    if (context->sendBody == nullptr) {
        std::snprintf(message, sizeof message, "out of memory for a body of %zu bytes", length);
        CompleteFailed(context, "HttpSendRequest", message);
        return false;
    }
    std::memcpy(context->sendBody, body, length);
    context->bodyLength = static_cast<int32_t>(length);
    return true;
}

// The bytes the transfer no longer needs once its worker ended: the body it
// sent, and a failed reply's buffer. Main thread.
void ReleaseSpent(HTTP_REQ_CONTEXT_WIN32* context) {
    MEM_FREE(context->sendBody);
    context->sendBody = nullptr;
    context->bodyLength = 0;
    Refund(&context->bodyCharged);
    // A complete reply keeps its buffer and its charge until it is delivered; a failed one drops
    // both here, so no partial body can reach the callback.
    if (!context->failed) return;
    MEM_FREE(context->buffer);
    context->buffer = nullptr;
    context->capacity = 0;
    context->received = 0;
    Refund(&context->receiveCharged);
}

}  // namespace

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, int32_t bufferSize, Process process, Cleanup cleanup,
                                               void* payload)
    : HTTP_REQ_CONTEXT(url, bufferSize, process, cleanup, payload, false) {}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() {
    if (hRequest != nullptr) curl_easy_cleanup(static_cast<CURL*>(hRequest));
    // A context freed while still waiting must leave the count, or the queue would seem fuller
    // than it is.
    if (queued) --g_http.waiting;
    MEM_FREE(errorText);
    MEM_FREE(headerText);
    MEM_FREE(sendBody);
    Refund(&bodyCharged);
    Refund(&receiveCharged);
}

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, int32_t bufferSize, Process process, Cleanup cleanup,
                                             void* payload, const char* verb, const char* headers)
    : HTTP_REQ_CONTEXT_WIN32(url, bufferSize, process, cleanup, payload) {
    // Own copies, because the worker reads them after the caller has returned.
    this->verb = String_Dup(verb);
    this->headers = String_Dup(headers);
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL() {
    MEM_FREE(verb);
    MEM_FREE(headers);
}

// Workers read these fields without the lock, so call this while no transfer runs.
void HTTP_SetLimits(const HttpLimits& limits) {
    g_http.limits = limits;
    // One below INT32_MAX, so that an accepted announced length plus one still fits the 32-bit
    // capacity.
    g_http.limits.bodyCap = std::clamp<int64_t>(g_http.limits.bodyCap, 0, INT32_MAX - 1);
    g_http.limits.wholeTimeMs = std::max(g_http.limits.wholeTimeMs, 0);
    g_http.limits.budgetBytes = std::max<int64_t>(g_http.limits.budgetBytes, 0);
    g_http.limits.queueBound = std::max(g_http.limits.queueBound, 0);
}

const HttpLimits& HTTP_GetLimits() { return g_http.limits; }

int64_t HTTP_BudgetForAddressSpace() {
    constexpr int64_t kFloor = int64_t{1} << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return HttpLimits::kBudgetCeiling;
    // The mapped size is the first field of statm, in pages; unread, it counts as none.
    int64_t mapped = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long long pages = 0;
        if (std::fscanf(statm, "%lld", &pages) == 1) mapped = pages * ::sysconf(_SC_PAGESIZE);
        std::fclose(statm);
    }
    const int64_t left = static_cast<int64_t>(limit.rlim_cur) - mapped;
    // With a limit of 4 GiB and 1 GiB mapped, 3 GiB are left and the budget is 768 MiB. If more is
    // mapped than the limit allows, the negative rest is raised to the 1 MiB floor.
    return std::clamp<int64_t>(left / 4, kFloor, HttpLimits::kBudgetCeiling);
}

int64_t HTTP_BudgetHeld() { return g_http.held.load(std::memory_order_relaxed); }

bool HTTP_QueueAdmits() {
    // Lets a caller ask before it makes a context; the answer holds until the main thread adds
    // another request.
    if (!QueueFull()) return true;
    char message[128];
    QueueFullText(message, sizeof message);
    LogConsole->Output("HttpError:HttpOpenRequest: %s\n", message);
    return false;
}

int32_t HTTP_WaitingRequests() { return g_http.waiting; }

bool HTTP_IsToken(const char* text, size_t length) { return text != nullptr && IsToken(text, length); }

bool HTTP_RequestIsValid(const char* verb, const char* headers) {
    if (verb == nullptr || !IsToken(verb, std::strlen(verb))) return false;
    if (headers == nullptr) return true;
    for (const char* p = headers; *p != 0; ++p) {
        if (*p == '\r' && p[1] != '\n') return false;
        // The test for the first character comes before p[-1], which would otherwise read in front
        // of the text. Pairing CR and LF exactly means that the split into lines below leaves no
        // stray one inside a value.
        if (*p == '\n' && (p == headers || p[-1] != '\r')) return false;
    }
    bool valid = true;
    ForEachHeaderLine(headers, [&](const char* line, size_t length) {
        const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
        // The name must reach the colon as a pure token: "X-Id: 7" passes, while "X-Id : 7" fails
        // on the space and ": 7" on the empty name.
        if (colon == nullptr || !IsToken(line, static_cast<size_t>(colon - line))) {
            valid = false;
            return;
        }
        for (const char* v = colon + 1; v < line + length; ++v) {
            const auto c = static_cast<unsigned char>(*v);
            if ((c < 0x20 && c != '\t') || c == 0x7F) valid = false;
        }
    });
    return valid;
}

bool HTTP_Get(const char* url, int32_t, HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup,
              void* payload) {
    auto* context = new HTTP_REQ_CONTEXT_WIN32(url, 0, process, cleanup, payload);
    // Set before Launch, which uses the kind as the waiting state; RunTransfer later picks the
    // method by it.
    context->kind = HTTP_REQ_CONTEXT::kWaitingGet;
    if (RefusedByQueue(context)) return true;
    return Launch(context);
}

bool HTTP_Post(const char* url, const char* body, HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup,
               void* payload) {
    auto* context = new HTTP_REQ_CONTEXT_WIN32(url, 0, process, cleanup, payload);
    context->kind = HTTP_REQ_CONTEXT::kWaitingPost;
    if (RefusedByQueue(context)) return true;
    // A null body counts as length 0, so CopyBody returns before it would read from it.
    if (!CopyBody(context, body, body != nullptr ? std::strlen(body) : 0)) return true;
    return Launch(context);
}

bool HTTP_Request(const char* url, const char* verb, const char* headers, const void* body,
                  HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup, void* payload,
                  int32_t bodyLength) {
    if (!HTTP_RequestIsValid(verb, headers)) {
        LogConsole->Output("HttpError:HttpOpenRequest: the method or a header line is not valid HTTP\n");
        return false;
    }
    auto* context = new HTTP_REQ_CONTEXT_FULL(url, 0, process, cleanup, payload, verb, headers);
    context->kind = HTTP_REQ_CONTEXT::kWaitingCustom;
    if (RefusedByQueue(context)) return true;
    size_t length = bodyLength >= 0 ? static_cast<size_t>(bodyLength) : 0;
    // With a length of -1 the body "abc" sends 3 bytes; with a length of 2 it sends "ab". A null
    // body sends none, whatever length was given.
    if (bodyLength < 0 && body != nullptr) length = std::strlen(static_cast<const char*>(body));
    if (body == nullptr) length = 0;
    if (!CopyBody(context, body, length)) return true;
    return Launch(context);
}

bool HTTP_StartThread(HTTP_REQ_CONTEXT_WIN32* context) {
    if (g_http.workerCount >= HTTP_MAX_WORKERS) return false;
    if (context->queued) {
        context->queued = false;
        --g_http.waiting;
    }
    auto* thread = new CThread();
    // Set before the thread starts, as the worker sets its own states from then on and a later
    // write here could put the state back.
    Async_SetState(context, HTTP_REQ_CONTEXT::kNew);
    if (!thread->Start(HttpWorker, context)) {
        char message[64];
        std::snprintf(message, sizeof message, "system error %d", thread->LastError());
        delete thread;
        CompleteFailed(context, "Create Http Thread", message);
        return true;
    }
    // Filled in after the start without a lock: the worker never looks at its slot, and reaping
    // happens on this same thread.
    g_http.workers[g_http.workerCount++] = WorkerSlot{thread, context};
    return true;
}

void HTTP_StartQueued() {
    HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
    for (HTTP_REQ_CONTEXT* context = HTTP.RequestList; context != nullptr; context = context->next) {
        if (!context->active) continue;
        const int32_t state = Async_GetState(context);
        if (state == HTTP_REQ_CONTEXT::kWaitingPost || state == HTTP_REQ_CONTEXT::kWaitingGet ||
            state == HTTP_REQ_CONTEXT::kWaitingCustom) {
            // New contexts are put at the front of the list, so the last match in the walk is the
            // oldest. The walk must therefore run to the end and not stop at the first match.
            oldest = static_cast<HTTP_REQ_CONTEXT_WIN32*>(context);
        }
    }
    if (oldest != nullptr) HTTP_StartThread(oldest);
}

void HTTP_ReapThreads() {
    for (int32_t i = 0; i < g_http.workerCount; ++i) {
        WorkerSlot slot = g_http.workers[i];
        if (slot.thread->Running()) continue;
        // Joins the ended thread before its object is deleted; from here on no other thread uses
        // the context.
        slot.thread->WaitForExit();
        delete slot.thread;
        HTTP_REQ_CONTEXT_WIN32* context = slot.context;
        // The worker has ended: the main thread owns the context alone. A reply
        // that did not arrive whole gets no header map.
        if (context->errorText != nullptr) LogConsole->Output("HttpError:%s\n", context->errorText);
        // Must come before the header text is freed. A null text is accepted and leaves the map
        // unset.
        if (!context->failed) HTTP_ParseResponseHeaders(context, context->headerText);
        MEM_FREE(context->headerText);
        context->headerText = nullptr;
        ReleaseSpent(context);
        // Set last, when the map is built and the spent memory is gone, because completion hands
        // the context over for delivery.
        Async_SetState(context, HTTP_REQ_CONTEXT::kComplete);
        g_http.workers[i] = g_http.workers[--g_http.workerCount];
        // Requests wait only when all eight slots are taken, so it is the step from 8 to 7 that
        // makes room for one.
        if (g_http.workerCount == HTTP_MAX_WORKERS - 1) HTTP_StartQueued();
    }
}

int32_t HTTP_RunningWorkers() { return g_http.workerCount; }

void HTTP_StopWorkers() {
    // Raised once for all workers before the first wait, so they wind down side by side while they
    // are joined one after another.
    g_http.abort.store(true);
    for (int32_t i = 0; i < g_http.workerCount; ++i) {
        WorkerSlot& slot = g_http.workers[i];
        // The wait is per worker: eight blocked ones would hold the shut-down for up to 40
        // seconds.
        if (slot.thread->WaitForExit(kShutdownWaitMs)) {
            delete slot.thread;
            continue;
        }
        // Still blocked: the worker keeps its context, which leaves the list
        // undelivered and is never freed; its thread is detached.
        LogConsole->Output("HttpError:a transfer did not stop at shut-down\n");
        HTTP_REQ_CONTEXT* previous = nullptr;
        for (HTTP_REQ_CONTEXT* c = HTTP.RequestList; c != nullptr; previous = c, c = c->next) {
            if (c != slot.context) continue;
            (previous != nullptr ? previous->next : HTTP.RequestList) = c->next;
            c->next = nullptr;
            break;
        }
        delete slot.thread;
    }
    g_http.workerCount = 0;
    g_http.abort.store(false);
}

void HTTP_ParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* headerText) {
    // -1 means no map yet, so a second call neither builds another nor loses the first.
    if (context->headerMap != -1 || headerText == nullptr) return;
    context->headerMap = CreateDsMap({});
    CDS_Map* map = DS_GetMap(context->headerMap);
    const char* p = headerText;
    while (*p != 0) {
        while (*p == '\r' || *p == '\n') ++p;
        const char* end = p;
        while (*end != 0 && *end != '\r' && *end != '\n') ++end;
        // Nothing was left after the line breaks, so the text has ended; this is the usual way out
        // after the blank line that closes the headers.
        if (end == p) break;
        char* token = String_DupRange(p, static_cast<size_t>(end - p));
        // Splits at the first ": ", so "Note: a: b" gives the key "Note" and the value "a: b". The
        // status line normally holds no such pair and is skipped.
        if (char* separator = std::strstr(token, ": ")) {
            *separator = 0;
            map->AddByName(token, 0, separator + 2);  // the first of a key wins
        }
        MEM_FREE(token);
        p = end;
    }
}
