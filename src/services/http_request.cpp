#include "services/http_request.h"

#include "core/memory_manager.h"

HTTP_REQ_CONTEXT* HTTP_RequestList = nullptr;

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() { MEM_FREE(url); }

void* HTTP_REQ_CONTEXT::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void HTTP_REQ_CONTEXT::operator delete(void* block) { MEM_FREE(block); }

void HTTP_AddRequest(HTTP_REQ_CONTEXT* entry) {
    entry->next = nullptr;
    HTTP_REQ_CONTEXT** at = &HTTP_RequestList;
    while (*at != nullptr) at = &(*at)->next;
    *at = entry;
}

void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* entry) {
    for (HTTP_REQ_CONTEXT** at = &HTTP_RequestList; *at != nullptr; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            entry->next = nullptr;
            return;
        }
    }
}

void HTTP_FreeRequests() {
    while (HTTP_REQ_CONTEXT* entry = HTTP_RequestList) {
        HTTP_RequestList = entry->next;
        delete entry;
    }
}

void IAP_ProcessResponses() {}
void Push_Tick() {}
void Kavo_ProcessScriptCallbacks() {}
void HTTP_ReapThreads() {}
