#include "services/kavo.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/value/value_string.h"

namespace {

ChainLoadRequest g_request;
bool g_pending = false;

}  // namespace

// No platform service (achievements, push notifications, purchases) is connected
// yet: the tick has nothing to deliver, there is no cache to save and no game
// listens for pause events.
void Kavo_Tick() {}

void Kavo_Shutdown() {}

void Kavo_RegisterPauseEvent() {}

void Kavo_RequestChainLoad(const char* game, const char* returnFile, const char* saveFolder) {
    Kavo_ClearChainLoad();
    if (game == nullptr) return;
    g_request.game = String_Dup(game);
    g_request.returnFile = String_Dup(returnFile);
    g_request.saveFolder = String_Dup(saveFolder);
    g_pending = true;
}

const ChainLoadRequest* Kavo_PendingChainLoad() { return g_pending ? &g_request : nullptr; }

void Kavo_ClearChainLoad() {
    MEM_FREE(g_request.game);
    MEM_FREE(g_request.returnFile);
    MEM_FREE(g_request.saveFolder);
    g_request = ChainLoadRequest{};
    g_pending = false;
}
