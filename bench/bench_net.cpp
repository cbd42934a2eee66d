// Framed packets between two processes over loopback: the sender's SendPacket and
// the receiver's packet reader (each complete packet delivered as a data event,
// counted) against plain send and recv of the same 12-byte header and payload on
// TCP_NODELAY sockets. 10^5 packets of 64 B, 1 KB and 32 KB per run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "net/net_socket.h"
#include "net/network.h"

namespace {

constexpr int kPackets = 100000;
int64_t g_delivered = 0;

void CountDelivery(int32_t, bool) { ++g_delivered; }

int Listen(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int ConnectPlain(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SendAllPlain(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, bytes, n, MSG_NOSIGNAL);
        if (r <= 0) _exit(1);
        bytes += r;
        n -= static_cast<size_t>(r);
    }
}

bool RecvAllPlain(int fd, uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t r = recv(fd, bytes, n, 0);
        if (r <= 0) return false;
        bytes += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The sending process: ours through SendPacket, else plain sends.
pid_t StartSender(int port, int payload, bool ours) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<uint8_t> data(static_cast<size_t>(payload) + 12, 0x5A);
    if (ours) {
        Winsock_Init();
        zqSocket socket(NET_KIND_TCP);
        if (socket.ConnectTcp("127.0.0.1", port) != 0) _exit(1);
        for (int i = 0; i < kPackets; ++i) {
            // A short send on the blocking handle is not retried by SendPacket.
            if (socket.SendPacket(data.data(), payload) != payload + 12) _exit(2);
        }
    } else {
        const int fd = ConnectPlain(port);
        for (int i = 0; i < kPackets; ++i) {
            const uint32_t header[3] = {0xDEADC0DEu, 12, static_cast<uint32_t>(payload)};
            std::memcpy(data.data(), header, 12);
            SendAllPlain(fd, data.data(), data.size());
        }
        close(fd);
    }
    _exit(0);
}

void Finish(benchmark::State& state, pid_t child, int64_t got) {
    int status = 0;
    waitpid(child, &status, 0);
    if (got != kPackets || !WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("packets lost");
}

void BM_Ours(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    Winsock_Init();
    Network_SetEventHooks({&CountDelivery});
    for (auto _ : state) {
        int port = 0;
        const int listenFd = Listen(&port);
        const pid_t child = StartSender(port, payload, true);
        const int fd = accept(listenFd, nullptr, nullptr);
        close(listenFd);
        const int32_t slot = Network_AllocSocketSlot();
        zqSocket* socket = zqSocket::FromAccepted(fd, NET_KIND_TCP, false);
        socket->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
        socket->id = slot;
        Network_Slot(slot)->socket = socket;
        g_delivered = 0;
        while (g_delivered < kPackets) {
            if (Sock_Wait(fd, true, false, 5000000) <= 0) break;
            socket->ReceivePackets(nullptr);
        }
        Finish(state, child, g_delivered);
        Network_DestroySocket(slot);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

void BM_Plain(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    std::vector<uint8_t> data(static_cast<size_t>(payload) + 12);
    for (auto _ : state) {
        int port = 0;
        const int listenFd = Listen(&port);
        const pid_t child = StartSender(port, payload, false);
        const int fd = accept(listenFd, nullptr, nullptr);
        close(listenFd);
        int64_t got = 0;
        uint32_t header[3];
        while (got < kPackets && RecvAllPlain(fd, reinterpret_cast<uint8_t*>(header), 12) &&
               RecvAllPlain(fd, data.data(), header[2])) {
            benchmark::DoNotOptimize(data.data());
            ++got;
        }
        Finish(state, child, got);
        close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

#define NET_OPTIONS ->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated)
BENCHMARK(BM_Ours)->Name("packets_64B/velmor")->Arg(64) NET_OPTIONS;
BENCHMARK(BM_Plain)->Name("packets_64B/plain")->Arg(64) NET_OPTIONS;
BENCHMARK(BM_Ours)->Name("packets_1KB/velmor")->Arg(1024) NET_OPTIONS;
BENCHMARK(BM_Plain)->Name("packets_1KB/plain")->Arg(1024) NET_OPTIONS;
BENCHMARK(BM_Ours)->Name("packets_32KB/velmor")->Arg(32768) NET_OPTIONS;
BENCHMARK(BM_Plain)->Name("packets_32KB/plain")->Arg(32768) NET_OPTIONS;

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"packets_64B/velmor", "packets_64B/plain", ""},
                                 {"packets_1KB/velmor", "packets_1KB/plain", "(target <= 1.2)"},
                                 {"packets_32KB/velmor", "packets_32KB/plain", "(target <= 1.2)"}});
}
