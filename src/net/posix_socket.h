// The sockets' operating-system layer: IPv4 sockets over POSIX, with the error
// codes and texts the network layer reports. Errors are kept as the numbers
// games and logs know (10035 would block, 10061 refused ...), mapped from errno.
//
// Main thread (the debugger's service thread uses its own sockets through it).
#pragma once

#include <cstdint>

constexpr int32_t SOCK_NONE = -1;

// Error codes.
constexpr int32_t SOCK_ERR_WOULDBLOCK = 10035;
constexpr int32_t SOCK_ERR_TIMEDOUT = 10060;
constexpr int32_t SOCK_ERR_REFUSED = 10061;
constexpr int32_t SOCK_ERR_HOST_NOT_FOUND = 11001;

// An IPv4 address and port, both in host order.
struct SockAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// Ignores SIGPIPE (sends also pass MSG_NOSIGNAL) and raises the descriptor limit
// to its hard limit. Answers true (the layer cannot fail to start).
bool Sock_Startup();

// The code of the calling thread's last failed call, mapped from errno.
int32_t Sock_LastError();
int32_t Sock_MapErrno(int err);

// A new stream (TCP) or datagram (UDP) handle, or SOCK_NONE.
int32_t Sock_OpenTcp();
int32_t Sock_OpenUdp();
void Sock_Close(int32_t handle);

// Options; each answers 0 or -1 (Sock_LastError has the reason).
int32_t Sock_SetNoDelay(int32_t handle, bool on);
int32_t Sock_SetLingerOff(int32_t handle);
int32_t Sock_SetNonBlocking(int32_t handle, bool on);
int32_t Sock_SetBroadcast(int32_t handle, bool on);
int32_t Sock_SetReceiveTimeout(int32_t handle, int32_t milliseconds);
int32_t Sock_SetSendTimeout(int32_t handle, int32_t milliseconds);
int32_t Sock_SetReuseAddress(int32_t handle);
// The pending error of a connect (SO_ERROR), mapped; -1 when it cannot be read.
int32_t Sock_PendingError(int32_t handle);

int32_t Sock_Bind(int32_t handle, SockAddress address);
int32_t Sock_Listen(int32_t handle, int32_t backlog);
// The accepted handle (or SOCK_NONE) and the peer's address.
int32_t Sock_Accept(int32_t handle, SockAddress* peer);
// connect: 0, or -1 with Sock_LastError (SOCK_ERR_WOULDBLOCK while in progress).
int32_t Sock_Connect(int32_t handle, SockAddress address);
bool Sock_PeerAddress(int32_t handle, SockAddress* peer);
bool Sock_LocalAddress(int32_t handle, SockAddress* local);

// Byte counts, or -1. Receives never wait on a non-blocking handle; with
// dontWait they never wait at all.
int64_t Sock_Send(int32_t handle, const void* bytes, int64_t length, int32_t flags);
// Two blocks sent with one call, as if they were one: the bytes accepted or -1.
int64_t Sock_SendTwo(int32_t handle, const void* first, int64_t firstLength, const void* second, int64_t secondLength,
                     int32_t flags);
// The same without waiting, whatever the handle's mode: the bytes taken (0 when
// the system's buffer is full), or -1 on an error.
int64_t Sock_SendNow(int32_t handle, const void* first, int64_t firstLength, const void* second, int64_t secondLength,
                     int32_t flags);
int64_t Sock_Receive(int32_t handle, void* bytes, int64_t length, int32_t flags, bool dontWait);
int64_t Sock_SendTo(int32_t handle, const void* bytes, int64_t length, SockAddress to);
int64_t Sock_ReceiveFrom(int32_t handle, void* bytes, int64_t length, int32_t flags, SockAddress* from);
// Bytes waiting (FIONREAD; for a datagram socket the next datagram's size); 0
// when the query fails.
int32_t Sock_BytesAvailable(int32_t handle);

// Readiness: waits up to `microseconds` (0: not at all) for the handle to become
// readable and/or writable. Answers a mask of SOCK_READABLE / SOCK_WRITABLE
// (error and hang-up count as both), 0 on time-out, -1 on failure.
constexpr int32_t SOCK_READABLE = 1;
constexpr int32_t SOCK_WRITABLE = 2;
int32_t Sock_Wait(int32_t handle, bool read, bool write, int64_t microseconds);
// Readiness of many handles for reading at once: ready[i] set for each readable
// one. Answers the number ready, or -1.
int32_t Sock_WaitReadable(const int32_t* handles, bool* ready, int32_t count, int64_t microseconds);

// "%d.%d.%d.%d" of an address (out holds 16 bytes); dotted text to an address.
void Sock_AddressText(uint32_t ip, char out[16]);
bool Sock_ParseDotted(const char* text, uint32_t* ip);
// A name look-up for IPv4 (the system resolver): the first address, else false
// with the look-up's code in `error`.
bool Sock_LookUp(const char* host, uint32_t* ip, int32_t* error);

// The user owning the other end of a TCP connection on this machine: the owner of
// the peer's socket, as the system's table of TCP sockets ("/proc/net/tcp") lists
// it. False when the peer is not found there (another machine, no such table).
bool Sock_PeerOwner(int32_t handle, uint32_t* uid);
// The owner listed in such a table's text for the connection whose local end is
// `local` and remote end `remote`; false when no line matches.
bool Sock_FindConnectionOwner(const char* table, SockAddress local, SockAddress remote, uint32_t* uid);

// Descriptors the process may still open: its soft limit (RLIMIT_NOFILE, also
// written to `limit` when given) less those open now, counted in /proc/self/fd;
// INT32_MAX when the limit is unlimited or the count cannot be had.
int32_t Sock_DescriptorsLeft(int32_t* limit);

// The console line of an error code (the texts of the table), or null for codes
// without one.
const char* Sock_ErrorText(int32_t code);
