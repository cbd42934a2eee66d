// The resident-size peak of this process over a stretch of a test: PeakMemory
// resets the kernel's high-water mark to the current resident size when made, and
// RiseKb answers how far the peak has risen above that since. Where the kernel lets
// no process reset its mark, Available() is false and a test skips the check.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

class PeakMemory {
public:
    PeakMemory() {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        available_ = reset.good();
        startKb_ = Field("VmRSS:");
        available_ = available_ && startKb_ > 0 && Field("VmHWM:") <= startKb_ + 1024;
    }
    bool Available() const { return available_; }
    int64_t RiseKb() const { return Field("VmHWM:") - startKb_; }

private:
    static int64_t Field(const char* name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name, 0) == 0) return std::stoll(line.substr(std::string(name).size()));
        }
        return -1;
    }
    bool available_ = false;
    int64_t startKb_ = 0;
};
