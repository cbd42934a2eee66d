// The overlay's state and Steam's screenshot key, followed through their callbacks.
#include <memory>

#include "core/console.h"
#include "services/steam/steam.h"
#include "services/steam/steam_services.h"

namespace {

bool g_overlayActive = false;
bool g_screenshotRequested = false;

void OnOverlayActivated(const GameOverlayActivated_t& record) {
    g_overlayActive = record.m_bActive != 0;
    LogConsole->Output(g_overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}

void OnScreenshotRequested(const ScreenshotRequested_t&) { g_screenshotRequested = true; }

std::unique_ptr<SteamCallback<GameOverlayActivated_t>> g_overlay;
std::unique_ptr<SteamCallback<ScreenshotRequested_t>> g_screenshots;

}  // namespace

void Steam_InitScreenshots() {
    g_screenshotRequested = false;
    g_screenshots = std::make_unique<SteamCallback<ScreenshotRequested_t>>(OnScreenshotRequested);
    g_screenshots->Add();
    // Steam's screenshot key then only asks; the game makes the screenshot.
    if (ISteamScreenshots* screenshots = Steam_Screenshots(); screenshots != nullptr)
        screenshots->HookScreenshots(true);
}

void Steam_ShutdownScreenshots() { g_screenshots.reset(); }

void Steam_InitOverlay() {
    g_overlayActive = false;
    g_overlay = std::make_unique<SteamCallback<GameOverlayActivated_t>>(OnOverlayActivated);
    g_overlay->Add();
}

void Steam_ShutdownOverlay() { g_overlay.reset(); }

double Steam_IsOverlayActivated() { return g_overlay != nullptr && g_overlayActive ? 1.0 : 0.0; }

double Steam_IsScreenshotRequested() {
    if (!g_screenshotRequested) return 0.0;
    g_screenshotRequested = false;
    return 1.0;
}
