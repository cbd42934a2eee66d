/*
 * Holds the table of network slots and runs the TCP and UDP endpoints behind it. A server's Poll
 * drops overdue connections, takes waiting ones and hands readable ones to ReceivePackets, while a
 * UDP server passes each datagram to ProcessPacket. Sends on a game's TCP connection go straight
 * to the system, and what it does not take waits in a per-socket queue. The endpoints share g_net,
 * which carries the settings, last error, read budget, queued byte total and poll depth. An
 * endpoint discarded during a poll is closed and marked dead, then deleted when the outermost poll
 * ends, so callers further up can still test it.
 */
#include "net/net_socket.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "data/buffer/buffer.h"
#include "net/debugger.h"
#include "net/net_handshake.h"
#include "net/rely.h"
#include "platform/time/clock.h"

namespace {

// The sockets' state: the slots the network builtins name, the settings, the
// resolver, the last error, and the endpoints discarded while a poll runs.
struct Sockets {
    NetworkSlot slots[NET_SLOT_COUNT];
    NetworkSettings settings;
    bool started = false;
    NetworkResolver resolver = nullptr;
    int32_t lastError = 0;  // what Network_LastError answers
    // Counts nested polls: a handler run by one poll can start a blocking connect, whose wait
    // polls the servers again. Above zero, Network_Discard puts deletions off.
    int32_t pollDepth = 0;
    // Closed sockets marked dead. This list owns them until the outermost Network_LeavePoll
    // deletes them.
    std::vector<zqSocket*> deadSockets;
    std::vector<zqServer*> deadServers;
    int64_t readUntil = 0;  // the read budget's end (monotonic microseconds); 0: none running
    // Must equal the sum of QueuedBytes() over the sockets: SendQueued adds to it, FlushQueue and
    // DropQueue subtract. Changing a queue without it would skew the cap that the connections
    // share.
    int64_t queued = 0;     // bytes in every socket's send queue
};
Sockets g_net;

// Lowest byte first, whatever the machine's own order, and with no alignment needed: 12 becomes 0C
// 00 00 00. The reader in the framing code puts words together the same way.
void WriteWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// The port is cut to 16 bits, so 65616 would become 80. On failure the output is untouched and
// Network_ResolveAddress has set the last error.
bool SocketAddressOf(const char* host, int32_t port, SockAddress* out) {
    uint32_t ip = 0;
    if (!Network_ResolveAddress(host, &ip)) return false;
    out->ip = ip;
    out->port = static_cast<uint16_t>(port);
    return true;
}

// The share of a server's places is counted per network, not per address: one
// host commonly has the many addresses of its /24 to connect from. (The sockets
// are IPv4 only; an IPv6 peer would count by its /64.)
constexpr uint32_t kShareNetworkMask = 0xFFFFFF00u;

// Addresses hold their first number in the top byte, so the mask drops the last number: two hosts
// that differ in that one alone count as one network.
bool SameShareNetwork(uint32_t a, uint32_t b) { return (a & kShareNetworkMask) == (b & kShareNetworkMask); }

}  // namespace

// ---- The frame's read budget ------------------------------------------------------

void Network_BeginReadBudget() { g_net.readUntil = Clock_Monotonic().NowMicroseconds() + NET_READ_BUDGET_US; }

// Zero lifts the limit: reads made outside a budget go on until nothing is waiting.
void Network_EndReadBudget() { g_net.readUntil = 0; }

// The receive loops ask this after at least one read or datagram, so a connection still makes
// progress when the budget was used up before its turn.
bool Network_ReadTimeLeft() { return g_net.readUntil == 0 || Clock_Monotonic().NowMicroseconds() < g_net.readUntil; }

// ---- Settings and start-up ------------------------------------------------------

NetworkSettings& Network_Settings() { return g_net.settings; }

// A negative setting stands for the user the process runs as. AcceptOne compares a debugger's
// owner with this.
uint32_t Network_DebuggerOwner() {
    return g_net.settings.debuggerOwner >= 0 ? static_cast<uint32_t>(g_net.settings.debuggerOwner)
                                             : static_cast<uint32_t>(geteuid());
}

// Marked as started even when start-up fails, so the error is logged once and start-up is not
// tried again.
void Winsock_Init() {
    if (g_net.started) return;
    if (!Sock_Startup()) LogConsole->Output("Error: Cant init winsock\n");
    g_net.started = true;
}

void Winsock_ErrorText() {
    if (const char* text = Sock_ErrorText(Sock_LastError())) LogConsole->Output("%s", text);
}

// Text too long for the field is cut and still ends in a zero. It is parsed at each SendBroadcast,
// so text that is no dotted address shows up there as -1.
void Network_SetBroadcastAddress(const char* dotted) {
    std::snprintf(g_net.settings.broadcastAddress, sizeof g_net.settings.broadcastAddress, "%s",
                  dotted != nullptr ? dotted : "255.255.255.255");
}

void Network_SetResolver(NetworkResolver resolver) { g_net.resolver = resolver; }

// Tries the cheap answers first: "localhost" and dotted addresses need no lookup. A set resolver
// replaces the system's lookup. The last error changes on failure alone, so a success leaves an
// older error standing.
bool Network_ResolveAddress(const char* host, uint32_t* ip) {
    if (host == nullptr) host = "";
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (Sock_ParseDotted(host, ip)) return true;
    int32_t error = SOCK_ERR_HOST_NOT_FOUND;
    // An empty or null host fails here without a lookup, and the error keeps its initial "host not
    // found".
    const bool found = host[0] != '\0' && (g_net.resolver != nullptr ? g_net.resolver : &Sock_LookUp)(host, ip, &error);
    if (!found) g_net.lastError = error != 0 ? error : SOCK_ERR_HOST_NOT_FOUND;
    return found;
}

// Sixteen characters hold four three-digit numbers, three dots and the closing zero. The output is
// not written when the host cannot be resolved.
bool Network_ResolveToText(const char* host, char out[16]) {
    uint32_t ip = 0;
    if (!Network_ResolveAddress(host, &ip)) return false;
    Sock_AddressText(ip, out);
    return true;
}

// Prints 16 bytes a line, so 20 bytes give a line of 16 and one of 4. The longest line takes 12
// characters of offset, 48 of hex, a tab, 32 of text, a newline and a zero: 95 of the 112 in the
// array.
void Network_HexDump(const uint8_t* bytes, int64_t length) {
    for (int64_t line = 0; line < length; line += 16) {
        const int64_t n = length - line < 16 ? length - line : 16;
        char text[16 * 3 + 16 * 2 + 32];
        int at = std::snprintf(text, sizeof text, "%08x :: ", static_cast<uint32_t>(line));
        for (int64_t i = 0; i < n; ++i)
            at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), " %02x", bytes[line + i]);
        text[at++] = '\t';
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t c = bytes[line + i];
            // Anything but ASCII letters and digits prints as a dot, so control bytes in a packet
            // do not reach the console.
            const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            text[at++] = ' ';
            text[at++] = plain ? static_cast<char>(c) : '.';
        }
        text[at++] = '\n';
        text[at] = '\0';
        LogConsole->Output("%s", text);
    }
}

// ---- The table --------------------------------------------------------------------

NetworkSlot* Network_Slot(int32_t id) { return id >= 0 && id < NET_SLOT_COUNT ? &g_net.slots[id] : nullptr; }

// Takes the lowest free index and resets the whole slot, so nothing of its last use remains. The
// caller fills in the socket or server. The answer is -1 when the table is full.
int32_t Network_AllocSocketSlot() {
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        if (g_net.slots[i].inUse) continue;
        g_net.slots[i] = NetworkSlot{};
        g_net.slots[i].inUse = true;
        return i;
    }
    return -1;
}

// Finds the slot by its socket and gives up what it owns. The index is returned so that
// CloseConnection can name it in the disconnect event; -1 means no slot in use held the socket.
int32_t Network_FreeSocketSlot(zqSocket* socket) {
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        NetworkSlot& slot = g_net.slots[i];
        if (!slot.inUse || slot.socket != socket) continue;
        slot.inUse = false;
        slot.accepted = false;
        if (slot.socket != nullptr) Network_Discard(slot.socket);
        if (slot.server != nullptr) Network_Discard(slot.server);
        slot.socket = nullptr;
        slot.server = nullptr;
        return i;
    }
    return -1;
}

// Each slot is read afresh, because a handler run by one server's Poll can free or fill the slots
// after it.
void Network_PollServers() {
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        if (g_net.slots[i].inUse && g_net.slots[i].server != nullptr) g_net.slots[i].server->Poll();
    }
}

// A server's slot answers with its listening socket, which for a UDP server is also the one its
// datagrams arrive on. Null for a free slot or a server that has not started.
zqSocket* Network_SlotSocket(int32_t id) {
    const NetworkSlot* slot = Network_Slot(id);
    if (slot == nullptr || !slot->inUse) return nullptr;
    if (slot->socket != nullptr) return slot->socket;
    return slot->server != nullptr ? slot->server->listening : nullptr;
}

// Takes ownership. With no poll running the pointer is invalid on return; during one it stays
// readable until the outermost poll ends. The test of dead keeps a socket from entering the list
// twice and being deleted twice.
void Network_Discard(zqSocket* socket) {
    if (socket == nullptr || socket->dead) return;
    if (g_net.pollDepth == 0) {
        delete socket;
        return;
    }
    // The descriptor and the queued bytes are given back now, although the object lives on for the
    // callers that hold it.
    socket->Close();
    socket->dead = true;
    g_net.deadSockets.push_back(socket);
}

void Network_Discard(zqServer* server) {
    if (server == nullptr || server->dead) return;
    if (g_net.pollDepth == 0) {
        delete server;
        return;
    }
    // Stops new connections at once. Accepted game connections are not touched here: they have
    // slots of their own.
    if (server->listening != nullptr) server->listening->Close();
    server->dead = true;
    g_net.deadServers.push_back(server);
}

void Network_EnterPoll() { ++g_net.pollDepth; }

void Network_LeavePoll() {
    // An inner poll going from depth 2 to 1 deletes nothing, since the outer poll's loops may
    // still hold those pointers.
    if (--g_net.pollDepth > 0) return;
    g_net.pollDepth = 0;
    std::vector<zqSocket*> sockets;
    std::vector<zqServer*> servers;
    // The lists are emptied before the deletes, so the destructors run with no poll counted and
    // nothing left pending in g_net.
    sockets.swap(g_net.deadSockets);
    servers.swap(g_net.deadServers);
    for (zqSocket* socket : sockets) delete socket;
    for (zqServer* server : servers) delete server;
}

// ---- zqSocket ---------------------------------------------------------------------

int32_t Network_LastError() { return g_net.lastError; }

// A new socket clears the shared last error, so Network_LastError tells of what has failed since
// the latest socket was made, accepted ones included.
zqSocket::zqSocket(int32_t socketKind) : kind(socketKind) { g_net.lastError = 0; }

// Close also takes the socket's waiting bytes out of the shared total. The payload is set here
// when a large packet was still arriving; ReceivePackets clears the pointer once it hands the
// block on.
zqSocket::~zqSocket() {
    Close();
    delete debugBuffer;
    MEM_FREE(payload);
}

// The new socket takes over the handle and closes it when deleted. The caller owns the result.
zqSocket* zqSocket::FromAccepted(int32_t acceptedHandle, int32_t socketKind, bool withBuffer) {
    auto* socket = new zqSocket(socketKind);
    socket->handle = acceptedHandle;
    if (withBuffer) socket->AllocReceiveBuffer(NET_ACCEPTED_RECEIVE_SIZE);
    return socket;
}

// At least one byte, because ReceivePackets grows the buffer by doubling it and zero would stay
// zero.
void zqSocket::AllocReceiveBuffer(int32_t size) { receive.assign(static_cast<size_t>(size > 0 ? size : 1), 0); }

// Keeps the bytes already read and never shrinks. A pointer into the buffer taken before the call
// may be stale after it.
void zqSocket::GrowReceive(int64_t size) {
    if (size > static_cast<int64_t>(receive.size())) receive.resize(static_cast<size_t>(size), 0);
}

bool zqSocket::CreateByKind() {
    handle = kind == NET_KIND_UDP ? Sock_OpenUdp() : Sock_OpenTcp();
    return handle != SOCK_NONE;
}

// An open handle is kept and merely gets its options again. Options that cannot be set are logged,
// not fatal; a wrong kind or no handle gives -1.
int32_t zqSocket::Create() {
    if (kind != NET_KIND_TCP && kind != NET_KIND_UDP) return -1;
    if (handle == SOCK_NONE && !CreateByKind()) {
        LogConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (kind == NET_KIND_TCP) {
        if (Sock_SetNoDelay(handle, true) != 0)
            LogConsole->Output("Error (0x%8x): Could not set socket option\n", Sock_LastError());
        if (Sock_SetLingerOff(handle) != 0)
            LogConsole->Output("Error (0x%08x): Could not set socket option\n", Sock_LastError());
        // A server started again soon after a stop can take its port back.
        Sock_SetReuseAddress(handle);
    }
    if (Sock_SetNonBlocking(handle, true) != 0) LogConsole->Output("Error: Can't put socket into ASYNC mode\n");
    // Times chosen before there was a handle were merely stored by SetTimeouts. This applies them
    // to the new one.
    SetTimeouts(receiveTimeout, sendTimeout);
    return 0;
}

int32_t zqSocket::Bind(SockAddress address) {
    const int32_t r = Sock_Bind(handle, address);
    if (r != 0) LogConsole->Output("Error (0x%8x): Can't bind port\n", Sock_LastError());
    return r;
}

int32_t zqSocket::Listen(int32_t backlog) {
    const int32_t r = Sock_Listen(handle, backlog);
    if (r != 0) LogConsole->Output("Error: Can't listen to socket\n");
    return r;
}

int32_t zqSocket::Accept(SockAddress* peer) { return Sock_Accept(handle, peer); }

int64_t zqSocket::Receive(void* bytes, int64_t size) { return Sock_Receive(handle, bytes, size, callFlags, true); }

int64_t zqSocket::Send(const void* bytes, int64_t length) {
    if (handle == SOCK_NONE) return -1;
    // The debugger's connections are written from its service thread too.
    if (debugger || kind != NET_KIND_TCP) return Sock_Send(handle, bytes, length, callFlags);
    return SendQueued(bytes, length, nullptr, 0);
}

// Sends both pieces as one ordered run of bytes. Except when a cap refuses it or the system fails,
// the full total is returned, even if some bytes are still waiting here, so the result does not
// show that the peer has them.
int64_t zqSocket::SendQueued(const void* first, int64_t firstLength, const void* second, int64_t secondLength) {
    if (handle == SOCK_NONE || firstLength < 0 || secondLength < 0) return -1;
    const int64_t total = firstLength + secondLength;
    const int64_t held = QueuedBytes();
    // With a cap of 100 and 90 bytes held, a send of 10 is taken and one of 11 refused. The check
    // covers the whole send before any of it leaves, so a refusal cannot cut a packet in half.
    if (total > NET_SEND_QUEUE_CAP - held || total > NET_SEND_QUEUE_TOTAL_CAP - g_net.queued) {
        LogConsole->Output(
            "Network: a send of %lld bytes to %s refused: the peer has not taken %lld bytes sent before (a "
            "connection holds at most %lld, all together %lld)\n",
            static_cast<long long>(total), ip, static_cast<long long>(held), static_cast<long long>(NET_SEND_QUEUE_CAP),
            static_cast<long long>(NET_SEND_QUEUE_TOTAL_CAP));
        return -1;
    }
    int64_t taken = 0;
    // Sent directly only when nothing waits; otherwise the new bytes would overtake older ones and
    // break the stream's framing.
    if (held == 0) {
        taken = Sock_SendNow(handle, first, firstLength, second, secondLength, callFlags);
        if (taken < 0) return -1;
        if (taken == total) return total;
    }
    // What the system did not take waits, in order, behind what waits already.
    auto append = [&](const void* bytes, int64_t length, int64_t skip) {
        if (skip >= length) return;
        const auto* from = static_cast<const uint8_t*>(bytes) + skip;
        outgoing.insert(outgoing.end(), from, from + (length - skip));
    };
    // For a 12-byte header and a payload of 100 with 40 bytes taken, the header adds nothing, the
    // payload skips 28, and 72 bytes are queued: 112 less 40.
    append(first, firstLength, taken);
    append(second, secondLength, taken > firstLength ? taken - firstLength : 0);
    g_net.queued += total - taken;
    if (held > 0) FlushQueue();
    return total;
}

// Sends from the front until the system takes no more. The start and the shared total move with
// each part sent, so a partial send goes on at the right byte next time.
void zqSocket::FlushQueue() {
    while (QueuedBytes() > 0 && handle != SOCK_NONE) {
        const int64_t n = Sock_SendNow(handle, outgoing.data() + outgoingStart, QueuedBytes(), nullptr, 0, callFlags);
        if (n == 0) break;
        if (n < 0) {
            LogConsole->Output("Network: sending to %s failed; %lld bytes that waited to be sent are dropped\n", ip,
                               static_cast<long long>(QueuedBytes()));
            // Subtracts just the unsent rest from the shared total: parts that did leave were
            // taken off in the loop.
            DropQueue();
            return;
        }
        outgoingStart += n;
        g_net.queued -= n;
    }
    if (QueuedBytes() == 0) {
        DropQueue();
    } else if (outgoingStart > static_cast<int64_t>(outgoing.size()) / 2) {
        // The sent front is cut off once it is more than half. At 600 of 1000 bytes sent, 400 are
        // moved; at 400 sent nothing is, so no more is copied than has already gone.
        outgoing.erase(outgoing.begin(), outgoing.begin() + outgoingStart);
        outgoingStart = 0;
    }
}

void zqSocket::DropQueue() {
    // Must come before the queue is emptied, since QueuedBytes is worked out from it.
    g_net.queued -= QueuedBytes();
    // Swapping with an empty vector gives the memory back, where clearing would keep it for a
    // connection that may stay quiet.
    std::vector<uint8_t>().swap(outgoing);
    outgoingStart = 0;
}

// True when a read can go on without the system: bytes in the read-ahead, or a packet already
// whole. A packet partly here does not count, as its rest must still arrive.
bool zqSocket::HoldsUnread() const { return aheadEnd > aheadStart || (expectedSize > 0 && bytesRead >= expectedSize); }

// Bytes still queued are lost. The empty handle is what the send and receive paths test. The
// broadcast socket stays open until Close.
void zqSocket::CloseHandle() {
    Sock_Close(handle);
    handle = SOCK_NONE;
    DropQueue();
}

void zqSocket::Close() {
    CloseHandle();
    Sock_Close(broadcastHandle);
    broadcastHandle = SOCK_NONE;
}

// The times are stored even when -1 is returned for lack of a handle, and Create applies them
// later. The send time is set only if the receive time was accepted.
int32_t zqSocket::SetTimeouts(int32_t receiveMs, int32_t sendMs) {
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    if (handle == SOCK_NONE) return -1;
    int32_t r = Sock_SetReceiveTimeout(handle, receiveMs);
    if (r == 0) r = Sock_SetSendTimeout(handle, sendMs);
    return r;
}

// Zero means connected, or under way when the setting asks for a non-blocking connect;
// CheckPendingConnect then finishes it. A host that cannot be resolved gives its lookup error,
// other failures a negative value.
int32_t zqSocket::ConnectTcp(const char* host, int32_t toPort) {
    SockAddress address;
    if (!SocketAddressOf(host, toPort, &address)) return g_net.lastError;
    Sock_AddressText(address.ip, ip);
    port = toPort;
    // Bytes read ahead on an earlier connection must not be taken for the start of this one's
    // stream.
    aheadStart = aheadEnd = 0;
    if (handle == SOCK_NONE) handle = Sock_OpenTcp();
    if (handle == SOCK_NONE) {
        g_net.lastError = Sock_LastError();
        return -1;
    }
    Sock_SetNoDelay(handle, true);
    // Needed for the blocking connect too: the wait below can then end at the configured time-out
    // instead of the system's own.
    if (Sock_SetNonBlocking(handle, true) != 0) LogConsole->Output("ioctlsocket failed with error: %ld\n", -1L);
    const int32_t r = Sock_Connect(handle, address);
    if (r < 0) {
        const int32_t error = Sock_LastError();
        // "Would block" means the connect is under way. Any other error is final.
        if (error != SOCK_ERR_WOULDBLOCK) {
            g_net.lastError = error;
            LogConsole->Output("Error (0x%8x): Could not set socket option\n", error);
            CloseHandle();
            return r;
        }
        g_net.lastError = 0;
    }
    if (g_net.settings.nonBlockingConnect) {
        connectPending = true;
        connectFailed = false;
        connectStart = Timing_GetMicroseconds();
        return 0;
    }
    // Milliseconds become microseconds in 64 bits: 3,000,000 ms is 3,000,000,000, too much for a
    // signed 32-bit value.
    const int32_t ready = Sock_Wait(handle, true, true, int64_t{g_net.settings.connectTimeoutMs} * 1000);
    // A failed connect makes the socket ready as well, so its pending error decides. On success
    // the socket goes back to blocking mode.
    if (ready > 0 && Sock_PendingError(handle) == 0) {
        Sock_SetNonBlocking(handle, false);
        return 0;
    }
    LogConsole->Output("Socket timeout connecting\n");
    CloseHandle();
    return -1;
}

// Moves a non-blocking connect on by one step a call: first the TCP connect, then, if asked for,
// the handshake. The game gets one result event, at the end of whichever phase decides the
// outcome.
void zqSocket::CheckPendingConnect() {
    if (connectPending) {
        const int32_t ready = handle == SOCK_NONE || connectFailed ? -1 : Sock_Wait(handle, false, true, 0);
        // The system reports a failed connect's error once: it is kept, and the
        // connect stays pending until its time-out.
        if (ready > 0 && Sock_PendingError(handle) != 0) connectFailed = true;
        if (ready > 0 && !connectFailed) {
            // The pending state changes before the event is posted, since a handler may start
            // another connect on this socket and its flags must not be overwritten.
            connectPending = false;
            connectStart = 0;
            if (nonBlockingConnect) {
                handshakeStage = 0;
                handshakePending = true;
            } else {
                Network_PostConnectResultEvent(id, true);
            }
            return;
        }
        const int64_t now = Timing_GetMicroseconds();
        if (now - connectStart > int64_t{g_net.settings.connectTimeoutMs} * 1000) {
            connectPending = false;
            CloseHandle();
            Network_PostConnectResultEvent(id, false);
        }
        return;
    }
    if (handshakePending) {
        // Handshake answers 0 for failed, 1 for still waiting and 2 for done. On 1 nothing changes
        // here, and the next call asks again.
        const int32_t r = Handshake();
        if (r == 0) {
            CloseHandle();
            handshakePending = false;
            Network_PostConnectResultEvent(id, false);
        } else if (r == 2) {
            handshakePending = false;
            Network_PostConnectResultEvent(id, true);
        }
    }
}

// The result is a status, not a count: -1 for an unknown host, -2 for no handle or a failed send,
// -3 for a datagram cut short, 0 when all of it went.
int32_t zqSocket::SendToHost(const char* host, int32_t toPort, const uint8_t* bytes, int32_t length) {
    SockAddress address;
    // An unknown host is a failure the callers see as one (a negative result).
    if (!SocketAddressOf(host, toPort, &address)) return -1;
    if (handle == SOCK_NONE) return -2;
    const int64_t sent = Sock_SendTo(handle, bytes, length, address);
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

// Returns the bytes sent with the header counted: a payload of 100 gives 112 with it and 100
// without. The length must not be negative, as the total is summed unsigned.
int32_t zqSocket::SendTo(const char* host, int32_t toPort, const uint8_t* bytes, int32_t length, bool withHeader) {
    const int32_t header = withHeader ? NET_HEADER_SIZE : 0;
    const size_t total = static_cast<size_t>(length) + static_cast<size_t>(header);
    // Without a header the bytes go out as they are.
    if (!withHeader) {
        const int32_t r = SendToHost(host, toPort, bytes, length);
        return r < 0 ? r : length;
    }
    // Header and payload have to travel in one datagram, so they are put together here. The buffer
    // is kept between sends and does not shrink.
    if (sendBuffer.size() < total) sendBuffer.resize(total);
    if (withHeader) {
        WriteWord(sendBuffer.data(), NET_GAME_MARKER);
        WriteWord(sendBuffer.data() + 4, NET_GAME_HEADER_SIZE);
        WriteWord(sendBuffer.data() + 8, static_cast<uint32_t>(length));
    }
    if (length > 0) std::memcpy(sendBuffer.data() + header, bytes, static_cast<size_t>(length));
    const int32_t r = SendToHost(host, toPort, sendBuffer.data(), static_cast<int32_t>(total));
    return r < 0 ? r : static_cast<int32_t>(total);
}

int32_t zqSocket::SendBroadcast(int32_t toPort, const uint8_t* bytes, int32_t length) {
    // Broadcasts have a UDP socket of their own, opened at first use and kept until Close, so they
    // work whatever kind this socket is.
    if (broadcastHandle == SOCK_NONE) {
        broadcastHandle = Sock_OpenUdp();
        if (broadcastHandle == SOCK_NONE) return -1;
        Sock_SetBroadcast(broadcastHandle, true);
    }
    SockAddress address;
    if (!Sock_ParseDotted(g_net.settings.broadcastAddress, &address.ip)) return -1;
    address.port = static_cast<uint16_t>(toPort);
    const int64_t sent = Sock_SendTo(broadcastHandle, bytes, length, address);
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

void zqSocket::ReceiveDatagrams() {
    if (handle == SOCK_NONE) return;
    for (;;) {
        // A buffer that holds the largest datagram needs no size query first.
        if (static_cast<int64_t>(receive.size()) < NET_LARGEST_DATAGRAM) {
            const int32_t waiting = BytesAvailable();
            // The system throws away the part of a datagram that does not fit, so the buffer must
            // reach the waiting size before the receive.
            while (waiting > static_cast<int32_t>(receive.size()))
                GrowReceive(static_cast<int64_t>(receive.size()) + NET_DATAGRAM_STEP);
        }
        SockAddress from;
        const int64_t n =
            Sock_ReceiveFrom(handle, receive.data(), static_cast<int64_t>(receive.size()), callFlags, &from);
        // A result of zero is an empty datagram and is passed on; a negative one ends the loop.
        if (n < 0) return;  // nothing more waiting
        // The sender is stored before delivery, so a handler that runs then finds this datagram's
        // address and port.
        Sock_AddressText(from.ip, ip);
        port = from.port;
        if (reliable) {
            // The answer is where the payload begins, or negative when there is nothing to
            // deliver: 4 in a datagram of 20 bytes delivers the last 16.
            const int32_t at = Rely_ProcessIncoming(id, receive.data(), static_cast<int32_t>(n), ip, port);
            if (at >= 0) Deliver(n - at, receive.data() + at);
        } else {
            Deliver(n, nullptr);
        }
        // A sender that never pauses leaves the rest to the next frame.
        if (dead || !Network_ReadTimeLeft()) return;
    }
}

// ---- zqServer -----------------------------------------------------------------------

zqServer::zqServer(bool isRaw) : raw(isRaw) {
    Winsock_Init();
    // The set keeps its size and removed entries become null, so the loops over it can go on while
    // connections are dropped.
    clients.assign(NET_CLIENT_SET_CAPACITY, nullptr);
    datagrams.assign(65536, 0);
}

zqServer::~zqServer() {
    if (listening != nullptr && !listening->dead) delete listening;
}

// The socket becomes the listening one after every step has succeeded. On failure it is deleted
// here, and a server not started before still has nothing for Poll to do.
int32_t zqServer::Start(int32_t serverKind, int32_t serverPort, int32_t maximum, bool debuggerServer) {
    maximumClients = maximum;
    kind = serverKind;
    if (kind != NET_KIND_TCP && kind != NET_KIND_UDP) return -1;
    auto* socket = new zqSocket(kind);
    socket->debugger = debuggerServer;
    if (socket->Create() != 0 || socket->handle == SOCK_NONE) {
        LogConsole->Output("Error: Can't open main server socket\n");
        delete socket;
        return -1;
    }
    SockAddress any;
    any.port = static_cast<uint16_t>(serverPort);
    // A debugger can run code in the game: its server is reachable from this machine only.
    if (debuggerServer) any.ip = 0x7F000001u;
    int32_t r = socket->Bind(any);
    if (r != 0) {
        LogConsole->Output("cannot bind port %d\n", static_cast<int>(serverPort));
        delete socket;
        return r;
    }
    if (kind == NET_KIND_TCP) {
        r = socket->Listen(NET_LISTEN_BACKLOG);
        if (r != 0) {
            LogConsole->Output("cannot listen on selected port\n");
            delete socket;
            return r;
        }
    } else {
        // ProcessPacket gets the listening socket itself for each datagram, so that one needs the
        // buffer. On a TCP server each accepted connection gets its own.
        socket->debugBuffer = new Buffer_Standard(debugBufferSize, BUFFER_GROW, 1);
    }
    // Port 0 asks the system for one: the server keeps the one it got.
    SockAddress local;
    port = Sock_LocalAddress(socket->handle, &local) ? local.port : serverPort;
    listening = socket;
    socket->port = port;
    clients.assign(NET_CLIENT_SET_CAPACITY, nullptr);
    // The listening socket sits in the client set so that one wait covers it and the connections.
    // It is not in clientCount, and loops that mean connections must skip it.
    AddToClientSet(socket);
    return 0;
}

// Call this after Start: the id reaches the listening socket only if there is one, and a UDP
// server's data events carry that socket's id.
void zqServer::SetSlot(int32_t slot) {
    id = slot;
    if (listening != nullptr) listening->id = slot;
}

void zqServer::Poll() {
    if (listening == nullptr || dead) return;
    Network_EnterPoll();
    if (kind == NET_KIND_TCP) {
        PollTcp();
    } else {
        PollUdp();
    }
    // This can delete the server itself when a handler has discarded it, so no member may be used
    // after it.
    Network_LeavePoll();
}

bool zqServer::AddToClientSet(zqSocket* socket) {
    for (zqSocket*& entry : clients) {
        if (entry == nullptr) {
            entry = socket;
            return true;
        }
    }
    return false;
}

bool zqServer::RemoveFromClientSet(zqSocket* socket) {
    for (zqSocket*& entry : clients) {
        if (entry == socket) {
            entry = nullptr;
            return true;
        }
    }
    return false;
}

// Compares pointers without looking behind them, so it can be asked about a connection that has
// been dropped.
bool zqServer::HasClient(const zqSocket* socket) const {
    for (const zqSocket* entry : clients)
        if (entry == socket) return true;
    return false;
}

// The count falls only when the socket was still in the set, so dropping one twice counts once.
bool zqServer::DropClient(zqSocket* socket) {
    if (!RemoveFromClientSet(socket)) return false;
    --clientCount;
    return true;
}

void zqServer::PollTcp() {
    if (!raw) {
        // Overdue connections go first, which frees their places for those accepted in the same
        // step. Raw servers have no handshake and use neither limit.
        DropSlowHandshakes();
        DropSilentConnections();
    }
    // The disconnect events posted above may have led a handler to discard this server.
    if (dead) return;
    // The loop below works on a copy of the set, because handlers may add and drop connections
    // meanwhile. One accepted during this step is first read in the next.
    int32_t handles[NET_CLIENT_SET_CAPACITY];
    zqSocket* sockets[NET_CLIENT_SET_CAPACITY];
    bool ready[NET_CLIENT_SET_CAPACITY];
    int32_t count = 0;
    for (zqSocket* entry : clients) {
        if (entry == nullptr || entry->handle == SOCK_NONE) continue;
        handles[count] = entry->handle;
        sockets[count++] = entry;
    }
    const int32_t r = Sock_WaitReadable(handles, ready, count, 0);
    if (r < 0) {
        Winsock_ErrorText();
        return;
    }
    // A connection whose read stopped at the last frame's budget holds bytes read
    // already: it is served even when the system has nothing more for it.
    bool held = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!ready[i] && sockets[i] != listening && sockets[i]->HoldsUnread()) ready[i] = held = true;
    }
    if (r == 0 && !held) return;
    for (int32_t i = 0; i < count && !dead; ++i) {
        // A handler run for an earlier entry may have dropped this one. Membership is tested
        // first, so a socket that has left the set is not looked into.
        if (!ready[i] || !HasClient(sockets[i]) || sockets[i]->dead) continue;
        if (sockets[i] == listening) {
            AcceptWaiting();
        } else {
            ServeConnection(sockets[i]);
        }
    }
}

void zqServer::AcceptWaiting() {
    // The game's own files (saves, logs, the "-output" file) need descriptors too:
    // a reserve of them is never taken by connections.
    int32_t limit = 0;
    int32_t left = Sock_DescriptorsLeft(&limit);
    // On a small limit the reserve is held to a quarter: a setting of 64 stays 64 with 1024
    // descriptors but becomes 25 with 100.
    const int32_t reserve = std::min(g_net.settings.descriptorReserve, limit / 4);
    if (acceptsPaused && left > reserve) {
        acceptsPaused = false;
        LogConsole->Output("Server(%d): accepting connections again (%d descriptors free)\n", id, left);
    }
    // Every connection waiting is taken now, not one a step.
    for (int32_t n = 0; n < NET_CLIENT_SET_CAPACITY && !dead; ++n) {
        if (left <= reserve) {
            // Stopped only when a connection is left waiting in the queue.
            if (!acceptsPaused && (n == 0 || Sock_Wait(listening->handle, true, false, 0) > 0)) {
                // The flag limits the log to one line for each pause. The waiting connections stay
                // in the system's queue and are taken when descriptors come free.
                acceptsPaused = true;
                LogConsole->Output(
                    "Server(%d): not accepting connections while %d of %d descriptors are free (%d are kept for the "
                    "game's files)\n",
                    id, left, limit, reserve);
            }
            return;
        }
        if (!AcceptOne(n == 0)) return;
        --left;  // a refused connection gives its descriptor back: the next count sees it
    }
}

// Counts the connections that already hold a place from the same network, so the newcomer is not
// among them. An address that cannot be parsed counts as having none.
int32_t zqServer::ConnectionsFrom(const char* address) const {
    uint32_t ip = 0;
    if (!Sock_ParseDotted(address, &ip)) return 0;
    int32_t n = 0;
    for (const zqSocket* socket : clients) {
        uint32_t other = 0;
        if (socket != nullptr && socket != listening && !socket->dead && socket->state != NET_STATE_CLOSED &&
            Sock_ParseDotted(socket->ip, &other) && SameShareNetwork(ip, other))
            ++n;
    }
    return n;
}

int32_t zqServer::AddressShare() const {
    // With 32 places at 25 percent a network may hold 8, and its ninth connection is refused.
    // Three places would give 0, which is raised to 1 so that each network can connect.
    const int64_t share = int64_t{maximumClients} * g_net.settings.addressSharePercent / 100;
    return share < 1 ? 1 : static_cast<int32_t>(share);
}

// Deletes the socket. It must not be in the client set or a slot yet, or a stale pointer would
// remain there.
void zqServer::Refuse(zqSocket* socket, const char* reason) {
    SockAddress peer;
    // AcceptOne fills in the address only for connections it admits, so the log line needs it
    // fetched here.
    if (Sock_PeerAddress(socket->handle, &peer)) Sock_AddressText(peer.ip, socket->ip);
    if (reason != nullptr) {
        LogConsole->Output("Client Refused: %s (%s)\n", socket->ip, reason);
    } else {
        LogConsole->Output("Client Refused: %s\n", socket->ip);
    }
    if (socket->Send(NET_REFUSAL, NET_REFUSAL_SIZE) < NET_REFUSAL_SIZE) LogConsole->Output("send error\n");
    delete socket;
}

// Timed from the accept, not from the last byte, so answering slowly a byte at a time gains
// nothing. No event is posted for a connection still in its handshake, so no handler can discard
// the server during this loop.
void zqServer::DropSlowHandshakes() {
    const int64_t now = Timing_GetMicroseconds();
    const int64_t limit = int64_t{g_net.settings.handshakeTimeoutMs} * 1000;
    for (zqSocket* socket : clients) {
        if (socket == nullptr || socket == listening || socket->dead || socket->state != NET_STATE_GREETED) continue;
        if (now - socket->acceptedAt <= limit) continue;
        LogConsole->Output("Client(%d) dropped: no handshake within %d ms: %s\n", socket->id,
                           g_net.settings.handshakeTimeoutMs, socket->ip);
        CloseConnection(socket);
    }
}

void zqServer::DropSilentConnections() {
    // Zero or less turns the idle limit off.
    if (g_net.settings.idleTimeoutMs <= 0) return;
    const int64_t now = Timing_GetMicroseconds();
    const int64_t limit = int64_t{g_net.settings.idleTimeoutMs} * 1000;
    for (zqSocket* socket : clients) {
        // A debugger may rightly stay silent (a person reading the game at a pause).
        if (socket == nullptr || socket == listening || socket->dead || socket->debugger ||
            socket->state != NET_STATE_CONNECTED)
            continue;
        // Counted from the last whole message: bytes of one still coming are no
        // sign of life, so a message begun must be complete within the time too.
        if (now - socket->lastMessageAt <= limit) continue;
        LogConsole->Output("Client(%d) dropped: silent for %d ms: %s\n", socket->id, g_net.settings.idleTimeoutMs,
                           socket->ip);
        CloseConnection(socket);
        // The disconnect event's handler may have discarded this server, in which case the rest of
        // the set is left alone.
        if (dead) return;
    }
}

void zqServer::CloseConnection(zqSocket* socket) {
    char ip[16];
    // Copied first because freeing the slot can delete the socket, and the event still needs its
    // address and port.
    std::memcpy(ip, socket->ip, sizeof ip);
    const int32_t peerPort = socket->port;
    DropClient(socket);
    socket->Close();
    // The earlier state decides whether anyone is told: the game or debugger hears of an end only
    // if the connection had been announced as connected.
    const int32_t before = socket->state;
    socket->state = NET_STATE_CLOSED;
    if (socket->debugger) {
        if (before == NET_STATE_CONNECTED) Debug_ConnectionClosed(socket);
        Network_Discard(socket);
        return;
    }
    // The slot is free before the event goes out, so a handler may already be given the same
    // number for something new. The event carries the old number.
    const int32_t slot = Network_FreeSocketSlot(socket);
    if (before == NET_STATE_CONNECTED) Network_PostConnectEvent(id, slot, peerPort, ip, false);
}

// Adds up what the buffers occupy, not how full they are. Send queues have caps of their own and
// are left out.
int64_t zqServer::HeldBytes() const {
    int64_t total = 0;
    for (const zqSocket* socket : clients)
        if (socket != nullptr && socket != listening) total += socket->HeldBytes();
    return total;
}

int64_t zqSocket::HeldBytes() const {
    return static_cast<int64_t>(receive.size()) + static_cast<int64_t>(ahead.size()) + payloadCapacity;
}

// Checks but does not grow anything: the caller does that on true. With a cap of 1000 and 900
// held, 100 more is allowed and 101 is not. Sockets without a server have no limit here.
bool zqSocket::MayGrow(const zqServer* server, int64_t more) {
    if (server == nullptr || more <= 0) return true;
    const int64_t held = server->HeldBytes();
    if (held + more <= g_net.settings.serverBufferCap) return true;
    LogConsole->Output(
        "ERROR: connection from %s would take the server's buffers past %lld bytes, connection dropped\n", ip,
        static_cast<long long>(g_net.settings.serverBufferCap));
    // Makes ReceivePackets report failure, after which ServeConnection closes the connection.
    oversize = true;
    return false;
}

// True means another connection may be tried, and a refused one counts as such; false ends the
// round. Nothing is entered in the set or the table until the checks have passed, so a refusal
// only has to delete the socket.
bool zqServer::AcceptOne(bool first) {
    SockAddress peer;
    const int32_t accepted = listening->Accept(&peer);
    if (accepted == SOCK_NONE) {
        // The first accept was promised a connection; after it, none waiting ends
        // the round. A failure is logged once until an accept succeeds again: one
        // that lasts (no descriptor left) would otherwise fill the log every step.
        const int32_t error = Sock_LastError();
        // With no descriptor free, accept fails before it looks at the queue: after
        // the first, it is a failure only while a connection is still waiting.
        if (!first && error != SOCK_ERR_WOULDBLOCK && Sock_Wait(listening->handle, true, false, 0) <= 0) return false;
        if ((first || error != SOCK_ERR_WOULDBLOCK) && error != acceptError) {
            acceptError = error;
            Winsock_ErrorText();
        }
        return false;
    }
    acceptError = 0;
    Sock_SetNonBlocking(accepted, true);
    Sock_SetNoDelay(accepted, true);
    zqSocket* socket = zqSocket::FromAccepted(accepted, kind, true);
    if (clientCount >= maximumClients) {
        Refuse(socket);
        return true;
    }
    char address[16];
    Sock_AddressText(peer.ip, address);
    // The whole range whose first number is 127 is this machine. It is exempt from the share
    // unless the setting counts it.
    const bool loopback = (peer.ip >> 24) == 127;
    if (!listening->debugger && (!loopback || g_net.settings.shareCountsLoopback) &&
        ConnectionsFrom(address) >= AddressShare()) {
        char network[16];
        Sock_AddressText(peer.ip & kShareNetworkMask, network);
        char reason[112];
        std::snprintf(reason, sizeof reason, "the addresses of %s/24 hold %d of the server's %d places", network,
                      AddressShare(), maximumClients);
        Refuse(socket, reason);
        return true;
    }
    int32_t slot = -1;
    if (listening->debugger) {
        // A debugger can run code as the player: only the player's own processes
        // may attach.
        uint32_t owner = 0;
        const bool known = Sock_PeerOwner(accepted, &owner);
        // A peer whose owner cannot be found is turned away like one with the wrong owner.
        if (!known || owner != Network_DebuggerOwner()) {
            if (known) {
                LogConsole->Output("Debugger: refused a connection from user %u (the game runs as user %u)\n", owner,
                                   Network_DebuggerOwner());
            } else {
                LogConsole->Output("Debugger: refused a connection whose user cannot be found\n");
            }
            delete socket;
            return true;
        }
        socket->debugger = true;
    } else {
        // The table is shared with the other servers and sockets, so it can be full while this
        // server still has places.
        slot = Network_AllocSocketSlot();
        if (slot < 0) {
            Refuse(socket);
            return true;
        }
        NetworkSlot* entry = Network_Slot(slot);
        entry->socket = socket;
        entry->accepted = true;
    }
    ++clientCount;
    // Both time limits start here; the idle one starts afresh when the handshake is done.
    socket->acceptedAt = Timing_GetMicroseconds();
    socket->lastMessageAt = socket->acceptedAt;
    AddToClientSet(socket);
    if (Sock_PeerAddress(accepted, &peer)) Sock_AddressText(peer.ip, socket->ip);
    LogConsole->Output("Client(%d) Connected: %s\n", slot, socket->ip);
    socket->port = port;
    if (!raw) {
        socket->state = NET_STATE_GREETED;
        if (socket->Send(NET_GREETING, NET_GREETING_SIZE) < NET_GREETING_SIZE) {
            RemoveFromClientSet(socket);
            LogConsole->Output("send error\n");
        }
    }
    if (socket->debugger) socket->debugBuffer = new Buffer_Standard(debugBufferSize, BUFFER_GROW, 1);
    if (slot >= 0) socket->id = slot;
    // A raw server has no handshake, so the game hears of the connection now. Otherwise
    // ProcessPacket posts this event once the client's answer is right. The id is set first
    // because the event carries it.
    if (raw) {
        socket->state = NET_STATE_CONNECTED;
        Network_PostConnectEvent(id, socket->id, port, socket->ip, true);
    }
    return true;
}

void zqServer::ServeConnection(zqSocket* socket) {
    const bool got = socket->ReceivePackets(this);
    // No data from a live socket that was due to be read means the peer has closed, the read
    // failed or a cap was passed. A dead socket has already been given up and must not be closed
    // twice.
    if (got || socket->dead || dead) return;
    LogConsole->Output("Client(%d) Disconnected: %s\n", socket->id, socket->ip);
    CloseConnection(socket);
}

void zqServer::PollUdp() {
    // The listening socket is the UDP server's only one: its address and port are overwritten with
    // the sender's for each datagram.
    int32_t handle = listening->handle;
    bool ready = false;
    if (Sock_WaitReadable(&handle, &ready, 1, 100) <= 0 || !ready) return;
    for (;;) {
        if (static_cast<int64_t>(datagrams.size()) < NET_LARGEST_DATAGRAM) {
            const int32_t waiting = listening->BytesAvailable();
            while (waiting > static_cast<int32_t>(datagrams.size()))
                datagrams.resize(datagrams.size() + NET_DATAGRAM_STEP);
        }
        SockAddress from;
        const int64_t n = Sock_ReceiveFrom(handle, datagrams.data(), static_cast<int64_t>(datagrams.size()),
                                           listening->callFlags, &from);
        if (n < 0) return;
        Sock_AddressText(from.ip, listening->ip);
        listening->port = from.port;
        ProcessPacket(listening, datagrams.data(), n);
        // A handler may have discarded the server, which closes this handle, so dead is tested
        // before the next receive.
        if (dead || !Network_ReadTimeLeft()) return;
    }
}
