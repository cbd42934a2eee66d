// The remote debugger link over loopback, driven by the qxdebug client: the server's
// address, the frame report, batches, unknown commands, pause and resume, the
// capture of console output, the discovery ping, the picker, disconnection, the
// service thread and damaged packets.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/profiler.h"
#include "core/timing.h"
#include "core/vm/vm.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "net_test_support.h"
#include "platform/time/clock.h"
#include "qxdebug.h"

namespace {

float g_frameRate = 0.0f;
bool g_button = false;
int32_t g_underMouse = -1;

class DebuggerLinkTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        g_frameRate = 0.0f;
        g_button = false;
        g_underMouse = -1;
        DebugLinkHooks hooks;
        hooks.frameRate = [] { return g_frameRate; };
        hooks.pickButtonDown = [] { return g_button; };
        hooks.instanceAtMouse = [] { return g_underMouse; };
        Debug_SetLinkHooks(hooks);
    }
    void TearDown() override {
        client_.Close();
        Debug_StopServer();
        Debug_SetLinkHooks({});
        Profiler::Destroy();
        NetTest::TearDown();
    }

    // Starts the server and connects the client (served from this thread).
    void Connect(const DebugLinkSettings& settings = {}) {
        port_ = Debug_StartServer(settings);
        ASSERT_GT(port_, 0);
        ASSERT_TRUE(client_.Connect(port_, 10000, Serve()));
        ASSERT_TRUE(ServeUntil([] { return Debug_IsConnected(); }));
    }
    // Serves the link (it is outside the socket table: only its own service polls it).
    static bool ServeUntil(const std::function<bool()>& condition) {
        const int64_t end = NowMs() + 10000;
        while (!condition()) {
            if (NowMs() > end) return false;
            Debug_Update();
            usleep(200);
        }
        return true;
    }
    static qxdebug::Pump Serve() {
        return [] { Debug_Update(); };
    }
    qxdebug::Reply Ask(uint32_t command, const std::vector<uint8_t>& args = {}) {
        qxdebug::Reply reply;
        EXPECT_TRUE(client_.Send(command, args));
        EXPECT_TRUE(client_.Receive(&reply, 10000, Serve()));
        EXPECT_EQ(reply.command, command);
        return reply;
    }
    qxdebug::FrameReport Frame(int32_t flags, uint32_t echo = 7) {
        const qxdebug::Reply reply = Ask(1, qxdebug::Args().U32(echo).S32(flags).Bytes());
        DebugRequest reader = reply.Reader();
        qxdebug::FrameReport report;
        EXPECT_TRUE(qxdebug::ParseFrameReport(reader, &report));
        EXPECT_EQ(reader.Remaining(), 0);
        EXPECT_EQ(report.echo, echo);
        return report;
    }
    // Serves until the server has handled what the client sent (a frame report
    // comes back behind it).
    void Settle() { Frame(0, 99); }

    int32_t port_ = -1;
    qxdebug::Client client_;
};

TEST_F(DebuggerLinkTest, ListensOnLoopbackOnlyAndOnlyWhenStarted) {
    EXPECT_FALSE(Debug_Listening());
    Debug_Update();  // without a server: nothing
    Connect();
    EXPECT_TRUE(Debug_Listening());
    // Any other address of this machine is refused.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << a->ifa_name;
        close(fd);
    }
    freeifaddrs(list);
}

TEST_F(DebuggerLinkTest, FrameReportsAverageFrameRateAndRoomSpeedSync) {
    Connect();
    Frame(0);
    g_frameRate = 60.0f;
    for (int i = 0; i < 3; ++i) Debug_Update();
    g_frameRate = 0.0f;
    // A batch of two frame reports: the count, then each behind its command word;
    // the second, with no frame between, reports 0.
    const qxdebug::Reply batch = Ask(19, qxdebug::Args().S32(2).S32(1).U32(1).S32(0).S32(1).U32(2).S32(2).Bytes());
    DebugRequest reader = batch.Reader();
    EXPECT_EQ(reader.U32(), 2u);
    EXPECT_EQ(reader.U32(), 1u);
    qxdebug::FrameReport first;
    ASSERT_TRUE(qxdebug::ParseFrameReport(reader, &first));
    EXPECT_EQ(first.echo, 1u);
    EXPECT_GT(first.averageFps, 0);  // 60 over the frames counted, diluted by the pump's
    EXPECT_EQ(reader.U32(), 1u);
    qxdebug::FrameReport second;
    ASSERT_TRUE(qxdebug::ParseFrameReport(reader, &second));
    EXPECT_EQ(second.echo, 2u);
    EXPECT_EQ(second.averageFps, 0);
    EXPECT_EQ(reader.Remaining(), 0);
    // Bit 1 stops the frame wait until a report without it.
    EXPECT_FALSE(Debug_RoomSpeedSync());
    Frame(0);
    EXPECT_TRUE(Debug_RoomSpeedSync());
    Frame(2);
    EXPECT_FALSE(Debug_RoomSpeedSync());
}

TEST_F(DebuggerLinkTest, UnknownCommandsPauseResumeAndPickedInstance) {
    Connect();
    LogCapture log;
    ASSERT_TRUE(client_.Send(5));
    Settle();
    EXPECT_NE(log.Text().find("ProcessDebugPacket called with unknown command 5\n"), std::string::npos);
    // Command 5 answered nothing: the next reply is the frame report's.
    ASSERT_TRUE(client_.Send(3));
    Settle();
    EXPECT_TRUE(DebugLink.Paused);
    // Paused: the picker takes a press, not a held button.
    g_underMouse = 42;
    g_button = true;
    Debug_Update();
    EXPECT_EQ(Debug_PickedInstance(), 42);
    g_underMouse = 43;
    Debug_Update();
    EXPECT_EQ(Debug_PickedInstance(), 42);
    g_button = false;
    Debug_Update();
    g_button = true;
    Debug_Update();
    EXPECT_EQ(Debug_PickedInstance(), 43);
    const qxdebug::Reply pick = Ask(15);
    EXPECT_EQ(pick.Reader().U32(), 43u);
    ASSERT_TRUE(client_.Send(4));
    Settle();
    EXPECT_FALSE(DebugLink.Paused);
    // An unknown command inside a batch is logged and adds nothing.
    const qxdebug::Reply batch = Ask(19, qxdebug::Args().S32(1).S32(30).Bytes());
    DebugRequest reader = batch.Reader();
    EXPECT_EQ(reader.U32(), 1u);
    EXPECT_EQ(reader.U32(), 30u);
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_NE(log.Text().find("Debug_ReadCommand: unknown command 30\n"), std::string::npos);
}

TEST_F(DebuggerLinkTest, CapturedOutputIsDroppedWholeWhenItDoesNotFit) {
    DebugLinkSettings settings;
    settings.captureOutput = true;
    Connect(settings);
    Frame(0);  // empties what the connection logged
    const std::string filler(32760 - Debug_CapturedLength(), 'x');
    Debug_CaptureOutput(filler.c_str());
    ASSERT_EQ(Debug_CapturedLength(), 32760);
    Debug_CaptureOutput("123456");
    EXPECT_EQ(Debug_CapturedLength(), 32766);
    Debug_CaptureOutput("7");
    EXPECT_EQ(Debug_CapturedLength(), 32766);
    const qxdebug::FrameReport report = Frame(0);
    EXPECT_EQ(report.output.size(), 32766u);
    EXPECT_EQ(report.output.substr(32760), "123456");
    EXPECT_EQ(Debug_CapturedLength(), 0);
    // Console lines reach the capture.
    LogConsole->Output("hello from the console\n");
    EXPECT_NE(Frame(0).output.find("hello from the console\n"), std::string::npos);
}

TEST_F(DebuggerLinkTest, PingsAtMostOncePerHalfSecondUntilConnected) {
    const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    // A ping that never comes fails the read below instead of hanging it.
    const timeval bound{30, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // The run's clock starts here (an earlier test may have started it on another
    // source), and goes back to the real one however the test ends.
    VirtualClock clock(0);
    Clock_SetSource(&clock);
    Timing_Init();
    clock.Set(1000000);
    struct RealClockAfter {
        ~RealClockAfter() {
            Clock_SetSource(nullptr);
            Timing_Init();
        }
    } realClockAfter;
    DebugLinkSettings settings;
    settings.pingHost = "127.0.0.1";
    settings.pingPort = ntohs(address.sin_port);
    port_ = Debug_StartServer(settings);
    LogCapture log;
    auto sent = [&] {
        size_t n = 0;
        for (size_t at = log.Text().find("---sent= 20\n"); at != std::string::npos;
             at = log.Text().find("---sent= 20\n", at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 10; ++i) Debug_Update();
    EXPECT_EQ(sent(), 1u);
    clock.Set(clock.NowMicroseconds() + 500000);
    Debug_Update();
    EXPECT_EQ(sent(), 1u);  // not more than 500,000 µs yet
    clock.Set(clock.NowMicroseconds() + 1);
    Debug_Update();
    Debug_Update();
    EXPECT_EQ(sent(), 2u);
    uint8_t datagram[64];
    const ssize_t n = recv(receiver, datagram, sizeof datagram, 0);
    ASSERT_EQ(n, 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(datagram) + 12, 8), "QXS:Ping");
    EXPECT_EQ(datagram[0], 0xDE);
    // A debugger that connects ends the pinging.
    ASSERT_TRUE(client_.Connect(port_, 10000, Serve()));
    ASSERT_TRUE(ServeUntil([] { return Debug_IsConnected(); }));
    EXPECT_NE(log.Text().find("DebuggerDestroyIPSocket"), std::string::npos);
    clock.Set(clock.NowMicroseconds() + 2000000);
    Debug_Update();
    EXPECT_EQ(sent(), 2u);
    close(receiver);
}

TEST_F(DebuggerLinkTest, DisconnectingClearsBreakpointsResumesAndRestores) {
    Connect();
    Profiler::Init(nullptr, 0);
    Frame(3);  // profiler on, no frame wait
    ASSERT_TRUE(client_.Send(3));
    Settle();
    uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(VM_BreakpointAdd(code));
    LogCapture log;
    client_.Close();
    ASSERT_TRUE(ServeUntil([] { return !Debug_IsConnected(); }));
    EXPECT_NE(log.Text().find("Debugger disconnected\n"), std::string::npos);
    EXPECT_FALSE(DebugLink.Paused);
    EXPECT_TRUE(Debug_RoomSpeedSync());
    for (const VMBreakpoint& entry : VMDebug.Breakpoints) EXPECT_EQ(entry.position, nullptr);
    EXPECT_EQ(code[0], 1);  // the table is emptied, not the words restored
    Profiler::BeginFrame();
    EXPECT_FALSE(Profiler_Active);
    Profiler::EndFrame();
}

TEST_F(DebuggerLinkTest, ServiceThreadAnswersWhileTheMainThreadIsHeld) {
    Connect();
    Debug_StartThread();
    EXPECT_TRUE(Debug_ThreadRunning());
    // No pump: only the service thread serves.
    for (uint32_t echo = 1; echo <= 3; ++echo) {
        ASSERT_TRUE(client_.Send(1, qxdebug::Args().U32(echo).S32(0).Bytes()));
        qxdebug::Reply reply;
        ASSERT_TRUE(client_.Receive(&reply, 10000));
        DebugRequest reader = reply.Reader();
        qxdebug::FrameReport report;
        ASSERT_TRUE(qxdebug::ParseFrameReport(reader, &report));
        EXPECT_EQ(report.echo, echo);
    }
    Debug_StopThread();
    EXPECT_FALSE(Debug_ThreadRunning());
}

TEST_F(DebuggerLinkTest, RuntimeErrorHoldsTheGameUntilResume) {
    Connect();
    std::atomic<bool> done{false};
    std::thread debugger([&] {
        // The game is held serving the link; the debugger resumes it.
        qxdebug::Reply reply;
        client_.Send(1, qxdebug::Args().U32(5).S32(0).Bytes());
        client_.Receive(&reply, 10000);
        client_.Send(4);
        done = true;
    });
    Debug_ShowError("the error text");
    debugger.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(DebugLink.Paused);
}

TEST_F(DebuggerLinkTest, DamagedRequestsAreReadSafely) {
    Connect();
    // Counts past the packet and negative counts; a frame command without arguments.
    const qxdebug::Reply clamped = Ask(19, qxdebug::Args().S32(1000000).Bytes());
    EXPECT_EQ(clamped.Reader().U32(), 0u);
    EXPECT_EQ(Ask(19, qxdebug::Args().S32(-5).Bytes()).Reader().U32(), 0u);
    Ask(1, {});
    // Every cut of a batch packet, straight into the dispatcher (no connection to
    // answer on): nothing is read past the bytes given.
    std::vector<uint8_t> packet;
    DebugReply writer(packet);
    writer.U32(DEBUG_MAGIC);
    writer.U32(44);
    writer.U32(44);
    writer.U32(19);
    writer.S32(3);
    writer.S32(1);
    writer.U32(9);
    writer.S32(0);
    writer.S32(1);
    writer.U32(10);
    writer.S32(2);
    for (size_t cut = 0; cut <= packet.size(); ++cut) {
        std::vector<uint8_t> bytes(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(cut));
        ProcessDebugPacket(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    EXPECT_EQ(Frame(0, 12).echo, 12u);
}

// A batch longer than the limit is refused whole with one line; a batch of many
// unknown commands logs one line, not one per command.
TEST_F(DebuggerLinkTest, LongBatchesAreRefusedAndUnknownCommandsLogOneLinePerBatch) {
    Connect();
    LogCapture log;
    qxdebug::Args many;
    many.S32(DEBUG_BATCH_LIMIT + 1);
    for (int32_t i = 0; i <= DEBUG_BATCH_LIMIT; ++i) many.S32(1).U32(1).S32(0);
    EXPECT_EQ(Ask(19, many.Bytes()).Reader().U32(), 0u);
    EXPECT_NE(log.Text().find("a batch of 1025 commands is over the limit of 1024, refused"), std::string::npos);
    qxdebug::Args unknown;
    unknown.S32(500);
    for (int32_t i = 0; i < 500; ++i) unknown.S32(77);
    const qxdebug::Reply reply = Ask(19, unknown.Bytes());
    EXPECT_EQ(reply.Reader().U32(), 500u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Debug_ReadCommand: unknown command 77 (and 499 more in the batch)\n"), std::string::npos);
    size_t lines = 0;
    for (size_t at = text.find("Debug_ReadCommand"); at != std::string::npos;
         at = text.find("Debug_ReadCommand", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
}

// The owner of a connection's far end, read from the system's table of TCP sockets.
TEST(DebuggerPeerOwner, TheTableLineOfTheConnectionNamesItsOwner) {
    // 127.0.0.1:40000 -> 127.0.0.1:6502 owned by 1000, the reverse by 0, and a
    // listening socket on 6502 owned by 0.
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1966 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0\n"
        "   1: 0100007F:9C40 0100007F:1966 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
        "   2: 0100007F:1966 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 3 1 0\n";
    SockAddress client;
    client.ip = 0x7F000001u;
    client.port = 40000;
    SockAddress server;
    server.ip = 0x7F000001u;
    server.port = 6502;
    uint32_t uid = 12345;
    ASSERT_TRUE(Sock_FindConnectionOwner(table, client, server, &uid));
    EXPECT_EQ(uid, 1000u);
    ASSERT_TRUE(Sock_FindConnectionOwner(table, server, client, &uid));
    EXPECT_EQ(uid, 0u);
    client.port = 40001;
    EXPECT_FALSE(Sock_FindConnectionOwner(table, client, server, &uid));
    EXPECT_FALSE(Sock_FindConnectionOwner("", client, server, &uid));
}

TEST_F(DebuggerLinkTest, AConnectionOfThisProcessIsOwnedByItsUser) {
    int port = 0;
    const int listener = RawListen(&port);
    const int client = RawConnect(port);
    const int accepted = RawAccept(listener);
    ASSERT_GE(accepted, 0);
    uint32_t uid = 12345;
    ASSERT_TRUE(Sock_PeerOwner(accepted, &uid));
    EXPECT_EQ(uid, static_cast<uint32_t>(geteuid()));
    ASSERT_TRUE(Sock_PeerOwner(client, &uid));
    EXPECT_EQ(uid, static_cast<uint32_t>(geteuid()));
}

// A debugger of another user gets no greeting: its connection is closed and the
// refusal logged; the player's own debugger still attaches.
TEST_F(DebuggerLinkTest, AConnectionFromAnotherUserIsRefused) {
    LogCapture log;
    port_ = Debug_StartServer({});
    ASSERT_GT(port_, 0);
    const uint32_t self = static_cast<uint32_t>(geteuid());
    Network_Settings().debuggerOwner = int64_t{self} + 1;
    const int fd = RawConnect(port_);
    uint8_t byte = 0;
    ssize_t got = -1;
    ASSERT_TRUE(ServeUntil([&] {
        got = recv(fd, &byte, 1, MSG_DONTWAIT);
        return got >= 0;
    }));
    EXPECT_EQ(got, 0);
    char line[128];
    std::snprintf(line, sizeof line, "Debugger: refused a connection from user %u (the game runs as user %u)\n", self,
                  self + 1);
    EXPECT_NE(log.Text().find(line), std::string::npos);
    EXPECT_FALSE(Debug_IsConnected());
    if (self == 0) {
        // Running as root: a real process of another user is refused too.
        Network_Settings().debuggerOwner = -1;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const int c = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) _exit(4);
            char b = 0;
            _exit(recv(c, &b, 1, 0) == 0 ? 0 : 5);
        }
        int status = -1;
        ASSERT_TRUE(ServeUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(log.Text().find("Debugger: refused a connection from user 65534"), std::string::npos);
    }
    Network_Settings().debuggerOwner = -1;
    ASSERT_TRUE(client_.Connect(port_, 10000, Serve()));
    ASSERT_TRUE(ServeUntil([] { return Debug_IsConnected(); }));
}

// An idle connection cannot hold the debugger's only place: it is dropped at the
// handshake time-out, and the debugger then attaches.
TEST_F(DebuggerLinkTest, AnIdleConnectionIsDroppedAndTheDebuggerAttaches) {
    Network_Settings().handshakeTimeoutMs = 200;
    port_ = Debug_StartServer({});
    ASSERT_GT(port_, 0);
    const int idle = RawConnect(port_);
    uint8_t byte = 0;
    ASSERT_TRUE(ServeUntil([&] {
        const ssize_t got = recv(idle, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }));
    ASSERT_TRUE(client_.Connect(port_, 10000, Serve()));
    ASSERT_TRUE(ServeUntil([] { return Debug_IsConnected(); }));
}

}  // namespace
