// The packet reader of a client socket fed by a raw peer that dribbles, splits and
// malforms bytes, and the dumps of "-networkdebug".
#include <algorithm>

#include "net_test_support.h"

namespace {

// The fixture holds both ends of one connection: client_ is the slot of the socket under test,
// peer_ a plain descriptor that sends whatever bytes a test chooses. Events pile up over a whole
// test, so later counts and indexes include the earlier deliveries.
class FramingTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        int port = 0;
        // The listener has to exist before the connect. The kernel completes a connect to a
        // listening port by itself, so the accept can follow on the same thread.
        const int listenFd = RawListen(&port);
        client_ = MakeSocket(NET_KIND_TCP);
        ASSERT_EQ(Socket(client_)->ConnectTcp("127.0.0.1", port), 0);
        peer_ = RawAccept(listenFd);
        ASSERT_GE(peer_, 0);
    }
    void Send(const std::vector<uint8_t>& bytes) { RawSend(peer_, bytes.data(), bytes.size()); }
    // Waits until the client has the bytes waiting, then runs one step.
    void StepWhenWaiting(int32_t bytes) {
        const int64_t end = NowMs() + 10000;
        while (Sock_BytesAvailable(Socket(client_)->handle) < bytes && NowMs() < end) usleep(500);
        // A failed ASSERT returns from this helper only: the step is skipped and the test body
        // runs on to its own checks.
        ASSERT_GE(Sock_BytesAvailable(Socket(client_)->handle), bytes);
        Network_Update();
    }

    int32_t client_ = -1;
    int peer_ = -1;
};

TEST_F(FramingTest, AnEmptyPacketIsTwelveBytesAndThePacketBehindItStillArrives) {
    // With no payload the packet is the header alone, and the returned count includes those 12
    // bytes.
    EXPECT_EQ(Socket(client_)->SendPacket(nullptr, 0), 12);
    EXPECT_EQ(RawRead(peer_, 12), Frame({}));

    std::vector<uint8_t> two = Frame({});
    const std::vector<uint8_t> next = Frame({1, 2, 3});
    two.insert(two.end(), next.begin(), next.end());
    Send(two);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 2; }));
    EXPECT_EQ(Events()[0].size, 0);
    // Even an empty packet's event carries a valid buffer index.
    EXPECT_GE(Events()[0].buffer, 0);
    EXPECT_EQ(Events()[1].data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FramingTest, TwoPacketsInOneReadAreTwoDeliveriesInOrder) {
    std::vector<uint8_t> both = Frame(Pattern(10, 1));
    const std::vector<uint8_t> second = Frame(Pattern(20, 2));
    both.insert(both.end(), second.begin(), second.end());
    Send(both);
    // The frames are 22 and 32 bytes. Waiting for all 54 before the single step makes sure that
    // one step has to deliver both.
    StepWhenWaiting(static_cast<int32_t>(both.size()));
    ASSERT_EQ(CountType(3), 2);
    EXPECT_EQ(Events()[0].data, Pattern(10, 1));
    EXPECT_EQ(Events()[1].data, Pattern(20, 2));
}

TEST_F(FramingTest, ManyPacketsInOneArrivalAreDeliveredWholeAndInOrder) {
    // Small packets, empty ones and a large one in one send: more than one read's
    // worth, so packets and headers straddle the reads.
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 300; ++i) {
        // Sizes run 0, 37, 74 up to 296 at i = 8, then wrap to 32 at i = 9. As 37 and 301 share no
        // factor, no two packets have the same size, so a lost or swapped one shows. The whole
        // stream is 68354 bytes, 3600 of them headers.
        const size_t size = i == 150 ? 20000 : static_cast<size_t>(i * 37 % 301);
        payloads.push_back(Pattern(size, static_cast<uint8_t>(i)));
        const std::vector<uint8_t> frame = Frame(payloads.back());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    Send(stream);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 300; }));
    for (size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(Events()[i].data, payloads[i]) << "packet " << i;
}

TEST_F(FramingTest, APacketDribbledOverSeveralStepsArrivesOnceWhenComplete) {
    const std::vector<uint8_t> packet = Frame(Pattern(90));
    Send(std::vector<uint8_t>(packet.begin(), packet.begin() + 12));
    StepWhenWaiting(12);
    // The 90 payload bytes go out in three pieces, at 12, 42 and 72, so at + 30 ends exactly at
    // the packet's 102 bytes. The count is checked before each piece, the last time with 30 bytes
    // still to come.
    for (size_t at = 12; at < packet.size(); at += 30) {
        EXPECT_EQ(CountType(3), 0);
        Send(std::vector<uint8_t>(packet.begin() + static_cast<long>(at), packet.begin() + static_cast<long>(at + 30)));
        StepWhenWaiting(30);
    }
    ASSERT_EQ(CountType(3), 1);
    EXPECT_EQ(Events()[0].data, Pattern(90));
}

TEST_F(FramingTest, APacketLargerThanTheReceiveBufferGrowsIt) {
    // A large packet's payload is read into the block its event takes over, which
    // grows from the receive buffer's size as the bytes come.
    const std::vector<uint8_t> payload = Pattern(100 * 1024, 5);
    // If the buffer already had room for the payload, the test would pass without any growth.
    ASSERT_LT(Socket(client_)->receive.size(), payload.size());
    Send(Frame(payload));
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    EXPECT_EQ(Events()[0].data, payload);

    // Dribbled over many steps, with a small packet right behind it.
    std::vector<uint8_t> stream = Frame(Pattern(150 * 1024, 6));
    const std::vector<uint8_t> next = Frame(Pattern(40, 7));
    stream.insert(stream.end(), next.begin(), next.end());
    // The stream is 153612 + 52 = 153664 bytes, sent as 21 pieces of 7001 and a last one of 6643.
    // That last piece holds the end of the large packet and the whole small one.
    for (size_t at = 0; at < stream.size(); at += 7001) {
        const size_t end = std::min(stream.size(), at + 7001);
        Send(std::vector<uint8_t>(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(end)));
        StepWhenWaiting(static_cast<int32_t>(end - at));
        // The large packet is incomplete while end is below 153612, so until then the only data
        // event is the one from the first half of the test.
        if (end < stream.size() - next.size()) {
            EXPECT_EQ(CountType(3), 1);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 3; }));
    EXPECT_EQ(Events()[1].data, Pattern(150 * 1024, 6));
    EXPECT_EQ(Events()[2].data, Pattern(40, 7));
}

TEST_F(FramingTest, RawBytesArriveAsTheyCameOneChunkPerRead) {
    const std::string text = "GET / HTTP/1.0\r\n\r\n";
    Send(std::vector<uint8_t>(text.begin(), text.end()));
    // These 18 bytes are longer than a header but do not begin with the marker, so they come
    // through unframed.
    StepWhenWaiting(static_cast<int32_t>(text.size()));
    ASSERT_EQ(CountType(3), 1);
    EXPECT_EQ(std::string(Events()[0].data.begin(), Events()[0].data.end()), text);
    // Fewer than 12 bytes are a chunk too.
    Send({1, 2, 3});
    StepWhenWaiting(3);
    ASSERT_EQ(CountType(3), 2);
    EXPECT_EQ(Events()[1].data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FramingTest, AHeaderArrivingSplitIsWaitedForAndTheStreamStaysInStep) {
    // One whole packet first puts the connection in framed mode. From then on even a single byte
    // that could begin a marker is held back, which is not so before the first header.
    Send(Frame(Pattern(10, 1)));
    StepWhenWaiting(22);
    ASSERT_EQ(CountType(3), 1);
    // Cuts inside the marker, after it, after the size word and one byte short.
    int expected = 1;
    for (const size_t cut : {1u, 4u, 8u, 11u}) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> packet = Frame(Pattern(30, static_cast<uint8_t>(cut)));
        Send(std::vector<uint8_t>(packet.begin(), packet.begin() + static_cast<long>(cut)));
        StepWhenWaiting(static_cast<int32_t>(cut));
        // The cut bytes must be neither delivered as a raw chunk nor lost. Either would leave the
        // following bytes out of step.
        EXPECT_EQ(CountType(3), expected);
        // The rest of the header, the payload and the next packet in one arrival.
        std::vector<uint8_t> rest(packet.begin() + static_cast<long>(cut), packet.end());
        const std::vector<uint8_t> next = Frame({9});
        rest.insert(rest.end(), next.begin(), next.end());
        Send(rest);
        StepWhenWaiting(static_cast<int32_t>(rest.size()));
        // Each round adds the 30-byte packet and the one-byte packet behind it. After the first
        // round expected is 3, and the two are at indexes 1 and 2.
        expected += 2;
        ASSERT_EQ(CountType(3), expected);
        EXPECT_EQ(Events()[static_cast<size_t>(expected - 2)].data, Pattern(30, static_cast<uint8_t>(cut)));
        EXPECT_EQ(Events()[static_cast<size_t>(expected - 1)].data, (std::vector<uint8_t>{9}));
    }
    // Short bytes that cannot start a header are still a chunk of their own.
    Send({1, 2, 3});
    // The first byte, 1, already differs from the marker's 0xDE, so there is nothing to wait for,
    // even in framed mode.
    StepWhenWaiting(3);
    ASSERT_EQ(CountType(3), expected + 1);
    EXPECT_EQ(Events().back().data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FramingTest, BeforeAnyHeaderOnlyAWholeMarkerWordIsHeldBack) {
    // A raw peer's short message that happens to begin like a marker is a chunk.
    Send({0xDE, 0xC0, 0xAD});
    // Three of the marker's four bytes are not enough to hold data back while no header has been
    // seen.
    StepWhenWaiting(3);
    ASSERT_EQ(CountType(3), 1);
    EXPECT_EQ(Events()[0].data, (std::vector<uint8_t>{0xDE, 0xC0, 0xAD}));
    // A first header cut after its marker word waits for its rest.
    const std::vector<uint8_t> packet = Frame(Pattern(40, 3));
    // Six bytes are the whole marker and half of the next header word, so the client waits; the
    // other 46 bytes complete the packet.
    Send(std::vector<uint8_t>(packet.begin(), packet.begin() + 6));
    StepWhenWaiting(6);
    EXPECT_EQ(CountType(3), 1);
    Send(std::vector<uint8_t>(packet.begin() + 6, packet.end()));
    StepWhenWaiting(static_cast<int32_t>(packet.size()) - 6);
    ASSERT_EQ(CountType(3), 2);
    EXPECT_EQ(Events()[1].data, Pattern(40, 3));
}

TEST_F(FramingTest, AServerConnectionWaitingForAHeaderIsNotTakenAsClosed) {
    // With true here the connect event comes without the peer answering any greeting, so the first
    // bytes sent are already packets.
    const int32_t server = MakeServer(NET_KIND_TCP, true);
    const int fd = RawConnect(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    std::vector<uint8_t> bytes = Frame({7});
    const std::vector<uint8_t> second = Frame(Pattern(50, 4));
    // A complete 13-byte packet is followed by five bytes of the next header, so the step that
    // delivers the first is left with a partial header.
    bytes.insert(bytes.end(), second.begin(), second.begin() + 5);
    RawSend(fd, bytes.data(), bytes.size());
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 1; }));
    // The condition never holds, so each call pumps until its short limit. These are steps with no
    // new bytes, in which the waiting connection must not be reported as disconnected.
    for (int i = 0; i < 20; ++i) PumpUntil([] { return false; }, 1);
    EXPECT_EQ(CountType(2), 0);
    EXPECT_EQ(CountType(3), 1);
    RawSend(fd, second.data() + 5, second.size() - 5);
    ASSERT_TRUE(PumpUntil([&] { return CountType(3) == 2; }));
    EXPECT_EQ(Events().back().data, Pattern(50, 4));
    EXPECT_EQ(CountType(2), 0);
}

TEST_F(FramingTest, AClaimedLengthPastTheCapClosesTheSocketAndAllocatesNothing) {
    LogCapture log;
    // The header claims 4294967280 bytes while only four follow. Read as a signed 32-bit number
    // the claim is -16, which a signed comparison with the cap would let through.
    Send(Frame({1, 2, 3, 4}, 0xFFFFFFF0u));
    StepWhenWaiting(16);
    EXPECT_EQ(CountType(3), 0);
    // Only the handle is closed; the socket object stays in its slot and can still be inspected.
    EXPECT_EQ(Socket(client_)->handle, SOCK_NONE);
    EXPECT_LT(Socket(client_)->receive.size(), size_t{1} << 20);
    EXPECT_NE(log.Text().find("over the limit"), std::string::npos);
}

TEST_F(FramingTest, AServerDropsAConnectionThatClaimsTooMuch) {
    LogCapture log;
    const int32_t server = MakeServer(NET_KIND_TCP, true);
    const int fd = RawConnect(PortOf(server));
    ASSERT_TRUE(PumpUntil([&] { return CountType(1) == 1; }));
    // The second kind of header has its own marker and is also 12 bytes here. A total of 8 against
    // a header of 44 would leave a payload of -36 bytes.
    std::vector<uint8_t> debugHeader;
    PutLe(&debugHeader, 0xBE11C0DEu);
    PutLe(&debugHeader, 44);
    PutLe(&debugHeader, 8);  // a debugger total below its own header
    RawSend(fd, debugHeader.data(), debugHeader.size());
    ASSERT_TRUE(PumpUntil([&] { return CountType(2) == 1; }));
    EXPECT_EQ(CountType(3), 0);
    EXPECT_EQ(Server(server)->clientCount, 0);
}

TEST_F(FramingTest, NetworkDebugDumpsEachPacketInLinesOfSixteenBytes) {
    LogCapture log;
    Network_Settings().debugDumps = true;
    std::vector<uint8_t> payload = Pattern(20);
    // An upper-case letter, a lower-case letter and a digit are set so that the text column has
    // characters shown as themselves; anything not alphanumeric appears as a dot.
    payload[0] = 'A';
    payload[1] = 'z';
    payload[2] = '5';
    Socket(client_)->SendPacket(payload.data(), 20);
    // The outgoing dump shows the payload without its 12-byte header, whereas the incoming one
    // checked at the end starts with the header's marker.
    std::string expected = "WRI : 00000000 :: ";
    char hex[8];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", payload[static_cast<size_t>(i)]);
        expected += hex;
    }
    expected += "\t A z 5";
    for (int i = 3; i < 16; ++i) {
        const char c = static_cast<char>(payload[static_cast<size_t>(i)]);
        expected += std::string(" ") + (std::isalnum(static_cast<unsigned char>(c)) ? c : '.');
    }
    // The offset is in hexadecimal, so the second line starts at 10 for byte 16. It has no WRI
    // prefix, and its four bytes are not padded before the tab.
    expected += "\n00000010 :: ";
    for (int i = 16; i < 20; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", payload[static_cast<size_t>(i)]);
        expected += hex;
    }
    expected += "\t";
    for (int i = 16; i < 20; ++i) {
        const char c = static_cast<char>(payload[static_cast<size_t>(i)]);
        expected += std::string(" ") + (std::isalnum(static_cast<unsigned char>(c)) ? c : '.');
    }
    expected += "\n";
    EXPECT_EQ(log.Text(), expected);
    Send(Frame({1}));
    StepWhenWaiting(13);
    EXPECT_NE(log.Text().find("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 01 00 00 00 01\t"), std::string::npos);
}

TEST_F(FramingTest, AHandlerMayDestroyTheSocketItIsReading) {
    // The handler destroys the socket during the first delivery, while the second packet already
    // waits behind it. The reader has to notice this and stop, without touching the socket again.
    NetEventAction() = [&](const NetEvent&) { Network_DestroySocket(client_); };
    std::vector<uint8_t> both = Frame({1});
    const std::vector<uint8_t> second = Frame({2});
    both.insert(both.end(), second.begin(), second.end());
    Send(both);
    // Both 13-byte frames must be there before the step. The helper looks the socket up before
    // stepping, so it cannot be used again once the handler has run.
    StepWhenWaiting(26);
    EXPECT_EQ(CountType(3), 1);
    EXPECT_FALSE(Network_Slot(client_)->inUse);
}

}  // namespace
