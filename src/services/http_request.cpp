#include "services/http_request.h"

void IAP_ProcessResponses() {}
void Push_Tick() {}
void Kavo_ProcessScriptCallbacks() {}
void HTTP_ReapThreads() {}
