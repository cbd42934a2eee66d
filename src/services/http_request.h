// HTTP requests over the asynchronous request list (services/async_requests.h),
// and the services' work that the asynchronous stage runs before it drains the
// list, in the order it calls them. With no HTTP workers, push service or store
// yet, each has nothing to do.
#pragma once

#include <cstdint>

#include "services/async_requests.h"

void IAP_ProcessResponses();
// The purchase data map of the purchase event being run (iap_data), -1 outside
// one; with no store yet it stays -1.
extern int32_t iap_data;
void Push_Tick();
void Kavo_ProcessScriptCallbacks();
// Marks the contexts of finished HTTP workers complete (main thread).
void HTTP_ReapThreads();
