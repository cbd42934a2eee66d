// "-networkdebug" on the velmor program's command line: a game that sends a packet
// to a server of its own on 127.0.0.1 gets the packet dumped as it is sent and as
// the server receives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "one_object_game.h"
#include "program_fixture.h"
#include "support/free_port.h"
#include "support/program/frames.h"

namespace network_debug_program_tests {

namespace fs = std::filesystem;
using program_frames::Int;
using program_test::Call;
using program_test::ProgramRun;
using program_test::ProgramTest;

const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "network_create_server",
                                             "network_create_socket",
                                             "network_connect",
                                             "buffer_create",
                                             "network_send_packet"};

// Create: a TCP server on `port`, a client connected to it (blocking, so the
// handshake is done when it answers; its result is shown), and a 20-byte packet of
// zeros from the client. The server reads it in a later step.
std::vector<uint8_t> LoopbackGame(int port) {
    const std::string create = Int(4) + Int(port) + Int(0) + Call(2, 3) + "pop.v.v global.v0\n" + Int(0) + Call(3, 1) +
                               "pop.v.v global.v1\n" + Int(port) +
                               "push.s \"127.0.0.1\"\nconv.s.v\npush.v global.v1\n" + Call(4, 3) + Call(1, 1) +
                               "popz.v\n" + Int(1) + Int(0) + Int(20) + Call(5, 3) + "pop.v.v global.v2\n" + Int(20) +
                               "push.v global.v2\npush.v global.v1\n" + Call(6, 3) + "popz.v\n";
    program_test::OneObjectGame game("NetworkDebug", create, kFunctions);
    game.globals = 3;
    return program_test::BuildOneObjectGame(game);
}

TEST_F(ProgramTest, NetworkDebugDumpsASentAndAReceivedPacket) {
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    const fs::path game = Write("network.win", LoopbackGame(port));
    const std::string zeros = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\t . . . . . . . . . . . . . . . .\n";
    // The payload as sent; as received, the packet with its 12-byte header
    // (0xDEADC0DE, 12, the length 20).
    const std::string sent = "WRI : 00000000 :: " + zeros + "00000010 ::  00 00 00 00\t . . . .\n";
    const std::string received =
        "RCV : 00000000 ::  de c0 ad de 0c 00 00 00 14 00 00 00 00 00 00 00\t . . . . . . . . . . . . . . . .\n"
        "00000010 :: " +
        zeros;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        std::vector<std::string> args = {"-game", game.string(), "-frames", "5", "-virtualclock"};
        if (debug) args.push_back("-networkdebug");
        const ProgramRun run = Velmor(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.output, "0\n") << "the connect succeeds\n" << run.out;
        EXPECT_EQ(run.out.find(sent) != std::string::npos, debug) << run.out;
        EXPECT_EQ(run.out.find(received) != std::string::npos, debug) << run.out;
        fs::remove(folder_ / "output.txt");
    }
}

}  // namespace network_debug_program_tests
