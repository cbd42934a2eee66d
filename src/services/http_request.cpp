#include "services/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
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
constexpr int32_t kHeaderTextCap = 256 * 1024;
// How long the shut-down waits for an aborted worker to return.
constexpr uint32_t kShutdownWaitMs = 5000;

struct WorkerSlot {
    CThread* thread;
    HTTP_REQ_CONTEXT_WIN32* context;
};

// The transfers' state: the workers, the limits, the library's set-up, and the
// abort the shut-down raises.
struct Transfers {
    WorkerSlot workers[HTTP_MAX_WORKERS] = {};
    int32_t workerCount = 0;
    HttpLimits limits;
    bool curlReady = false;
    // The hosts reached without a proxy (set with the library, read by workers).
    char noProxy[4096] = "localhost,127.0.0.1,::1";
    std::atomic<bool> abort{false};
};
Transfers g_http;

// "%s: %s\n" (operation, message) into the context's error text; the first
// failure is kept. Worker or main thread, before the reap.
void SetError(HTTP_REQ_CONTEXT_WIN32* context, const char* operation, const char* message) {
    CMutexLock lock(HTTP_Lock());
    if (context->errorText != nullptr) return;
    context->errorText = static_cast<char*>(MEM_ALLOC_CLEAR(HTTP_REQ_CONTEXT_WIN32::kErrorTextSize));
    std::snprintf(context->errorText, HTTP_REQ_CONTEXT_WIN32::kErrorTextSize, "%s: %s\n", operation, message);
}

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool IsToken(const char* text, size_t length) {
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
        if (length > 0) line(p, length);
        p += length + (end != nullptr ? 2 : 0);
    }
}

bool Grow(HTTP_REQ_CONTEXT* context, int64_t newCapacity) {
    if (newCapacity <= context->capacity) return true;
    if (newCapacity > INT32_MAX) return false;
    context->buffer = static_cast<uint8_t*>(MEM_REALLOC(context->buffer, static_cast<size_t>(newCapacity)));
    context->capacity = static_cast<int32_t>(newCapacity);
    return true;
}

// The reply's headers are complete: status, announced length, receiving state
// and the capped pre-growth. False when the announced length is past the cap.
bool HeadersDone(HTTP_REQ_CONTEXT_WIN32* context, CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) announced = -1;
    CMutexLock lock(HTTP_Lock());
    context->httpStatus = static_cast<int32_t>(std::clamp<long>(status, 0, INT32_MAX));
    context->state = HTTP_REQ_CONTEXT::kReceiving;
    context->announcedLength = announced;
    if (announced < 0) return true;
    context->contentLength = static_cast<int32_t>(std::min<int64_t>(announced, INT32_MAX));
    if (announced > g_http.limits.bodyCap) return false;
    if (context->capacity < announced) {
        Grow(context, std::min<int64_t>(announced + 1, std::max<int64_t>(g_http.limits.preGrowCap, context->capacity)));
    }
    return true;
}

struct Transfer {
    HTTP_REQ_CONTEXT_WIN32* context;
    CURL* curl;
    bool headersDone = false;
    bool overCap = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    const size_t length = size * count;
    CMutexLock lock(HTTP_Lock());
    // Each reply (an interim one, each redirect) starts again with its status line.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) context->headerLength = 0;
    if (context->headerLength + static_cast<int64_t>(length) + 1 > kHeaderTextCap) return length;
    context->headerText =
        static_cast<char*>(MEM_REALLOC(context->headerText, static_cast<size_t>(context->headerLength) + length + 1));
    std::memcpy(context->headerText + context->headerLength, data, length);
    context->headerLength += static_cast<int32_t>(length);
    context->headerText[context->headerLength] = 0;
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    HTTP_REQ_CONTEXT_WIN32* context = transfer->context;
    const size_t length = size * count;
    if (!transfer->headersDone) {
        transfer->headersDone = true;
        if (!HeadersDone(context, transfer->curl)) {
            transfer->overCap = true;
            return 0;
        }
    }
    CMutexLock lock(HTTP_Lock());
    const int64_t needed = static_cast<int64_t>(context->received) + static_cast<int64_t>(length);
    if (needed > g_http.limits.bodyCap) {
        transfer->overCap = true;
        return 0;
    }
    if (needed > context->capacity) {
        int64_t grown = static_cast<int64_t>(context->capacity) * 3 / 2;
        if (grown < needed) grown = needed;
        if (!Grow(context, std::min<int64_t>(grown, g_http.limits.bodyCap))) {
            transfer->overCap = true;
            return 0;
        }
    }
    std::memcpy(context->buffer + context->received, data, length);
    context->received = static_cast<int32_t>(needed);
    return length;
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return g_http.abort.load(std::memory_order_relaxed) ? 1 : 0;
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

int RunTransfer(HTTP_REQ_CONTEXT_WIN32* context) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        SetError(context, "InternetConnect", "no transfer handle");
        return -1;
    }
    context->hRequest = curl;
    Transfer transfer{context, curl};
    curl_slist* headerList = nullptr;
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
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, g_http.noProxy);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(HTTP_READ_PIECE));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    // The body is copied for sending: the receive buffer is written while it goes.
    const bool hasBody = context->bodyLength > 0;
    auto sendBody = [&]() {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(context->bodyLength));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, hasBody ? reinterpret_cast<const char*>(context->buffer) : "");
    };
    int32_t sentState = HTTP_REQ_CONTEXT::kSent;
    if (context->kind == HTTP_REQ_CONTEXT::kWaitingGet) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (context->kind == HTTP_REQ_CONTEXT::kWaitingPost) {
        headerList = curl_slist_append(headerList, "Content-Type: application/x-www-form-urlencoded");
        headerList = curl_slist_append(headerList, "Accept: */*");
        sendBody();
    } else {
        auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(context);
        const bool get = std::strcmp(full->verb, "GET") == 0;
        const bool post = std::strcmp(full->verb, "POST") == 0;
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
                MEM_FREE(copy);
            });
        }
        sentState = post ? HTTP_REQ_CONTEXT::kPostSent : get ? HTTP_REQ_CONTEXT::kSent : HTTP_REQ_CONTEXT::kNew;
    }
    if (headerList != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    Async_SetState(context, sentState);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK && !transfer.headersDone) {
        transfer.headersDone = true;
        if (!HeadersDone(context, curl)) transfer.overCap = true;
    }
    int result = 0;
    if (transfer.overCap) {
        char message[128];
        std::snprintf(message, sizeof message, "the reply is larger than %lld bytes",
                      static_cast<long long>(g_http.limits.bodyCap));
        SetError(context, "InternetReadFile", message);
        result = -1;
    } else if (code != CURLE_OK) {
        SetError(context, OperationOf(code, transfer.headersDone),
                 errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code));
        result = -1;
    }
    if (result != 0) {
        CMutexLock lock(HTTP_Lock());
        context->failed = true;
    }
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

bool EnsureCurl() {
    if (g_http.curlReady) return true;
    g_http.curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    // Loopback never goes through a proxy the environment names; the hosts the
    // user exempts stay exempt.
    const char* exempt = std::getenv("no_proxy");
    if (exempt == nullptr || exempt[0] == 0) exempt = std::getenv("NO_PROXY");
    std::snprintf(g_http.noProxy, sizeof g_http.noProxy, "%s%slocalhost,127.0.0.1,::1", exempt != nullptr ? exempt : "",
                  exempt != nullptr && exempt[0] != 0 ? "," : "");
    return g_http.curlReady;
}

// Starts the context's worker, or leaves it waiting in its kind's state.
bool Launch(HTTP_REQ_CONTEXT_WIN32* context) {
    if (!EnsureCurl()) {
        CompleteFailed(context, "InternetOpen", "the transfer library did not start");
        return true;
    }
    if (HTTP_StartThread(context)) return true;
    Async_SetState(context, context->kind);
    return false;
}

HTTP_REQ_CONTEXT_WIN32* CopyBody(HTTP_REQ_CONTEXT_WIN32* context, const void* body, int32_t length) {
    if (length > context->capacity) {
        MEM_FREE(context->buffer);
        context->buffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length)));
        context->capacity = length;
    }
    if (length > 0) std::memcpy(context->buffer, body, static_cast<size_t>(length));
    context->bodyLength = length;
    return context;
}

}  // namespace

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, int32_t bufferSize, Process process, Cleanup cleanup,
                                               void* payload)
    : HTTP_REQ_CONTEXT(url, bufferSize, process, cleanup, payload, false) {}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() {
    if (hRequest != nullptr) curl_easy_cleanup(static_cast<CURL*>(hRequest));
    MEM_FREE(errorText);
    MEM_FREE(headerText);
}

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, int32_t bufferSize, Process process, Cleanup cleanup,
                                             void* payload, const char* verb, const char* headers)
    : HTTP_REQ_CONTEXT_WIN32(url, bufferSize, process, cleanup, payload) {
    this->verb = String_Dup(verb);
    this->headers = String_Dup(headers);
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL() {
    MEM_FREE(verb);
    MEM_FREE(headers);
}

void HTTP_SetLimits(const HttpLimits& limits) {
    g_http.limits = limits;
    g_http.limits.bodyCap = std::clamp<int64_t>(g_http.limits.bodyCap, 0, INT32_MAX - 1);
}

const HttpLimits& HTTP_GetLimits() { return g_http.limits; }

bool HTTP_IsToken(const char* text, size_t length) { return text != nullptr && IsToken(text, length); }

bool HTTP_RequestIsValid(const char* verb, const char* headers) {
    if (verb == nullptr || !IsToken(verb, std::strlen(verb))) return false;
    if (headers == nullptr) return true;
    for (const char* p = headers; *p != 0; ++p) {
        if (*p == '\r' && p[1] != '\n') return false;
        if (*p == '\n' && (p == headers || p[-1] != '\r')) return false;
    }
    bool valid = true;
    ForEachHeaderLine(headers, [&](const char* line, size_t length) {
        const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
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
    auto* context = new HTTP_REQ_CONTEXT_WIN32(url, HTTP_RECEIVE_BUFFER_SIZE, process, cleanup, payload);
    context->kind = HTTP_REQ_CONTEXT::kWaitingGet;
    return Launch(context);
}

bool HTTP_Post(const char* url, const char* body, HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup,
               void* payload) {
    auto* context = new HTTP_REQ_CONTEXT_WIN32(url, HTTP_RECEIVE_BUFFER_SIZE, process, cleanup, payload);
    context->kind = HTTP_REQ_CONTEXT::kWaitingPost;
    const size_t length = body != nullptr ? std::strlen(body) : 0;
    if (length > INT32_MAX - 1) {
        CompleteFailed(context, "HttpSendRequest", "the body is too long");
        return true;
    }
    CopyBody(context, body, static_cast<int32_t>(length));
    return Launch(context);
}

bool HTTP_Request(const char* url, const char* verb, const char* headers, const void* body,
                  HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup, void* payload,
                  int32_t bodyLength) {
    if (!HTTP_RequestIsValid(verb, headers)) {
        LogConsole->Output("HttpError:HttpOpenRequest: the method or a header line is not valid HTTP\n");
        return false;
    }
    auto* context = new HTTP_REQ_CONTEXT_FULL(url, HTTP_RECEIVE_BUFFER_SIZE, process, cleanup, payload, verb, headers);
    context->kind = HTTP_REQ_CONTEXT::kWaitingCustom;
    size_t length = bodyLength >= 0 ? static_cast<size_t>(bodyLength) : 0;
    if (bodyLength < 0 && body != nullptr) length = std::strlen(static_cast<const char*>(body));
    if (body == nullptr) length = 0;
    if (length > INT32_MAX - 1) {
        CompleteFailed(context, "HttpSendRequest", "the body is too long");
        return true;
    }
    CopyBody(context, body, static_cast<int32_t>(length));
    return Launch(context);
}

bool HTTP_StartThread(HTTP_REQ_CONTEXT_WIN32* context) {
    if (g_http.workerCount >= HTTP_MAX_WORKERS) return false;
    auto* thread = new CThread();
    Async_SetState(context, HTTP_REQ_CONTEXT::kNew);
    if (!thread->Start(HttpWorker, context)) {
        char message[64];
        std::snprintf(message, sizeof message, "system error %d", thread->LastError());
        delete thread;
        CompleteFailed(context, "Create Http Thread", message);
        return true;
    }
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
            oldest = static_cast<HTTP_REQ_CONTEXT_WIN32*>(context);
        }
    }
    if (oldest != nullptr) HTTP_StartThread(oldest);
}

void HTTP_ReapThreads() {
    for (int32_t i = 0; i < g_http.workerCount; ++i) {
        WorkerSlot slot = g_http.workers[i];
        if (slot.thread->Running()) continue;
        slot.thread->WaitForExit();
        delete slot.thread;
        HTTP_REQ_CONTEXT_WIN32* context = slot.context;
        // The worker has ended: the main thread owns the context alone.
        if (context->errorText != nullptr) LogConsole->Output("HttpError:%s\n", context->errorText);
        HTTP_ParseResponseHeaders(context, context->headerText);
        if (context->failed) context->received = 0;
        Async_SetState(context, HTTP_REQ_CONTEXT::kComplete);
        g_http.workers[i] = g_http.workers[--g_http.workerCount];
        if (g_http.workerCount == HTTP_MAX_WORKERS - 1) HTTP_StartQueued();
    }
}

int32_t HTTP_RunningWorkers() { return g_http.workerCount; }

void HTTP_StopWorkers() {
    g_http.abort.store(true);
    for (int32_t i = 0; i < g_http.workerCount; ++i) {
        WorkerSlot& slot = g_http.workers[i];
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
    if (context->headerMap != -1 || headerText == nullptr) return;
    context->headerMap = CreateDsMap({});
    CDS_Map* map = DS_GetMap(context->headerMap);
    const char* p = headerText;
    while (*p != 0) {
        while (*p == '\r' || *p == '\n') ++p;
        const char* end = p;
        while (*end != 0 && *end != '\r' && *end != '\n') ++end;
        if (end == p) break;
        char* token = String_DupRange(p, static_cast<size_t>(end - p));
        if (char* separator = std::strstr(token, ": ")) {
            *separator = 0;
            map->AddByName(token, 0, separator + 2);  // the first of a key wins
        }
        MEM_FREE(token);
        p = end;
    }
}
