// The interpreter's view of the player's request to quit: a quit signal (the
// handler only sets a flag) or a quit the runner's message pump saw (a closed
// window). Once one came, a script run ends at its next jump back, so a loop never
// starts another pass, whether its passes are fast or slow builtin calls; the
// straight-line code between (calls, forward jumps) runs to its end, so a quit that
// lands in the middle of a step never cuts a script without loops short.
#pragma once

#include <cstdint>

#include "core/vm/vm.h"
#include "platform/window/window.h"

// VMRun.QuitRequested is set by the runner's pump once it saw the player's quit,
// and cleared for a new run. VMRun.RunsEndedByQuit counts the script runs a quit
// ended at a jump back (their loop never finished): the frame loop compares it
// around a step to tell a step a quit cut short.
inline bool VM_QuitCame() { return PlatformEvents_QuitSignalCaught != 0 || VMRun.QuitRequested; }

// The same quit, watched from inside a builtin whose work grows with a size the
// script gave (a sort, a shuffle, a walk over a big container): it calls Due()
// once per unit of work. Every 1,024 units it looks at the quit (a flag), pumping the
// window's messages (through the interpreter's pump) at most every 50 ms so that
// a closed window is seen too; once a quit came every later Due() answers true and
// the builtin stops with its container whole, its work left undone. The script
// then ends at its next jump back, as after any builtin call.
class VM_QuitWatch {
public:
    bool Due(uint64_t units = 1) {
        done_ += units;
        if (done_ < nextLook_) [[likely]] {
            return false;
        }
        return Look();
    }

private:
    uint64_t done_ = 0;
    uint64_t nextLook_ = 1024;
    int64_t lastPumpNs_ = -1;
    bool quit_ = false;
    bool Look();
};
