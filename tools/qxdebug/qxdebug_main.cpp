// qxdebug PORT COMMAND: connects to a runner's debugger link on 127.0.0.1 and sends
// one command: "pause", "resume", "restart", "frame" (prints the frame report),
// "structure" (prints the section counts of the game-structure packet) or "pick"
// (prints the picked instance).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qxdebug.h"

// Connects before it looks at the command word, then runs the one matching branch and returns. The
// exit status is 0 on success, 1 when the link fails or a reply does not parse, and 2 for bad
// usage. Since the word is checked last, a misspelt command with no runner listening gives 1, not
// 2.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qxdebug PORT pause|resume|restart|frame|structure|pick\n");
        return 2;
    }
    const int32_t port = std::atoi(argv[1]);
    const std::string command = argv[2];
    qxdebug::Client client;
    if (!client.Connect(port)) {
        std::fprintf(stderr, "qxdebug: cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    qxdebug::Reply reply;
    if (command == "pause" || command == "resume" || command == "restart") {
        // "restart" has no test of its own: it takes the final 14, so a word added to the
        // condition above needs its own arm here. No reply is awaited, so 0 means only that the
        // request was sent.
        const uint32_t word = command == "pause" ? 3 : command == "resume" ? 4 : 14;
        return client.Send(word) ? 0 : 1;
    }
    if (command == "frame") {
        // The temporary Args lives until the whole condition is evaluated, so the reference from
        // Bytes() stays valid during Send.
        if (!client.Send(1, qxdebug::Args().U32(0).S32(0).Bytes()) || !client.Receive(&reply)) return 1;
        // A named reader is needed because ParseFrameReport takes a non-const reference.
        DebugRequest reader = reply.Reader();
        qxdebug::FrameReport report;
        if (!qxdebug::ParseFrameReport(reader, &report)) return 1;
        std::printf("paused %u fps %d memory %u\n%s", report.paused, report.averageFps, report.memory,
                    report.output.c_str());
        return 0;
    }
    if (command == "structure") {
        // Allows 30 seconds instead of the default 5 for the whole packet to arrive.
        if (!client.Send(2) || !client.Receive(&reply, 30000)) return 1;
        qxdebug::GameStructure game;
        std::string error;
        if (!qxdebug::ParseGameStructure(reply, &game, &error)) {
            std::fprintf(stderr, "qxdebug: bad game structure: %s\n", error.c_str());
            return 1;
        }
        std::printf("code %zu objects %zu scripts %zu functions %zu strings %zu rooms %zu timelines %zu\n",
                    game.code.size(), game.objects.size(), game.scripts.size(), game.functions.size(),
                    game.strings.size(), game.rooms.size(), game.timelines.size());
        return 0;
    }
    if (command == "pick") {
        if (!client.Send(15) || !client.Receive(&reply)) return 1;
        DebugRequest reader = reply.Reader();
        std::printf("%d\n", reader.S32());
        return 0;
    }
    std::fprintf(stderr, "qxdebug: unknown command %s\n", command.c_str());
    return 2;
}
