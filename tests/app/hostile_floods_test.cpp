// Floods a hostile game or peer could send, run through the velmor program with
// HOME, TMPDIR and the save area in a folder of the test's own and a stand-in for
// the desktop's opener first on PATH: mail links that name files to attach, links
// with controls that change how they show, a hundred url_open calls in one step,
// four hundred peers that complete the handshake and then stay silent under a
// limit of 300 descriptors, and tens of thousands of small surfaces (also under a
// limit on the address space).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile_run.h"
#include "net/net_handshake.h"
#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "support/free_port.h"
#include "support/program/frames.h"
#include "support/sanitizer.h"

namespace hostile_floods_tests {

namespace fs = std::filesystem;

using program_frames::AddToGlobal;
using program_frames::Global;
using program_frames::Int;
using program_frames::SetGlobal;
using program_frames::Text;
using program_test::Advance;
using program_test::Call;
using program_test::ConnectFrom;
using program_test::CountOf;
using program_test::Peer;
using program_test::ReadFile;
using program_test::WaitForText;

// The functions the games call, by index (call.i K).
enum Function {
    kShow = 1,
    kString,
    kUrlOpen,
    kGetTimer,
    kSurfaceCreate,
    kCreateServer,
    kOpenWrite,
    kWriteString,
    kClose,
    kGameEnd,
};
const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "string",
                                             "url_open",
                                             "get_timer",
                                             "surface_create",
                                             "network_create_server",
                                             "file_text_open_write",
                                             "file_text_write_string",
                                             "file_text_close",
                                             "game_end"};

// Shows the texts (each a piece of assembly that pushes one text) joined.
std::string Show(const std::vector<std::string>& pieces) {
    std::string code;
    for (size_t i = 0; i < pieces.size(); ++i) code += pieces[i] + (i > 0 ? "add.v.v\n" : "");
    return code + Call(kShow, 1) + "popz.v\n";
}
// The text of the value the code pushes.
std::string Str(const std::string& value) { return value + Call(kString, 1); }

// One object whose Create event runs `create` and Step event `step`, in a room
// of `speed` steps a second; `globals` global variables.
std::vector<uint8_t> Game(const std::string& create, const std::string& step, int speed = 30) {
    program_test::OneObjectGame game("HostileFloods", create, kFunctions);
    game.displayName = "Hostile floods";
    game.step = step;
    game.globals = 8;
    game.roomSpeed = speed;
    return program_test::BuildOneObjectGame(game);
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

using HostileFloodsTest = program_test::HostileRunTest;

// Mail links keep only to, cc, bcc, subject and body (every spelling of "attach"
// is dropped), links holding bidirectional or C1 controls never reach the opener,
// and a hundred url_open calls in one step start one opener. The refusals' lines
// repeat: each is printed once, then counted.
TEST_F(HostileFloodsTest, MailLinksControlsAndAFloodOfCallsReachTheOpenerAsAllowed) {
    struct Mail {
        const char* url;
        const char* launched;
    };
    const Mail mails[] = {
        {"mailto:a@example.invalid?attach=/etc/passwd", "mailto:a@example.invalid"},
        {"mailto:a@example.invalid?subject=x&attachment=file:///etc/shadow", "mailto:a@example.invalid?subject=x"},
        {"MAILTO:?ATTACH=%2Froot%2F.ssh%2Fid_rsa", "MAILTO:"},
        {"mailto:a@example.invalid?%61ttach=/etc/hostname", "mailto:a@example.invalid"},
        {"mailto:a@example.invalid?body=hi&Attach=~/.bash_history", "mailto:a@example.invalid?body=hi"},
        {"mailto:a@b.invalid?to=c@d.invalid&x-attach=1&cc=e@f.invalid&bcc=g@h.invalid&subject=Hi&body=Text",
         "mailto:a@b.invalid?to=c@d.invalid&cc=e@f.invalid&bcc=g@h.invalid&subject=Hi&body=Text"},
    };
    const char* controls[] = {
        "https://127.0.0.1:9/\xE2\x80\xAEtxt.exe",  // right-to-left override
        "https://127.0.0.1:9/\xE2\x81\xA6x\xE2\x81\xA9",
        "https://127.0.0.1:9/\xE2\x80\x8F",
        "https://127.0.0.1:9/\xD8\x9C",
        "https://127.0.0.1:9/\xC2\x85",  // next line, a C1 control
        "mailto:a@example.invalid?subject=%E2%80%AEfdp.exe",
    };
    constexpr int kGap = 40;  // steps between two openers: over a second at 30 a second
    // Step 1: the controls (refused, so no opener's turn is taken); then a mail link
    // every kGap steps; then the flood, timed; then the end.
    std::string step = AddToGlobal(0, 1);
    int label = 0;
    auto at = [&](int stepNumber, const std::string& action) {
        const std::string skip = "skip" + std::to_string(label++);
        step += Global(0) + "push.i " + std::to_string(stepNumber) + "\nset.i.v eq\nbf " + skip + "\n" + action + skip +
                ":\n";
    };
    std::string first;
    for (const char* url : controls) first += Show({Text("control "), Str(Text(url) + Call(kUrlOpen, 1))});
    at(1, first);
    int when = 1;
    for (const Mail& m : mails) at(when += kGap, Show({Text("mail "), Str(Text(m.url) + Call(kUrlOpen, 1))}));
    std::string flood = Int(0) + SetGlobal(2) + Call(kGetTimer, 0) + SetGlobal(1);
    for (int i = 0; i < 100; ++i)
        flood += Text("https://127.0.0.1:9/flood") + Call(kUrlOpen, 1) + Global(2) + "add.v.v\n" + SetGlobal(2);
    flood += Show({Text("flood refused "), Str(Global(2)), Text(" in "),
                   Str(Call(kGetTimer, 0) + Global(1) + "sub.v.v\n"), Text(" us")});
    at(when += kGap, flood);
    at(when + 2, Call(kGameEnd, 0) + "popz.v\n");

    Start(Game(Int(0) + SetGlobal(0), step), {"-frames", std::to_string(when + 600)});
    const int status = Wait(std::chrono::seconds(300));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    const std::string out = Out(), output = Output();
    EXPECT_EQ(CountOf(output, "control 1\n"), std::size(controls)) << output;
    // The refusals of one step are one line and, a second later, its count.
    const std::string controlLine = "OpenURL: refused a URL holding bidirectional or C1 control characters.";
    EXPECT_EQ(CountOf(out, controlLine + "\n"), 1u) << out;
    EXPECT_EQ(CountOf(out, controlLine + " (" + std::to_string(std::size(controls) - 1) +
                               " more of this line not printed)\n"),
              1u)
        << out;
    EXPECT_EQ(CountOf(output, "mail 0\n"), std::size(mails)) << output;
    for (const char* name : {" fields attach ", " fields attachment ", " fields ATTACH ", " fields %61ttach ",
                             " fields Attach ", " fields x-attach "})
        EXPECT_EQ(CountOf(out, std::string("OpenURL: dropped the mail link's") + name), 1u) << name << "\n" << out;
    EXPECT_EQ(CountOf(output, "flood refused 99 in "), 1u) << output;
    const std::string limitLine = "OpenURL: refused, a URL was opened less than a second ago (one a second at most).";
    EXPECT_EQ(CountOf(out, limitLine + "\n"), 1u) << out;
    EXPECT_EQ(CountOf(out, limitLine + " (98 more of this line not printed)\n"), 1u) << out;
    const size_t timed = output.find("flood refused 99 in ");
    if (timed != std::string::npos) {
        const long us = std::atol(output.c_str() + timed + std::strlen("flood refused 99 in "));
        EXPECT_LT(us, 10'000'000) << "a hundred refused calls took " << us << " us";
        RecordProperty("flood_step_us", std::to_string(us));
    }
    // The openers run on their own: wait (bounded) for all seven to have written.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (CountOf(ReadFile(launched_), "\n") < std::size(mails) + 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> expected = {"[https://127.0.0.1:9/flood]"};
    for (const Mail& m : mails) expected.push_back(std::string("[") + m.launched + "]");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedLines(ReadFile(launched_)), expected);
}

// 400 peers of one address complete the handshake and stay silent under a limit of
// 300 descriptors: the game goes on writing its file and its "-output" lines every
// step, the server stops accepting once (a line) before the reserve, the silent
// connections are closed at the idle time-out, and an honest client from another
// address is then served.
TEST_F(HostileFloodsTest, SilentPeersUnderADescriptorLimitLeaveTheGameItsFilesAndServeAnHonestClientLater) {
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < 1024 && own.rlim_max >= 1024) {
        own.rlim_cur = 1024;
        ::setrlimit(RLIMIT_NOFILE, &own);
    }
    if (own.rlim_cur < 600) GTEST_SKIP() << "the test's own descriptor limit is too low";
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    constexpr int kIdleMs = 3000;
    // Create: a server of 1014 places. Step: the step's number written to steps.txt
    // (through a file opened for it) and shown with the file's handle.
    const std::string create = Int(0) + SetGlobal(0) + Int(1014) + Int(port) + Int(0) + Call(kCreateServer, 3) +
                               SetGlobal(3) + Show({Text("server "), Str(Global(3))});
    const std::string step = AddToGlobal(0, 1) + Text("steps.txt") + Call(kOpenWrite, 1) + SetGlobal(1) + Global(0) +
                             Call(kString, 1) + Global(1) + Call(kWriteString, 2) + "popz.v\n" + Global(1) +
                             Call(kClose, 1) + "popz.v\n" +
                             Show({Text("step "), Str(Global(0)), Text(" "), Str(Global(1))});
    Start(Game(create, step), {"-frames", "30000", "-netidletimeout", std::to_string(kIdleMs)},
          {"prlimit", "--nofile=300:300", "--"});
    ASSERT_TRUE(WaitForText(folder_ / "output.txt", "server ", std::chrono::seconds(120))) << Out() << Err();
    ASSERT_EQ(Output().find("server -"), std::string::npos) << Output();

    // The silent peers, served by one thread: each answers the greeting as it comes.
    std::vector<Peer> peers(400);
    for (Peer& peer : peers) {
        peer.fd = ConnectFrom("127.0.0.1", port);
        ASSERT_GE(peer.fd, 0) << std::strerror(errno);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> confirmed{0};
    std::thread answering([&] {
        while (!stop) {
            std::vector<pollfd> waiting;
            for (const Peer& peer : peers)
                if (peer.fd >= 0) waiting.push_back({peer.fd, POLLIN, 0});
            if (::poll(waiting.data(), waiting.size(), 50) <= 0) continue;
            for (Peer& peer : peers) {
                if (peer.fd < 0) continue;
                const bool wasConfirmed = peer.confirmed;
                if (!Advance(peer)) {
                    ::close(peer.fd);
                    peer.fd = -1;
                } else if (peer.confirmed && !wasConfirmed) {
                    ++confirmed;
                }
            }
        }
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, answering};

    // Accepts stop before the reserve; the handshakes done are held, in silence.
    const std::string paused = "not accepting connections while";
    ASSERT_TRUE(WaitForText(folder_ / "out.txt", paused, std::chrono::seconds(120))) << Out();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (confirmed < 100 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(confirmed, 100);
    const auto heldFrom = std::chrono::steady_clock::now();

    // The honest client, from another address, waits in the queue.
    Peer honest;
    honest.fd = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(honest.fd, 0) << std::strerror(errno);
    const auto honestEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!honest.confirmed && std::chrono::steady_clock::now() < honestEnd) {
        pollfd one{honest.fd, POLLIN, 0};
        if (::poll(&one, 1, 50) > 0 && !Advance(honest)) break;
    }
    const auto servedAfter = std::chrono::steady_clock::now() - heldFrom;
    EXPECT_TRUE(honest.confirmed) << "the honest client was not served\n" << Out();
    RecordProperty("honest_served_after_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(servedAfter).count()));
    ::close(honest.fd);

    // The game went on: 60 more steps, each with its file written and its line.
    const std::string lines = Output();
    const size_t last = lines.rfind("step ");
    ASSERT_NE(last, std::string::npos);
    const long reached = std::atol(lines.c_str() + last + 5);
    EXPECT_TRUE(
        WaitForText(folder_ / "output.txt", "step " + std::to_string(reached + 60) + " ", std::chrono::seconds(120)));
    ::kill(child_.Pid(), SIGTERM);
    EXPECT_EQ(Wait(std::chrono::seconds(120)), 128 + SIGTERM) << Err();

    const std::string out = Out(), output = Output();
    std::istringstream in(output);
    long expected = 1;
    int badHandles = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("step ", 0) != 0) continue;
        long number = 0, handle = -1;
        std::sscanf(line.c_str(), "step %ld %ld", &number, &handle);
        EXPECT_EQ(number, expected) << "a line is missing before " << line;
        expected = number + 1;
        badHandles += handle < 0 ? 1 : 0;
    }
    EXPECT_EQ(badHandles, 0) << "steps whose file could not be opened";
    EXPECT_GT(expected, reached + 60);
    // The file holds the last step's number (or the one before, if the signal came between them).
    const long written =
        std::atol(ReadFile(folder_ / "home" / ".local" / "share" / "HostileFloods" / "steps.txt").c_str());
    EXPECT_GE(written, expected - 2);
    EXPECT_LE(written, expected);
    EXPECT_GE(CountOf(out, "dropped: silent for " + std::to_string(kIdleMs) + " ms"), 100u);
    // Each stop is one line, never one a step; no accept fails for want of descriptors.
    EXPECT_GE(CountOf(out, paused), 1u);
    EXPECT_LE(CountOf(out, paused), 4u) << out;
    EXPECT_LE(CountOf(out, "too many open files"), 1u);
}

// The game's Create: `attempts` surfaces of 16 x 16 (stopping after `failures`
// refused ones), then a line with how many were made and refused and the
// microseconds it took; each step shows its number.
std::vector<uint8_t> SurfacesGame(int attempts, int failures) {
    const std::string create =
        Int(0) + SetGlobal(5) + Call(kGetTimer, 0) + SetGlobal(0) + Int(0) + SetGlobal(1) + Int(0) + SetGlobal(2) +
        Int(0) + SetGlobal(3) + "again:\n" + Int(16) + Int(16) + Call(kSurfaceCreate, 2) + SetGlobal(4) + Global(4) +
        "push.i 0\nset.i.v lt\nbt refused\n" + AddToGlobal(1, 1) + "b next\nrefused:\n" + AddToGlobal(2, 1) +
        "next:\n" + AddToGlobal(3, 1) + Global(3) + "push.i " + std::to_string(attempts) + "\nset.i.v lt\nbf done\n" +
        Global(2) + "push.i " + std::to_string(failures) + "\nset.i.v lt\nbt again\ndone:\n" +
        Show({Text("surfaces "), Str(Global(1)), Text(" refused "), Str(Global(2)), Text(" in "),
              Str(Call(kGetTimer, 0) + Global(0) + "sub.v.v\n"), Text(" us")});
    return Game(create, AddToGlobal(5, 1) + Show({Text("step "), Str(Global(5))}));
}

long NumberAfter(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + what.size());
}

// 25,000 surfaces of 16 x 16 are all made (each free slot is found at the same
// cost at any count); the time it took is recorded.
TEST_F(HostileFloodsTest, TwentyFiveThousandSmallSurfacesAreMade) {
    Start(SurfacesGame(25000, 1), {"-frames", "5"});
    const int status = Wait(std::chrono::seconds(600));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    const std::string output = Output();
    EXPECT_NE(output.find("surfaces 25000 refused 0 in "), std::string::npos) << output;
    const long us = NumberAfter(output, " refused 0 in ");
    EXPECT_LT(us, 300'000'000) << "a hang";
    RecordProperty("surfaces_us", std::to_string(us));
    EXPECT_NE(output.find("step 5\n"), std::string::npos) << output;
}

// Under a limit on the address space, surfaces are made until memory runs out;
// from then on each is refused (-1, with a line) and the game runs to its end.
TEST_F(HostileFloodsTest, SurfacesUnderAnAddressSpaceLimitFailSoftToTheEndOfTheRun) {
#if defined(VELMOR_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator ends the process on a failed allocation";
#endif
    constexpr long kLimitKb = 1536L * 1024;
    Start(SurfacesGame(1'000'000, 300), {"-frames", "5"},
          {"/bin/sh", "-c", "ulimit -v " + std::to_string(kLimitKb) + " && exec \"$@\"", "sh"});
    const int status = Wait(std::chrono::seconds(600));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Out() << Err();
    const std::string out = Out(), output = Output();
    EXPECT_EQ(out.find("Out of Memory"), std::string::npos) << out;
    EXPECT_NE(output.find(" refused 300 in "), std::string::npos) << output;
    EXPECT_GT(NumberAfter(output, "surfaces "), 0) << output;
    EXPECT_NE(out.find("Could not create a surface of 16 x 16"), std::string::npos);
    EXPECT_NE(output.find("step 5\n"), std::string::npos) << output;
    RecordProperty("surfaces_made", std::to_string(NumberAfter(output, "surfaces ")));
}

}  // namespace hostile_floods_tests
