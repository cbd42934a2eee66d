// Helpers of the network tests: a fixture that records the Networking events the
// poll raises (with a copy of each data event's bytes), raw POSIX peers on
// 127.0.0.1, and bounded waits that keep polling the network.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_map.h"
#include "net/net_socket.h"
#include "net/network.h"
#include "support/log_capture.h"

// Turns the events of a network poll into values a test can compare after the poll has returned.
// PumpUntil calls Network_Update, the hook RecordNetEvent reads the event's map through MapReal,
// and the finished NetEvent joins a shared list before an optional action runs. The list and the
// action outlive a single test, so NetTest::SetUp resets both before it installs the hook. The
// fixture reaches network sockets by slot number and closes its raw descriptors itself.
struct NetEvent {
    bool gated = false;
    // This is the lookup order fixed in RecordNetEvent, not the map's own order, so it shows which
    // keys were present but not how they were inserted.
    std::vector<std::string> keys;  // in the order they were found
    // A field stays -1 when its key is absent, which keeps a missing "succeeded" distinct from a
    // 0.
    double type = -1, id = -1, socket = -1, port = -1, buffer = -1, size = -1, succeeded = -1;
    std::string ip;
    std::vector<uint8_t> data;
};

inline std::vector<NetEvent>& NetRecordedEvents() {
    static std::vector<NetEvent> events;
    return events;
}
// Runs inside each event, after the recording (may destroy sockets).
inline std::function<void(const NetEvent&)>& NetEventAction() {
    static std::function<void(const NetEvent&)> action;
    return action;
}

// A string value goes into event->ip whatever the key is, and the call then returns 0; only
// numbers come back as the result.
inline double MapReal(CDS_Map* map, const char* key, NetEvent* event) {
    ScriptValue k = ScriptValue::Real(0.0);
    ScriptValue_SetString(&k, key);
    const MapPair* pair = map->Find(&k);
    // Freed before the null check, so the early return does not leak the key.
    ScriptValue_Free(&k);
    if (pair == nullptr) return -1;
    event->keys.push_back(key);
    if (pair->value.IsString()) {
        const char* text = ScriptValue_GetString(&pair->value);
        event->ip = text != nullptr ? text : "";
        return 0;
    }
    return pair->value.real;
}

inline void RecordNetEvent(int32_t mapIndex, bool gated) {
    NetEvent event;
    event.gated = gated;
    CDS_Map* map = DS_GetMap(mapIndex);
    // A failed ASSERT leaves only this function: nothing is recorded, and the test itself runs on.
    ASSERT_NE(map, nullptr);
    event.type = MapReal(map, "type", &event);
    event.id = MapReal(map, "id", &event);
    event.socket = MapReal(map, "socket", &event);
    event.buffer = MapReal(map, "buffer", &event);
    event.size = MapReal(map, "size", &event);
    event.succeeded = MapReal(map, "succeeded", &event);
    event.port = MapReal(map, "port", &event);
    MapReal(map, "ip", &event);
    // Each key found added one entry, so equal counts prove the map holds nothing beyond the eight
    // names looked up. A map of five keys with one unknown name compares 5 with 4 and fails.
    EXPECT_EQ(map->Size(), static_cast<int32_t>(event.keys.size()));
    if (event.type == 3) {
        IBuffer* buffer = Buffer_Data(static_cast<int32_t>(event.buffer));
        EXPECT_NE(buffer, nullptr);
        if (buffer != nullptr) {
            EXPECT_EQ(buffer->size, static_cast<int32_t>(event.size));
            event.data.assign(buffer->GetData(), buffer->GetData() + buffer->size);
        }
    }
    NetRecordedEvents().push_back(event);
    // The action gets a reference into the vector, valid only until another event is appended or
    // the list is cleared.
    if (NetEventAction()) NetEventAction()(NetRecordedEvents().back());
}

// Real monotonic time, so the bounds on waits still expire when a test drives the program's clock
// through Clock_SetSource.
inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls the network until the condition holds (true) or `limitMs` pass (false).
inline bool PumpUntil(const std::function<bool()>& condition, int64_t limitMs = 10000) {
    const int64_t end = NowMs() + limitMs;
    for (;;) {
        // Polling comes before the test of the condition, so even a limit of 0 gives the network
        // one update.
        Network_Update();
        if (condition()) return true;
        if (NowMs() > end) return false;
        usleep(500);
    }
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Winsock_Init();
        NetRecordedEvents().clear();
        NetEventAction() = nullptr;
        Network_SetEventHooks({&RecordNetEvent});
        Network_Settings() = NetworkSettings{};
        Network_SetBroadcastAddress("127.0.0.1");
    }
    void TearDown() override {
        // Cleared before the shutdown because an action may capture locals of the test body, which
        // are gone by now.
        NetEventAction() = nullptr;
        Network_Shutdown();
        Network_SetEventHooks({});
        Network_SetResolver(nullptr);
        Network_Settings() = NetworkSettings{};
        for (int fd : rawFds_) close(fd);
    }

    std::vector<NetEvent>& Events() { return NetRecordedEvents(); }
    int CountType(double type) const {
        int n = 0;
        for (const NetEvent& e : NetRecordedEvents()) n += e.type == type ? 1 : 0;
        return n;
    }

    // A started server in a new slot (port chosen by the system).
    int32_t MakeServer(int32_t kind, bool raw, int32_t maximum = NET_DEFAULT_MAX_CLIENTS) {
        const int32_t slot = Network_AllocSocketSlot();
        auto* server = new zqServer(raw);
        EXPECT_EQ(server->Start(kind, 0, maximum, false), 0);
        Network_Slot(slot)->server = server;
        server->SetSlot(slot);
        return slot;
    }
    zqServer* Server(int32_t slot) { return Network_Slot(slot)->server; }
    // The server was started with port 0, so the real number has to be read back from it.
    int32_t PortOf(int32_t serverSlot) { return Server(serverSlot)->port; }

    // A client socket in a new slot, as the builtins make one.
    int32_t MakeSocket(int32_t kind) {
        const int32_t slot = Network_AllocSocketSlot();
        auto* socket = new zqSocket(kind);
        socket->id = slot;
        socket->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
        // A UDP socket gets its handle here, and callers rely on that: RelyTest binds it right
        // after MakeSocket.
        if (kind == NET_KIND_UDP) socket->CreateByKind();
        Network_Slot(slot)->socket = socket;
        return slot;
    }
    zqSocket* Socket(int32_t slot) { return Network_Slot(slot)->socket; }

    // Raw POSIX peers.
    int RawConnect(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const int one = 1;
        // Turns off Nagle's delay, so small writes leave at once instead of being held back to be
        // merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        rawFds_.push_back(fd);
        return fd;
    }
    // A listening POSIX socket on a system-chosen port.
    int RawListen(int* port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, 16), 0);
        // The bind used port 0; getsockname overwrites the address with the port the system
        // picked.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin_port);
        rawFds_.push_back(fd);
        return fd;
    }
    int RawAccept(int listenFd) {
        pollfd p{listenFd, POLLIN, 0};
        // Waits without polling the network, so the connection must already be under way. A
        // timeout and an error both return -1.
        if (poll(&p, 1, 10000) <= 0) return -1;
        const int fd = accept(listenFd, nullptr, nullptr);
        rawFds_.push_back(fd);
        return fd;
    }
    int RawUdp(int* port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin_port);
        rawFds_.push_back(fd);
        return fd;
    }
    // Reads exactly n bytes within the bound, polling the network meanwhile.
    std::vector<uint8_t> RawRead(int fd, size_t n, int64_t limitMs = 10000) {
        std::vector<uint8_t> got;
        // The result is ignored: on a timeout or a closed peer the caller gets fewer than n bytes
        // and must check the size.
        PumpUntil(
            [&] {
                uint8_t chunk[65536];
                // Capped at what is still missing, so later bytes stay queued for the next read.
                // For n = 100000 the first call takes at most 65536, and if it gets them all, the
                // next at most 34464.
                const ssize_t r = recv(fd, chunk, std::min(sizeof chunk, n - got.size()), MSG_DONTWAIT);
                if (r > 0) got.insert(got.end(), chunk, chunk + r);
                return got.size() >= n || r == 0;
            },
            limitMs);
        return got;
    }
    void RawSend(int fd, const void* bytes, size_t n) {
        // MSG_NOSIGNAL makes a closed peer a failed assertion instead of a SIGPIPE that would end
        // the test process.
        ASSERT_EQ(send(fd, bytes, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    }

    // TearDown closes every descriptor in here, so a test must not close one itself: the number
    // could belong to something else by then.
    std::vector<int> rawFds_;
};

// Low byte first whatever the host's order: 12 becomes 0C 00 00 00.
inline void PutLe(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A game frame: header and payload.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload, uint32_t claimed = UINT32_MAX) {
    std::vector<uint8_t> out;
    PutLe(&out, 0xDEADC0DEu);
    PutLe(&out, 12);
    PutLe(&out, claimed == UINT32_MAX ? static_cast<uint32_t>(payload.size()) : claimed);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> out(n);
    // i * 7 alone repeats every 256 bytes; i >> 8 shifts each block, so misplaced blocks show up.
    // With seed 1, byte 0 is 1 and byte 256 is 2.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return out;
}

// Lifts this process's open-descriptor limit to `wanted` where the hard limit allows,
// for tests that open a server's full count of clients.
inline void RaiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is only ever raised, and it stays raised for later tests in the process. If the
    // hard limit is below `wanted`, nothing changes.
    if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
