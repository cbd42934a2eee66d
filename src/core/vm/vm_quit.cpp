/*
 * The slow path behind Due(): it sets the next look, may run the message pump, then reads the quit
 * again because pumping can raise it.
 */
#include "core/vm/vm_quit.h"

#include <chrono>

namespace {

constexpr uint64_t kUnitsBetweenLooks = 1024;
constexpr int64_t kNsBetweenPumps = 50'000'000;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool VM_QuitWatch::Look() {
    if (quit_) return true;
    nextLook_ = done_ + kUnitsBetweenLooks;
    if (!VM_QuitCame()) {
        const int64_t now = NowNs();
        // The first look only starts the clock, so work finished within 50 ms never pumps.
        if (lastPumpNs_ < 0) {
            lastPumpNs_ = now;
        } else if (now - lastPumpNs_ >= kNsBetweenPumps) {
            lastPumpNs_ = now;
            if (VM_ServiceHooks().processMessages != nullptr) VM_ServiceHooks().processMessages();
        }
    }
    quit_ = VM_QuitCame();
    if (quit_) nextLook_ = 0;  // every later call answers at once
    return quit_;
}
