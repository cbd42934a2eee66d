// The headless window: it creates nothing, presents nothing, is always focused and
// only ever reports the quits posted to it (window.cpp keeps those).
#include <initializer_list>

#include "platform/window/window_backend.h"

namespace {

// Keeps no more state than a size, an existence flag and a Num Lock switch. The other queries
// answer zero, null or false, and the remaining setters do nothing.
class HeadlessWindow final : public WindowBackendUnit {
public:
    bool Available(const char**) override { return true; }
    // Takes the size as given, without raising it to at least 1 as the SDL window does, and cannot
    // fail.
    bool Create(const PlatformWindowParams& params, const char*) override {
        exists_ = true;
        width_ = params.width;
        height_ = params.height;
        return true;
    }
    void Destroy() override { exists_ = false; }
    bool Exists() const override { return exists_; }
    void* NativeHandle() const override { return nullptr; }
    // Reports success although there is no context, and GetProcAddress then answers null for every
    // name.
    bool CreateContext(bool) override { return true; }
    void* GetProcAddress(const char*) override { return nullptr; }
    void SwapBuffers() override {}
    void GetClientSize(int* width, int* height) override {
        // Destroy leaves width_ and height_ as they were, so the flag decides: a destroyed window
        // reports 0 x 0.
        if (width != nullptr) *width = exists_ ? width_ : 0;
        if (height != nullptr) *height = exists_ ? height_ : 0;
    }
    // No framebuffer: nothing is ever drawn into this window.
    void GetDrawableSize(int* width, int* height) override {
        if (width != nullptr) *width = 0;
        if (height != nullptr) *height = 0;
    }
    void SetClientSize(int width, int height) override {
        // A size set before Create is dropped, since Create brings its own.
        if (!exists_) return;
        width_ = width;
        height_ = height;
    }
    void SetCaption(const char*) override {}
    void ShowCursor(bool) override {}
    void SetSystemCursor(PlatformCursor) override {}
    void SetSizeLimits(int, int, int, int) override {}
    void WarpMouse(int, int) override {}
    void Show() override {}
    void Focus() override {}
    void SetFullscreen(bool) override {}
    void GetPosition(int* x, int* y) override {
        if (x != nullptr) *x = 0;
        if (y != nullptr) *y = 0;
    }
    void SetPosition(int, int) override {}
    void GetBorders(int* top, int* left, int* bottom, int* right) override {
        for (int* side : {top, left, bottom, right})
            if (side != nullptr) *side = 0;
    }
    // On false the four outputs stay unwritten, so the caller must not read them.
    bool UsableArea(int*, int*, int*, int*) override { return false; }
    void CaptureMouse(bool) override {}
    void GetCursorScreenPosition(int32_t* x, int32_t* y) override {
        *x = 0;
        *y = 0;
    }
    bool KeyIsDown(int32_t) override { return false; }
    bool NumLockOn() override { return numLock_; }
    // Independent of the window: the switch can be set before Create and survives Destroy.
    void SetNumLock(bool on) override { numLock_ = on; }
    bool InjectKey(int32_t, bool) override { return false; }
    bool PostQuit() override { return false; }
    // Leaves *focused as the caller had it; true means that no quit arrived.
    bool Pump(const PlatformEventHandlers&, bool*) override { return true; }

private:
    bool exists_ = false;
    bool numLock_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

WindowBackendUnit& WindowBackend_Headless() {
    static HeadlessWindow backend;
    return backend;
}
