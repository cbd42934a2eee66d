/*
 * Drives the socket slots once per step and turns what happens on them into events for the runner.
 * An event goes out in three moves: the shared map is emptied, filled with the event's fields and
 * handed to the installed hook. One map serves all the events, so its contents last only until the
 * next post. Handlers may change slots while the poll runs, so the poll checks slot state again as
 * it goes, and destruction detaches a socket from the servers before discarding it.
 */
#include "net/network.h"

#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "net/net_socket.h"
#include "net/rely.h"

namespace {

NetworkEventHooks g_hooks;
int32_t g_eventMap = -1;

// The map is reused while its id still resolves. Before the first event, or if the map has been
// destroyed elsewhere, a new one is made in its place.
int32_t PrepareAsyncMap() {
    if (g_eventMap < 0 || DS_GetMap(g_eventMap) == nullptr) {
        g_eventMap = DS_MapCreate();
    } else {
        DS_MapClear(g_eventMap);
    }
    return g_eventMap;
}

void Run(int32_t map, bool gated) {
    if (g_hooks.run != nullptr) g_hooks.run(map, gated);
}

}  // namespace

void Network_SetEventHooks(const NetworkEventHooks& hooks) { g_hooks = hooks; }
const NetworkEventHooks& Network_EventHooks() { return g_hooks; }
int32_t Network_EventMap() { return g_eventMap; }

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, const char* ip, bool connected) {
    const int32_t map = PrepareAsyncMap();
    DS_MapAddReal(map, "type", connected ? 1.0 : 2.0);
    DS_MapAddReal(map, "id", serverId);
    DS_MapAddReal(map, "socket", socketId);
    DS_MapAddReal(map, "port", port);
    DS_MapAddString(map, "ip", ip != nullptr ? ip : "");
    Run(map, true);
}

void Network_PostConnectResultEvent(int32_t socketId, bool succeeded) {
    // The slot may hold no socket; the event still goes out, with an empty ip and port 0.
    const zqSocket* socket = Network_SlotSocket(socketId);
    const int32_t map = PrepareAsyncMap();
    DS_MapAddReal(map, "type", 4.0);
    DS_MapAddReal(map, "socket", socketId);
    DS_MapAddReal(map, "succeeded", succeeded ? 1.0 : 0.0);
    DS_MapAddString(map, "ip", socket != nullptr ? socket->ip : "");
    DS_MapAddReal(map, "port", socket != nullptr ? socket->port : 0);
    Run(map, true);
}

void Network_PostDataEvent(int32_t socketId, int32_t buffer, int32_t size) {
    const zqSocket* socket = Network_SlotSocket(socketId);
    const int32_t map = PrepareAsyncMap();
    DS_MapAddReal(map, "type", 3.0);
    // The socket's own slot goes under "id" here, whereas connect events put the server's id
    // there.
    DS_MapAddReal(map, "id", socketId);
    DS_MapAddReal(map, "buffer", buffer);
    DS_MapAddReal(map, "size", size);
    DS_MapAddString(map, "ip", socket != nullptr ? socket->ip : "");
    DS_MapAddReal(map, "port", socket != nullptr ? socket->port : 0);
    Run(map, false);
}

void Network_Update() {
    Network_EnterPoll();
    Network_BeginReadBudget();
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        // Each slot's pointers are taken afresh: a handler may have changed them.
        NetworkSlot* slot = Network_Slot(i);
        if (!slot->inUse) continue;
        // What the peer did not take of earlier sends goes on as it takes it.
        if (slot->socket != nullptr && slot->socket->QueuedBytes() > 0) slot->socket->FlushQueue();
        if (slot->socket != nullptr) slot->socket->CheckPendingConnect();
        // Tested again in case the slot was freed during the calls above.
        if (!slot->inUse) continue;
        if (slot->server != nullptr) {
            slot->server->Poll();
            continue;
        }
        zqSocket* socket = slot->socket;
        // Accepted sockets are passed over here, as are those still connecting or shaking hands.
        if (socket == nullptr || socket->dead || socket->receive.empty() || slot->accepted || socket->connectPending ||
            socket->handshakePending)
            continue;
        if (socket->kind == NET_KIND_TCP) {
            socket->ReceivePackets(nullptr);
        } else if (socket->kind == NET_KIND_UDP) {
            socket->ReceiveDatagrams();
        }
    }
    Rely_Update();
    Network_EndReadBudget();
    Network_LeavePoll();
}

void Network_DestroySocket(int32_t id) {
    NetworkSlot* slot = Network_Slot(id);
    if (slot == nullptr || !slot->inUse) return;
    // Cleared before the loops below so that they skip this slot, and so that a repeated call for
    // the same id returns early.
    slot->inUse = false;
    slot->accepted = false;
    if (zqServer* server = slot->server) {
        for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
            NetworkSlot* other = Network_Slot(i);
            // A connection this server gives up loses its accepted mark, so Network_Update no
            // longer passes over it.
            if (other->inUse && other->accepted && other->socket != nullptr && server->DropClient(other->socket))
                other->accepted = false;
        }
        Network_Discard(server);
    }
    if (zqSocket* socket = slot->socket) {
        for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
            NetworkSlot* other = Network_Slot(i);
            // Servers have to let go of the pointer before the socket is discarded, or one could
            // go on using it.
            if (other->inUse && other->server != nullptr) other->server->DropClient(socket);
        }
        socket->Close();
        socket->state = NET_STATE_CLOSED;
        Network_Discard(socket);
    }
    slot->socket = nullptr;
    slot->server = nullptr;
    Rely_ForgetSocket(id);
}

void Network_Shutdown() {
    // A client's slot is freed at its own index, whether its server's slot comes before or after
    // it.
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) Network_DestroySocket(i);
    Rely_Reset();
    g_eventMap = -1;
}
