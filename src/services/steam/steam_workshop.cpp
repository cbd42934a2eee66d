// The workshop: the subscribed items found at start-up.
#include "core/console.h"
#include "services/steam/steam.h"
#include "services/steam/steam_services.h"

void Steam_InitUGC() {
    ISteamUGC* ugc = Steam_UGC();
    const uint32_t count = ugc != nullptr ? ugc->GetNumSubscribedItems() : 0;
    LogConsole->Output("Found %d subscribed items\n", static_cast<int>(count));
}

void Steam_ShutdownUGC() {}
