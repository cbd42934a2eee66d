// HTTP requests over libcurl on worker threads, at most 8 at a time, each an
// HTTP_REQ_CONTEXT on the asynchronous request list (services/async_requests.h);
// and the services' work that the asynchronous stage runs before it drains the
// list, in the order it calls them.
//
// A request is a context the main thread makes (HTTP_Get, HTTP_Post,
// HTTP_Request): prepended to the list and handed to a worker, or left waiting
// (states kWaitingPost / kWaitingGet / kWaitingCustom) while 8 run. At most
// HttpLimits::queueBound requests wait: past that a request is refused with one
// line (the builtins answer -1 and make none; other callers get it delivered as
// failed). A waiting request holds no receive buffer, only the body it sends.
// The worker fills `httpStatus`, `contentLength`, `buffer`, `capacity`,
// `received`, the state and its own error and header texts under HTTP_Lock().
// Once per step the main thread reaps finished workers (HTTP_ReapThreads): it
// logs a worker's failure ("HttpError:" and the text), builds the header map of
// a reply that arrived whole, marks the context complete and, when that freed
// the eighth worker, starts the oldest waiting request. The caller's `process`
// callback turns the context into the game's map.
//
// Memory: the bytes all transfers hold together (the bodies they send, the
// replies they receive until delivered) stay within one budget
// (HttpLimits::budgetBytes). A reply charges its announced length when its
// headers arrive and every growth of its buffer past that; a transfer that would
// pass the budget fails. The buffer grows in place where the heap can (no second
// copy), and a completion may take the buffer over instead of copying it.
//
// What the transfers keep to: certificates and host names are verified; only
// http and https are spoken, also when following a redirect, and at most 10
// redirects are followed; a connect timeout and a low-speed timeout end any
// transfer that stalls, and a limit on its whole time ends one that trickles;
// the body is capped (HttpLimits) and the announced length only pre-grows the
// buffer up to a cap. A transfer that fails (refused, timed out, cut off, over
// the cap or the budget) is delivered with nothing received and no header map,
// so the game sees status -1, never a truncated body. User names and passwords
// in URLs are never logged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/async_requests.h"

// The builtin variable iap_data: the purchase data map of the purchase event being
// run, -1 outside one; the store's answers come in `async_load`, so it is always -1.
constexpr int32_t IAP_DATA = -1;

// A request of this layer. The worker owns `hRequest` (its curl handle) while it
// runs; the rest of the added fields follow the lock rules above.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    static constexpr int32_t kErrorTextSize = 512;

    HTTP_REQ_CONTEXT_WIN32(const char* url, int32_t bufferSize, Process process, Cleanup cleanup, void* payload);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    void* hRequest = nullptr;     // the worker's curl easy handle, null outside a transfer
    uint8_t* sendBody = nullptr;  // the bytes to send (null for none), freed when the transfer ends
    int32_t bodyLength = 0;       // bytes of `sendBody` (0 for GET)
    int64_t bodyCharged = 0;      // bytes of the budget the body holds
    int64_t receiveCharged = 0;   // bytes of the budget the reply holds (under the lock)
    bool queued = false;          // waiting for a worker (main thread)
    char* errorText = nullptr;    // the first failure, kErrorTextSize bytes; null when none
    char* headerText = nullptr;   // the final reply's raw header lines (CR LF), null when none
    int32_t headerLength = 0;
    int64_t announcedLength = -1;  // the reply's Content-Length as announced (64-bit)
    bool failed = false;           // the transfer did not complete: nothing is delivered
    int32_t kind = 0;              // the worker it runs on: kWaitingGet, kWaitingPost, kWaitingCustom
};

// A custom request: its own verb and header lines (CR LF ended).
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
    HTTP_REQ_CONTEXT_FULL(const char* url, int32_t bufferSize, Process process, Cleanup cleanup, void* payload,
                          const char* verb, const char* headers);
    ~HTTP_REQ_CONTEXT_FULL() override;

    char* verb = nullptr;
    char* headers = nullptr;
};

// The limits of every transfer. Tests shorten the timeouts.
struct HttpLimits {
    static constexpr int64_t kDefaultBodyCap = int64_t{256} << 20;
    static constexpr int64_t kBudgetCeiling = int64_t{1} << 30;

    int32_t connectTimeoutMs = 30000;
    // A transfer slower than lowSpeedBytes per second for lowSpeedSeconds ends.
    int32_t lowSpeedSeconds = 60;
    int32_t lowSpeedBytes = 1;
    // The most body bytes a reply may bring (below 2 GiB).
    int64_t bodyCap = kDefaultBodyCap;
    // The most the announced length may pre-grow the buffer to before any byte.
    int64_t preGrowCap = int64_t{16} << 20;
    int32_t maxRedirects = 10;
    // The longest a transfer may take from start to end, in milliseconds; 0: no limit.
    int32_t wholeTimeMs = 300000;
    // The bytes all transfers may hold together (see above).
    int64_t budgetBytes = kBudgetCeiling;
    // The most requests that wait for a worker.
    int32_t queueBound = 1000;
};
void HTTP_SetLimits(const HttpLimits& limits);
const HttpLimits& HTTP_GetLimits();
// The budget a run starts with: a quarter of the address space this process has
// left under its limit (RLIMIT_AS), at most kBudgetCeiling (which an unlimited
// address space gets), at least 1 MiB.
int64_t HTTP_BudgetForAddressSpace();
// The bytes the transfers hold now against the budget.
int64_t HTTP_BudgetHeld();
// Whether one more request can be taken: a worker is free or fewer than the
// queue bound wait. When it cannot, the refusal is logged (one line). Main thread.
bool HTTP_QueueAdmits();
// The number of requests waiting for a worker.
int32_t HTTP_WaitingRequests();

// Sizes of the receive buffer a request starts with and of one read.
constexpr int32_t HTTP_RECEIVE_BUFFER_SIZE = 0x20000;
constexpr int32_t HTTP_READ_PIECE = 32768;
constexpr int32_t HTTP_MAX_WORKERS = 8;

// A GET of the URL. `unused` is accepted and ignored. Answers true when a worker
// started or the request could not start (it is then delivered as failed: the
// queue is full, the body passes the budget, no worker could be made), false
// when it waits for a free worker. Main thread.
bool HTTP_Get(const char* url, int32_t unused, HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup,
              void* payload);
// A form POST of the body text (sent as application/x-www-form-urlencoded).
bool HTTP_Post(const char* url, const char* body, HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup,
               void* payload);
// A request with its own verb and header lines; a body length of 0 or more sends
// that many bytes of the body, a negative one the body as text. A verb that is
// not an HTTP token or header lines that HTTP_RequestIsValid refuses make no
// request and take no id: the answer is false and the caller answers -1.
bool HTTP_Request(const char* url, const char* verb, const char* headers, const void* body,
                  HTTP_REQ_CONTEXT::Process process, HTTP_REQ_CONTEXT::Cleanup cleanup, void* payload,
                  int32_t bodyLength);
// Whether the length bytes of text form an HTTP token (a header name, a verb).
bool HTTP_IsToken(const char* text, size_t length);
// Whether a verb is an HTTP token and the header text lines of "name: value"
// with a token name, ended by CR LF, with no other CR or LF and no control
// character in a value (null headers are none).
bool HTTP_RequestIsValid(const char* verb, const char* headers);

// Marks the contexts of finished workers complete and starts a waiting request
// when the eighth worker ended (main thread, once per step before the drain).
void HTTP_ReapThreads();
// Starts a worker for the context; false when 8 run. A worker that cannot be
// created completes the context as failed (true).
bool HTTP_StartThread(HTTP_REQ_CONTEXT_WIN32* context);
// Starts the oldest waiting request.
void HTTP_StartQueued();
// The number of running workers.
int32_t HTTP_RunningWorkers();
// Shut-down: aborts every running transfer and joins its worker (a worker that
// does not end within a few seconds is left running and its context unlinked and
// kept alive for it). Call before HTTP_FreeRequests.
void HTTP_StopWorkers();

// Builds the context's header map from its kept header text: tokens between runs
// of CR and LF; a token with ": " gives key and value (the first of a key wins);
// others are skipped. No text (no reply arrived) leaves `headerMap` -1. Main thread.
void HTTP_ParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* headerText);
