// The HTTP front ends of the game (http_get, http_post_string, http_get_file,
// http_request) and the routines that turn a finished reply into the game's
// asynchronous HTTP event (Other event 62, "async_load" built by CreateDsMap).
//
// Only URLs beginning with "http://" or "https://" start a request; the builtins
// answer the id the request takes, or -1 (also, with a line, when the queue of
// requests waiting for a worker is full). A header map becomes header lines only
// when every name is an HTTP token and no value holds CR or LF; a buffer body is
// never longer than the buffer's contents; a buffer that receives a reply, or is
// sent, cannot be deleted until the request is delivered.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

struct HTTP_REQ_CONTEXT;

// The builtins, in the order they end the file family ("File..").
#define VELMOR_HTTP_FUNCTIONS(X)             \
    X(http_get, F_HttpGet, 1)                \
    X(http_get_file, F_HttpGetFile, 2)       \
    X(http_post_string, F_HttpPostString, 2) \
    X(http_request, F_HttpRequest, 4)

#define VELMOR_DECLARE_HTTP_FUNCTION(name, function, count) \
    void function(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
VELMOR_HTTP_FUNCTIONS(VELMOR_DECLARE_HTTP_FUNCTION)
#undef VELMOR_DECLARE_HTTP_FUNCTION

extern const BuiltinFunctionDef kHttpFunctions[];
extern const int32_t kHttpFunctionCount;

// The event subtype of HTTP results.
constexpr int32_t HTTP_EVENT_SUBTYPE = 62;

// Completion routines (process callbacks): build the map, answer 62.
// "id", "url", "result" (the reply as text, cut at a zero byte), "http_status",
// "response_headers" (-1 when none), "status" (0 when bytes arrived, else -1).
// The text takes the receive buffer over where the reply fills at least half of
// it (the request then holds no buffer); a short text is copied.
int32_t HTTP_TextDone(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);
// The payload is the receiving IBuffer: the reply is copied in at its position
// (it grows to hold it) and the position moves past it; "result" is the new
// position, "contentLength" and "sizeDownloaded" the bytes received.
int32_t HTTP_BufferDone(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);
// The payload is the mapped file path: the reply replaces the file; "result" is
// the path, "status" 0 when the file was written, else -1 (nothing is written
// when no byte arrived).
int32_t HTTP_FileDone(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex);

// The header lines ("name: value" CR LF each, in the map's order) of a header map,
// as a new MemoryManager text the caller frees; an index naming no map gives the
// empty text. A "Content-Length" pair gives no line but sets *contentLength to its
// value (left as it is otherwise): the transfer announces the length of the body
// it sends. Null when a name is not an HTTP token or a value holds CR or LF.
char* HTTP_BuildHeaders(int32_t mapIndex, int32_t* contentLength);
