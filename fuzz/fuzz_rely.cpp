// libFuzzer target: datagrams of any bytes into the reliable layer's check, each
// with a valid check value or not, from a few senders, with the per-step update
// between them. Nothing may read past a datagram, and a payload offset is never
// past its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "net/net_socket.h"
#include "net/rely.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        Winsock_Init();
        return true;
    }();
    (void)started;
    Rely_Reset();
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = data[at + 1] % 64;
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        // An exact-size copy, so a read past the datagram is caught.
        std::vector<uint8_t> datagram(data + at, data + at + n);
        at += n;
        if ((control & 1) != 0 && datagram.size() >= 4) {
            const uint32_t crc = CRC32_Bytes(datagram.data() + 4, datagram.size() - 4);
            std::memcpy(datagram.data(), &crc, 4);
        }
        const char* ip = (control & 2) != 0 ? "127.0.0.1" : "10.0.0.2";
        const int32_t offset = Rely_ProcessIncoming(control >> 5, datagram.empty() ? nullptr : datagram.data(),
                                                    static_cast<int32_t>(datagram.size()), ip, 4000 + (control & 4));
        if (offset > static_cast<int32_t>(datagram.size())) std::abort();
        if ((control & 8) != 0) Rely_Update();
    }
    Rely_Reset();
    return 0;
}
