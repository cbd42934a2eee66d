// Reliable UDP between two sockets through a relay in the test that drops,
// duplicates or corrupts chosen datagrams; time runs on a virtual clock.
#include "net/rely.h"
#include "core/common.h"
#include "core/timing.h"
#include "net/net_builtins.h"
#include "net_test_support.h"
#include "platform/time/clock.h"

namespace {

struct Datagram {
    std::vector<uint8_t> bytes;
    bool fromA = false;
};

class RelyTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        Clock_SetSource(&clock_);
        Timing_Init();
        Rely_Reset();
        ra_ = RawUdp(&raPort_);
        rb_ = RawUdp(&rbPort_);
        a_ = MakeSocket(NET_KIND_UDP);
        b_ = MakeSocket(NET_KIND_UDP);
        Socket(a_)->reliable = true;
        Socket(b_)->reliable = true;
        SockAddress any;
        ASSERT_EQ(Sock_Bind(Socket(b_)->handle, any), 0);
        SockAddress local;
        ASSERT_TRUE(Sock_LocalAddress(Socket(b_)->handle, &local));
        bPort_ = local.port;
    }
    void TearDown() override {
        NetTest::TearDown();
        Clock_SetSource(nullptr);
        Timing_Init();
    }
    void Advance(int64_t microseconds) { clock_.Set(clock_.NowMicroseconds() + microseconds); }

    // A reliable send of `size` bytes from A to the relay.
    int32_t SendFromA(int32_t size, uint8_t seed = 1) {
        const std::vector<uint8_t> payload = Pattern(static_cast<size_t>(size), seed);
        const int32_t buffer = Buffer_Create(size, BUFFER_FIXED, 1);
        std::memcpy(Buffer_Data(buffer)->GetData(), payload.data(), payload.size());
        const int32_t r = Network_SendUdp(a_, "127.0.0.1", raPort_, buffer, size, true);
        Buffer_Free(buffer);
        return r;
    }

    // Takes what reached the relay within a short bound: `want` datagrams at least.
    std::vector<Datagram> Collect(size_t want) {
        std::vector<Datagram> got;
        const int64_t end = NowMs() + 5000;
        while (got.size() < want && NowMs() < end) {
            for (int side = 0; side < 2; ++side) {
                uint8_t bytes[70000];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = recvfrom(side == 0 ? ra_ : rb_, bytes, sizeof bytes, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0) continue;
                if (side == 0) aPort_ = ntohs(from.sin_port);
                got.push_back(Datagram{std::vector<uint8_t>(bytes, bytes + n), side == 0});
            }
            if (got.size() < want) usleep(200);
        }
        return got;
    }
    // Passes a datagram on to the other side.
    void Forward(const Datagram& d) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(d.fromA ? bPort_ : aPort_));
        sendto(d.fromA ? rb_ : ra_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void PumpUntilEvents(int count) {
        ASSERT_TRUE(PumpUntil([&] { return CountType(3) >= count; }, 5000));
    }
    static uint32_t WordAt(const Datagram& d, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, d.bytes.data() + at, 4);
        return v;
    }

    VirtualClock clock_{1000000};
    int ra_ = -1, rb_ = -1, raPort_ = 0, rbPort_ = 0, aPort_ = 0, bPort_ = 0;
    int32_t a_ = -1, b_ = -1;
};

TEST_F(RelyTest, ADatagramCarriesTwelveBytesMoreThanItsPayloadAndArrivesOnce) {
    EXPECT_EQ(SendFromA(100), 100);
    const std::vector<Datagram> seen = Collect(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes.size(), 112u);
    EXPECT_EQ(WordAt(seen[0], 4), 1u);  // data
    // The check word is CRC32_Bytes of everything behind it.
    EXPECT_EQ(WordAt(seen[0], 0), CRC32_Bytes(seen[0].bytes.data() + 4, seen[0].bytes.size() - 4));
    Forward(seen[0]);
    PumpUntilEvents(1);
    EXPECT_EQ(Events()[0].id, b_);
    EXPECT_EQ(Events()[0].data, Pattern(100));
    // Without the layer the header is the runner's frame header.
    Socket(a_)->reliable = false;
    EXPECT_EQ(SendFromA(100), 112);
}

TEST_F(RelyTest, ACorruptedDatagramIsDroppedWithItsLine) {
    LogCapture log;
    SendFromA(40);
    std::vector<Datagram> seen = Collect(1);
    ASSERT_EQ(seen.size(), 1u);
    seen[0].bytes[20] ^= 0x40;
    Forward(seen[0]);
    char line[128];
    std::snprintf(line, sizeof line, "RELY: crc on incoming packet from 127.0.0.1:%d does not match, discarding!\n",
                  rbPort_);
    ASSERT_TRUE(PumpUntil([&] { return log.Text().find(line) != std::string::npos; }, 5000));
    EXPECT_EQ(CountType(3), 0);
}

TEST_F(RelyTest, ADuplicateGivesOneEventAndItsLine) {
    LogCapture log;
    SendFromA(30);
    const std::vector<Datagram> seen = Collect(1);
    ASSERT_EQ(seen.size(), 1u);
    Forward(seen[0]);
    Forward(seen[0]);
    char line[96];
    // The line prints the sequence number as a signed word; a socket's numbers start at
    // a random value, so half of them print negative.
    std::snprintf(line, sizeof line, "Already received packet %d from 127.0.0.1:%d\n",
                  static_cast<int32_t>(WordAt(seen[0], 8)), rbPort_);
    ASSERT_TRUE(PumpUntil([&] { return log.Text().find(line) != std::string::npos; }, 5000));
    EXPECT_EQ(CountType(3), 1);
}

TEST_F(RelyTest, ShortAndUnknownDatagramsAreDroppedAndNothingNegativeIsDelivered) {
    LogCapture log;
    SendFromA(1);
    Collect(1);  // learns A's port
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 9}}) {
        Forward(Datagram{bytes, true});
    }
    ASSERT_TRUE(PumpUntil([&] { return log.Text().find("(too short)") != std::string::npos; }, 5000));
    EXPECT_EQ(CountType(3), 0);
    EXPECT_EQ(Rely_ProcessIncoming(b_, nullptr, 0, "127.0.0.1", 1), -1);
}

TEST_F(RelyTest, WithoutAcknowledgementsADatagramGoesOutEveryThreeSecondsMovedToTheTail) {
    SendFromA(10, 1);
    Advance(1000000);
    SendFromA(10, 2);
    const std::vector<Datagram> first = Collect(2);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(Rely_PendingCount(), 2);
    const uint32_t p1 = Rely_PendingSequence(0);
    const uint32_t p2 = Rely_PendingSequence(1);
    Advance(2000000);
    Network_Update();  // exactly 3 s: not more than 3
    EXPECT_TRUE(Collect(1).empty());
    Advance(100000);
    Network_Update();
    const std::vector<Datagram> again = Collect(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].bytes, first[0].bytes);
    EXPECT_EQ(Rely_PendingSequence(0), p2);
    EXPECT_EQ(Rely_PendingSequence(1), p1);
}

TEST_F(RelyTest, AnAcknowledgementBatchEndsTheResends) {
    SendFromA(10);
    const std::vector<Datagram> seen = Collect(1);
    ASSERT_EQ(seen.size(), 1u);
    Forward(seen[0]);
    PumpUntilEvents(1);
    Advance(1100000);
    Network_Update();  // B's batch is due
    std::vector<Datagram> acks = Collect(1);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_FALSE(acks[0].fromA);
    EXPECT_EQ(WordAt(acks[0], 4), 2u);
    EXPECT_EQ(WordAt(acks[0], 12), WordAt(seen[0], 8));
    Forward(acks[0]);
    ASSERT_TRUE(PumpUntil([&] { return Rely_PendingCount() == 0 || Rely_PendingSequence(0) != WordAt(seen[0], 8); }));
    for (int32_t i = 0; i < Rely_PendingCount(); ++i) EXPECT_NE(Rely_PendingSequence(i), WordAt(seen[0], 8));
}

TEST_F(RelyTest, TwoHundredFiftyFourDatagramsInOneSecondSendTheBatchAtOnce) {
    for (int i = 0; i < 254; ++i) SendFromA(4, static_cast<uint8_t>(i));
    const std::vector<Datagram> seen = Collect(254);
    ASSERT_EQ(seen.size(), 254u);
    for (const Datagram& d : seen) Forward(d);
    PumpUntilEvents(254);
    const std::vector<Datagram> acks = Collect(1);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(WordAt(acks[0], 4), 2u);
    EXPECT_EQ(acks[0].bytes.size(), 12u + 254 * 4);
}

TEST_F(RelyTest, ADatagramIsGivenUpAfterTenResendsAndDestroyForgetsItsSocket) {
    LogCapture log;
    SendFromA(10);
    const uint32_t sequence = Rely_PendingSequence(0);
    for (int i = 0; i < 11; ++i) {
        Advance(3100000);
        Network_Update();
    }
    EXPECT_EQ(Rely_PendingCount(), 0);
    EXPECT_NE(log.Text().find("RELY: giving up on packet " + std::to_string(static_cast<int32_t>(sequence)) +
                              " to 127.0.0.1:"),
              std::string::npos);
    SendFromA(10);
    EXPECT_EQ(Rely_PendingCount(), 1);
    Network_DestroySocket(a_);
    EXPECT_EQ(Rely_PendingCount(), 0);
}

// An acknowledgement from any other address or port than the one a datagram went
// to leaves its resends running; the same acknowledgement from the destination
// ends them.
TEST_F(RelyTest, OnlyTheDestinationsAcknowledgementEndsTheResends) {
    SendFromA(10);
    const std::vector<Datagram> seen = Collect(1);
    ASSERT_EQ(seen.size(), 1u);
    const uint32_t sequence = WordAt(seen[0], 8);
    // A type-2 datagram naming the sequence, as B's batch would.
    uint8_t ack[16] = {};
    const uint32_t type = 2, ackSequence = 77;
    std::memcpy(ack + 4, &type, 4);
    std::memcpy(ack + 8, &ackSequence, 4);
    std::memcpy(ack + 12, &sequence, 4);
    const uint32_t crc = CRC32_Bytes(ack + 4, sizeof ack - 4);
    std::memcpy(ack, &crc, 4);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(aPort_));
    // From the other relay socket: another port of the same host.
    ASSERT_EQ(sendto(rb_, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 16);
    ASSERT_TRUE(PumpUntil([&] { return Rely_PeerCount() == 1; }));
    ASSERT_EQ(Rely_PendingCount(), 1);
    EXPECT_EQ(Rely_PendingSequence(0), sequence);
    // From where the datagram went: it is acknowledged.
    ASSERT_EQ(sendto(ra_, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 16);
    ASSERT_TRUE(PumpUntil([&] {
        for (int32_t i = 0; i < Rely_PendingCount(); ++i)
            if (Rely_PendingSequence(i) == sequence) return false;
        return true;
    }));
}

// Every socket starts its numbers at a value of its own, not at 1.
TEST_F(RelyTest, SocketsStartTheirSequenceNumbersAtRandom) {
    SendFromA(4);
    const int32_t c = MakeSocket(NET_KIND_UDP);
    Socket(c)->reliable = true;
    const std::vector<uint8_t> payload = Pattern(4, 1);
    const int32_t buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    std::memcpy(Buffer_Data(buffer)->GetData(), payload.data(), payload.size());
    ASSERT_EQ(Network_SendUdp(c, "127.0.0.1", raPort_, buffer, 4, true), 4);
    Buffer_Free(buffer);
    ASSERT_EQ(Rely_PendingCount(), 2);
    const uint32_t first = Rely_PendingSequence(0), second = Rely_PendingSequence(1);
    // A chance of 2^-32 each that a random start falls on these.
    EXPECT_NE(first, 1u);
    EXPECT_NE(second, 1u);
    EXPECT_NE(first, second);
}

}  // namespace
