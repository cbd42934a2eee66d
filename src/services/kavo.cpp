#include "services/kavo.h"

#include <cstring>

#include "core/memory_manager.h"

namespace {

ChainLoadRequest g_request;
bool g_pending = false;

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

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
    g_request.game = CopyText(game);
    g_request.returnFile = CopyText(returnFile);
    g_request.saveFolder = CopyText(saveFolder);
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
