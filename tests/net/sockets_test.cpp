// Sockets and servers on 127.0.0.1: accepting, refusing, disconnecting, connects,
// name resolution, broadcasts and descriptors above 1023.
#include <fcntl.h>
#include <sys/resource.h>

#include <thread>

#include "net/net_handshake.h"
#include "net_test_support.h"

namespace {

// A connected client and server through the runner's own handshake.
TEST_F(NetTest, HandshakeConnectsAndBothEndsExchangePackets) {
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    const int32_t client = MakeSocket(NET_KIND_TCP);
    ASSERT_EQ(Socket(client)->Connect("127.0.0.1", PortOf(server)), 0);
    // The text is in the log before the first pump, so Connect itself writes it once the handshake
    // is through; no event is needed for it.
    EXPECT_NE(log.Text().find("Socket Connected.\n"), std::string::npos);
    // In these tests type 1 is a new connection, 2 a disconnect, 3 received data and 4 the result
    // of a non-blocking connect.
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    const NetEvent connected = Events()[0];
    // A connect event carries the listening server in id and the new connection's own slot in
    // socket. Data sent by the client later arrives under that slot, while the disconnect comes
    // under the server again.
    EXPECT_EQ(connected.id, server);
    EXPECT_EQ(connected.port, PortOf(server));
    EXPECT_EQ(connected.ip, "127.0.0.1");
    EXPECT_EQ(connected.keys, (std::vector<std::string>{"type", "id", "socket", "port", "ip"}));
    EXPECT_TRUE(connected.gated);
    const auto accepted = static_cast<int32_t>(connected.socket);
    EXPECT_TRUE(Network_Slot(accepted)->accepted);

    const std::vector<uint8_t> hello = Pattern(300);
    // The returned count includes the 12-byte header: 300 + 12 = 312, and 40 + 12 = 52 for the
    // reply below. The receiver strips the header, so the event's data equals the payload alone.
    EXPECT_EQ(Socket(client)->SendPacket(hello.data(), 300), 312);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    EXPECT_EQ(Events().back().id, accepted);
    EXPECT_EQ(Events().back().data, hello);
    EXPECT_FALSE(Events().back().gated);

    const std::vector<uint8_t> reply = Pattern(40, 9);
    EXPECT_EQ(Socket(accepted)->SendPacket(reply.data(), 40), 52);
    // CountType is a running total over the whole test, so the reply is the second data event.
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 2; }));
    EXPECT_EQ(Events().back().id, client);
    EXPECT_EQ(Events().back().data, reply);
    EXPECT_EQ(Events().back().port, PortOf(server));

    // The client goes: one disconnect event, the connection's slot freed.
    Network_DestroySocket(client);
    ASSERT_TRUE(PumpUntil([&] { return CountType(2) == 1; }));
    EXPECT_EQ(Events().back().socket, accepted);
    EXPECT_EQ(Events().back().id, server);
    // The slot number was copied from the connect event, so it can still be looked up after the
    // connection is gone.
    EXPECT_FALSE(Network_Slot(accepted)->inUse);
    EXPECT_EQ(Server(server)->clientCount, 0);
    char line[64];
    std::snprintf(line, sizeof line, "Client(%d) Disconnected: 127.0.0.1\n", accepted);
    EXPECT_NE(log.Text().find(line), std::string::npos);
}

TEST_F(NetTest, AClientClosingDuringTheHandshakeIsDroppedWithoutAnEvent) {
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    const int fd = RawConnect(PortOf(server));
    // Reading the whole greeting first proves that the server has accepted and begun the
    // handshake, so the close below falls in the middle of it.
    EXPECT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
    close(fd);
    // The descriptor was closed by hand, so it must leave the list as well; a second close of the
    // same number could hit a descriptor opened since.
    rawFds_.pop_back();
    // No event is due, so the log line is the sign that the server has noticed the close. Checking
    // for no events earlier would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return log.Text().find("Disconnected") != std::string::npos; }));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Server(server)->clientCount, 0);
}

TEST_F(NetTest, AWrongAnswerFailsTheLoginAndPostsNothing) {
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    const int fd = RawConnect(PortOf(server));
    ASSERT_EQ(RawRead(fd, NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
    std::vector<uint8_t> answer;
    PutLe(&answer, NET_ANSWER_A);
    // The first word is right and the second differs in its lowest bit, so a server that compared
    // just the first word would fail here.
    PutLe(&answer, NET_ANSWER_B ^ 1u);
    PutLe(&answer, 16);
    PutLe(&answer, 0);
    RawSend(fd, answer.data(), answer.size());
    ASSERT_TRUE(PumpUntil([&] { return log.Text().find("ERROR: login failed\n") != std::string::npos; }));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Server(server)->clientCount, 0);
    // The server closed the connection.
    uint8_t byte;
    // A closed connection also counts as readable, so poll returns 1 and the recv below gives 0,
    // the end of the stream. The 5000 ms limit keeps a failure from hanging the run.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
}

TEST_F(NetTest, ARawServerCountsAClientConnectedAtAccept) {
    // With true the server skips the handshake: the connect event comes at accept, and bytes are
    // delivered as they arrive, without a header.
    const int32_t server = MakeServer(NET_KIND_TCP, true);
    const int fd = RawConnect(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    const char text[] = "ping";
    RawSend(fd, text, 4);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    EXPECT_EQ(Events().back().data, (std::vector<uint8_t>{'p', 'i', 'n', 'g'}));
}

TEST_F(NetTest, TheClientPastTheMaximumReadsTheRefusal) {
    RaiseDescriptorLimit(4096);
    // The raise may be capped by the hard limit, so the real value is read back. Both ends of each
    // connection live in this process, so one client costs two descriptors.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2200) GTEST_SKIP() << "descriptor limit too low";
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, true, NET_DEFAULT_MAX_CLIENTS);
    const int port = PortOf(server);
    for (int i = 0; i < NET_DEFAULT_MAX_CLIENTS; ++i) {
        RawConnect(port);
        // Pumping after i = 3, 7, 11 and so on, and after the last, lets the server accept what is
        // waiting, so connections do not pile up in the listen queue.
        if (i % 4 == 3 || i == NET_DEFAULT_MAX_CLIENTS - 1) {
            ASSERT_TRUE(PumpUntil([&] { return Server(server)->clientCount == i + 1; })) << i;
        }
    }
    EXPECT_EQ(Server(server)->clientCount, NET_DEFAULT_MAX_CLIENTS);
    // The system completes the TCP connection before the server decides, so this connect succeeds
    // and the refusal arrives as data.
    const int last = RawConnect(port);
    // The text has 6 characters and 7 are asked for: a further byte, even a terminating zero,
    // would make the strings differ.
    const std::vector<uint8_t> got = RawRead(last, 7);
    EXPECT_EQ(std::string(got.begin(), got.end()), "QX:BYE");
    EXPECT_EQ(Server(server)->clientCount, NET_DEFAULT_MAX_CLIENTS);
    EXPECT_NE(log.Text().find("Client Refused: 127.0.0.1\n"), std::string::npos);
}

// A resolver is a plain function without a context argument, so its call count has to be a global.
int g_resolverCalls = 0;
// Stands in for name lookup: it counts the call, fails with host not found and leaves the address
// unwritten, so no test result depends on a real lookup.
bool SpyResolver(const char*, uint32_t*, int32_t* error) {
    ++g_resolverCalls;
    *error = SOCK_ERR_HOST_NOT_FOUND;
    return false;
}

TEST_F(NetTest, LocalhostAndDottedTextSkipTheResolverAndUnknownHostsFail) {
    // The counter outlives a test, so it is cleared here in case the test runs more than once in
    // the same process.
    g_resolverCalls = 0;
    Network_SetResolver(&SpyResolver);
    const int32_t server = MakeServer(NET_KIND_TCP, true);
    const int32_t client = MakeSocket(NET_KIND_TCP);
    EXPECT_EQ(Socket(client)->ConnectTcp("localhost", PortOf(server)), 0);
    EXPECT_STREQ(Socket(client)->ip, "127.0.0.1");
    char text[16];
    EXPECT_TRUE(Network_ResolveToText("10.1.2.3", text));
    EXPECT_STREQ(text, "10.1.2.3");
    // This must be checked before the unknown host below, which does reach the resolver and raises
    // the count to 1.
    EXPECT_EQ(g_resolverCalls, 0);

    EXPECT_FALSE(Network_ResolveToText("no-such-host.invalid", text));
    EXPECT_EQ(g_resolverCalls, 1);
    EXPECT_EQ(Network_LastError(), SOCK_ERR_HOST_NOT_FOUND);
    // A datagram to a host that cannot be resolved is a failure, not a send.
    const int32_t udp = MakeSocket(NET_KIND_UDP);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(Socket(udp)->SendTo("no-such-host.invalid", 9, bytes, 4, true), -1);
    // ConnectTcp returns the error code itself, whereas SendTo above answers -1 for the same
    // failure.
    EXPECT_EQ(Socket(client)->ConnectTcp("no-such-host.invalid", 9), SOCK_ERR_HOST_NOT_FOUND);
}

// Binds with port 0 so that the system picks a free port, reads the number back and closes the
// socket without ever listening. A connect to the returned port is then refused.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(SockAddressText, DottedTextOfEveryWidthOfPart) {
    // Addresses are in host order with the first part in the highest byte: 0x0A00640A splits into
    // 0A, 00, 64, 0A and gives 10.0.100.10.
    const struct {
        uint32_t ip;
        const char* text;
    } cases[] = {{0u, "0.0.0.0"},
                 {0xFFFFFFFFu, "255.255.255.255"},
                 {0x7F000001u, "127.0.0.1"},
                 {0x0A00640Au, "10.0.100.10"},
                 {0xC0A80163u, "192.168.1.99"}};
    for (const auto& c : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        Sock_AddressText(c.ip, out);
        EXPECT_STREQ(out, c.text);
        uint32_t back = 0;
        EXPECT_TRUE(Sock_ParseDotted(out, &back));
        EXPECT_EQ(back, c.ip);
    }
}

TEST_F(NetTest, ANonBlockingConnectToAClosedPortFailsAtTheTimeOut) {
    Network_Settings().nonBlockingConnect = true;
    Network_Settings().connectTimeoutMs = 200;
    const int32_t client = MakeSocket(NET_KIND_TCP);
    const int64_t start = NowMs();
    // In non-blocking mode 0 means only that the attempt has begun; success or failure comes later
    // as the type 4 event.
    ASSERT_EQ(Socket(client)->Connect("127.0.0.1", ClosedPort()), 0);
    EXPECT_TRUE(Socket(client)->connectPending);
    ASSERT_TRUE(PumpUntil([&] { return CountType(4) == 1; }));
    // Loopback refuses a closed port at once, yet the failure may be posted only when the 200 ms
    // have run out. The clock starts before Connect, so the measured time cannot fall short.
    EXPECT_GE(NowMs() - start, 200);
    const NetEvent& result = Events().back();
    EXPECT_EQ(result.socket, client);
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.keys, (std::vector<std::string>{"type", "socket", "succeeded", "port", "ip"}));
    // The failed attempt gives up its handle, but the socket's slot stays and can still be asked.
    EXPECT_EQ(Socket(client)->handle, SOCK_NONE);
}

TEST_F(NetTest, ABlockingConnectToAClosedPortFails) {
    LogCapture log;
    Network_Settings().connectTimeoutMs = 200;
    const int32_t client = MakeSocket(NET_KIND_TCP);
    // Without non-blocking mode the same failure is Connect's own return value, and the reason
    // goes to the log.
    EXPECT_EQ(Socket(client)->Connect("127.0.0.1", ClosedPort()), -1);
    EXPECT_NE(log.Text().find("Socket timeout connecting\n"), std::string::npos);
}

TEST_F(NetTest, ANonBlockingConnectRunsTheHandshakePerStepAndKeepsWhatFollowsIt) {
    Network_Settings().nonBlockingConnect = true;
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    const int32_t client = MakeSocket(NET_KIND_TCP);
    // The server greets its new connection with a packet at once.
    const std::vector<uint8_t> welcome = Pattern(20, 3);
    // The action sends as soon as the connect event is seen, so the welcome can reach the client
    // right behind the last handshake bytes. The client must hold on to those extra bytes for the
    // packet reader.
    NetEventAction() = [&](const NetEvent& e) {
        if (e.type == 1) Network_SlotSocket(static_cast<int32_t>(e.socket))->SendPacket(welcome.data(), 20);
    };
    ASSERT_EQ(Socket(client)->Connect("127.0.0.1", PortOf(server)), 0);
    ASSERT_TRUE(PumpUntil([&] { return CountType(4) == 1 && CountType(3) == 1; }));
    int resultAt = -1;
    for (size_t i = 0; i < Events().size(); ++i)
        if (Events()[i].type == 4) resultAt = static_cast<int>(i);
    EXPECT_EQ(Events()[static_cast<size_t>(resultAt)].succeeded, 1);
    // With the data event last, the connect result must have been posted before it: a program
    // hears that it is connected before it gets data.
    EXPECT_EQ(Events().back().type, 3);
    EXPECT_EQ(Events().back().data, welcome);
}

TEST_F(NetTest, AGreetingSplitInTwoFailsABlockingConnect) {
    int port = 0;
    const int listenFd = RawListen(&port);
    // Connect blocks the test's thread, so the peer needs a thread of its own. Its 10 s poll limit
    // lets it end, and join return, even if no client comes.
    std::thread peer([listenFd] {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const int fd = accept(listenFd, nullptr, nullptr);
        // The greeting goes out as two pieces of 9 bytes, 100 ms apart, so the client's first read
        // sees just the first piece.
        send(fd, NET_GREETING, 9, MSG_NOSIGNAL);
        usleep(100000);
        // The client may have hung up by now; without MSG_NOSIGNAL, writing to the closed
        // connection could raise SIGPIPE and end the whole test program.
        send(fd, NET_GREETING + 9, 9, MSG_NOSIGNAL);
        usleep(100000);
        close(fd);
    });
    const int32_t client = MakeSocket(NET_KIND_TCP);
    // EXPECT is used up to the join because a failing ASSERT would return and destroy a thread not
    // yet joined, which terminates the process.
    EXPECT_EQ(Socket(client)->Connect("127.0.0.1", port), -1);
    EXPECT_EQ(Socket(client)->handle, SOCK_NONE);
    peer.join();
}

TEST_F(NetTest, ATcpSocketBroadcastsThroughItsOwnUdpHandle) {
    int port = 0;
    const int receiver = RawUdp(&port);
    const int32_t tcp = MakeSocket(NET_KIND_TCP);
    const uint8_t bytes[5] = {'h', 'e', 'l', 'l', 'o'};
    // Success is 0 here, not a byte count. The datagram leaves through a second handle, so the
    // socket's TCP handle stays unset.
    EXPECT_EQ(Socket(tcp)->SendBroadcast(port, bytes, 5), 0);
    EXPECT_NE(Socket(tcp)->broadcastHandle, SOCK_NONE);
    EXPECT_EQ(Socket(tcp)->handle, SOCK_NONE);
    pollfd p{receiver, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    uint8_t got[16];
    // Exactly 5 bytes arrive, so a broadcast carries no header.
    EXPECT_EQ(recv(receiver, got, sizeof got, 0), 5);
    EXPECT_EQ(std::memcmp(got, bytes, 5), 0);
}

TEST_F(NetTest, SocketsWorkWithDescriptorsAbove1023) {
    RaiseDescriptorLimit(4096);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit too low";
    std::vector<int> files;
    // The system hands out the lowest free number, so 1100 open files use up the numbers below
    // 1024 and push later sockets above them. An fd_set on Linux ends at 1023, so waiting with
    // select would not work there.
    for (int i = 0; i < 1100; ++i) files.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(files.back(), 1024);
    const int32_t server = MakeServer(NET_KIND_TCP, false);
    const int32_t client = MakeSocket(NET_KIND_TCP);
    ASSERT_EQ(Socket(client)->Connect("127.0.0.1", PortOf(server)), 0);
    EXPECT_GE(Socket(client)->handle, 1024);
    const std::vector<uint8_t> bytes = Pattern(64);
    Socket(client)->SendPacket(bytes.data(), 64);
    EXPECT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    // The files stay open until the exchange is over; closed earlier, they would free low numbers
    // for the sockets.
    for (int fd : files) close(fd);
}

TEST_F(NetTest, AUdpServerDeliversDatagramsUnderItsOwnId) {
    const int32_t server = MakeServer(NET_KIND_UDP, false);
    const int32_t client = MakeSocket(NET_KIND_UDP);
    const std::vector<uint8_t> bytes = Pattern(100);
    // A true last argument adds the header, 100 + 12 = 112. UDP has no accepted connection, so the
    // data event names the server itself.
    EXPECT_EQ(Socket(client)->SendTo("127.0.0.1", PortOf(server), bytes.data(), 100, true), 112);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    EXPECT_EQ(Events().back().id, server);
    EXPECT_EQ(Events().back().data, bytes);
    EXPECT_EQ(Events().back().ip, "127.0.0.1");
}

TEST_F(NetTest, UdpSocketsDeliverEachDatagramHeaderOrNotAndEmptyOnes) {
    const int32_t a = MakeSocket(NET_KIND_UDP);
    int port = 0;
    const int receiverFd = RawUdp(&port);
    (void)receiverFd;
    // The raw peer sends to a's port once a has one.
    const uint8_t first[3] = {7, 8, 9};
    // Sending first makes the system give the socket a local port, which is read below as the
    // target. With false no header is added, so the count is 3.
    ASSERT_EQ(Socket(a)->SendTo("127.0.0.1", port, first, 3, false), 3);
    SockAddress local;
    ASSERT_TRUE(Sock_LocalAddress(Socket(a)->handle, &local));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(local.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<uint8_t> framed = Frame(Pattern(8), 100);  // claims more than it carries
    sendto(receiverFd, framed.data(), framed.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // On a stream a read of 0 means the end, but for UDP it is a valid empty datagram and must
    // still produce an event.
    sendto(receiverFd, first, 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sendto(receiverFd, first, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 3; }));
    // The header claims 100 bytes but 8 follow it; the event holds the 8 that came.
    EXPECT_EQ(Events()[0].data, Pattern(8));
    // Even the empty datagram gets a valid buffer, so an event handler can use it without a
    // special case.
    EXPECT_EQ(Events()[1].size, 0);
    EXPECT_GE(Events()[1].buffer, 0);
    // Three bytes are too few for the 12-byte header, so they are delivered whole, as they were
    // sent.
    EXPECT_EQ(Events()[2].data, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(Events()[2].port, port);
}

}  // namespace
