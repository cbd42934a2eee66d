// Peers that will not let a game's frame end, run against the velmor program on
// the real clock over loopback: a server that floods its client with small
// packets, and one that never reads what the game sends. The game times each of
// its frames (get_timer at every step) and each send; the frames stay short while
// the flood runs, a send too large to hold is refused at once, and a send the
// peer does not take is held and reaches the peer whole once it reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_handshake.h"
#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "sample_game.h"
#include "support/free_port.h"
#include "support/program/frames.h"
#include "support/sanitizer.h"

namespace hostile_peers_program_tests {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A frame or a send far from the five seconds a flood or a peer would hold it,
// with room for a loaded machine; a sanitized program runs several times slower.
#if defined(VELMOR_TEST_SANITIZED)
constexpr long kBoundUs = 3000000;
#else
constexpr long kBoundUs = 1000000;
#endif

using program_frames::Global;
using program_frames::Int;
using program_frames::Real;
using program_frames::SetGlobal;
using program_frames::Text;
using program_test::Call;
using program_test::ReadFile;
using program_test::WaitForText;

enum Function {
    kShow = 1,
    kString,
    kGetTimer,
    kCreateSocket,
    kConnectRaw,
    kSendRaw,
    kBufferCreate,
    kBufferFill,
    kCreateServerRaw,
};
const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "string",
                                             "get_timer",
                                             "network_create_socket",
                                             "network_connect_raw",
                                             "network_send_raw",
                                             "buffer_create",
                                             "buffer_fill",
                                             "network_create_server_raw"};

std::string Fn(int f, const std::vector<std::string>& arguments) {
    std::string code;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) code += *it;
    return code + Call(f, static_cast<int>(arguments.size()));
}
std::string Show(const std::vector<std::string>& pieces) {
    std::string code;
    for (size_t i = 0; i < pieces.size(); ++i) code += pieces[i] + (i > 0 ? "add.v.v\n" : "");
    return code + Call(kShow, 1) + "popz.v\n";
}
std::string Str(const std::string& value) { return value + Call(kString, 1); }

// The game: its Create connects a TCP socket to the port (global 1), or, as a
// server, listens there (a raw TCP server of four places), and runs `create`;
// every step shows "frame <microseconds since the last step> <data events so
// far>"; its Networking event counts the data events (global 5).
std::vector<uint8_t> Game(int port, const std::string& create, bool asServer = false) {
    const std::string open =
        asServer ? Show({Text("server "), Str(Fn(kCreateServerRaw, {Int(0), Int(port), Int(4)}))})
                 : Fn(kCreateSocket, {Int(0)}) + SetGlobal(1) +
                       Show({Text("connect "), Str(Fn(kConnectRaw, {Global(1), Text("127.0.0.1"), Int(port)}))});
    const std::string fullCreate = Int(0) + SetGlobal(5) + open + create + Fn(kGetTimer, {}) + SetGlobal(0);
    const std::string step =
        Fn(kGetTimer, {}) + SetGlobal(2) +
        Show({Text("frame "), Str(Global(2) + Global(0) + "sub.v.v\n"), Text(" "), Str(Global(5))}) + Global(2) +
        SetGlobal(0);
    const std::string networking = Global(5) + "push.i 1\nadd.i.v\n" + SetGlobal(5);
    program_test::OneObjectGame game("HostilePeers", fullCreate, kFunctions);
    game.step = step;
    game.globals = 8;
    dataimage::GameImageDesc d = program_test::OneObjectGameDesc(game);
    // The Networking event (Other 68) as a third code entry.
    const qasm::SampleGameCode code = qasm::AssembleGameCode({{"gml_Object_obj_main_Create_0", fullCreate},
                                                              {"gml_Object_obj_main_Step_0", step},
                                                              {"gml_Object_obj_main_Other_68", networking}},
                                                             kFunctions, {""});
    dataimage::GameImageDesc linked = qasm::LinkedImage(code);
    linked.header = d.header;
    linked.options = d.options;
    linked.globalCount = d.globalCount;
    linked.instanceCount = 0;
    dataimage::ObjectDesc main;
    main.name = "obj_main";
    main.events[0] = {{0, 0}};
    main.events[3] = {{0, 1}};
    main.events[7] = {{68, 2}};
    for (dataimage::CustomChunkDesc& chunk : d.customChunks) {
        if (chunk.tag == "OBJT") chunk = dataimage::ObjectChunk({main}, d.header.version);
    }
    linked.customChunks = d.customChunks;
    return dataimage::BuildGameImage(linked);
}

// The frames the game timed, in microseconds, in order.
std::vector<long> Frames(const std::string& out) {
    std::vector<long> frames;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame ", 0) == 0) frames.push_back(std::atol(line.c_str() + 6));
    }
    return frames;
}

long LastCount(const std::string& out) {
    const size_t at = out.rfind("frame ");
    if (at == std::string::npos) return 0;
    const size_t space = out.find(' ', at + 6);
    return space == std::string::npos ? 0 : std::atol(out.c_str() + space + 1);
}

class HostilePeersProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmor_hostile_peers_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        port_ = FreeLoopbackPort();
        ASSERT_GT(port_, 0);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
    }
    void TearDown() override {
        child_.EndGroup();
        if (peer_ >= 0) ::close(peer_);
        if (listener_ >= 0) ::close(listener_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Starts the game on the real clock and takes its connection (as its server,
    // or as its client).
    void Start(const std::string& create, bool gameIsServer = false) {
        const fs::path game = folder_ / "game.win";
        const int gamePort = gameIsServer ? FreeLoopbackPort() : port_;
        ASSERT_GT(gamePort, 0);
        program_test::WriteFile(game, Game(gamePort, create, gameIsServer));
        program_test::ChildLaunch launch;
        launch.command = {VELMOR_PROGRAM, "-game", game.string(), "-frames", "100000"};
        launch.setEnv = {"XDG_DATA_HOME=" + (folder_ / "xdg").string(), "SDL_VIDEODRIVER=offscreen",
                         "ALSOFT_DRIVERS=null"};
        launch.folder = folder_;
        launch.out = folder_ / "out.txt";
        launch.err = folder_ / "err.txt";
        ASSERT_GT(child_.Start(launch), 0);
        if (gameIsServer) {
            ASSERT_TRUE(WaitForText(folder_ / "out.txt", "server ", std::chrono::seconds(120))) << Out();
            ASSERT_NE(Out().find("server 0"), std::string::npos) << Out();
            peer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(gamePort));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(peer_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
            return;
        }
        pollfd waiting{listener_, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 120000), 1) << Out();
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer_, 0);
    }

    std::string Out() const { return ReadFile(folder_ / "out.txt"); }

    // Waits (bounded) until the game has shown `more` frame lines past those it had.
    bool WaitForFrames(size_t more) {
        const size_t target = Frames(Out()).size() + more;
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (Frames(Out()).size() < target) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Ends the game with SIGTERM (it must end by that signal).
    void End() {
        ::kill(child_.Pid(), SIGTERM);
        EXPECT_EQ(child_.Wait(std::chrono::seconds(120)).status, 128 + SIGTERM);
    }

    fs::path folder_;
    int port_ = -1;
    int listener_ = -1;
    int peer_ = -1;
    program_test::ProgramChild child_;
};

// A peer floods the game with packets of four bytes for five seconds, as fast as
// loopback takes them, once as the game's server and once as its client: every
// frame of the game stays short (the reading of a frame stops at its budget; the
// rest waits for the next), and the packets go on arriving as data events.
class FloodTest : public HostilePeersProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FloodTest, AFloodOfSmallPacketsLeavesEveryFrameShort) {
    const bool gameIsServer = GetParam();
    Start("", gameIsServer);
    ASSERT_TRUE(WaitForFrames(5)) << Out();
    if (!gameIsServer) {
        EXPECT_NE(Out().find("connect 0"), std::string::npos) << Out();
    }
    const size_t before = Frames(Out()).size();

    // Packets of a header and four bytes, sent in blocks of 4096 of them.
    std::vector<uint8_t> block;
    for (int i = 0; i < 4096; ++i) {
        const uint32_t words[4] = {NET_GAME_MARKER, NET_GAME_HEADER_SIZE, 4, static_cast<uint32_t>(i)};
        const auto* bytes = reinterpret_cast<const uint8_t*>(words);
        block.insert(block.end(), bytes, bytes + sizeof words);
    }
    const auto floodEnd = Clock::now() + std::chrono::seconds(5);
    int64_t sent = 0;
    while (Clock::now() < floodEnd) {
        pollfd writable{peer_, POLLOUT, 0};
        if (::poll(&writable, 1, 10) <= 0) continue;
        const ssize_t n = ::send(peer_, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += n;
    }
    ASSERT_TRUE(WaitForFrames(10)) << "the game's frames stopped";
    End();

    const std::string out = Out();
    const std::vector<long> frames = Frames(out);
    ASSERT_GT(frames.size(), before + 10);
    const long longest = *std::max_element(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end());
    RecordProperty("flood_bytes", std::to_string(sent));
    RecordProperty("longest_frame_us", std::to_string(longest));
    std::printf("flood of %lld bytes to the game as %s: %zu frames, the longest %ld us, %ld data events\n",
                static_cast<long long>(sent), gameIsServer ? "server" : "client", frames.size() - before, longest,
                LastCount(out));
    // The bound is the frame's read budget and one frame's work, far below the
    // flood's five seconds; the margin is for a loaded machine.
    EXPECT_LT(longest, kBoundUs) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_GT(LastCount(out), 0);
}

INSTANTIATE_TEST_SUITE_P(GameAsClientAndServer, FloodTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "GameIsServer" : "GameIsClient");
                         });

// A send of 1e9 bytes to a peer that never reads is refused at once (-1, a
// line): no connection holds that much. A send of 8 MB the peer does not take is
// held: the call returns its length at once, the game goes on, and the peer gets
// every byte, in order, once it reads.
TEST_F(HostilePeersProgramTest, SendsToAPeerThatDoesNotReadNeverHoldTheFrame) {
    constexpr int kHeld = 8 * 1024 * 1024;
    auto timedSend = [](const std::string& label, int buffer, double size) {
        return Fn(kGetTimer, {}) + SetGlobal(3) + Fn(kSendRaw, {Global(1), Global(buffer), Real(size)}) + SetGlobal(4) +
               Show({Text(label), Str(Global(4)), Text(" in "), Str(Fn(kGetTimer, {}) + Global(3) + "sub.v.v\n"),
                     Text(" us")});
    };
    const std::string create = Fn(kBufferCreate, {Real(1e9), Int(0), Int(1)}) + SetGlobal(6) +
                               timedSend("huge send ", 6, 1e9) + Fn(kBufferCreate, {Int(kHeld), Int(0), Int(1)}) +
                               SetGlobal(7) + Fn(kBufferFill, {Global(7), Int(0), Int(1), Int(0x5A), Int(kHeld)}) +
                               "popz.v\n" + timedSend("held send ", 7, kHeld);
    Start(create);
    ASSERT_TRUE(WaitForFrames(30)) << Out();
    const std::string out = Out();
    auto micros = [&](const std::string& label) {
        const size_t at = out.find(label);
        if (at == std::string::npos) return -1L;
        const size_t in = out.find(" in ", at);
        return in == std::string::npos ? -1L : std::atol(out.c_str() + in + 4);
    };
    EXPECT_NE(out.find("huge send -1 in "), std::string::npos) << out;
    EXPECT_NE(out.find("Network: a send of 1000000000 bytes to 127.0.0.1 refused"), std::string::npos) << out;
    EXPECT_NE(out.find("held send " + std::to_string(kHeld) + " in "), std::string::npos) << out;
    const long huge = micros("huge send "), held = micros("held send ");
    EXPECT_GE(huge, 0);
    EXPECT_LT(huge, kBoundUs);
    EXPECT_GE(held, 0);
    EXPECT_LT(held, kBoundUs);
    RecordProperty("huge_send_us", std::to_string(huge));
    RecordProperty("held_send_us", std::to_string(held));
    std::printf("a send of 1e9 bytes returned in %ld us, one of %d bytes in %ld us\n", huge, kHeld, held);

    // The peer reads now: every byte of the held send comes, each 0x5A.
    int64_t got = 0;
    bool same = true;
    std::vector<uint8_t> bytes(65536);
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (got < kHeld && Clock::now() < end) {
        pollfd readable{peer_, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(peer_, bytes.data(), bytes.size(), 0);
        if (n <= 0) break;
        same = same && std::all_of(bytes.begin(), bytes.begin() + n, [](uint8_t b) { return b == 0x5A; });
        got += n;
    }
    EXPECT_EQ(got, kHeld);
    EXPECT_TRUE(same);
    ASSERT_TRUE(WaitForFrames(5)) << "the game's frames stopped";
    End();
}

}  // namespace hostile_peers_program_tests
