// HTTP servers a hostile game or peer could point the program at, served on
// loopback by the test while the velmor program runs a small game: eight replies
// of 255 MiB at once under a limit on the address space, one such reply and the
// memory it takes, 30,000 requests in one step, and servers that trickle a byte
// every 5 seconds. The game prints what each reply's event holds and goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "support/http_server.h"
#include "support/program/frames.h"
#include "support/sanitizer.h"

namespace hostile_http_tests {

namespace fs = std::filesystem;

using program_frames::Builtin;
using program_frames::Int;
using program_frames::Text;
using program_test::Call;
using program_test::CountOf;
using program_test::ReadFile;
using program_test::Written;

// The functions the games call, by index (call.i K).
enum Function {
    kShow = 1,
    kString,
    kHttpGet,
    kGetTimer,
    kFindValue,
    kStringLength,
    kGameEnd,
};
const std::vector<std::string> kFunctions = {"",          "show_debug_message", "string",        "http_get",
                                             "get_timer", "ds_map_find_value",  "string_length", "game_end"};
constexpr int kAsyncLoad = 1;  // builtin.b1

// The globals the games keep.
enum Global {
    kSteps = 0,  // steps run
    kStart,      // a timer reading
    kRefused,    // requests answered -1
    kCount,      // a loop's counter
    kReplies,    // reply events seen
    kExpected,   // reply events the game waits for
    kAfter,      // steps run since the last reply
    kAnswer,     // the last http_get's answer
};

// Shows the texts (each a piece of assembly that pushes one value) joined.
std::string Show(const std::vector<std::string>& pieces) {
    std::string code;
    for (size_t i = 0; i < pieces.size(); ++i) code += pieces[i] + (i > 0 ? "add.v.v\n" : "");
    return code + Call(kShow, 1) + "popz.v\n";
}
std::string Str(const std::string& value) { return value + Call(kString, 1); }
std::string Get(int n) { return "push.v global.v" + std::to_string(n) + "\n"; }
std::string Set(int n) { return "pop.v.v global.v" + std::to_string(n) + "\n"; }
std::string Add(int n, int by) { return Get(n) + "push.i " + std::to_string(by) + "\nadd.i.v\n" + Set(n); }
// async_load[? key]
std::string Field(const std::string& key) { return Text(key) + Builtin(kAsyncLoad) + Call(kFindValue, 2); }
// http_get(url), its answer kept, a refusal counted.
std::string Request(const std::string& url, const std::string& label) {
    return Text(url) + Call(kHttpGet, 1) + Set(kAnswer) + Get(kAnswer) + "push.i 0\nset.i.v lt\nbf " + label + "\n" +
           Add(kRefused, 1) + label + ":\n";
}

// A game whose first step runs `first`, which sets kExpected. Each HTTP reply
// event shows "reply STATUS LENGTH HTTP_STATUS MICROSECONDS"; once the expected replies
// have come, the game runs 30 more steps, shows "went on" and ends.
std::vector<uint8_t> Game(const std::string& first) {
    const std::string step = Add(kSteps, 1) + Get(kSteps) + "push.i 1\nset.i.v eq\nbf later\n" + first + "later:\n" +
                             Get(kReplies) + Get(kExpected) + "set.v.v lt\nbt waiting\n" + Add(kAfter, 1) +
                             Get(kAfter) + "push.i 30\nset.i.v lt\nbt waiting\n" + Show({Text("went on")}) +
                             Call(kGameEnd, 0) + "popz.v\nwaiting:\n";
    // A progress event (status 1) is not a reply.
    const std::string reply =
        Field("status") + "push.i 1\nset.i.v eq\nbt progress\n" + Add(kReplies, 1) +
        Show({Text("reply "), Str(Field("status")), Text(" "), Str(Field("result") + Call(kStringLength, 1)), Text(" "),
              Str(Field("http_status")), Text(" "), Str(Call(kGetTimer, 0))}) +
        "progress:\n";
    std::string create;
    for (int g = kSteps; g <= kAnswer; ++g) create += Int(g == kExpected ? 1 : 0) + Set(g);
    program_test::OneObjectGame game("HostileHttp", create, kFunctions);
    game.displayName = "Hostile HTTP";
    game.step = step;
    game.other = {{62, reply}};
    game.builtins = {"", "async_load"};
    game.globals = 8;
    game.roomSpeed = 120;
    return program_test::BuildOneObjectGame(game);
}

struct Reply {
    long status = 0, length = 0, httpStatus = 0, microseconds = 0;
};

std::vector<Reply> RepliesIn(const std::string& output) {
    std::vector<Reply> replies;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        Reply r;
        if (std::sscanf(line.c_str(), "reply %ld %ld %ld %ld", &r.status, &r.length, &r.httpStatus, &r.microseconds) ==
            4)
            replies.push_back(r);
    }
    return replies;
}

long NumberAfter(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + what.size());
}

constexpr long kBigBody = 255L << 20;

// Answers "/big" with a body of 255 MiB sent a megabyte at a time (the test
// holds no copy of it), "/trickle" with a byte every 5 seconds, and anything else
// with "ok".
void Serve(loopback::HttpServer& server, int fd, const loopback::SeenRequest& request) {
    if (request.target == "/big") {
        static const std::string piece(1 << 20, 'x');
        if (!loopback::SendText(
                fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBody) + "\r\nConnection: close\r\n\r\n"))
            return;
        for (long sent = 0; sent < kBigBody && !server.Stopping(); sent += 1 << 20)
            if (!loopback::SendText(fd, piece)) return;
    } else if (request.target == "/trickle") {
        if (!loopback::SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
        while (!server.WaitForStop(std::chrono::seconds(5)) && loopback::SendText(fd, "x")) {
        }
    } else {
        loopback::Respond(fd, 200, "", "ok");
    }
}

class HostileHttpTest : public program_test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        server_ = std::make_unique<loopback::HttpServer>(
            [this](int fd, const loopback::SeenRequest& request) { Serve(*server_, fd, request); });
    }
    void TearDown() override {
        child_.EndGroup();
        server_.reset();
        ProgramTest::TearDown();
    }

    // Runs the game to its end (bounded); the child's end.
    program_test::ChildEnd Run(const std::string& first, const std::vector<std::string>& extra,
                               rlim_t addressSpace = RLIM_INFINITY) {
        const fs::path image = Write("game.win", Game(first));
        std::vector<std::string> args = {"-game", image.string(), "-frames", "200000"};
        args.insert(args.end(), extra.begin(), extra.end());
        program_test::ChildLaunch launch = VelmorLaunch(args);
        launch.addressSpace = addressSpace;
        EXPECT_GT(child_.Start(launch), 0);
        return child_.Wait(std::chrono::minutes(10));
    }
    std::string Url(const char* target) const { return server_->Url(target); }
    std::string Out() const { return ReadFile(folder_ / "out.txt"); }
    std::string Output() const { return ReadFile(folder_ / "output.txt"); }

    std::unique_ptr<loopback::HttpServer> server_;
    program_test::ProgramChild child_;
};

// First step: `count` requests for the URL (and the replies they bring awaited).
std::string Requests(const std::string& url, int count) {
    std::string code = Int(count) + Set(kExpected);
    for (int i = 0; i < count; ++i) code += Request(url, "sent" + std::to_string(i));
    return code;
}

// Eight replies of 255 MiB at once under a 4 GiB address space: each is delivered
// whole or ends with status -1 and the budget's line, and the game goes on.
TEST_F(HostileHttpTest, EightRepliesOf255MiBUnderA4GiBAddressSpaceLeaveTheGameRunning) {
#if defined(VELMOR_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#endif
    const program_test::ChildEnd end = Run(Requests(Url("/big"), 8), {}, rlim_t{4} << 30);
    ASSERT_NE(end.status, -1) << "still running\n" << Output();
    const std::string out = Out(), output = Output();
    EXPECT_EQ(end.status, 0) << out;
    EXPECT_EQ(out.find("Out of Memory"), std::string::npos) << out;
    const std::vector<Reply> replies = RepliesIn(output);
    ASSERT_EQ(replies.size(), 8u) << output;
    int delivered = 0;
    for (const Reply& r : replies) {
        if (r.status == 0) {
            EXPECT_EQ(r.length, kBigBody);
            ++delivered;
        } else {
            EXPECT_EQ(r.status, -1);
            EXPECT_EQ(r.length, 0);
        }
    }
    EXPECT_EQ(Written(out, "that all transfers share"), 8 - delivered) << out;
    EXPECT_NE(output.find("went on\n"), std::string::npos) << output;
    RecordProperty("delivered", std::to_string(delivered));
    RecordProperty("peak_kb", std::to_string(end.peakKb));
    std::printf("8 x 255 MiB under 4 GiB: %d delivered, %d refused, peak resident %ld MiB\n", delivered, 8 - delivered,
                end.peakKb >> 10);
}

// One reply of 255 MiB takes the program's resident peak up by less than twice
// the body over a run whose reply is two bytes.
TEST_F(HostileHttpTest, OneReplyOf255MiBPeaksUnderTwiceTheBody) {
#if defined(VELMOR_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory resident";
#endif
    const program_test::ChildEnd small = Run(Requests(Url("/small"), 1), {});
    ASSERT_EQ(small.status, 0) << Out();
    fs::remove(folder_ / "output.txt");
    const program_test::ChildEnd big = Run(Requests(Url("/big"), 1), {});
    ASSERT_EQ(big.status, 0) << Out();
    const std::vector<Reply> replies = RepliesIn(Output());
    ASSERT_EQ(replies.size(), 1u) << Output();
    EXPECT_EQ(replies[0].status, 0);
    EXPECT_EQ(replies[0].length, kBigBody);
    const long riseKb = big.peakKb - small.peakKb;
    EXPECT_LT(riseKb, 2 * (kBigBody >> 10)) << "peak " << big.peakKb << " KiB over " << small.peakKb << " KiB";
    RecordProperty("peak_kb", std::to_string(big.peakKb));
    RecordProperty("rise_kb", std::to_string(riseKb));
    std::printf("one 255 MiB reply: peak resident %ld MiB, %ld MiB over a 2-byte reply's %ld MiB (%.2f x the body)\n",
                big.peakKb >> 10, riseKb >> 10, small.peakKb >> 10,
                static_cast<double>(riseKb) / static_cast<double>(kBigBody >> 10));
}

// 30,000 requests in one step: the eight that start and the thousand that may
// wait are answered, the rest answer -1 at once with a line; the step stays
// under half a second and the game goes on.
TEST_F(HostileHttpTest, ThirtyThousandRequestsInOneStepAreAnsweredOrRefusedAtOnce) {
    const std::string first = Int(0) + Set(kRefused) + Int(0) + Set(kCount) + Call(kGetTimer, 0) + Set(kStart) +
                              "flood:\n" + Request(Url("/quick"), "counted") + Add(kCount, 1) + Get(kCount) +
                              "push.i 30000\nset.i.v lt\nbt flood\n" +
                              Show({Text("refused "), Str(Get(kRefused)), Text(" in "),
                                    Str(Call(kGetTimer, 0) + Get(kStart) + "sub.v.v\n"), Text(" us")}) +
                              Int(30000) + Get(kRefused) + "sub.v.v\n" + Set(kExpected);
    const program_test::ChildEnd end = Run(first, {});
    ASSERT_NE(end.status, -1) << "still running\n" << Output();
    const std::string out = Out(), output = Output();
    EXPECT_EQ(end.status, 0) << out;
    const long refused = NumberAfter(output, "refused ");
    EXPECT_EQ(refused, 30000 - 8 - 1000) << output;
    const long us = NumberAfter(output, " in ");
    EXPECT_GE(us, 0) << output;
#if defined(VELMOR_TEST_SANITIZED)
    EXPECT_LT(us, 5'000'000);
#else
    EXPECT_LT(us, 500'000);
#endif
    const std::vector<Reply> replies = RepliesIn(output);
    EXPECT_EQ(replies.size(), 1008u);
    for (const Reply& r : replies) EXPECT_EQ(r.status, 0);
    EXPECT_GE(CountOf(out, "HttpError:HttpOpenRequest: the request queue is full (1000 waiting for a worker)"), 1u)
        << out.substr(0, 2000);
    EXPECT_NE(output.find("went on\n"), std::string::npos);
    RecordProperty("flood_step_us", std::to_string(us));
    std::printf("30,000 requests in one step: %ld refused, the loop took %ld us, peak resident %ld MiB\n", refused, us,
                end.peakKb >> 10);
}

// Eight servers that send a byte every 5 seconds hold every worker until the
// whole-time limit ("-httptimeout 3") ends them with -1 and a line; a ninth
// request, waiting meanwhile, is then served.
TEST_F(HostileHttpTest, TricklingServersEndAtTheTimeLimitAndTheNextRequestIsServed) {
    const std::string first = Int(9) + Set(kExpected) + Call(kGetTimer, 0) + Set(kStart) +
                              Show({Text("start "), Str(Get(kStart))}) +
                              [&] {
                                  std::string code;
                                  for (int i = 0; i < 8; ++i)
                                      code += Request(Url("/trickle"), "slow" + std::to_string(i));
                                  return code;
                              }() +
                              Request(Url("/quick"), "quick");
    const program_test::ChildEnd end = Run(first, {"-httptimeout", "3"});
    ASSERT_NE(end.status, -1) << "still running\n" << Output();
    const std::string out = Out(), output = Output();
    EXPECT_EQ(end.status, 0) << out;
    const long start = NumberAfter(output, "start ");
    const std::vector<Reply> replies = RepliesIn(output);
    ASSERT_EQ(replies.size(), 9u) << output;
    long firstSlow = -1, lastSlow = 0;
    int served = 0;
    for (const Reply& r : replies) {
        const long after = r.microseconds - start;
        if (r.status == 0) {
            // The waiting request, served once a worker was free.
            EXPECT_EQ(r.length, 2);
            EXPECT_GE(after, 2'900'000);
            ++served;
            continue;
        }
        EXPECT_EQ(r.status, -1);
        EXPECT_GE(after, 2'900'000);
        EXPECT_LT(after, 50'000'000) << "ended by something other than the time limit";
        if (firstSlow < 0 || after < firstSlow) firstSlow = after;
        lastSlow = std::max(lastSlow, after);
    }
    EXPECT_EQ(served, 1) << output;
    EXPECT_EQ(Written(out, "the transfer passed its time limit of 3000 ms"), 8) << out;
    RecordProperty("slow_ended_after_us", std::to_string(lastSlow));
    std::printf(
        "trickling servers: ended %.2f to %.2f s after the start (limit 3 s); the waiting request then served\n",
        static_cast<double>(firstSlow) / 1e6, static_cast<double>(lastSlow) / 1e6);
}

}  // namespace hostile_http_tests
