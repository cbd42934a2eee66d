// An address-space limit a little above what this process has mapped now, for the
// life of the object: allocations past it fail as they would on a machine out of
// memory. A sanitizer build maps terabytes of shadow and cannot run under such a
// limit, so there Applied() is false and the test skips its check.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/sanitizer.h"

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(int64_t headroomBytes) {
#if !defined(VELMOR_TEST_SANITIZED)
        if (::getrlimit(RLIMIT_AS, &old_) != 0) return;
        const int64_t mapped = MappedBytes();
        if (mapped <= 0) return;
        rlimit tight = old_;
        tight.rlim_cur = static_cast<rlim_t>(mapped + headroomBytes);
        if (old_.rlim_cur != RLIM_INFINITY && tight.rlim_cur > old_.rlim_cur) return;
        applied_ = ::setrlimit(RLIMIT_AS, &tight) == 0;
#else
        (void)headroomBytes;
#endif
    }
    ~AddressSpaceLimit() {
        if (applied_) ::setrlimit(RLIMIT_AS, &old_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool Applied() const { return applied_; }

private:
    static int64_t MappedBytes() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
        }
        return -1;
    }
    rlimit old_{};
    bool applied_ = false;
};
