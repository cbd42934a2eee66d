// HTTP requests over the asynchronous request list (services/async_requests.h),
// and the services' work that the asynchronous stage runs before it drains the
// list, in the order it calls them. With no HTTP workers, push service or store
// yet, each has nothing to do.
#pragma once

#include "services/async_requests.h"

void IAP_ProcessResponses();
void Push_Tick();
void Kavo_ProcessScriptCallbacks();
// Marks the contexts of finished HTTP workers complete (main thread).
void HTTP_ReapThreads();
