// libFuzzer target: byte streams of any content, cut into arrivals of any sizes,
// into the packet reader of a client socket and of a server's connection (greeted
// or connected). No delivery may hold more bytes than arrived, and no claimed
// length may size the receive buffer past the frame cap.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"
#include "net/net_handshake.h"
#include "net/net_socket.h"
#include "net/network.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

int64_t g_sent = 0;
int64_t g_delivered = 0;

double MapReal(CDS_Map* map, const char* key) {
    ScriptValue k = ScriptValue::Real(0.0);
    ScriptValue_SetString(&k, key);
    const MapPair* pair = map->Find(&k);
    ScriptValue_Free(&k);
    return pair != nullptr ? pair->value.real : -1;
}

void OnEvent(int32_t mapIndex, bool) {
    CDS_Map* map = DS_GetMap(mapIndex);
    Check(map != nullptr);
    if (MapReal(map, "type") != 3) return;
    const auto size = static_cast<int64_t>(MapReal(map, "size"));
    IBuffer* buffer = Buffer_Data(static_cast<int32_t>(MapReal(map, "buffer")));
    Check(buffer != nullptr && buffer->size == size);
    g_delivered += size;
    Check(size >= 0 && g_delivered <= g_sent);
}

struct Quiet {
    Quiet() {
        Winsock_Init();
        Network_SetEventHooks({&OnEvent});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    if (size < 2) return 0;
    const uint8_t mode = data[0] % 3;  // 0 client, 1 greeted connection, 2 connected one
    const uint8_t cut = data[1];
    data += 2;
    size -= 2;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) return 0;
    const int32_t slot = Network_AllocSocketSlot();
    auto* socket = new zqSocket(NET_KIND_TCP);
    socket->handle = pair[0];
    socket->id = slot;
    socket->AllocReceiveBuffer(mode == 0 ? NET_BUILTIN_RECEIVE_SIZE : NET_ACCEPTED_RECEIVE_SIZE);
    Network_Slot(slot)->socket = socket;
    zqServer* server = nullptr;
    if (mode != 0) {
        server = new zqServer(false);
        server->AddToClientSet(socket);
        server->clientCount = 1;
        socket->state = mode == 1 ? NET_STATE_GREETED : NET_STATE_CONNECTED;
        Network_Slot(slot)->accepted = true;
    }
    g_sent = 0;
    g_delivered = 0;
    const size_t step = 1 + cut % 64;
    Network_EnterPoll();
    for (size_t at = 0; at < size; at += step) {
        const size_t n = size - at < step ? size - at : step;
        if (send(pair[1], data + at, n, MSG_NOSIGNAL) < 0) break;
        g_sent += static_cast<int64_t>(n);
        if (!Network_Slot(slot)->inUse || socket->dead || socket->handle == SOCK_NONE) break;
        socket->ReceivePackets(server);
        Check(static_cast<int64_t>(socket->receive.size()) <= NET_FRAME_CAP + 16384);
        Check(socket->payloadCapacity <= NET_FRAME_CAP);
    }
    Network_LeavePoll();
    Network_DestroySocket(slot);
    delete server;
    close(pair[1]);
    return 0;
}
