// Allocation failures a caller answers itself. While a SoftMemoryFailures lives on
// a thread, a failed allocation there (a `new`, or a MemoryManager block that would
// otherwise end the process) throws std::bad_alloc instead: the caller catches it
// and answers as it does for any request it cannot meet, and the game goes on.
// Without one, such a failure ends the process as FatalOutOfMemory says.
#pragma once

#include <cstddef>

class SoftMemoryFailures {
public:
    // With a headroom, the scope also holds that many bytes of address space
    // unused for its life (a mapping nothing can touch): what the scope makes then
    // never takes the last of it, which the rest of the run (the graphics
    // driver's next frame, a save) still needs. HeadroomHeld says whether it
    // could be had; a caller refuses its request when it could not.
    explicit SoftMemoryFailures(size_t headroom = 0);
    ~SoftMemoryFailures();
    SoftMemoryFailures(const SoftMemoryFailures&) = delete;
    SoftMemoryFailures& operator=(const SoftMemoryFailures&) = delete;

    bool HeadroomHeld() const { return headroom_ == 0 || reserved_ != nullptr; }

    // Whether one lives on this thread.
    static bool Active();

private:
    size_t headroom_ = 0;
    void* reserved_ = nullptr;
};
