// The Networking builtins: registration, argument checks and their messages,
// configuration, sends, destruction, and two processes exchanging packets through
// the builtins alone.
#include <sys/wait.h>

#include <random>

#include "core/registry/builtin_registry.h"
#include "net/net_builtins.h"
#include "net_test_support.h"
#include "support/error_capture.h"
#include "support/free_port.h"

namespace builtins_test {

// One expected registration: the builtin's name and the argument count it must be registered with.
struct Row {
    const char* name;
    int32_t count;
};
// The order is part of the check: row i is compared with the i-th entry registered after
// FirstNetworkEntry(). A builtin added among these sixteen shifts each later row.
constexpr Row kRows[] = {
    {"network_create_socket", 1},     {"network_create_socket_ext", 2}, {"network_create_server", 3},
    {"network_create_server_raw", 3}, {"network_connect", 3},           {"network_connect_raw", 3},
    {"network_send_packet", 3},       {"network_send_raw", 3},          {"network_send_broadcast", 4},
    {"network_send_udp", 5},          {"network_send_udp_raw", 5},      {"network_resolve", 1},
    {"network_receive_packet", 3},    {"network_destroy", 1},           {"network_set_timeout", 3},
    {"network_set_config", 2},
};

// Registers the network builtins on the first call and remembers where they begin in the shared
// Builtin table. Later calls return the stored index, so the builtins are not registered twice in
// one process. The start value is -1 because 0 is a valid index when the table was empty.
int32_t FirstNetworkEntry() {
    static int32_t first = -1;
    if (first < 0) {
        // The count has to be read before registering: at that moment it is the index the first
        // new entry will get.
        first = Builtin.Count;
        Network_RegisterFunctions();
    }
    return first;
}

ScriptValue Real(double d) { return ScriptValue::Real(d); }
ScriptValue Str(const char* text) {
    ScriptValue v = ScriptValue::Real(0);
    ScriptValue_SetString(&v, text);
    return v;
}

// Calls a network builtin by name; answers its result (the caller frees strings).
ScriptValue Call(const char* name, std::vector<ScriptValue> args) {
    const int32_t first = FirstNetworkEntry();
    ScriptValue result = ScriptValue::Real(0);
    // The search starts at the first network entry, so a builtin of the same name registered
    // earlier is not picked up. A name that isn't found leaves the result at real 0, which looks
    // the same as a builtin that answered 0.
    for (int32_t i = first; i < Builtin.Count; ++i) {
        if (std::strcmp(Builtin.Functions[i].name, name) != 0) continue;
        Builtin.Functions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        break;
    }
    // The arguments belong to this call and are freed once the builtin has returned, so tests can
    // write Str("...") inline.
    for (ScriptValue& v : args) ScriptValue_Free(&v);
    return result;
}
// Reads the number without checking the result's kind, so it suits builtins that answer a real. A
// string result has to go through Call and be freed by the caller.
double CallReal(const char* name, std::vector<ScriptValue> args) { return Call(name, std::move(args)).real; }

// Makes a fixed buffer of exactly the given length, so a test that asks for one byte more is
// really past the end. The caller owns the id and must free it.
int32_t NewBuffer(const std::vector<uint8_t>& bytes) {
    const int32_t buffer = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(Buffer_Data(buffer)->GetData(), bytes.data(), bytes.size());
    return buffer;
}

class BuiltinsTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        FirstNetworkEntry();
    }
    void TearDown() override {
        for (int32_t b : buffers_) Buffer_Free(b);
        NetTest::TearDown();
    }
    // Like NewBuffer, but the id is kept for TearDown, so the buffer is freed even when a failed
    // ASSERT leaves the test early.
    int32_t Buffer(const std::vector<uint8_t>& bytes) {
        buffers_.push_back(NewBuffer(bytes));
        return buffers_.back();
    }
    std::vector<int32_t> buffers_;
};

TEST_F(BuiltinsTest, SixteenBuiltinsAreRegisteredInOrderWithTheirCounts) {
    const int32_t first = FirstNetworkEntry();
    // Stops the test here if entries are missing, since the loop indexes up to first + 15. More
    // entries after the sixteen are allowed.
    ASSERT_GE(Builtin.Count - first, 16);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_STREQ(Builtin.Functions[first + i].name, kRows[i].name);
        EXPECT_EQ(Builtin.Functions[first + i].argumentCount, kRows[i].count) << kRows[i].name;
    }
}

// The result on failure depends on the builtin: -1 for creating and sending, 0 for connecting,
// receiving and setting time-outs. Take() also empties the capture, so each check sees only the
// messages raised since the one before.
TEST_F(BuiltinsTest, ArgumentChecksReportTheirMessagesAndGiveTheFirstResult) {
    ErrorCapture errors;
    EXPECT_EQ(CallReal("network_create_socket", {}), -1);
    EXPECT_NE(errors.Take().find("Illegal argument count"), std::string::npos);
    EXPECT_EQ(CallReal("network_create_socket", {Str("0")}), -1);
    EXPECT_NE(errors.Take().find("Illegal argument type"), std::string::npos);
    EXPECT_EQ(CallReal("network_connect", {Real(-1), Str("127.0.0.1"), Real(1)}), 0);
    EXPECT_NE(errors.Take().find("Illegal socket index"), std::string::npos);
    EXPECT_EQ(CallReal("network_connect", {Real(1024), Str("127.0.0.1"), Real(1)}), 0);
    EXPECT_NE(errors.Take().find("Illegal socket index"), std::string::npos);
    EXPECT_EQ(CallReal("network_receive_packet", {Real(0), Real(12345), Real(1)}), 0);
    EXPECT_NE(errors.Take().find("Illegal Buffer ID"), std::string::npos);
    EXPECT_EQ(CallReal("network_send_broadcast", {Real(0), Real(9), Real(12345), Real(1)}), -1);
    EXPECT_NE(errors.Take().find("Illegal Buffer ID"), std::string::npos);
    // Ids outside the table or free slots: the first result, no message.
    EXPECT_EQ(CallReal("network_send_packet", {Real(700), Real(0), Real(0)}), -1);
    EXPECT_EQ(CallReal("network_set_timeout", {Real(-3), Real(1), Real(1)}), 0);
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(BuiltinsTest, BluetoothIsReportedAndStillGivesASocketThatNeverPosts) {
    ErrorCapture errors;
    const double id = CallReal("network_create_socket", {Real(2)});
    EXPECT_NE(errors.Take().find("Error: Bluetooth not yet implemented"), std::string::npos);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(Network_Slot(static_cast<int32_t>(id))->inUse);
    // Several steps are run because an event would be posted from an update, not from the create
    // call.
    for (int i = 0; i < 3; ++i) Network_Update();
    EXPECT_TRUE(Events().empty());
}

TEST_F(BuiltinsTest, TheServerMaximumIsCheckedAgainst1014) {
    ErrorCapture errors;
    EXPECT_EQ(CallReal("network_create_server", {Real(0), Real(FreeLoopbackPort(SOCK_STREAM)), Real(1015)}), -1);
    EXPECT_NE(errors.Take().find("Maximum number of clients for server must be less than 1014 on this platform"),
              std::string::npos);
    EXPECT_EQ(CallReal("network_create_server_raw", {Real(0), Real(FreeLoopbackPort(SOCK_STREAM)), Real(0)}), -1);
    EXPECT_NE(errors.Take().find("Maximum number of clients for server cannot be less than 1"), std::string::npos);
    // Both limits are inclusive: 1 less than the minimum (0) and 1 more than the maximum (1015)
    // were refused above, while 1014 itself is accepted and stored.
    const double server = CallReal("network_create_server", {Real(0), Real(FreeLoopbackPort(SOCK_STREAM)), Real(1014)});
    EXPECT_GE(server, 0);
    EXPECT_EQ(Server(static_cast<int32_t>(server))->maximumClients, 1014);
    EXPECT_EQ(errors.Take(), "");
}

// The first argument picks the setting: 0 is the connect time-out, 1 non-blocking connect, and 2
// and 3 switch reliable mode on and off for the socket id given as the value. 5 is unknown and
// gives -1.
TEST_F(BuiltinsTest, ConfigurationAndTimeOuts) {
    ErrorCapture errors;
    EXPECT_EQ(CallReal("network_set_config", {Real(5), Real(0)}), -1);
    EXPECT_NE(errors.Take().find("network_set_config : unknown parameter"), std::string::npos);
    // The fraction is cut off, not rounded: 1234.9 is stored as 1234.
    EXPECT_EQ(CallReal("network_set_config", {Real(0), Real(1234.9)}), 0);
    EXPECT_EQ(Network_Settings().connectTimeoutMs, 1234);
    // 0.6 must count as true. Cutting it to an integer first, as the time-out does, would give 0
    // and switch the setting off.
    EXPECT_EQ(CallReal("network_set_config", {Real(1), Real(0.6)}), 0);
    EXPECT_TRUE(Network_Settings().nonBlockingConnect);
    const double udp = CallReal("network_create_socket", {Real(1)});
    EXPECT_EQ(CallReal("network_set_config", {Real(2), Real(udp)}), 0);
    EXPECT_TRUE(Socket(static_cast<int32_t>(udp))->reliable);
    EXPECT_EQ(CallReal("network_set_config", {Real(3), Real(udp)}), 0);
    EXPECT_FALSE(Socket(static_cast<int32_t>(udp))->reliable);
    // A server's slot cannot switch it on.
    const double server = CallReal("network_create_server", {Real(1), Real(FreeLoopbackPort(SOCK_DGRAM)), Real(4)});
    CallReal("network_set_config", {Real(2), Real(server)});
    EXPECT_FALSE(Server(static_cast<int32_t>(server))->listening->reliable);

    // A TCP socket has no handle before it connects: the time-outs are kept only.
    const double tcp = CallReal("network_create_socket", {Real(0)});
    // The -1 only says that nothing could be applied to a handle. The value is still stored, and
    // the first of the two times is the receive one.
    EXPECT_EQ(CallReal("network_set_timeout", {Real(tcp), Real(10), Real(20)}), -1);
    EXPECT_EQ(Socket(static_cast<int32_t>(tcp))->receiveTimeout, 10);
    EXPECT_EQ(CallReal("network_set_timeout", {Real(udp), Real(10), Real(20)}), 0);
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(BuiltinsTest, ASizePastTheBufferSendsNothing) {
    int port = 0;
    const int receiver = RawUdp(&port);
    const double udp = CallReal("network_create_socket", {Real(1)});
    const int32_t buffer = Buffer(Pattern(10));
    EXPECT_EQ(CallReal("network_send_udp_raw", {Real(udp), Str("127.0.0.1"), Real(port), Real(buffer), Real(11)}), -1);
    EXPECT_EQ(CallReal("network_send_udp", {Real(udp), Str("127.0.0.1"), Real(port), Real(buffer), Real(-1)}), -1);
    EXPECT_EQ(CallReal("network_send_raw", {Real(udp), Real(buffer), Real(11)}), -1);
    EXPECT_EQ(CallReal("network_send_packet", {Real(udp), Real(buffer), Real(11)}), -1);
    EXPECT_EQ(CallReal("network_send_broadcast", {Real(udp), Real(port), Real(buffer), Real(11)}), -1);
    uint8_t got[64];
    // MSG_DONTWAIT makes recv return -1 at once when nothing is queued; a blocking call would hang
    // here exactly when the test should pass.
    EXPECT_EQ(recv(receiver, got, sizeof got, MSG_DONTWAIT), -1);
    EXPECT_EQ(CallReal("network_send_udp_raw", {Real(udp), Str("127.0.0.1"), Real(port), Real(buffer), Real(10)}), 10);
    // The results differ by form: the raw send and the broadcast answer the 10 data bytes, while
    // the packet send answers 22, the data plus 12 bytes of its own.
    EXPECT_EQ(CallReal("network_send_udp", {Real(udp), Str("127.0.0.1"), Real(port), Real(buffer), Real(10)}), 22);
    EXPECT_EQ(CallReal("network_send_broadcast", {Real(udp), Real(port), Real(buffer), Real(10)}), 10);
}

TEST_F(BuiltinsTest, ResolveGivesDottedTextOrNothing) {
    ScriptValue r = Call("network_resolve", {Str("localhost")});
    EXPECT_STREQ(ScriptValue_GetString(&r), "127.0.0.1");
    ScriptValue_Free(&r);
    r = Call("network_resolve", {Str("")});
    const char* text = ScriptValue_GetString(&r);
    // Either form of "no text" is accepted. The null check comes first so that text[0] is not read
    // through a null pointer.
    EXPECT_TRUE(text == nullptr || text[0] == '\0');
    ScriptValue_Free(&r);
}

TEST_F(BuiltinsTest, ADestroyedServersConnectionsKeepWorkingAndTheirDestroyPostsNothing) {
    const int port = FreeLoopbackPort(SOCK_STREAM);
    const double server = CallReal("network_create_server", {Real(0), Real(port), Real(8)});
    const double client = CallReal("network_create_socket", {Real(0)});
    ASSERT_EQ(CallReal("network_connect", {Real(client), Str("127.0.0.1"), Real(port)}), 0);
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    // The newest event is the connection just waited for, and its socket field holds the slot of
    // the server's end.
    const auto accepted = static_cast<int32_t>(Events().back().socket);
    // Here -1 is the answer of a destroy that did its work, so it can't be read as a failure. The
    // accepted slot lives on but loses its accepted mark.
    EXPECT_EQ(CallReal("network_destroy", {Real(server)}), -1);
    EXPECT_FALSE(Network_Slot(accepted)->accepted);
    // Now read per step as a client socket.
    const int32_t buffer = Buffer(Pattern(50));
    EXPECT_EQ(CallReal("network_send_packet", {Real(client), Real(buffer), Real(50)}), 62);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    EXPECT_EQ(Events().back().id, accepted);
    EXPECT_EQ(Events().back().data, Pattern(50));
    EXPECT_EQ(CallReal("network_send_packet", {Real(accepted), Real(buffer), Real(20)}), 32);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 2; }));
    EXPECT_EQ(Events().back().id, client);
    // The total is compared, not one type, so an event of any kind posted for either end after the
    // destroy fails the test.
    const size_t before = Events().size();
    CallReal("network_destroy", {Real(accepted)});
    for (int i = 0; i < 20; ++i) Network_Update();
    EXPECT_EQ(Events().size(), before);
}

// Two clients connect, and the handler destroys the server during the first connection event. The
// second must then bring no event, so the count has to stay at 1 through twenty more updates.
TEST_F(BuiltinsTest, AHandlerMayDestroyTheServerWhoseEventItIsHandling) {
    const int port = FreeLoopbackPort(SOCK_STREAM);
    const double server = CallReal("network_create_server_raw", {Real(0), Real(port), Real(8)});
    NetEventAction() = [&](const NetEvent& e) {
        if (e.type == 1) CallReal("network_destroy", {Real(server)});
    };
    RawConnect(port);
    RawConnect(port);
    // Waits for at least one event, so the wait also ends if both arrive in one update; the exact
    // count is checked at the end.
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) >= 1; }));
    for (int i = 0; i < 20; ++i) Network_Update();
    EXPECT_FALSE(Network_Slot(static_cast<int32_t>(server))->inUse);
    EXPECT_EQ(CountType(1), 1);
}

TEST_F(BuiltinsTest, ConnectionEventsPassTheRoomGateAndDataEventsDoNot) {
    const int port = FreeLoopbackPort(SOCK_STREAM);
    CallReal("network_create_server_raw", {Real(0), Real(port), Real(8)});
    const int fd = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    RawSend(fd, "x", 1);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    close(fd);
    // The descriptor was closed by hand, so it leaves the list too; closing it again later could
    // hit a number that has been reused.
    rawFds_.pop_back();
    ASSERT_TRUE(PumpUntil([&] { return CountType(2) == 1; }));
    // Types 1 (connect) and 2 (disconnect) must be gated, and type 3 (data) must not be.
    for (const NetEvent& e : Events()) EXPECT_EQ(e.gated, e.type != 3) << e.type;
}

// The child's half of the exchange: echoes every packet back through the builtins.
[[noreturn]] void EchoPeer(int port, int packets) {
    // fork copied the parent's recorded events into this process; the child starts from an empty
    // list.
    NetRecordedEvents().clear();
    const double socket = CallReal("network_create_socket", {Real(0)});
    // Exit codes tell the parent what went wrong: 3 means no connection, 4 means the deadline
    // passed before every packet was echoed.
    if (CallReal("network_connect", {Real(socket), Str("127.0.0.1"), Real(port)}) != 0) _exit(3);
    int echoed = 0;
    NetEventAction() = [&](const NetEvent& e) {
        if (e.type != 3) return;
        // The bytes go into a buffer of exactly the packet's size, because a send longer than its
        // buffer is refused.
        const int32_t copy = NewBuffer(e.data);
        CallReal("network_send_packet", {Real(socket), Real(copy), Real(static_cast<double>(e.data.size()))});
        Buffer_Free(copy);
        ++echoed;
    };
    // The deadline ends the child even if the parent stops sending, which also keeps the parent's
    // waitpid from blocking for good.
    const int64_t end = NowMs() + 60000;
    while (echoed < packets && NowMs() < end) {
        Network_Update();
        usleep(200);
    }
    // _exit skips the exit handlers and stream flushing copied from the parent, and the child
    // never returns into the test runner.
    _exit(echoed == packets ? 0 : 4);
}

TEST_F(BuiltinsTest, TwoProcessesExchangeAThousandPacketsIntactAndInOrder) {
    constexpr int kPackets = 1000;
    const int port = FreeLoopbackPort(SOCK_STREAM);
    const double server = CallReal("network_create_server", {Real(0), Real(port), Real(4)});
    ASSERT_GE(server, 0);
    const pid_t child = fork();
    if (child == 0) {
        Network_Shutdown();  // the parent's server stays the parent's
        EchoPeer(port, kPackets);
    }
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }, 20000));
    const auto connection = static_cast<int32_t>(Events().back().socket);
    // A fixed seed gives the same sequence of sizes on each run, so a failure can be repeated.
    std::mt19937 random(98);
    std::vector<std::vector<uint8_t>> sent;
    size_t received = 0;
    NetEventAction() = [&](const NetEvent& e) {
        if (e.type != 3) return;
        EXPECT_EQ(e.id, connection);
        EXPECT_EQ(e.keys, (std::vector<std::string>{"type", "id", "buffer", "size", "port", "ip"}));
        // Guards the index below. A failed ASSERT returns only from this handler, not from the
        // test.
        ASSERT_LT(received, sent.size());
        // received is also the index of the next echo expected, so a lost, repeated or swapped
        // packet shows up as a mismatch here.
        EXPECT_EQ(e.data, sent[received]) << "packet " << received;
        ++received;
    };
    for (int i = 0; i < kPackets; ++i) {
        // Sizes run from 0 to 70000, which covers empty packets and ones longer than 65535 bytes.
        const auto size = static_cast<size_t>(random() % 70001);
        // Stored before the pump below, since the handler compares each echo with this list. The
        // pattern's seed is i modulo 256, so neighbouring packets differ even at equal sizes.
        sent.push_back(Pattern(size, static_cast<uint8_t>(i)));
        const int32_t buffer = NewBuffer(sent.back());
        ASSERT_EQ(CallReal("network_send_packet", {Real(connection), Real(buffer), Real(static_cast<double>(size))}),
                  static_cast<double>(size + 12));
        Buffer_Free(buffer);
        // A few packets in flight at most, so no send meets a full socket.
        ASSERT_TRUE(PumpUntil([&] { return sent.size() - received <= 8; }, 30000));
    }
    // EXPECT rather than ASSERT, so that the child is still waited for when echoes are missing.
    EXPECT_TRUE(PumpUntil([&] { return received == sent.size(); }, 60000));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace builtins_test
