// Hostile games and peers run through the velmor program (tests/app/hostile_run.h):
// every road to the desktop's opener (url_open, execute_shell, action_webpage)
// checked and limited alike, a flood of execute_shell calls in one step, peers that
// trickle a message that never ends from the addresses of one network, and a loop
// of refused surfaces that would fill the log.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

namespace hostile_roads_tests {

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
using program_test::Written;

using HostileRoadsTest = program_test::HostileRunTest;

// The functions the games call, by index (call.i K).
enum Function {
    kShow = 1,
    kString,
    kUrlOpen,
    kExecuteShell,
    kWebpage,
    kGetTimer,
    kSurfaceCreate,
    kCreateServer,
    kGameEnd,
};
const std::vector<std::string> kFunctions = {"",          "show_debug_message", "string",
                                             "url_open",  "execute_shell",      "action_webpage",
                                             "get_timer", "surface_create",     "network_create_server",
                                             "game_end"};

// Shows the texts (each a piece of assembly that pushes one text) joined.
std::string Show(const std::vector<std::string>& pieces) {
    std::string code;
    for (size_t i = 0; i < pieces.size(); ++i) code += pieces[i] + (i > 0 ? "add.v.v\n" : "");
    return code + Call(kShow, 1) + "popz.v\n";
}
// The text of the value the code pushes.
std::string Str(const std::string& value) { return value + Call(kString, 1); }

// The three roads to the opener, each pushing its answer (action_webpage, which
// answers nothing, 0).
std::string UrlOpen(const std::string& target) { return Text(target) + Call(kUrlOpen, 1); }
std::string ExecuteShell(const std::string& target) { return Text("") + Text(target) + Call(kExecuteShell, 2); }
std::string Webpage(const std::string& target) { return Text(target) + Call(kWebpage, 1) + "popz.v\n" + Int(0); }

// A game whose step counts itself in global 0 and runs each action at its step.
class StepGame {
public:
    void At(int stepNumber, const std::string& action) {
        const std::string skip = "skip" + std::to_string(label_++);
        step_ += Global(0) + "push.i " + std::to_string(stepNumber) + "\nset.i.v eq\nbf " + skip + "\n" + action +
                 skip + ":\n";
    }
    std::vector<uint8_t> Build(const std::string& create = "", int speed = 30) const {
        program_test::OneObjectGame game("HostileRoads", Int(0) + SetGlobal(0) + create, kFunctions);
        game.displayName = "Hostile roads";
        game.step = step_;
        game.globals = 8;
        game.roomSpeed = speed;
        return program_test::BuildOneObjectGame(game);
    }

private:
    std::string step_ = AddToGlobal(0, 1);
    int label_ = 0;
};

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The text between the line `from` and the next line beginning with `until` (or the end).
std::string Between(const std::string& text, const std::string& from, const std::string& until) {
    const size_t begin = text.find(from);
    if (begin == std::string::npos) return "";
    const size_t end = text.find("\n" + until, begin + from.size());
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Each hostile target through url_open, execute_shell and action_webpage (the
// roads a second apart): every road refuses the same ones with the same lines and
// hands the opener the same cleaned mail links. An execute_shell launch leaves no
// turn to a url_open right after it, nor an action_webpage launch to an
// execute_shell. Every OpenURL line is a line of its own.
TEST_F(HostileRoadsTest, EveryRoadToTheOpenerIsCheckedAndLimitedAlike) {
    const std::vector<std::string> refused = {
        "file:///etc/shadow",
        "ssh://evil.invalid/",
        "https://127.0.0.1:9/\xE2\x80\xAEtxt.exe",  // right-to-left override
        "file:///etc/passwd",
        "https://127.0.0.1:9/a\xE2\x80\xA8z",          // line separator
        "https://127.0.0.1:9/%E2%80%8Bx",              // zero width space, percent-encoded
        "mailto:a@example.invalid?subject=%EF%BB%BF",  // byte order mark
    };
    struct Mail {
        const char* url;
        const char* launched;
    };
    const Mail mails[] = {{"mailto:a@example.invalid?attach=/etc/passwd", "mailto:a@example.invalid"},
                          {"mailto:b@example.invalid?attach=/etc/hostname", "mailto:b@example.invalid"}};
    struct Road {
        const char* name;
        std::string (*call)(const std::string& target);
    };
    const Road roads[] = {{"url_open", UrlOpen}, {"execute_shell", ExecuteShell}, {"action_webpage", Webpage}};
    // Steps between two launches (a second and a half at 30 a second), and between
    // two roads' refusals (two and a half: a line counted in one road is said a
    // second later, and a second after that it is printed again).
    constexpr int kGap = 45;
    constexpr int kRoadGap = 75;
    StepGame game;
    int when = 1;
    for (const Road& road : roads) {
        std::string calls = Show({Text(std::string("road ") + road.name)});
        for (size_t i = 0; i < refused.size(); ++i)
            calls += Show({Text(std::to_string(i) + " "), Str(road.call(refused[i]))});
        game.At(when, calls);
        when += kRoadGap;
    }
    for (const Mail& mail : mails) {
        for (const Road& road : roads) {
            game.At(when, Show({Text(std::string("mail ") + road.name + " "), Str(road.call(mail.url))}));
            when += kGap;
        }
    }
    game.At(when, Show({Text("limit shell "), Str(ExecuteShell("https://127.0.0.1:9/first"))}) +
                      Show({Text("limit url "), Str(UrlOpen("https://127.0.0.1:9/second"))}));
    when += kGap;
    game.At(when, Webpage("https://127.0.0.1:9/third") + "popz.v\n" +
                      Show({Text("limit shell again "), Str(ExecuteShell("https://127.0.0.1:9/fourth"))}));
    game.At(when + 2, Call(kGameEnd, 0) + "popz.v\n");

    Start(game.Build(), {"-frames", std::to_string(when + 600)});
    const int status = Wait(std::chrono::seconds(300));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    const std::string out = Out(), output = Output();

    const char* refusals[] = {"OpenURL: refused the scheme \"ssh\" (only http, https and mailto open).\n",
                              "OpenURL: refused a URL holding bidirectional or C1 control characters.\n",
                              "OpenURL: refused a URL holding invisible or line-breaking characters.\n",
                              "file URI protocol not support."};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string part = Between(out, std::string("road ") + road.name + "\n", "road ");
        ASSERT_FALSE(part.empty()) << out;
        for (const char* line : refusals) EXPECT_NE(part.find(line), std::string::npos) << line << "\n" << part;
    }
    // url_open answers 0 for a file URL and 1 for the others; execute_shell -1 for each.
    const std::string urlAnswers = Between(output, "road url_open\n", "road ");
    const std::string shellAnswers = Between(output, "road execute_shell\n", "road ");
    for (size_t i = 0; i < refused.size(); ++i) {
        const bool fileUrl = refused[i].rfind("file:", 0) == 0;
        EXPECT_NE(urlAnswers.find("\n" + std::to_string(i) + (fileUrl ? " 0\n" : " 1\n")), std::string::npos)
            << i << "\n"
            << urlAnswers;
        EXPECT_NE(shellAnswers.find("\n" + std::to_string(i) + " -1\n"), std::string::npos) << i << "\n"
                                                                                            << shellAnswers;
    }
    EXPECT_EQ(CountOf(output, "mail url_open 0\n"), 2u) << output;
    EXPECT_EQ(CountOf(output, "mail execute_shell 0\n"), 2u) << output;
    EXPECT_EQ(CountOf(out,
                      "OpenURL: dropped the mail link's fields attach (only to, cc, bcc, subject and body "
                      "pass).\n"),
              6u)
        << out;
    // The one limit: the second call of each pair is refused.
    EXPECT_NE(output.find("limit shell 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("limit url 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("limit shell again -1\n"), std::string::npos) << output;
    EXPECT_GE(CountOf(out, "OpenURL: refused, a URL was opened less than a second ago (one a second at most).\n"), 2u)
        << out;
    // Every OpenURL line begins a line, so the line before it ended.
    for (size_t at = out.find("OpenURL: "); at != std::string::npos; at = out.find("OpenURL: ", at + 1))
        EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out.substr(at > 80 ? at - 80 : 0, 160);

    std::vector<std::string> expected = {"[https://127.0.0.1:9/first]", "[https://127.0.0.1:9/third]"};
    for (const Mail& mail : mails)
        for (size_t i = 0; i < std::size(roads); ++i) expected.push_back(std::string("[") + mail.launched + "]");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedLines(Launched(expected.size())), expected);
}

// 500 execute_shell calls in one step start one opener; the step stays under half
// a second, and the refusals' lines are each printed once and counted.
TEST_F(HostileRoadsTest, FiveHundredExecuteShellCallsInOneStepStartOneOpener) {
    StepGame game;
    game.At(2, Int(0) + SetGlobal(2) + Int(0) + SetGlobal(3) + Call(kGetTimer, 0) + SetGlobal(1) + "again:\n" +
                   ExecuteShell("https://127.0.0.1:9/flood") + Global(2) + "add.v.v\n" + SetGlobal(2) +
                   AddToGlobal(3, 1) + Global(3) + "push.i 500\nset.i.v lt\nbt again\n" +
                   Show({Text("flood "), Str(Global(2)), Text(" in "),
                         Str(Call(kGetTimer, 0) + Global(1) + "sub.v.v\n"), Text(" us")}));
    game.At(4, Call(kGameEnd, 0) + "popz.v\n");
    Start(game.Build(), {"-frames", "600"});
    const int status = Wait(std::chrono::seconds(300));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    const std::string out = Out(), err = Err(), output = Output();
    // One call started the opener (0); the other 499 answered -1.
    const std::string flood = "flood -499 in ";
    ASSERT_NE(output.find(flood), std::string::npos) << output;
    const long us = std::atol(output.c_str() + output.find(flood) + flood.size());
    EXPECT_LT(us, 500'000) << "500 calls took " << us << " us";
    RecordProperty("flood_step_us", std::to_string(us));
    EXPECT_EQ(Launched(1), "[https://127.0.0.1:9/flood]\n");
    long lines = 0;
    EXPECT_EQ(Written(out, "OpenURL: refused, a URL was opened less than a second ago", &lines), 499);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(Written(out, "Cannot execute https://127.0.0.1:9/flood", &lines), 499);
    EXPECT_EQ(lines, 2);
    EXPECT_LT(CountOf(out, "\n"), 200u) << out;
    EXPECT_LT(CountOf(err, "\n"), 100u) << err;
}

// 100,000 refused surfaces (wider than any texture) write a few lines: the first,
// then at most one a second with the count of those not printed, the last counting
// the rest.
TEST_F(HostileRoadsTest, AHundredThousandRefusedSurfacesWriteAFewLines) {
    const std::string create = Int(0) + SetGlobal(2) + Int(0) + SetGlobal(3) + Call(kGetTimer, 0) + SetGlobal(1) +
                               "again:\n" + Int(16) + Int(100000) + Call(kSurfaceCreate, 2) + Global(2) + "add.v.v\n" +
                               SetGlobal(2) + AddToGlobal(3, 1) + Global(3) + "push.i 100000\nset.i.v lt\nbt again\n" +
                               Show({Text("surfaces "), Str(Global(2)), Text(" in "),
                                     Str(Call(kGetTimer, 0) + Global(1) + "sub.v.v\n"), Text(" us")});
    StepGame game;
    Start(game.Build(create), {"-frames", "5"});
    const int status = Wait(std::chrono::seconds(600));
    ASSERT_NE(status, -1) << "still running";
    EXPECT_EQ(status, 0) << Err();
    const std::string out = Out(), output = Output();
    EXPECT_NE(output.find("surfaces -100000 in "), std::string::npos) << output;
    if (output.find("surfaces -100000 in ") != std::string::npos)
        RecordProperty("surfaces_us", std::to_string(std::atol(output.c_str() + output.find("surfaces -100000 in ") +
                                                               std::strlen("surfaces -100000 in "))));
    long lines = 0;
    EXPECT_EQ(Written(out, "Could not create a surface of 100000 x 16", &lines), 100000);
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 40) << out;
    RecordProperty("surface_lines", std::to_string(lines));
    const size_t last = out.rfind("Could not create a surface of 100000 x 16");
    EXPECT_NE(out.find(" more of this line not printed)\n", last), std::string::npos) << out.substr(last);
    EXPECT_LT(out.size(), 64u * 1024) << "bytes of standard output";
}

// Peers that complete the handshake and then send a byte a second, never a whole
// message (half of them a header claiming 1,000 bytes first), from five addresses
// of one /24: the server (64 places, this machine's peers counted as others' with
// -netshareloopback) holds at most a quarter of its places for them, serves an
// honest client from another network meanwhile, and drops each trickle at the
// time-out counted from its handshake.
TEST_F(HostileRoadsTest, TricklingPeersOfOneNetworkHoldAQuarterOfTheServerUntilTheTimeOut) {
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    constexpr int kIdleMs = 4000;
    constexpr int kPlaces = 64;
    const std::string create = Int(kPlaces) + Int(port) + Int(0) + Call(kCreateServer, 3) + SetGlobal(3) +
                               Show({Text("server "), Str(Global(3))});
    StepGame game;
    Start(game.Build(create), {"-frames", "100000", "-netidletimeout", std::to_string(kIdleMs), "-netshareloopback"});
    ASSERT_TRUE(WaitForText(folder_ / "output.txt", "server ", std::chrono::seconds(120))) << Out() << Err();
    ASSERT_EQ(Output().find("server -"), std::string::npos) << Output();

    struct Trickle {
        Peer peer;
        bool withHeader = false;
        std::chrono::steady_clock::time_point confirmedAt, closedAt, lastByte;
        bool closed = false;
        size_t sent = 0;
    };
    std::vector<Trickle> trickles(80);
    for (size_t i = 0; i < trickles.size(); ++i) {
        const std::string from = "127.0.0." + std::to_string(11 + i % 5);
        trickles[i].peer.fd = ConnectFrom(from.c_str(), port);
        ASSERT_GE(trickles[i].peer.fd, 0) << std::strerror(errno);
        trickles[i].withHeader = i % 2 == 0;
    }
    // A header claiming 1,000 bytes, then its payload, a byte at a time.
    std::vector<uint8_t> message(12 + 1000, 'x');
    const uint32_t header[3] = {NET_GAME_MARKER, NET_GAME_HEADER_SIZE, 1000};
    std::memcpy(message.data(), header, sizeof header);
    std::atomic<bool> stop{false};
    std::atomic<int> holding{0}, mostHolding{0};
    std::thread trickling([&] {
        while (!stop) {
            std::vector<pollfd> waiting;
            for (const Trickle& t : trickles)
                if (!t.closed) waiting.push_back({t.peer.fd, POLLIN, 0});
            ::poll(waiting.data(), waiting.size(), 50);
            const auto now = std::chrono::steady_clock::now();
            int held = 0;
            for (Trickle& t : trickles) {
                if (t.closed) continue;
                const bool wasConfirmed = t.peer.confirmed;
                if (!Advance(t.peer)) {
                    t.closed = true;
                    t.closedAt = now;
                    continue;
                }
                if (!t.peer.confirmed) continue;
                ++held;
                if (!wasConfirmed) {
                    t.confirmedAt = t.lastByte = now;
                    if (t.withHeader) t.sent = 12;
                    if (t.withHeader) ::send(t.peer.fd, message.data(), 12, MSG_NOSIGNAL);
                } else if (now - t.lastByte >= std::chrono::seconds(1) && t.sent < message.size()) {
                    ::send(t.peer.fd, message.data() + (t.withHeader ? t.sent : 12 + t.sent % 1000), 1, MSG_NOSIGNAL);
                    ++t.sent;
                    t.lastByte = now;
                }
            }
            holding = held;
            if (held > mostHolding) mostHolding = held;
        }
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, trickling};

    // Once the share of the network is held, an honest client from another is served.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (holding < kPlaces / 4 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(holding, kPlaces / 4) << Out();
    Peer honest;
    honest.fd = ConnectFrom("127.0.1.1", port);
    ASSERT_GE(honest.fd, 0) << std::strerror(errno);
    const auto honestBound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!honest.confirmed && std::chrono::steady_clock::now() < honestBound) {
        pollfd one{honest.fd, POLLIN, 0};
        if (::poll(&one, 1, 50) > 0 && !Advance(honest)) break;
    }
    EXPECT_TRUE(honest.confirmed) << "the honest client was not served\n" << Out();
    ::close(honest.fd);

    // Every trickle is closed: the refused at once, the held at the time-out.
    while (std::chrono::steady_clock::now() < bound &&
           std::any_of(trickles.begin(), trickles.end(), [](const Trickle& t) { return !t.closed; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    ::kill(child_.Pid(), SIGTERM);
    EXPECT_EQ(Wait(std::chrono::seconds(120)), 128 + SIGTERM) << Err();

    int held = 0, refusedCount = 0;
    long longestHeldMs = 0;
    for (const Trickle& t : trickles) {
        EXPECT_TRUE(t.closed);
        if (t.peer.head.rfind(NET_REFUSAL, 0) == 0) ++refusedCount;
        if (!t.peer.confirmed || !t.closed) continue;
        ++held;
        const auto heldFor = std::chrono::duration_cast<std::chrono::milliseconds>(t.closedAt - t.confirmedAt);
        longestHeldMs = std::max<long>(longestHeldMs, static_cast<long>(heldFor.count()));
        EXPECT_GE(heldFor.count(), kIdleMs - 500) << "closed before the time-out";
        EXPECT_LT(heldFor.count(), kIdleMs + 10000) << "the trickle held its place past the time-out";
        EXPECT_GE(t.sent, t.withHeader ? 13u : 1u) << "it trickled";
    }
    RecordProperty("trickle_longest_held_ms", std::to_string(longestHeldMs));
    EXPECT_EQ(held, kPlaces / 4);
    EXPECT_EQ(refusedCount, 80 - kPlaces / 4);
    EXPECT_LE(mostHolding, kPlaces / 4);
    const std::string out = Out();
    EXPECT_EQ(CountOf(out, "dropped: silent for " + std::to_string(kIdleMs) + " ms"), static_cast<size_t>(held)) << out;
    EXPECT_NE(out.find("(the addresses of 127.0.0.0/24 hold 16 of the server's 64 places)"), std::string::npos) << out;
}

}  // namespace hostile_roads_tests
