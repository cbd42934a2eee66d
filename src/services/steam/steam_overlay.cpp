// The overlay's state and Steam's screenshot key, followed through their callbacks.
#include <cstring>
#include <memory>

#include "core/console.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"
#include "services/steam/steam.h"
#include "services/steam/steam_services.h"

namespace {

constexpr int32_t kSteamEvent = 69;
constexpr size_t kPersonaNameBytes = 128;

// Whether the overlay is up, and the callback that says so.
struct Overlay {
    bool active = false;
    std::unique_ptr<SteamCallback<GameOverlayActivated_t>> callback;
};
Overlay g_overlay;

// Whether Steam's screenshot key was pressed since the game last asked, and the
// callback that says so.
struct Screenshots {
    bool requested = false;
    std::unique_ptr<SteamCallback<ScreenshotRequested_t>> callback;
};
Screenshots g_screenshots;

void OnOverlayActivated(const GameOverlayActivated_t& record) {
    g_overlay.active = record.m_bActive != 0;
    LogConsole->Output(g_overlay.active ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}

void OnScreenshotRequested(const ScreenshotRequested_t&) { g_screenshots.requested = true; }

}  // namespace

void Steam_InitScreenshots() {
    g_screenshots.requested = false;
    g_screenshots.callback = std::make_unique<SteamCallback<ScreenshotRequested_t>>(OnScreenshotRequested);
    g_screenshots.callback->Add();
    // Steam's screenshot key then only asks; the game makes the screenshot.
    if (ISteamScreenshots* screenshots = Steam_Screenshots(); screenshots != nullptr)
        screenshots->HookScreenshots(true);
}

void Steam_ShutdownScreenshots() { g_screenshots = Screenshots{}; }

void Steam_InitOverlay() {
    g_overlay.active = false;
    g_overlay.callback = std::make_unique<SteamCallback<GameOverlayActivated_t>>(OnOverlayActivated);
    g_overlay.callback->Add();
}

void Steam_ShutdownOverlay() { g_overlay = Overlay{}; }

double Steam_IsOverlayActivated() { return g_overlay.callback != nullptr && g_overlay.active ? 1.0 : 0.0; }

double Steam_IsScreenshotRequested() {
    if (!g_screenshots.requested) return 0.0;
    g_screenshots.requested = false;
    return 1.0;
}

double Steam_GetUserPersonaName(uint64_t user) {
    ISteamFriends* friends = Steam_Friends();
    // True: Steam must fetch the user first; no event follows for this request.
    if (friends == nullptr || friends->RequestUserInformation(user, true)) return Async_TakeRequestId();
    const char* name = friends->GetFriendPersonaName(user);
    char copy[kPersonaNameBytes + 1];
    const size_t length = name != nullptr ? strnlen(name, kPersonaNameBytes) : 0;
    if (length > 0) std::memcpy(copy, name, length);
    copy[length] = '\0';
    const int32_t id = Async_TakeRequestId();
    const int32_t map = CreateDsMap(
        {{"id", static_cast<double>(id), nullptr}, {"event_type", 0, "user_persona_name"}, {"persona_name", 0, copy}});
    DS_MapAddInt64(map, "steamid", static_cast<int64_t>(user));
    Async_PostMapEvent(map, kSteamEvent);
    return id;
}
