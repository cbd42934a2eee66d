// libFuzzer target: random, truncated and oversized debugger packets into the
// link's dispatcher with the runner's command handlers installed (no game loaded,
// no connection to answer on). Every packet is an exact-size copy, so a read past
// it is caught; the first byte picks whether the header is made valid, and the
// total-length word may claim more or less than the bytes given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/run_flags.h"
#include "core/vm/vm.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "net/net_socket.h"
#include "runner/debug/debug_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        // Watches run bytecode: a fatal error ends only the run, without a dialog.
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        VM_Init();
        Winsock_Init();
        Debug_SetLinkHooks(DebugLink_Hooks());
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> packet(data + 1, data + size);
    if ((control & 1) != 0 && packet.size() >= 12) {
        const uint32_t words[3] = {DEBUG_MAGIC, 44,
                                   (control & 2) != 0 ? static_cast<uint32_t>(packet.size()) : 0xFFFFFFFFu};
        std::memcpy(packet.data(), words, sizeof words);
    }
    ProcessDebugPacket(nullptr, packet.empty() ? nullptr : packet.data(), static_cast<int64_t>(packet.size()));
    return 0;
}
