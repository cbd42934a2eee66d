#include "services/http_request.h"

int32_t iap_data = -1;

void IAP_ProcessResponses() {}
void Push_Tick() {}
void Kavo_ProcessScriptCallbacks() {}
void HTTP_ReapThreads() {}
