// Peers that try to hold a server's memory or its client places: bytes before the
// handshake, packets that never end, handshakes that never come, many connections
// at once. Every peer is a raw POSIX socket on 127.0.0.1.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/net_handshake.h"
#include "net_test_support.h"
#include "support/sanitizer.h"

namespace {

// Resident bytes of this process.
int64_t ResidentBytes() {
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    long long pages = 0, resident = 0;
    const int got = std::fscanf(file, "%lld %lld", &pages, &resident);
    std::fclose(file);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The descriptor limit that leaves exactly `free` numbers for new descriptors:
// the limit bounds numbers, so an open descriptor above it takes none, and a
// gap below it is one more.
rlim_t LimitLeaving(int free) {
    std::vector<bool> open;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const auto number = static_cast<size_t>(std::strtoul(entry->d_name, nullptr, 10));
            if (static_cast<int>(number) == own) continue;
            if (number >= open.size()) open.resize(number + 1);
            open[number] = true;
        }
        closedir(folder);
    }
    rlim_t limit = 0;
    for (int left = free; left > 0; ++limit) {
        if (limit >= open.size() || !open[limit]) --left;
    }
    return limit;
}

// Lowers the process's descriptor limit to leave exactly `free` numbers, and puts the
// limit back when it goes.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int free) {
        if (getrlimit(RLIMIT_NOFILE, &old_) != 0) return;
        rlimit low = old_;
        low.rlim_cur = LimitLeaving(free);
        set_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~DescriptorLimit() {
        if (set_) setrlimit(RLIMIT_NOFILE, &old_);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool Set() const { return set_; }

private:
    rlimit old_{};
    bool set_ = false;
};

std::vector<uint8_t> Answer() {
    std::vector<uint8_t> answer;
    PutLe(&answer, NET_ANSWER_A);
    PutLe(&answer, NET_ANSWER_B);
    PutLe(&answer, NET_ANSWER_SIZE);
    PutLe(&answer, 0);
    return answer;
}

class HostilePeerTest : public NetTest {
protected:
    // Connects a raw peer and runs its side of the handshake to the confirmation.
    int HandshakenPeer(int port) {
        const int fd = RawConnect(port);
        EXPECT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
        const std::vector<uint8_t> answer = Answer();
        RawSend(fd, answer.data(), answer.size());
        EXPECT_EQ(RawRead(fd, NET_CONFIRM_SIZE).size(), static_cast<size_t>(NET_CONFIRM_SIZE));
        return fd;
    }
    // Sends as much of `bytes` from `at` on as the socket takes now; false when
    // the connection is gone.
    static bool SendSome(int fd, const std::vector<uint8_t>& bytes, size_t* at = nullptr) {
        size_t from = at != nullptr ? *at : 0;
        if (from >= bytes.size()) return true;
        const ssize_t n = send(fd, bytes.data() + from, bytes.size() - from, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (at != nullptr) *at += static_cast<size_t>(n);
        return true;
    }
    // A raw peer connecting from `from` (any 127.x.y.z address is this machine).
    int ConnectFrom(const char* from, int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        rawFds_.push_back(fd);
        return fd;
    }
    // Whether the server closed the peer's connection (read to its end).
    static bool ClosedByServer(int fd) {
        uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }
};

// Before the handshake nothing but the answer is read: a header claiming 64 MiB
// and the bytes behind it fail the login at once, and the server collects none.
TEST_F(HostilePeerTest, AnythingButTheAnswerBeforeTheHandshakeClosesTheConnection) {
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    const std::vector<uint8_t> junk = Pattern(200000);
    for (const std::vector<uint8_t>& first :
         {Frame({}, (64u << 20) - 64), std::vector<uint8_t>{'G', 'E', 'T', ' ', '/'}}) {
        const int fd = RawConnect(PortOf(server));
        ASSERT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
        RawSend(fd, first.data(), first.size());
        SendSome(fd, junk);
        ASSERT_TRUE(PumpUntil([&] { return ClosedByServer(fd); }));
        EXPECT_LT(Server(server)->HeldBytes(), 64 * 1024);
    }
    EXPECT_EQ(Server(server)->clientCount, 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_NE(log.Text().find("ERROR: login failed\n"), std::string::npos);
    // An answer arriving a byte at a time is still an answer.
    const int fd = RawConnect(PortOf(server));
    ASSERT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
    const std::vector<uint8_t> answer = Answer();
    for (uint8_t byte : answer) {
        RawSend(fd, &byte, 1);
        Network_Update();
    }
    EXPECT_EQ(RawRead(fd, NET_CONFIRM_SIZE).size(), static_cast<size_t>(NET_CONFIRM_SIZE));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
}

// Connections that never answer the greeting are dropped after the time-out,
// without an event, and their places serve others.
TEST_F(HostilePeerTest, IdleConnectionsAreDroppedAtTheHandshakeTimeOut) {
    LogCapture log;
    Network_Settings().handshakeTimeoutMs = 300;
    const int32_t server = MakeServer(NET_KIND_TCP, false, 4);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(RawConnect(PortOf(server)));
    ASSERT_TRUE(PumpUntil([&] { return Server(server)->clientCount == 4; }));
    ASSERT_TRUE(PumpUntil([&] { return Server(server)->clientCount == 0; }));
    for (int fd : idle) EXPECT_TRUE(ClosedByServer(fd));
    EXPECT_TRUE(Events().empty());
    EXPECT_NE(log.Text().find("dropped: no handshake within 300 ms"), std::string::npos);
    // A client that answers in time is served.
    Network_Settings().handshakeTimeoutMs = 10000;
    const int fd = HandshakenPeer(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    const std::vector<uint8_t> packet = Frame(Pattern(10));
    RawSend(fd, packet.data(), packet.size());
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
}

// One step takes every connection waiting to be accepted.
TEST_F(HostilePeerTest, OneStepAcceptsEveryWaitingConnection) {
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    for (int i = 0; i < 5; ++i) RawConnect(PortOf(server));
    // Wait (bounded) until the listening socket reports them, then one step.
    int32_t handle = Server(server)->listening->handle;
    ASSERT_GT(Sock_Wait(handle, true, false, 5000000), 0);
    Network_Update();
    EXPECT_EQ(Server(server)->clientCount, 5);
}

// A burst of 200 honest clients connecting at once: the kernel finishes every
// connect before the server's next step (its listen queue has room for them all,
// where a queue of five dropped connects the clients tried again only seconds
// later), that step accepts them all, and every handshake completes with its
// connect event. The time from the first connect to the last event is recorded.
TEST_F(HostilePeerTest, TwoHundredHonestClientsConnectingAtOnceAreAllServed) {
    RaiseDescriptorLimit(4096);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 600) GTEST_SKIP() << "descriptor limit too low";
    constexpr int kClients = 200;
    const int32_t server = MakeServer(NET_KIND_TCP, false, 1000);
    tcp_info info{};
    socklen_t infoSize = sizeof info;
    ASSERT_EQ(getsockopt(Server(server)->listening->handle, IPPROTO_TCP, TCP_INFO, &info, &infoSize), 0);
    EXPECT_GE(info.tcpi_sacked, static_cast<uint32_t>(kClients)) << "the listen queue's length";

    const int64_t start = NowMs();
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(PortOf(server)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS);
        fds.push_back(fd);
    }
    // No step has run: every connect must still finish (bounded wait).
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back(pollfd{fd, POLLOUT, 0});
    int finished = 0;
    while (finished < kClients && NowMs() - start < 20000) {
        poll(polls.data(), polls.size(), 50);
        finished = 0;
        for (const pollfd& p : polls) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            finished += (p.revents & POLLOUT) != 0 && error == 0 ? 1 : 0;
        }
    }
    ASSERT_EQ(finished, kClients) << "connects finished before the server's step";

    // Each client answers the greeting as it arrives.
    std::vector<size_t> greeted(fds.size(), 0);
    std::vector<bool> answered(fds.size(), false);
    const std::vector<uint8_t> answer = Answer();
    ASSERT_TRUE(PumpUntil([&] {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (answered[i]) continue;
            uint8_t chunk[NET_GREETING_SIZE];
            const ssize_t n = recv(fds[i], chunk, NET_GREETING_SIZE - greeted[i], MSG_DONTWAIT);
            if (n > 0) greeted[i] += static_cast<size_t>(n);
            if (greeted[i] == NET_GREETING_SIZE) {
                RawSend(fds[i], answer.data(), answer.size());
                answered[i] = true;
            }
        }
        return CountType(1) == kClients;
    }));
    RecordProperty("burst_ms", std::to_string(NowMs() - start));
    EXPECT_EQ(Server(server)->clientCount, kClients);
    for (int fd : fds) close(fd);
}

// Connected peers that stream packets which never end are dropped (with their
// disconnect events) when the server's buffers would pass its cap; an honest
// client is still served.
TEST_F(HostilePeerTest, ThePerServerCapDropsTheConnectionThatPassesIt) {
    LogCapture log;
    Network_Settings().serverBufferCap = 4 << 20;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    std::vector<int> hostile;
    for (int i = 0; i < 8; ++i) {
        hostile.push_back(HandshakenPeer(PortOf(server)));
        ASSERT_TRUE(PumpUntil([&] { return CountType(1) == i + 1; }));
    }
    // Each claims 32 MiB, within the frame cap, and sends 1 MiB of it.
    const std::vector<uint8_t> header = Frame({}, 32u << 20);
    const std::vector<uint8_t> body = Pattern(1 << 20);
    std::vector<size_t> sent(hostile.size(), 0);
    std::vector<bool> gone(hostile.size(), false);
    for (int fd : hostile) RawSend(fd, header.data(), header.size());
    ASSERT_TRUE(PumpUntil([&] {
        bool done = true;
        for (size_t i = 0; i < hostile.size(); ++i) {
            if (gone[i] || sent[i] >= body.size()) continue;
            gone[i] = !SendSome(hostile[i], body, &sent[i]);
            done = false;
        }
        EXPECT_LE(Server(server)->HeldBytes(), int64_t{4} << 20);
        return done && CountType(2) > 0;
    }));
    EXPECT_LE(Server(server)->HeldBytes(), int64_t{4} << 20);
    EXPECT_NE(log.Text().find("would take the server's buffers past 4194304 bytes"), std::string::npos);
    EXPECT_EQ(CountType(3), 0);
    const int honest = HandshakenPeer(PortOf(server));
    const std::vector<uint8_t> packet = Frame(Pattern(100, 3));
    RawSend(honest, packet.data(), packet.size());
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    // The data event, whatever disconnects of the dropped connections came after it.
    for (const NetEvent& e : Events()) {
        if (e.type == 3) {
            EXPECT_EQ(e.data, Pattern(100, 3));
        }
    }
}

// A server for 1,000 clients with 200 hostile connections open, half of them
// streaming a packet before their handshake and half after it: its buffers stay
// within the cap, the process grows by less than 100 MB, and an honest client is
// served.
TEST_F(HostilePeerTest, TwoHundredHostileConnectionsHoldLessThanTheCap) {
    RaiseDescriptorLimit(4096);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 600) GTEST_SKIP() << "descriptor limit too low";
    [[maybe_unused]] const int64_t before = ResidentBytes();
    const int32_t server = MakeServer(NET_KIND_TCP, false, 1000);
    const std::vector<uint8_t> header = Frame({}, 60u << 20);
    const std::vector<uint8_t> body = Pattern(1 << 20);
    std::vector<int> hostile;
    for (int i = 0; i < 200; ++i) {
        const int fd = i % 2 == 0 ? HandshakenPeer(PortOf(server)) : RawConnect(PortOf(server));
        hostile.push_back(fd);
        if (i % 2 == 1) {
            ASSERT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
        }
        RawSend(fd, header.data(), header.size());
        SendSome(fd, body);
        Network_Update();
    }
    for (int round = 0; round < 20; ++round) {
        for (int fd : hostile) SendSome(fd, body);
        Network_Update();
        EXPECT_LE(Server(server)->HeldBytes(), NET_SERVER_BUFFER_CAP);
    }
    const int honest = HandshakenPeer(PortOf(server));
    const std::vector<uint8_t> packet = Frame(Pattern(1000, 5));
    RawSend(honest, packet.data(), packet.size());
    ASSERT_TRUE(PumpUntil([&] {
        for (const NetEvent& e : Events())
            if (e.type == 3 && e.data == Pattern(1000, 5)) return true;
        return false;
    }));
    EXPECT_LE(Server(server)->HeldBytes(), NET_SERVER_BUFFER_CAP);
#if !defined(VELMOR_TEST_SANITIZED)
    // AddressSanitizer keeps freed blocks in its quarantine, so the process's resident
    // size says nothing of what the server holds there; the cap above still does.
    EXPECT_LT(ResidentBytes() - before, int64_t{100} << 20);
#endif
}

// Connections that completed the handshake and then stay silent are closed at the
// idle time-out, each with its disconnect event; one that speaks keeps its place.
TEST_F(HostilePeerTest, SilentConnectionsAreClosedAtTheIdleTimeOut) {
    LogCapture log;
    Network_Settings().idleTimeoutMs = 400;
    const int32_t server = MakeServer(NET_KIND_TCP, false, 8);
    // The server counts a peer's silence from its handshake, which comes after this.
    const int64_t start = NowMs();
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(HandshakenPeer(PortOf(server)));
    const int talker = HandshakenPeer(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 4; }));
    const std::vector<uint8_t> packet = Frame(Pattern(4));
    int64_t last = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // The talker speaks every 100 ms.
        if (NowMs() - last >= 100) {
            RawSend(talker, packet.data(), packet.size());
            last = NowMs();
        }
        return CountType(2) == 3;
    }));
    EXPECT_GE(NowMs() - start, 400);
    for (int fd : silent) EXPECT_TRUE(ClosedByServer(fd));
    EXPECT_EQ(Server(server)->clientCount, 1);
    EXPECT_FALSE(ClosedByServer(talker));
    EXPECT_EQ(CountOf(log.Text(), "dropped: silent for 400 ms: 127.0.0.1\n"), 3u);
    // Off: a silent connection stays.
    Network_Settings().idleTimeoutMs = 0;
    const int quiet = HandshakenPeer(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 5; }));
    const int64_t until = NowMs() + 800;
    PumpUntil([&] { return NowMs() > until; });
    EXPECT_FALSE(ClosedByServer(quiet));
    EXPECT_EQ(Server(server)->clientCount, 2);
}

// The idle time-out counts from the last whole message: a peer that trickles a
// packet that never ends (its header, then a byte at a time) or unframed bytes one
// at a time is dropped at the time-out after its handshake however steadily it
// sends; one that sends whole packets keeps its place.
TEST_F(HostilePeerTest, ATrickleThatNeverCompletesAMessageIsDroppedAtTheIdleTimeOut) {
    LogCapture log;
    Network_Settings().idleTimeoutMs = 600;
    const int32_t server = MakeServer(NET_KIND_TCP, false, 8);
    const int framed = HandshakenPeer(PortOf(server));
    const int unframed = HandshakenPeer(PortOf(server));
    const int talker = HandshakenPeer(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 3; }));
    const int64_t start = NowMs();
    const std::vector<uint8_t> header = Frame({}, 1000);
    RawSend(framed, header.data(), header.size());
    const std::vector<uint8_t> packet = Frame(Pattern(4));
    const uint8_t byte = 'x';
    int64_t last = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // Every 50 ms: a byte of the endless packet, an unframed byte, a whole packet.
        if (NowMs() - last >= 50) {
            last = NowMs();
            if (!ClosedByServer(framed)) RawSend(framed, &byte, 1);
            if (!ClosedByServer(unframed)) RawSend(unframed, &byte, 1);
            RawSend(talker, packet.data(), packet.size());
        }
        return CountType(2) == 2;
    }));
    const int64_t took = NowMs() - start;
    EXPECT_GE(took, 550);
    EXPECT_LT(took, 5000) << "the trickle held its place";
    EXPECT_TRUE(ClosedByServer(framed));
    EXPECT_TRUE(ClosedByServer(unframed));
    EXPECT_FALSE(ClosedByServer(talker));
    EXPECT_EQ(Server(server)->clientCount, 1);
    EXPECT_EQ(CountOf(log.Text(), "dropped: silent for 600 ms: 127.0.0.1\n"), 2u);
    Network_Settings().idleTimeoutMs = 0;
}

// One network (a /24) holds at most a quarter of the places (at least one); the
// next connection from any of its addresses is refused with the farewell and a
// line, and other networks are served. This machine's addresses are counted only
// when the settings ask for it.
TEST_F(HostilePeerTest, OneNetworkHoldsAtMostAQuarterOfThePlaces) {
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, false, 8);
    EXPECT_EQ(Server(server)->AddressShare(), 2);
    // Loopback peers are not counted by default (these three of 127.0.0.0/24).
    for (int i = 0; i < 3; ++i) HandshakenPeer(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 3; }));
    Network_Settings().shareCountsLoopback = true;
    for (const char* from : {"127.0.2.3", "127.0.2.3"}) {
        const int fd = ConnectFrom(from, PortOf(server));
        EXPECT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE)) << from;
    }
    // The same address, and another of its /24: both refused.
    for (const char* from : {"127.0.2.3", "127.0.2.200"}) {
        const int third = ConnectFrom(from, PortOf(server));
        const std::vector<uint8_t> got = RawRead(third, NET_REFUSAL_SIZE);
        EXPECT_EQ(std::string(got.begin(), got.end()), "QX:BYE") << from;
        EXPECT_TRUE(PumpUntil([&] { return ClosedByServer(third); })) << from;
        EXPECT_NE(log.Text().find(std::string("Client Refused: ") + from +
                                  " (the addresses of 127.0.2.0/24 hold 2 of the server's 8 places)\n"),
                  std::string::npos)
            << log.Text();
    }
    const int other = ConnectFrom("127.0.3.4", PortOf(server));
    EXPECT_EQ(RawRead(other, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
    EXPECT_EQ(Server(server)->ConnectionsFrom("127.0.2.3"), 2);
    EXPECT_EQ(Server(server)->ConnectionsFrom("127.0.2.77"), 2);
    EXPECT_EQ(Server(server)->ConnectionsFrom("127.0.3.4"), 1);
    EXPECT_EQ(Server(server)->clientCount, 6);
    // A server of one to three places still takes one connection of an address.
    const int32_t small = MakeServer(NET_KIND_TCP, false, 3);
    EXPECT_EQ(Server(small)->AddressShare(), 1);
}

// The process's descriptor limit set just above what is open: the server stops
// accepting (one line, however many steps pass) while the reserve is all that is
// left, the connects wait in the listen queue, and accepts resume when
// connections close.
TEST_F(HostilePeerTest, AcceptsStopBeforeTheDescriptorReserveAndResume) {
    LogCapture log;
    Network_Settings().descriptorReserve = 4;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    ASSERT_GT(Sock_DescriptorsLeft(nullptr), 40) << "descriptors left";
    const DescriptorLimit limit(24);
    ASSERT_TRUE(limit.Set());
    ASSERT_EQ(Sock_DescriptorsLeft(nullptr), 24);
    // 12 peers take 12 descriptors on this side; the server takes 8 (down to the reserve of 4).
    std::vector<int> peers;
    for (int i = 0; i < 12; ++i) peers.push_back(RawConnect(PortOf(server)));
    ASSERT_TRUE(PumpUntil([&] { return Server(server)->acceptsPaused; }));
    for (int i = 0; i < 30; ++i) Network_Update();
    EXPECT_EQ(Server(server)->clientCount, 8);
    EXPECT_EQ(CountOf(log.Text(), "not accepting connections while 4 of "), 1u) << log.Text();
    EXPECT_EQ(CountOf(log.Text(), "too many open files"), 0u);
    // Four peers leave: their descriptors and the server's come free.
    for (int i = 0; i < 4; ++i) {
        close(peers[static_cast<size_t>(i)]);
        rawFds_.erase(std::find(rawFds_.begin(), rawFds_.end(), peers[static_cast<size_t>(i)]));
    }
    ASSERT_TRUE(PumpUntil([&] { return Server(server)->clientCount == 8 && !Server(server)->acceptsPaused; }))
        << Server(server)->clientCount << log.Text();
    EXPECT_EQ(CountOf(log.Text(), "accepting connections again"), 1u) << log.Text();
    for (size_t i = 4; i < peers.size(); ++i)
        EXPECT_EQ(RawRead(peers[i], NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE)) << i;
}

// An accept that keeps failing (no descriptor left, and no reserve to stop
// before it) is logged once, not every step, and again only after it cleared.
TEST_F(HostilePeerTest, AFailingAcceptIsLoggedOnceUntilItClears) {
    LogCapture log;
    Network_Settings().descriptorReserve = -1;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    ASSERT_GT(Sock_DescriptorsLeft(nullptr), 40) << "descriptors left";
    const DescriptorLimit limit(10);
    ASSERT_TRUE(limit.Set());
    std::vector<int> peers;
    for (int i = 0; i < 8; ++i) peers.push_back(RawConnect(PortOf(server)));
    ASSERT_TRUE(PumpUntil([&] { return Server(server)->acceptError != 0; }));
    for (int i = 0; i < 30; ++i) Network_Update();
    const int32_t held = Server(server)->clientCount;
    EXPECT_GE(held, 1);
    EXPECT_LT(held, 8);
    EXPECT_EQ(CountOf(log.Text(), "Error (WSAEMFILE): too many open files\n"), 1u) << log.Text();
    // Six peers leave: every connection still waiting is taken (the ones whose
    // peer left are closed after), the failure clears, and nothing is logged.
    for (int i = 0; i < 6; ++i) {
        close(peers[static_cast<size_t>(i)]);
        rawFds_.erase(std::find(rawFds_.begin(), rawFds_.end(), peers[static_cast<size_t>(i)]));
    }
    ASSERT_TRUE(PumpUntil([&] { return Server(server)->acceptError == 0; }));
    EXPECT_EQ(CountOf(log.Text(), "Error (WSAEMFILE): too many open files\n"), 1u) << log.Text();
}

// A peer that does not read: the game's sends never wait. What the system does not
// take is held, a later packet behind it; a send past what a connection may hold
// fails with -1 and a line; and the peer gets every byte, in order, as it reads.
TEST_F(NetTest, SendsThePeerDoesNotTakeAreHeldAndGoOutInOrderAsItReads) {
    int port = 0;
    const int listener = RawListen(&port);
    const int32_t slot = Network_AllocSocketSlot();
    ASSERT_GE(slot, 0);
    auto* client = new zqSocket(NET_KIND_TCP);
    client->id = slot;
    client->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
    Network_Slot(slot)->socket = client;
    ASSERT_EQ(client->ConnectTcp("127.0.0.1", port), 0);
    const int peer = RawAccept(listener);
    ASSERT_GE(peer, 0);
    LogCapture log;

    const std::vector<uint8_t> big(size_t{8} << 20, 'A');
    const int64_t start = NowMs();
    EXPECT_EQ(client->Send(big.data(), static_cast<int64_t>(big.size())), static_cast<int64_t>(big.size()));
    EXPECT_GT(client->QueuedBytes(), 0);
    const uint8_t four[4] = {'B', 'B', 'B', 'B'};
    EXPECT_EQ(client->SendPacket(four, 4), 16);
    const std::vector<uint8_t> tooMuch(static_cast<size_t>(NET_SEND_QUEUE_CAP));
    EXPECT_EQ(client->Send(tooMuch.data(), static_cast<int64_t>(tooMuch.size())), -1);
    EXPECT_LT(NowMs() - start, 5000) << "a send waited for the peer";
    EXPECT_NE(log.Text().find("Network: a send of 67108876 bytes to 127.0.0.1 refused"), std::string::npos)
        << log.Text();

    const std::vector<uint8_t> got = RawRead(peer, big.size() + 16, 60000);
    ASSERT_EQ(got.size(), big.size() + 16);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin()));
    const uint8_t packet[16] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 4, 0, 0, 0, 'B', 'B', 'B', 'B'};
    EXPECT_TRUE(std::equal(packet, packet + 16, got.begin() + static_cast<std::ptrdiff_t>(big.size())));
    EXPECT_EQ(client->QueuedBytes(), 0);
}

}  // namespace
