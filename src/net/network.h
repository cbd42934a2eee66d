// The network as the runner sees it: the per-step poll, destruction of sockets and
// servers, shut-down, and the Networking event (Other event 68) that the poll
// raises through the event runner the runner installs.
//
// Main thread only.
#pragma once

#include <cstdint>

// Per step, after the Begin Step events: finishes pending connects, polls the
// servers, reads the client sockets.
void Network_Update();
// Destroys every socket slot.
void Network_Shutdown();
// network_destroy: ids outside 0..1023 and free slots are ignored. A server's
// accepted connections stay open in their slots as ordinary sockets. No event.
void Network_DestroySocket(int32_t id);

// Runs Other event 68 for every instance of the objects that have it, with
// "async_load" set to `map` while it runs and -1 after. Connect, disconnect and
// connect-result events pass the room-change gate (`gated`); data events do not.
struct NetworkEventHooks {
    void (*run)(int32_t map, bool gated) = nullptr;
};
void Network_SetEventHooks(const NetworkEventHooks& hooks);
const NetworkEventHooks& Network_EventHooks();

// The one map of the network events (-1 before the first event).
int32_t Network_EventMap();
