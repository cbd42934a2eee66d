// Network endpoints: the socket class (TCP client, UDP socket, or one end of a
// connection a server accepted), the listening server, and the table of 1024
// slots through which games address both by id. Framed packets and the connect
// handshake are in net_framing.cpp; the per-step driver, destruction and the
// events are in network.cpp.
//
// Everything is IPv4 and polled from the main thread: nothing here waits, except a
// blocking connect (up to the connect time-out, then two handshake waits).
#pragma once

#include <cstdint>
#include <vector>

#include "net/posix_socket.h"

class IBuffer;
class zqServer;

constexpr int32_t NET_SLOT_COUNT = 1024;
constexpr int32_t NET_CLIENT_SET_CAPACITY = 1024;
constexpr int32_t NET_DEFAULT_MAX_CLIENTS = 1014;
// Finished connects the kernel holds for a TCP server between two steps: as many
// as a server can take. A burst of clients arriving within one step must find room
// there, or the kernel drops their connects and each tries again only after a
// second or more (a queue of five let 133 of 200 honest clients wait past 10 s).
// They cost the runner nothing until accepted.
constexpr int32_t NET_LISTEN_BACKLOG = NET_CLIENT_SET_CAPACITY;
constexpr int32_t NET_BUILTIN_RECEIVE_SIZE = 65536;
constexpr int32_t NET_ACCEPTED_RECEIVE_SIZE = 4096;
constexpr int32_t NET_DEBUG_BUFFER_SIZE = 131072;
constexpr int32_t NET_DATAGRAM_STEP = 32768;
constexpr int32_t NET_LARGEST_DATAGRAM = 65535;
constexpr int32_t NET_READ_AHEAD = 8192;
constexpr int32_t NET_DEFAULT_TIMEOUT_MS = 120;
constexpr int32_t NET_BLOCKING_WAIT_MS = 5000;
// A server's accepted connection that has not answered the greeting within this
// is dropped (NetworkSettings::handshakeTimeoutMs).
constexpr int32_t NET_HANDSHAKE_TIMEOUT_MS = 5000;
// A connection of a (non-raw) server that completed the handshake and then
// completes no message for this long is closed (NetworkSettings::idleTimeoutMs; 0:
// never), so silent peers, and peers that trickle a message that never ends,
// cannot hold the server's places for ever.
constexpr int32_t NET_IDLE_TIMEOUT_MS = 120000;
// Descriptors a server leaves for the game's own files: it stops accepting while
// no more than this many (or a quarter of the process's limit, when that is less)
// are left, and accepts again once descriptors come free.
constexpr int32_t NET_DESCRIPTOR_RESERVE = 64;
// The share of a server's places one network (the peers' /24) may hold, in
// percent (a quarter); connections from this machine (127.0.0.0/8) are not
// counted unless the settings say so.
constexpr int32_t NET_ADDRESS_SHARE_PERCENT = 25;
// Bytes all connections of one server may hold in their buffers together; a
// connection whose growth would pass it is dropped. One connection holds at most
// a frame (NET_FRAME_CAP) and its buffers.
constexpr int64_t NET_SERVER_BUFFER_CAP = int64_t{80} * 1024 * 1024;

// A frame's reading of the network (every socket and server Network_Update polls)
// stops once this much time has gone, each socket having had at least one packet
// or datagram: what is left waits for the next frame, so a peer sending without
// pause cannot hold a frame.
constexpr int64_t NET_READ_BUDGET_US = 20000;
// Bytes of a TCP connection's sends the peer has not yet taken, held and sent on
// later frames (sends never wait): at most a largest packet and its header a
// connection, and this many for all of them together. A send past either fails
// with -1 and a line, sending nothing.
constexpr int64_t NET_SEND_QUEUE_CAP = int64_t{64} * 1024 * 1024 + 12;
constexpr int64_t NET_SEND_QUEUE_TOTAL_CAP = int64_t{256} * 1024 * 1024;

constexpr int32_t NET_KIND_TCP = 0;
constexpr int32_t NET_KIND_UDP = 1;
constexpr int32_t NET_KIND_BLUETOOTH = 2;

// Server-side state of an accepted connection.
constexpr int32_t NET_STATE_NONE = 0;
constexpr int32_t NET_STATE_GREETED = 1;
constexpr int32_t NET_STATE_CONNECTED = 2;
constexpr int32_t NET_STATE_CLOSED = 3;

class zqSocket {
public:
    explicit zqSocket(int32_t kind);
    ~zqSocket();
    zqSocket(const zqSocket&) = delete;
    zqSocket& operator=(const zqSocket&) = delete;

    static zqSocket* FromAccepted(int32_t handle, int32_t kind, bool withBuffer);

    void AllocReceiveBuffer(int32_t size);
    bool CreateByKind();
    // Handle and options of a server's listening socket; -1 on failure.
    int32_t Create();
    int32_t Bind(SockAddress address);
    int32_t Listen(int32_t backlog);
    int32_t Accept(SockAddress* peer);
    int64_t Receive(void* bytes, int64_t size);
    int32_t BytesAvailable() const { return Sock_BytesAvailable(handle); }
    // A TCP connection's send never waits: what the system does not take now is
    // queued (behind what is queued already) and sent by FlushQueue on later
    // frames. The length, or -1 (an error, or past the queue's caps, with a line).
    // A debugger connection's and a datagram socket's sends go out directly.
    int64_t Send(const void* bytes, int64_t length);
    // The two blocks as one send, queued alike; their length together, or -1.
    int64_t SendQueued(const void* first, int64_t firstLength, const void* second, int64_t secondLength);
    // Sends what the system takes of the queue now; an error drops the queue (a line).
    void FlushQueue();
    int64_t QueuedBytes() const { return static_cast<int64_t>(outgoing.size()) - outgoingStart; }
    // Bytes read from the system that wait in this socket's buffers for their turn
    // (a read stopped at the frame's budget): the socket is read on the next
    // frame whether or not the system has more for it.
    bool HoldsUnread() const;
    void Close();
    int32_t SetTimeouts(int32_t receiveMs, int32_t sendMs);

    // TCP connect alone: 0 on success or while pending, else the failing code.
    int32_t ConnectTcp(const char* host, int32_t port);
    void CheckPendingConnect();

    // Datagrams: SendToHost answers 0, -1 (host not found), -2 (failed), -3 (short);
    // SendTo the bytes on the wire (length, + 12 with the header) or that code.
    int32_t SendToHost(const char* host, int32_t port, const uint8_t* bytes, int32_t length);
    int32_t SendTo(const char* host, int32_t port, const uint8_t* bytes, int32_t length, bool withHeader);
    int32_t SendBroadcast(int32_t port, const uint8_t* bytes, int32_t length);
    void ReceiveDatagrams();

    // Framed packets and the handshake (net_framing.cpp).
    int32_t SendPacket(const uint8_t* bytes, int32_t length);
    bool ReadPacketHeader();
    bool ReceivePackets(zqServer* server);
    // A greeted connection's read: nothing but the 16-byte answer is taken; false
    // when the peer closed.
    bool ReceiveAnswer(zqServer* server, bool* got);
    // Bytes this socket's buffers hold.
    int64_t HeldBytes() const;
    // Whether the buffers may grow by `more` bytes: always for a client; for a
    // server's connection while the server's total stays within its cap (else the
    // connection is marked to be dropped).
    bool MayGrow(const zqServer* server, int64_t more);
    // The reader's receive: bytes read ahead first, then the socket; 0 closed,
    // below 0 nothing waiting.
    int64_t ReadStream(uint8_t* to, int64_t size);
    void FlushPartial(zqServer* server);
    void Deliver(int64_t length, const uint8_t* bytes);
    // Posts the data event of a large game packet's payload held in a block the
    // event's buffer takes over.
    void DeliverBlock(uint8_t* block, int64_t size);
    // Posts the data event of a payload in such a block.
    void PostData(uint8_t* block, int64_t size);
    // Whether the packet whose header was just read takes the payload block.
    bool ReadsIntoEvent(const zqServer* server) const;
    void StartPayloadBlock();
    void GrowPayloadBlock();
    int32_t Connect(const char* host, int32_t port);
    int32_t Handshake();
    int32_t WaitForData(int32_t milliseconds, int32_t count);
    int32_t ReadAvailable(int32_t count);

    // Grows the receive buffer to at least `size` bytes, keeping its contents.
    void GrowReceive(int64_t size);
    // Closes the handle and marks it none; the send queue goes with it.
    void CloseHandle();
    void DropQueue();

    int32_t handle = SOCK_NONE;
    int32_t broadcastHandle = SOCK_NONE;
    int32_t kind = NET_KIND_TCP;
    int32_t callFlags = 0;
    int32_t state = NET_STATE_NONE;
    bool debugger = false;
    bool connectPending = false;
    bool connectFailed = false;  // the pending connect has reported an error
    bool nonBlockingConnect = false;
    bool handshakePending = false;
    bool reliable = false;
    int32_t handshakeStage = 0;
    int64_t stageStart = 0;
    int64_t connectStart = 0;
    int64_t acceptedAt = 0;     // when a server accepted it (its handshake's start)
    int64_t lastMessageAt = 0;  // when its last whole message (or its handshake's answer) came
    IBuffer* debugBuffer = nullptr;
    std::vector<uint8_t> receive;  // receive capacity = its size
    std::vector<uint8_t> sendBuffer;
    // Bytes sent by the game that the peer has not taken yet: [outgoingStart, end).
    std::vector<uint8_t> outgoing;
    int64_t outgoingStart = 0;
    int32_t id = -1;
    char ip[16] = {};
    int32_t port = 0;
    int32_t receiveTimeout = NET_DEFAULT_TIMEOUT_MS;
    int32_t sendTimeout = NET_DEFAULT_TIMEOUT_MS;
    // 0 idle (or, with bytes read, a header still arriving), -1 unframed bytes,
    // above 0 the packet's total.
    int64_t expectedSize = 0;
    int64_t bytesRead = 0;
    // A game or debugger header has come on this connection: a header arriving
    // split is waited for, never handed over as unframed bytes.
    bool framed = false;
    // Bytes the reader took from the socket ahead of its need ([aheadStart, aheadEnd)).
    std::vector<uint8_t> ahead;
    int64_t aheadStart = 0;
    int64_t aheadEnd = 0;
    bool smallPackets = true;  // the last packet was smaller than the read-ahead
    // A large game packet's payload is read straight into the block that its data
    // event's buffer takes over, never through `receive`: the header stays in
    // `receive`, the payload's bytes so far are bytesRead - 12. The block starts at
    // what the receive buffer holds (at least 64 KB) and doubles as bytes arrive, up
    // to the claimed length.
    uint8_t* payload = nullptr;
    int64_t payloadCapacity = 0;
    // Set when the socket was destroyed while a poll that holds it was running;
    // it is deleted once the outermost poll has finished.
    bool dead = false;
    // The connection passed a cap (a header claiming more than the frame cap, or
    // growth past its server's buffer cap): it is given up.
    bool oversize = false;
};

class zqServer {
public:
    explicit zqServer(bool raw);
    ~zqServer();
    zqServer(const zqServer&) = delete;
    zqServer& operator=(const zqServer&) = delete;

    int32_t Start(int32_t kind, int32_t port, int32_t maximumClients, bool debuggerServer);
    void SetSlot(int32_t slot);
    void Poll();
    void PollTcp();
    void PollUdp();
    void ProcessPacket(zqSocket* socket, const uint8_t* bytes, int64_t length);
    bool DropClient(zqSocket* socket);
    bool AddToClientSet(zqSocket* socket);
    bool RemoveFromClientSet(zqSocket* socket);
    bool HasClient(const zqSocket* socket) const;
    // Bytes the buffers of all its connections hold.
    int64_t HeldBytes() const;

    zqSocket* listening = nullptr;
    std::vector<zqSocket*> clients;  // NET_CLIENT_SET_CAPACITY entries, null = free
    std::vector<uint8_t> datagrams;
    int32_t debugBufferSize = NET_DEBUG_BUFFER_SIZE;
    int32_t id = -1;
    bool raw = false;
    int32_t kind = NET_KIND_TCP;
    int32_t maximumClients = NET_DEFAULT_MAX_CLIENTS;
    int32_t clientCount = 0;
    bool dead = false;
    int32_t port = 0;
    // Accepts stopped to keep the descriptor reserve (logged once a stop).
    bool acceptsPaused = false;
    // The code of the last failed accept, logged once until an accept succeeds.
    int32_t acceptError = 0;

    // How many of its connections come from the address's network, its /24
    // (dotted text).
    int32_t ConnectionsFrom(const char* ip) const;
    // The places one network may hold.
    int32_t AddressShare() const;

private:
    // Takes the waiting connections while the descriptor reserve allows.
    void AcceptWaiting();
    // False when no connection was waiting.
    bool AcceptOne(bool first);
    void DropSlowHandshakes();
    void DropSilentConnections();
    // Closes a connection the server gives up (its slot freed; the game told when
    // it had connected).
    void CloseConnection(zqSocket* socket);
    void Refuse(zqSocket* socket, const char* reason = nullptr);
    void ServeConnection(zqSocket* socket);
};

// The socket table.
struct NetworkSlot {
    bool inUse = false;
    bool accepted = false;
    zqSocket* socket = nullptr;
    zqServer* server = nullptr;
};
NetworkSlot* Network_Slot(int32_t id);
int32_t Network_AllocSocketSlot();
int32_t Network_FreeSocketSlot(zqSocket* socket);
void Network_PollServers();
// The socket a slot stands for: its socket, or its server's listening socket.
zqSocket* Network_SlotSocket(int32_t id);

// The frame's read budget (NET_READ_BUDGET_US from Begin); without one running,
// reads are not bounded. Whether time is left of it.
void Network_BeginReadBudget();
void Network_EndReadBudget();
bool Network_ReadTimeLeft();

// Deletes a socket or server now, or, inside a poll, once the outermost poll ends.
void Network_Discard(zqSocket* socket);
void Network_Discard(zqServer* server);
// Brackets a poll: destruction inside it is deferred to its end.
void Network_EnterPoll();
void Network_LeavePoll();

// Shared state and settings.
struct NetworkSettings {
    int32_t connectTimeoutMs = 50000;
    bool nonBlockingConnect = false;
    bool debugDumps = false;  // "-networkdebug"
    int32_t handshakeTimeoutMs = NET_HANDSHAKE_TIMEOUT_MS;
    int32_t idleTimeoutMs = NET_IDLE_TIMEOUT_MS;  // "-netidletimeout"
    int32_t descriptorReserve = NET_DESCRIPTOR_RESERVE;
    int32_t addressSharePercent = NET_ADDRESS_SHARE_PERCENT;
    bool shareCountsLoopback = false;
    int64_t serverBufferCap = NET_SERVER_BUFFER_CAP;
    // The user a debugger connection's peer must run as; -1: the game's own user.
    int64_t debuggerOwner = -1;
    char broadcastAddress[16] = "255.255.255.255";
};
NetworkSettings& Network_Settings();
// The user a debugger's process must run as to attach (the game's effective user
// unless the settings name another).
uint32_t Network_DebuggerOwner();
// The code of the last socket error: a failed look-up or connection (0 after a
// socket is made or connects).
int32_t Network_LastError();
void Winsock_Init();
// Prints the text of the last error code (nothing for codes without one).
void Winsock_ErrorText();
void Network_SetBroadcastAddress(const char* dotted);

// Name resolution: "localhost" is 127.0.0.1 and dotted text converts directly, with
// no look-up; anything else asks the resolver (replaceable for tests). False with
// the look-up's code in Network_LastError().
using NetworkResolver = bool (*)(const char* host, uint32_t* ip, int32_t* error);
void Network_SetResolver(NetworkResolver resolver);  // null: the system's
bool Network_ResolveAddress(const char* host, uint32_t* ip);
// The dotted text of a host (out holds 16 bytes); false when it cannot be resolved.
bool Network_ResolveToText(const char* host, char out[16]);

// "%08x :: " lines of 16 bytes to the log console.
void Network_HexDump(const uint8_t* bytes, int64_t length);

// The events (network.cpp).
void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, const char* ip, bool connected);
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded);
void Network_PostDataEvent(int32_t socketId, int32_t buffer, int32_t size);
