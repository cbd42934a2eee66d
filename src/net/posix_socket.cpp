/*
 * Wraps Linux IPv4 sockets in a handle-based interface whose error numbers are those of Winsock.
 * Addresses travel as host-order values and are swapped to network order at the system calls.
 * Calls that fail with -1 or SOCK_NONE leave the reason in errno, which Sock_LastError translates,
 * so it has to be asked before another call overwrites it. Sock_Startup changes process-wide
 * settings; the other functions work on the handle or text they are given. The last two find the
 * local user behind the far end of a connection by searching the kernel's TCP table.
 */
#include "net/posix_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

sockaddr_in ToSockaddr(SockAddress address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(address.port);
    a.sin_addr.s_addr = htonl(address.ip);
    return a;
}

SockAddress FromSockaddr(const sockaddr_in& a) {
    SockAddress out;
    out.ip = ntohl(a.sin_addr.s_addr);
    out.port = ntohs(a.sin_port);
    return out;
}

int32_t Result(int r) { return r < 0 ? -1 : 0; }

// Rounds up to poll's whole milliseconds, so a short wait does not turn into a busy poll: 1
// microsecond gives 1 ms and 1500 give 2 ms. Zero or less means no wait, never poll's endless
// wait, and the cap of 1000000 ms keeps the value within int.
int PollTimeout(int64_t microseconds) {
    if (microseconds <= 0) return 0;
    const int64_t ms = (microseconds + 999) / 1000;
    return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

}  // namespace

bool Sock_Startup() {
    // Without this, writing to a connection the peer has closed could end the process; with it the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // An unprivileged process may raise its soft limit as far as the hard one. A failure is
        // ignored, and the old limit then stays in force.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
}

// Estimates how many more descriptors the process can open, as the soft limit less the numbers in
// use below it: a limit of 1024 with 10 in use gives 1014. An unlimited, unreadable or very large
// limit is reported as the greatest int32_t, both as the result and in limitOut.
int32_t Sock_DescriptorsLeft(int32_t* limitOut) {
    constexpr int32_t kPlenty = std::numeric_limits<int32_t>::max();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(kPlenty)) {
        if (limitOut != nullptr) *limitOut = kPlenty;
        return kPlenty;
    }
    const auto soft = static_cast<int32_t>(limit.rlim_cur);
    if (limitOut != nullptr) *limitOut = soft;
    DIR* folder = opendir("/proc/self/fd");
    // Having no descriptor left to open the folder is itself the answer, 0. Other failures say
    // nothing about the count, so they are not taken as a shortage.
    if (folder == nullptr) return errno == EMFILE || errno == ENFILE ? 0 : kPlenty;
    // The limit bounds descriptor numbers, not their count: only descriptors
    // numbered below it take a number a new one could get (one inherited at a
    // high number, or opened before the limit was lowered, takes none).
    const int own = dirfd(folder);  // the folder's own descriptor is not counted
    int32_t open = 0;
    while (const dirent* entry = readdir(folder)) {
        // Skips "." and "..", which are not descriptors.
        if (entry->d_name[0] == '.') continue;
        const long number = std::strtol(entry->d_name, nullptr, 10);
        if (number != own && number < soft) ++open;
    }
    closedir(folder);
    return open < soft ? soft - open : 0;
}

// Translates errno values into Winsock numbers, so that callers can test one set of codes. An
// errno of 0 stays 0, and one without a case of its own becomes 10022, the same number as EINVAL.
int32_t Sock_MapErrno(int err) {
    switch (err) {
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        // The process's own limit and the system-wide one share a code.
        case EMFILE:
        case ENFILE:
            return 10024;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two values differ, since equal case labels would not compile.
        case EWOULDBLOCK:
#endif
        case EINPROGRESS:
            return SOCK_ERR_WOULDBLOCK;  // connect's would-block
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case EOPNOTSUPP:
            return 10045;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ETIMEDOUT:
            return SOCK_ERR_TIMEDOUT;
        case ECONNREFUSED:
            return SOCK_ERR_REFUSED;
        case EHOSTUNREACH:
            return 10065;
        default:
            return err == 0 ? 0 : 10022;
    }
}

int32_t Sock_LastError() { return Sock_MapErrno(errno); }

int32_t Sock_OpenTcp() {
    // Close-on-exec keeps the socket from leaking into programs the process starts.
    const int h = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return h < 0 ? SOCK_NONE : h;
}

int32_t Sock_OpenUdp() {
    const int h = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return h < 0 ? SOCK_NONE : h;
}

void Sock_Close(int32_t handle) {
    // Negative handles are let through without effect, so a handle that failed to open can be
    // passed here.
    if (handle >= 0) close(handle);
}

int32_t Sock_SetNoDelay(int32_t handle, bool on) {
    const int v = on ? 1 : 0;
    return Result(setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v));
}

int32_t Sock_SetLingerOff(int32_t handle) {
    // A zeroed linger switches the option off: close returns at once while the system goes on
    // delivering what is still queued.
    linger l{};
    return Result(setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int32_t Sock_SetNonBlocking(int32_t handle, bool on) {
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return -1;
    return Result(fcntl(handle, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)));
}

int32_t Sock_SetBroadcast(int32_t handle, bool on) {
    const int v = on ? 1 : 0;
    return Result(setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &v, sizeof v));
}

namespace {
// Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. Zero or a
// negative value leaves the timeval at zero, which the system takes as no timeout, so a blocking
// call may then wait for ever.
int32_t SetTimeout(int32_t handle, int option, int32_t milliseconds) {
    timeval tv{};
    if (milliseconds > 0) {
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
    }
    return Result(setsockopt(handle, SOL_SOCKET, option, &tv, sizeof tv));
}
}  // namespace

int32_t Sock_SetReceiveTimeout(int32_t handle, int32_t milliseconds) {
    return SetTimeout(handle, SO_RCVTIMEO, milliseconds);
}
int32_t Sock_SetSendTimeout(int32_t handle, int32_t milliseconds) {
    return SetTimeout(handle, SO_SNDTIMEO, milliseconds);
}

int32_t Sock_SetReuseAddress(int32_t handle) {
    // Lets a listening port be bound again while old connections on it are still in TIME_WAIT.
    const int v = 1;
    return Result(setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v));
}

// Gives the outcome of a non-blocking connect once the socket turns writable: 0 for success,
// otherwise a Winsock number. Reading SO_ERROR also clears it, so the result has to be kept; a
// second call would report 0. A return of -1 means the query itself failed.
int32_t Sock_PendingError(int32_t handle) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -1;
    return err == 0 ? 0 : Sock_MapErrno(err);
}

int32_t Sock_Bind(int32_t handle, SockAddress address) {
    const sockaddr_in a = ToSockaddr(address);
    return Result(bind(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int32_t Sock_Listen(int32_t handle, int32_t backlog) { return Result(listen(handle, backlog)); }

int32_t Sock_Accept(int32_t handle, SockAddress* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // On Linux the new socket does not inherit O_NONBLOCK from the listener, so it starts out
    // blocking whatever the listener's mode.
    const int h = accept4(handle, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (h < 0) return SOCK_NONE;
    if (peer != nullptr) *peer = FromSockaddr(a);
    return h;
}

// On a non-blocking socket a connect that is merely under way also returns -1; Sock_LastError then
// gives SOCK_ERR_WOULDBLOCK, which is not a failure.
int32_t Sock_Connect(int32_t handle, SockAddress address) {
    const sockaddr_in a = ToSockaddr(address);
    return Result(connect(handle, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

bool Sock_PeerAddress(int32_t handle, SockAddress* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&a), &len) < 0) return false;
    *peer = FromSockaddr(a);
    return true;
}

bool Sock_LocalAddress(int32_t handle, SockAddress* local) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&a), &len) < 0) return false;
    *local = FromSockaddr(a);
    return true;
}

// The count returned can be less than length when a stream socket's buffer has little room; the
// caller has to send the rest.
int64_t Sock_Send(int32_t handle, const void* bytes, int64_t length, int32_t flags) {
    const ssize_t n = send(handle, bytes, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    return n < 0 ? -1 : n;
}

// Sends two pieces in one system call without copying them together first, so on a datagram socket
// they form a single datagram. The count returned covers both: with pieces of 4 and 100 bytes, a
// result of 60 means the first went whole and 56 bytes of the second followed.
int64_t Sock_SendTwo(int32_t handle, const void* first, int64_t firstLength, const void* second, int64_t secondLength,
                     int32_t flags) {
    iovec parts[2];
    // iovec has no const pointer, but sendmsg only reads through it.
    parts[0].iov_base = const_cast<void*>(first);
    parts[0].iov_len = static_cast<size_t>(firstLength);
    parts[1].iov_base = const_cast<void*>(second);
    parts[1].iov_len = static_cast<size_t>(secondLength);
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = secondLength > 0 ? 2 : 1;
    const ssize_t n = sendmsg(handle, &message, flags | MSG_NOSIGNAL);
    return n < 0 ? -1 : n;
}

// Never blocks, whatever the socket's mode. A full buffer or an interrupted call counts as 0 bytes
// taken, so -1 is left for real failures and the caller can keep the data for later.
int64_t Sock_SendNow(int32_t handle, const void* first, int64_t firstLength, const void* second, int64_t secondLength,
                     int32_t flags) {
    const int64_t n = Sock_SendTwo(handle, first, firstLength, second, secondLength, flags | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return n;
}

int64_t Sock_Receive(int32_t handle, void* bytes, int64_t length, int32_t flags, bool dontWait) {
    // Stops a negative length from turning into a huge size_t. With a positive length, a 0 from a
    // TCP socket means the peer has finished sending.
    if (length <= 0) return 0;
    const ssize_t n = recv(handle, bytes, static_cast<size_t>(length), flags | (dontWait ? MSG_DONTWAIT : 0));
    return n < 0 ? -1 : n;
}

int64_t Sock_SendTo(int32_t handle, const void* bytes, int64_t length, SockAddress to) {
    const sockaddr_in a = ToSockaddr(to);
    const ssize_t n = sendto(handle, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return n < 0 ? -1 : n;
}

// Takes one waiting datagram and never blocks; with none waiting it returns -1 and errno says
// would-block. A datagram longer than length is cut and its tail lost. A result of 0 is a valid
// empty datagram, not a closed connection.
int64_t Sock_ReceiveFrom(int32_t handle, void* bytes, int64_t length, int32_t flags, SockAddress* from) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = recvfrom(handle, bytes, static_cast<size_t>(length), flags | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return -1;
    if (from != nullptr) *from = FromSockaddr(a);
    return n;
}

// A failed query also gives 0, so 0 does not prove that the socket is healthy. On a UDP socket
// Linux reports the size of the next datagram, not the sum of those waiting.
int32_t Sock_BytesAvailable(int32_t handle) {
    int n = 0;
    if (handle < 0 || ioctl(handle, FIONREAD, &n) < 0) return 0;
    return n;
}

// Returns a mask of what is ready, 0 on timeout and -1 on failure, which includes a wait broken by
// a signal.
int32_t Sock_Wait(int32_t handle, bool read, bool write, int64_t microseconds) {
    pollfd p{};
    p.fd = handle;
    p.events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    const int r = poll(&p, 1, PollTimeout(microseconds));
    if (r < 0) return -1;
    if (r == 0) return 0;
    int32_t mask = 0;
    // The system reports these conditions even when not asked for. Setting both bits sends the
    // caller on to its read or write, which then meets the actual error; the mask can therefore
    // hold a bit that was not requested.
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) mask = SOCK_READABLE | SOCK_WRITABLE;
    if ((p.revents & POLLIN) != 0) mask |= SOCK_READABLE;
    if ((p.revents & POLLOUT) != 0) mask |= SOCK_WRITABLE;
    return mask;
}

// Waits on many sockets at once; handles and ready must each hold count elements. Every ready
// entry is written, and all are false after a timeout or failure. An entry is also true for an
// error or hang-up, so the next read can find it.
int32_t Sock_WaitReadable(const int32_t* handles, bool* ready, int32_t count, int64_t microseconds) {
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        fds[static_cast<size_t>(i)].fd = handles[i];
        fds[static_cast<size_t>(i)].events = POLLIN;
    }
    // ppoll takes nanoseconds, so waits under a millisecond are kept exactly: 1500000 us becomes 1
    // s and 500000000 ns. Left at zero, it returns at once.
    timespec wait{};
    if (microseconds > 0) {
        wait.tv_sec = static_cast<time_t>(microseconds / 1000000);
        wait.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
    }
    const int r = ppoll(fds.data(), static_cast<nfds_t>(count), &wait, nullptr);
    for (int32_t i = 0; i < count; ++i) ready[i] = r > 0 && fds[static_cast<size_t>(i)].revents != 0;
    return r < 0 ? -1 : r;
}

void Sock_AddressText(uint32_t ip, char out[16]) {
    // Written digit by digit: every received datagram names its sender this way.
    char* at = out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint32_t part = (ip >> shift) & 0xFFu;
        if (part >= 100) *at++ = static_cast<char>('0' + part / 100);
        // The test is on the whole part, so an inner zero is kept: 105 gives 1, then 10 % 10 = 0,
        // then 5, while 7 gives a single digit.
        if (part >= 10) *at++ = static_cast<char>('0' + part / 10 % 10);
        *at++ = static_cast<char>('0' + part % 10);
        if (shift > 0) *at++ = '.';
    }
    *at = '\0';
}

// Accepts only a complete dotted address of four decimal parts and does no name lookup. On failure
// *ip is left untouched.
bool Sock_ParseDotted(const char* text, uint32_t* ip) {
    in_addr a{};
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return false;
    *ip = ntohl(a.s_addr);
    return true;
}

// Resolves a name to the first IPv4 address found, blocking until the resolver answers. Every
// failure is reported as SOCK_ERR_HOST_NOT_FOUND, with *ip left as it was; *error is written only
// on failure.
bool Sock_LookUp(const char* host, uint32_t* ip, int32_t* error) {
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int r = (host == nullptr || host[0] == '\0') ? EAI_NONAME : getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
        if (found != nullptr) freeaddrinfo(found);
        *error = SOCK_ERR_HOST_NOT_FOUND;
        return false;
    }
    *ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// The texts are static, so the caller must not free them, and they end in a newline. Codes without
// a text give null, among them 10048, which Sock_MapErrno can return; callers have to test for it.
const char* Sock_ErrorText(int32_t code) {
    switch (code) {
        case 10004:
            return "Error (WSAEINTR): interrupted system call\n";
        case 10009:
            return "Error (WSAEBADF): bad file number\n";
        case 10013:
            return "Error (WSAEACCES): permission denied\n";
        case 10014:
            return "Error (WSAEFAULT): bad address\n";
        case 10022:
            return "Error (WSAEINVAL): invalid argument\n";
        case 10024:
            return "Error (WSAEMFILE): too many open files\n";
        case 10035:
            return "Error (WSAEWOULDBLOCK): operation would block\n";
        case 10036:
            return "Error (WSAEINPROGRESS): operation now in progress\n";
        case 10037:
            return "Error (WSAEALREADY): operation already in progress\n";
        case 10038:
            return "Error (WSAENOTSOCK): socket operation on non-socket\n";
        case 10039:
            return "Error (WSAEDESTADDRREQ): destination address required\n";
        case 10040:
            return "Error (WSAEDESTADDRREQ): message too long\n";
        case 10041:
            return "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
        case 10042:
            return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n";
        case 10043:
            return "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
        case 10045:
            return "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
        case 10060:
            return "Error (WSAETIMEDOUT): Connection timed out.\n";
        case 10061:
            return "Error (WSAECONNREFUSED): Connection refused.\n";
        case 10108:
            return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n";
        default:
            return nullptr;
    }
}

// Searches text in the layout of /proc/net/tcp for the line with exactly these two ends and gives
// its owner's uid. *uid is written only on a match.
bool Sock_FindConnectionOwner(const char* table, SockAddress local, SockAddress remote, uint32_t* uid) {
    if (table == nullptr) return false;
    // Addresses are printed as the 32-bit value of the address's bytes in memory
    // (network order read as a host word), ports in host order.
    const uint32_t localWord = htonl(local.ip);
    const uint32_t remoteWord = htonl(remote.ip);
    for (const char* line = table; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        char text[512];
        // Each line is copied and terminated so that sscanf cannot run on into the next one;
        // anything past 511 characters is dropped.
        const size_t n = length < sizeof text - 1 ? length : sizeof text - 1;
        std::memcpy(text, line, n);
        text[n] = '\0';
        unsigned slot = 0, lip = 0, lport = 0, rip = 0, rport = 0, state = 0, owner = 0;
        // Starred fields are read but not counted, so 7 means that every wanted field was found.
        // The table's heading line fails to parse and is passed over.
        if (std::sscanf(text, " %u: %x:%x %x:%x %x %*x:%*x %*x:%*x %*x %u", &slot, &lip, &lport, &rip, &rport, &state,
                        &owner) == 7 &&
            lip == localWord && lport == local.port && rip == remoteWord && rport == remote.port) {
            *uid = owner;
            return true;
        }
        if (end == nullptr) break;
        line = end + 1;
    }
    return false;
}

// Works only when both ends are on this machine, since only then does the kernel's table also hold
// the peer's end. A remote peer has no such line, and the result is false.
bool Sock_PeerOwner(int32_t handle, uint32_t* uid) {
    SockAddress self;
    SockAddress peer;
    if (!Sock_LocalAddress(handle, &self) || !Sock_PeerAddress(handle, &peer)) return false;
    const int fd = open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> table;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // An interrupted read is tried again; end of file or another error ends the loop, and
        // whatever was read by then is searched.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        table.insert(table.end(), chunk, chunk + n);
        // A table past this holds more connections than a game's machine has.
        if (table.size() > (size_t{64} << 20)) break;
    }
    close(fd);
    // The search takes a C string, so the collected bytes need a terminator; an empty table
    // becomes an empty string and finds nothing.
    table.push_back('\0');
    // The peer's end of the connection is the line whose local end is the peer.
    return Sock_FindConnectionOwner(table.data(), peer, self, uid);
}
