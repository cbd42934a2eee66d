// Framed packets between two processes over loopback: the sender's SendPacket and
// the receiver's packet reader (each complete packet delivered as a data event,
// counted) against plain send and recv of the same 12-byte header and payload on
// TCP_NODELAY sockets. 10^5 packets of 64 B, 1 KB and 32 KB per run. Then 1 KB
// packets sent with network_send_packet and received through Network_Update's data
// events, and 512-byte reliable datagrams against raw ones in windows of 64 (what
// arrives is counted; a datagram loopback dropped is reported, not waited for).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/registry/builtin_registry.h"
#include "data/buffer/buffer.h"
#include "net/net_builtins.h"
#include "net/net_socket.h"
#include "net/network.h"

namespace {

// Times packets and datagrams over loopback, each case paired by name in main with the anchor it
// is divided by. In a TCP case the parent listens on a port the kernel picks, forks a child that
// connects and sends kPackets packets, accepts that one connection and reads until the count is
// reached or reading stops. Finish then reaps the child and turns a short count or a failed exit
// into a benchmark error. Our own readers report through CountDelivery into g_delivered, which
// each case using it resets before reading. The datagram cases stay in one process and alternate
// between sending a window and draining it.
constexpr int kPackets = 100000;
// Shared by the cases that use the event hook. A forked child has its own copy, so only deliveries
// in the parent show up here.
int64_t g_delivered = 0;

// The steady clock does not jump when the wall clock is set, so differences can serve as timeouts.
// All limits compared with it are in microseconds.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Both arguments are ignored: one call counts as one delivery, whatever its size or slot.
void CountDelivery(int32_t, bool) { ++g_delivered; }

// Binds with port 0, so the kernel picks a free one and repeated runs do not collide on a fixed
// number. The port is stored in host byte order, as both kinds of sender take it.
int Listen(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    // Overwrites the address that was bound, replacing port 0 with the port actually assigned.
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
    // Without this, Nagle's algorithm could hold back a small packet (76 bytes for a 64-byte
    // payload) until earlier data is acknowledged, and the anchor would measure that delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// send may take only part of the bytes, so the pointer and the remainder advance until nothing is
// left. A failure ends the whole process, which fits only the forked child; MSG_NOSIGNAL makes a
// closed peer a return value instead of a SIGPIPE.
void SendAllPlain(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, bytes, n, MSG_NOSIGNAL);
        if (r <= 0) _exit(1);
        bytes += r;
        n -= static_cast<size_t>(r);
    }
}

// Fills exactly n bytes, however the stream splits them. False means the peer closed or recv
// failed, even if part of the bytes had arrived; n of 0 succeeds without reading.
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
    // The parent returns here at once with the child's pid, which it later gives to Finish.
    // Everything below runs in the child, which leaves through _exit and never returns to the
    // caller.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Sized for header and payload together: the plain sender writes its header over the first 12
    // bytes, so a 64-byte payload makes one 76-byte block.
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
            // The third word is the payload length that BM_Plain reads back as header[2]. Both
            // ends run on one machine, so the words go out in host byte order.
            const uint32_t header[3] = {0xDEADC0DEu, 12, static_cast<uint32_t>(payload)};
            std::memcpy(data.data(), header, 12);
            // Header and payload go in one call, so the anchor pays for one system call per packet
            // unless the kernel takes only part of it.
            SendAllPlain(fd, data.data(), data.size());
        }
        close(fd);
    }
    // Skips the exit handlers and stdio flushing inherited from the parent, so benchmark output
    // still buffered at the fork is not printed a second time.
    _exit(0);
}

void Finish(benchmark::State& state, pid_t child, int64_t got) {
    int status = 0;
    waitpid(child, &status, 0);
    // A packet count that matches is not enough: the child must also have ended by itself with
    // status 0. WEXITSTATUS has a meaning only after WIFEXITED holds, hence the order of the
    // tests.
    if (got != kPackets || !WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("packets lost");
}

// The fork, the connection and the wait for the child are timed too, here as in BM_Plain, so both
// sides of the ratio carry them. Spread over 100,000 packets they weigh little.
void BM_Ours(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    Winsock_Init();
    Network_SetEventHooks({&CountDelivery});
    for (auto _ : state) {
        int port = 0;
        const int listenFd = Listen(&port);
        // The socket is already listening at the fork, so the child can connect before the parent
        // reaches accept; the connection waits in the backlog.
        const pid_t child = StartSender(port, payload, true);
        const int fd = accept(listenFd, nullptr, nullptr);
        close(listenFd);
        const int32_t slot = Network_AllocSocketSlot();
        zqSocket* socket = zqSocket::FromAccepted(fd, NET_KIND_TCP, false);
        socket->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
        socket->id = slot;
        // From here the slot refers to the socket, and the case ends it with Network_DestroySocket
        // instead of closing fd itself.
        Network_Slot(slot)->socket = socket;
        g_delivered = 0;
        // Progress is judged by deliveries and not by calls, because one read of a TCP stream can
        // hold several packets or only a piece of one.
        while (g_delivered < kPackets) {
            // Readable with nothing read is the sender gone.
            if (Sock_Wait(fd, true, false, 5000000) <= 0 || !socket->ReceivePackets(nullptr)) break;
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
        // Reads the 12-byte header first to learn how many payload bytes follow. header[2] must
        // not exceed the size of data; it holds because both ends take the payload from the same
        // state.range(0).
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

// network_send_packet through the registry, then Network_Update's whole poll.
void BM_Events(benchmark::State& state) {
    constexpr int kPayload = 1024;
    Winsock_Init();
    // Kept across repetitions, so the functions are registered once per process and later runs
    // reuse the index.
    static int32_t sendIndex = -1;
    if (sendIndex < 0) {
        const int32_t first = Builtin.Count;
        Network_RegisterFunctions();
        // Searches only the entries this registration appended, from the old count upward.
        for (int32_t i = first; i < Builtin.Count; ++i)
            if (std::strcmp(Builtin.Functions[i].name, "network_send_packet") == 0) sendIndex = i;
    }
    Network_SetEventHooks({&CountDelivery});
    for (auto _ : state) {
        int port = 0;
        const int listenFd = Listen(&port);
        const pid_t child = fork();
        if (child == 0) {
            // The fork copied the parent's network state into the child, which drops it before
            // taking a slot of its own.
            Network_Shutdown();
            const int32_t slot = Network_AllocSocketSlot();
            auto* socket = new zqSocket(NET_KIND_TCP);
            Network_Slot(slot)->socket = socket;
            if (socket->ConnectTcp("127.0.0.1", port) != 0) _exit(1);
            const int32_t buffer = Buffer_Create(kPayload, BUFFER_FIXED, 1);
            for (int i = 0; i < kPackets; ++i) {
                // Arguments and result are built anew for each packet, as a call from the registry
                // needs them; the result expected is 1024 + 12 = 1036 bytes.
                ScriptValue args[3] = {ScriptValue::Real(slot), ScriptValue::Real(buffer), ScriptValue::Real(kPayload)};
                ScriptValue result = ScriptValue::Real(0);
                Builtin.Functions[sendIndex].function(result, nullptr, nullptr, 3, args);
                if (result.real != kPayload + 12) _exit(2);
            }
            _exit(0);
        }
        const int fd = accept(listenFd, nullptr, nullptr);
        close(listenFd);
        const int32_t slot = Network_AllocSocketSlot();
        zqSocket* socket = zqSocket::FromAccepted(fd, NET_KIND_TCP, false);
        socket->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
        socket->id = slot;
        Network_Slot(slot)->socket = socket;
        g_delivered = 0;
        // Bounded: five seconds without a delivery end the run (counted as lost).
        int64_t lastProgress = NowUs();
        int64_t seen = 0;
        while (g_delivered < kPackets && NowUs() - lastProgress < 5000000) {
            // The wait is short and its result unused: Network_Update runs either way, and the
            // loop gets back to its five-second test even when nothing arrives.
            Sock_Wait(fd, true, false, 100000);
            Network_Update();
            // The deadline moves only when the count rose, so it limits the gap between deliveries
            // and not the length of the run.
            if (g_delivered != seen) {
                seen = g_delivered;
                lastProgress = NowUs();
            }
        }
        Finish(state, child, g_delivered);
        Network_DestroySocket(slot);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

// Must stay a multiple of kWindow: the loops send whole windows, and the lost counter assumes
// exactly this many per iteration.
constexpr int kDatagrams = 20032;  // 313 windows of 64
constexpr int kWindow = 64;
// A window's datagrams are waited for until this long passes without one arriving:
// loopback drops datagrams when the machine is loaded, and the cases count what
// arrived rather than wait for what never will (resends come only after 3 s).
constexpr int64_t kQuietUs = 20000;

// got is the sum over all iterations. For one iteration the limit is 20032 * 9 / 10 = 18028 in
// integers, so 18028 arrivals pass and 18027 are reported as an error.
void ReportDatagrams(benchmark::State& state, int64_t got) {
    state.SetItemsProcessed(got);
    state.counters["lost"] = static_cast<double>(int64_t{kDatagrams} * state.iterations() - got);
    // A run that lost most of them measured the waits, not the datagrams.
    if (got < int64_t{kDatagrams} * state.iterations() * 9 / 10)
        state.SkipWithError("over a tenth of the datagrams lost");
}

// Datagrams of 512 bytes from one socket to another, 64 at a time, each arrival a
// data event from Network_Update's poll: reliable ones (network_send_udp on sockets
// with the layer), or, as a second anchor, the runner's raw datagrams of the same
// 524 bytes (network_send_udp_raw), which leaves the layer's own cost.
void BM_Reliable(benchmark::State& state) {
    const bool reliable = state.range(0) != 0;
    Winsock_Init();
    Network_SetEventHooks({&CountDelivery});
    int64_t got = 0;
    for (auto _ : state) {
        const int32_t a = Network_AllocSocketSlot();
        const int32_t b = Network_AllocSocketSlot();
        // Both ends get the same setup and live in this process: a sends, b receives, and one
        // Network_Update serves them both.
        for (int32_t slot : {a, b}) {
            auto* socket = new zqSocket(NET_KIND_UDP);
            socket->id = slot;
            socket->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
            socket->CreateByKind();
            socket->reliable = reliable;
            Network_Slot(slot)->socket = socket;
        }
        const int32_t handle = Network_Slot(b)->socket->handle;
        // The default address names no port here; the one b ends up with is read back below and
        // used as the target of the sends.
        Sock_Bind(handle, SockAddress{});
        SockAddress local;
        Sock_LocalAddress(handle, &local);
        // In raw mode the buffer itself must hold the 12 bytes that the reliable layer would
        // otherwise add.
        const int32_t size = reliable ? 512 : 512 + 12;
        const int32_t buffer = Buffer_Create(size, BUFFER_FIXED, 1);
        g_delivered = 0;
        for (int sent = 0; sent < kDatagrams; sent += kWindow) {
            for (int i = 0; i < kWindow; ++i) Network_SendUdp(a, "127.0.0.1", local.port, buffer, size, reliable);
            // A running total, 64, 128 and so on up to 20032, because g_delivered is reset once
            // per iteration and not per window.
            const int64_t want = sent + kWindow;
            int64_t quietSince = NowUs();
            while (g_delivered < want) {
                const int64_t before = g_delivered;
                Network_Update();
                if (g_delivered != before) {
                    quietSince = NowUs();
                    // Polls again at once while datagrams keep coming; the quiet test and the wait
                    // are reached only after a poll that delivered nothing.
                    continue;
                }
                if (NowUs() - quietSince > kQuietUs) break;
                Sock_Wait(handle, true, false, 1000);
            }
        }
        got += g_delivered;
        Buffer_Free(buffer);
        Network_DestroySocket(a);
        Network_DestroySocket(b);
    }
    ReportDatagrams(state, got);
}

void BM_RawUdp(benchmark::State& state) {
    std::vector<uint8_t> data(512 + 12, 0x33);
    // Larger than any UDP datagram, so nothing received is cut short.
    std::vector<uint8_t> in(65536);
    int64_t got = 0;
    for (auto _ : state) {
        const int a = socket(AF_INET, SOCK_DGRAM, 0);
        const int b = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(b, reinterpret_cast<sockaddr*>(&to), sizeof to);
        socklen_t len = sizeof to;
        // Puts the port the kernel gave b into the same address, which then serves as the
        // destination of every sendto.
        getsockname(b, reinterpret_cast<sockaddr*>(&to), &len);
        int64_t arrived = 0;
        for (int sent = 0; sent < kDatagrams; sent += kWindow) {
            for (int i = 0; i < kWindow; ++i)
                sendto(a, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            int64_t quietSince = NowUs();
            while (arrived < sent + kWindow) {
                // Drains without blocking, so the quiet limit is tested as soon as the socket is
                // empty.
                if (recv(b, in.data(), in.size(), MSG_DONTWAIT) > 0) {
                    benchmark::DoNotOptimize(in.data());
                    ++arrived;
                    quietSince = NowUs();
                    continue;
                }
                if (NowUs() - quietSince > kQuietUs) break;
                pollfd p{b, POLLIN, 0};
                // Sleeps for at most 1 ms, so the 20 ms quiet limit is noticed soon after it
                // passes.
                poll(&p, 1, 1);
            }
        }
        got += arrived;
        close(a);
        close(b);
    }
    ReportDatagrams(state, got);
}

// One iteration already sends a full batch, so the library is kept from choosing a larger number
// itself.
#define NET_OPTIONS ->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated)
BENCHMARK(BM_Ours)->Name("packets_64B/velmor")->Arg(64) NET_OPTIONS;
BENCHMARK(BM_Plain)->Name("packets_64B/plain")->Arg(64) NET_OPTIONS;
BENCHMARK(BM_Ours)->Name("packets_1KB/velmor")->Arg(1024) NET_OPTIONS;
BENCHMARK(BM_Plain)->Name("packets_1KB/plain")->Arg(1024) NET_OPTIONS;
BENCHMARK(BM_Ours)->Name("packets_32KB/velmor")->Arg(32768) NET_OPTIONS;
BENCHMARK(BM_Plain)->Name("packets_32KB/plain")->Arg(32768) NET_OPTIONS;
BENCHMARK(BM_Events)->Name("events_1KB/velmor") NET_OPTIONS;
BENCHMARK(BM_Reliable)->Name("datagrams_512B/reliable")->Arg(1) NET_OPTIONS;
BENCHMARK(BM_Reliable)->Name("datagrams_512B/runner_raw")->Arg(0) NET_OPTIONS;
BENCHMARK(BM_RawUdp)->Name("datagrams_512B/raw") NET_OPTIONS;

}  // namespace

// The names must match the registered ones exactly. The 1 KB plain case anchors two lines, since
// the events case also sends 1024 bytes and a 12-byte header per packet.
int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"packets_64B/velmor", "packets_64B/plain", ""},
                                 {"packets_1KB/velmor", "packets_1KB/plain", "(target <= 1.2)"},
                                 {"packets_32KB/velmor", "packets_32KB/plain", "(target <= 1.2)"},
                                 {"events_1KB/velmor", "packets_1KB/plain", "(target <= 2)"},
                                 {"datagrams_512B/reliable", "datagrams_512B/raw", "(target <= 1.5)"},
                                 {"datagrams_512B/reliable", "datagrams_512B/runner_raw", "(the layer's own cost)"}});
}
