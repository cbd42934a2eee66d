/*
 * Starts web requests for scripts and turns their replies into result maps. Each builtin checks
 * the address and the queue, notes the next request id, and starts a request with a completion
 * routine that suits where the reply goes: a text, a buffer or a file. When the reply is in, that
 * routine receives the request and its payload, stores the bytes and builds the map. A payload
 * that must outlive the call, a held buffer or a copied path, is given up by the cleanup routine
 * passed along with it.
 */
#include "services/http_builtins.h"

#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"
#include "data/file/file_system.h"
#include "services/http_request.h"

namespace {

bool IsWebAddress(const char* url) {
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// The received bytes, up to the first zero byte, as the string value `text`. A
// text that fills at least half of the receive buffer takes the buffer over (a
// reply is held once); a shorter one is copied and the buffer freed with the
// request. False when there is no room for the terminator (the text is then empty).
bool TakeReceivedText(HTTP_REQ_CONTEXT* context, ScriptValue* text) {
    // An empty reply is not a memory failure, so it gives an empty text and true.
    if (context->buffer == nullptr || context->received <= 0) {
        ScriptValue_SetString(text, "");
        return true;
    }
    const size_t length = Memory_FindZero(context->buffer, static_cast<size_t>(context->received));
    const auto capacity = static_cast<size_t>(context->capacity);
    // With a capacity of 4096, a text of 100 bytes gives 202 and is copied, while one of 2047
    // bytes gives exactly 4096 and takes the buffer over.
    if ((length + 1) * 2 < capacity) {
        char* copy = String_DupRange(reinterpret_cast<const char*>(context->buffer), length);
        ScriptValue_AdoptString(text, copy, static_cast<int32_t>(length));
        return true;
    }
    // Needed only when the text fills the buffer to its last byte: 4096 bytes without a zero in a
    // capacity of 4096 need 4097.
    if (length + 1 > capacity) {
        // The result goes to a separate variable, so that after a failure context->buffer still
        // names the old block and the request can free it.
        void* grown = MEM_TRY_REALLOC_UNCLEARED(context->buffer, length + 1);
        if (grown == nullptr) {
            ScriptValue_SetString(text, "");
            return false;
        }
        context->buffer = static_cast<uint8_t*>(grown);
    }
    char* block = reinterpret_cast<char*>(context->buffer);
    block[length] = '\0';
    // The string owns the block from here on; a pointer left in the request would get it freed
    // twice.
    context->buffer = nullptr;
    context->capacity = 0;
    ScriptValue_AdoptString(text, block, static_cast<int32_t>(length));
    return true;
}

// Judges by bytes received, not by the HTTP code: a 404 with an error page gives 0, and a 204
// without a body gives -1. Scripts must read "http_status" for the server's answer.
double StatusOf(const HTTP_REQ_CONTEXT* context) { return context->received > 0 ? 0.0 : -1.0; }

// A buffer taken by a pending request: it cannot be deleted until the cleanup.
IBuffer* HoldBuffer(IBuffer* buffer) {
    ++buffer->inUseCount;
    return buffer;
}
// The cleanup counterpart of HoldBuffer. Clearing the payload keeps a second run from lowering the
// count again.
void ReleaseBuffer(HTTP_REQ_CONTEXT* context) {
    if (auto* buffer = static_cast<IBuffer*>(context->payload)) --buffer->inUseCount;
    context->payload = nullptr;
}
// Frees the path copy that F_HttpGetFile made for the request.
void FreePath(HTTP_REQ_CONTEXT* context) {
    MEM_FREE(context->payload);
    context->payload = nullptr;
}

// The text of a header key or value: a string's text, anything else its text form.
char* HeaderText(const ScriptValue* value) {
    if (value->Kind() == KIND_STRING) {
        const char* text = ScriptValue_GetString(value);
        return String_Dup(text != nullptr ? text : "");
    }
    // Works on a copy, so the value in the map keeps its mark. Both branches return a new text
    // that the caller must free.
    ScriptValue plain = *value;
    plain.kind &= KIND_MASK;  // a nesting mark is not part of the text
    return ScriptValue_ToNewText(&plain);
}

// Starts http_request's request; false when it made none.
bool StartRequest(const char* url, const char* method, int32_t headerMap, const ScriptValue* body) {
    // Stays -1 unless the map holds a "Content-Length" pair, which tells a declared 0 from no
    // declaration.
    int32_t contentLength = -1;
    char* headers = HTTP_BuildHeaders(headerMap, &contentLength);
    if (headers == nullptr) return false;
    bool started;
    const char* bodyText = body->Kind() == KIND_STRING ? ScriptValue_GetString(body) : nullptr;
    if (bodyText != nullptr && bodyText[0] != '\0') {
        started = HTTP_Request(url, method, headers, bodyText, HTTP_TextDone, nullptr, nullptr, -1);
    } else {
        // A string that gets this far has no text. It means "no body" and must not be converted to
        // a buffer index.
        IBuffer* buffer = body->Kind() == KIND_STRING ? nullptr : Buffer_Data(ZQGI32(body, 0));
        if (buffer == nullptr) {
            started = HTTP_Request(url, method, headers, nullptr, HTTP_TextDone, nullptr, nullptr, 0);
        } else if (buffer->position > 0) {
            // The body is the buffer's data up to the declared length, never past
            // its contents; without a declared length, what was written (the position).
            int32_t length = contentLength >= 0 ? contentLength : buffer->position;
            // With 100 bytes of contents and position 10, a declared length of 500 sends 100, one
            // of 40 sends 40, and none sends 10. A negative declared length counts as none.
            if (length > buffer->size) length = buffer->size;
            started = HTTP_Request(url, method, headers, buffer->GetData(), HTTP_TextDone, nullptr, nullptr, length);
        } else {
            // A buffer at position 0 has nothing to send, so it receives the reply instead. It is
            // held before the request starts, because HTTP_BufferDone writes to it later.
            HoldBuffer(buffer);
            started = HTTP_Request(url, method, headers, nullptr, HTTP_BufferDone, ReleaseBuffer, buffer, 0);
            // No request exists to run ReleaseBuffer, so the hold is undone here.
            if (!started) --buffer->inUseCount;
        }
    }
    MEM_FREE(headers);
    return started;
}

}  // namespace

int32_t HTTP_TextDone(HTTP_REQ_CONTEXT* context, void*, int32_t* mapIndex) {
    double status = StatusOf(context);
    ScriptValue text = ScriptValue::Undefined();
    // When memory runs out the event is still delivered, with an empty "result" and status -1, so
    // the script is not left waiting for its id.
    if (!TakeReceivedText(context, &text)) {
        LogConsole->Output("HttpError:out of memory for the text of a reply of %d bytes\n", context->received);
        status = -1.0;
    }
    // The pairs go in the same order as CreateDsMap would add them.
    *mapIndex = CreateDsMap(
        {{"id", static_cast<double>(context->id), nullptr}, {"url", 0, context->url != nullptr ? context->url : ""}});
    // The reply is added as a ready string value, because the rows given to CreateDsMap carry text
    // only as plain character pointers.
    CDS_Map* map = DS_GetMap(*mapIndex);
    ScriptValue key = ScriptValue::Undefined();
    ScriptValue_SetString(&key, "result");
    map->Add(&key, &text);
    ScriptValue_Free(&key);
    ScriptValue_Free(&text);
    map->AddByName("http_status", static_cast<double>(context->httpStatus), nullptr);
    map->AddByName("response_headers", static_cast<double>(context->headerMap), nullptr);
    map->AddByName("status", status, nullptr);
    return HTTP_EVENT_SUBTYPE;
}

int32_t HTTP_BufferDone(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex) {
    auto* buffer = static_cast<IBuffer*>(payload);
    if (buffer != nullptr && context->buffer != nullptr && context->received > 0) {
        // Uses the position at delivery, not the one at the call: if the script has moved it in
        // the meantime, the reply lands at the new place.
        const int32_t end = IBuffer_CopyMemory(buffer, context->buffer, context->received, 0, context->received,
                                               buffer->position, true, false, false);
        // A negative end leaves the position where it was. From position 0, a reply of 500 bytes
        // copied in full moves it to 500.
        if (end >= 0) buffer->position = end;
    }
    const double received = static_cast<double>(context->received > 0 ? context->received : 0);
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"url", 0, context->url != nullptr ? context->url : ""},
                             {"result", static_cast<double>(buffer != nullptr ? buffer->position : -1), nullptr},
                             {"http_status", static_cast<double>(context->httpStatus), nullptr},
                             {"response_headers", static_cast<double>(context->headerMap), nullptr},
                             {"contentLength", received, nullptr},
                             {"sizeDownloaded", received, nullptr},
                             {"status", StatusOf(context), nullptr}});
    return HTTP_EVENT_SUBTYPE;
}

int32_t HTTP_FileDone(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex) {
    const auto* path = static_cast<const char*>(payload);
    bool written = false;
    if (path != nullptr && context->buffer != nullptr && context->received > 0) {
        // The HTTP code is not looked at, so the body of an error page is written as well and
        // gives status 0; "http_status" tells the two apart.
        written = LoadSave_WriteWholeFile(path, context->buffer, context->received);
    }
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"url", 0, context->url != nullptr ? context->url : ""},
                             {"result", 0, path != nullptr ? path : ""},
                             {"http_status", static_cast<double>(context->httpStatus), nullptr},
                             {"response_headers", static_cast<double>(context->headerMap), nullptr},
                             {"status", written ? 0.0 : -1.0, nullptr}});
    return HTTP_EVENT_SUBTYPE;
}

// Builds the lines in a block that doubles as needed, where used counts the bytes before the
// terminator. A single bad pair rejects the whole map.
char* HTTP_BuildHeaders(int32_t mapIndex, int32_t* contentLength) {
    const CDS_Map* map = DS_GetMap(mapIndex);
    size_t capacity = 64;
    size_t used = 0;
    auto* text = static_cast<char*>(MEM_ALLOC(capacity));
    text[0] = '\0';
    // Null is kept for refused headers, so a missing map has to give an empty text for the request
    // to go ahead.
    if (map == nullptr) return text;
    for (const MapPair* pair = map->FindFirst(); pair != nullptr; pair = map->FindNext(&pair->key)) {
        char* name = HeaderText(&pair->key);
        char* value = HeaderText(&pair->value);
        const size_t nameLength = std::strlen(name);
        const size_t valueLength = std::strlen(value);
        // A line break inside a value would end its line early and turn the rest into another
        // header.
        const bool valid = HTTP_IsToken(name, nameLength) && std::strpbrk(value, "\r\n") == nullptr;
        // The length is not sent as a line of its own: the transfer announces the
        // length of the body it really sends, which is never longer than the buffer.
        const bool length = valid && std::strcmp(name, "Content-Length") == 0;
        // Text that does not start with a number gives 0, which StartRequest takes as a declared
        // length of zero.
        if (length) *contentLength = std::atoi(value);
        if (valid && !length) {
            const size_t needed = used + nameLength + 2 + valueLength + 2 + 1;
            if (needed > capacity) {
                while (capacity < needed) capacity *= 2;
                text = static_cast<char*>(MEM_REALLOC(text, capacity));
            }
            std::memcpy(text + used, name, nameLength);
            std::memcpy(text + used + nameLength, ": ", 2);
            std::memcpy(text + used + nameLength + 2, value, valueLength);
            // Copies three bytes, CR, LF and the literal's own zero, so the text is terminated
            // after each line.
            std::memcpy(text + used + nameLength + 2 + valueLength, "\r\n", 3);
            used = needed - 1;
        }
        MEM_FREE(name);
        MEM_FREE(value);
        // Checked only after name and value are freed, so the refusal has just the collected text
        // left to release.
        if (!valid) {
            MEM_FREE(text);
            return nullptr;
        }
    }
    return text;
}

void F_HttpGet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1);
    if (argc < 1) return;
    const char* url = ZQGS(args, 0);
    if (!IsWebAddress(url) || !HTTP_QueueAdmits()) return;
    // Read just before the request is made, which then takes this id. Starting another request in
    // between would hand the script the wrong one.
    const int32_t id = Async_NextRequestId();
    HTTP_Get(url, 0, HTTP_TextDone, nullptr, nullptr);
    ScriptValue_SetReal(&result, id);
}

void F_HttpPostString(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1);
    if (argc < 2) return;
    const char* url = ZQGS(args, 0);
    const char* body = ZQGS(args, 1);
    if (!IsWebAddress(url) || !HTTP_QueueAdmits()) return;
    const int32_t id = Async_NextRequestId();
    // A null body is sent as an empty text.
    HTTP_Post(url, body != nullptr ? body : "", HTTP_TextDone, nullptr, nullptr);
    ScriptValue_SetReal(&result, id);
}

void F_HttpGetFile(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1);
    if (argc < 2) return;
    const char* url = ZQGS(args, 0);
    const char* file = ZQGS(args, 1);
    if (!IsWebAddress(url) || file == nullptr) return;
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof path, file);
    if (path[0] == '\0') return;  // a name the save area refuses starts nothing
    if (!HTTP_QueueAdmits()) return;
    // Comes after all the checks, so a refused call creates no folder.
    File_CreateParentDirectory(path);
    const int32_t id = Async_NextRequestId();
    // The path is duplicated because the local array is gone by the time the reply arrives;
    // FreePath releases the copy.
    HTTP_Get(url, 0, HTTP_FileDone, FreePath, String_Dup(path));
    ScriptValue_SetReal(&result, id);
}

void F_HttpRequest(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1);
    if (argc < 4) return;
    const char* url = ZQGS(args, 0);
    const char* method = ZQGS(args, 1);
    const int32_t headerMap = ZQGI32(args, 2);
    if (!IsWebAddress(url) || !HTTP_QueueAdmits()) return;
    const int32_t id = Async_NextRequestId();
    // The id is reported only if a request was made; refused headers leave the result at -1.
    if (StartRequest(url, method, headerMap, &args[3])) ScriptValue_SetReal(&result, id);
}

// Makes one table row from each entry of VELMOR_HTTP_FUNCTIONS, with #name as the script name. The
// header declares the functions from the same list, so a new entry there needs only its definition
// here.
#define VELMOR_HTTP_FUNCTION_ROW(name, function, count) {#name, function, count},
const BuiltinFunctionDef kHttpFunctions[] = {VELMOR_HTTP_FUNCTIONS(VELMOR_HTTP_FUNCTION_ROW)};
#undef VELMOR_HTTP_FUNCTION_ROW
const int32_t kHttpFunctionCount = static_cast<int32_t>(sizeof kHttpFunctions / sizeof kHttpFunctions[0]);
