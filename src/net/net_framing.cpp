// Framed packets on a TCP stream, the delivery of received bytes to the game, and
// the connect handshake on both ends.
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "data/buffer/buffer.h"
#include "net/debugger.h"
#include "net/net_handshake.h"
#include "net/net_socket.h"
#include "platform/time/clock.h"

namespace {

uint32_t Word(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

bool IsGameHeader(const uint8_t* bytes, int64_t length) {
    return length >= NET_HEADER_SIZE && Word(bytes) == NET_GAME_MARKER && Word(bytes + 4) == NET_GAME_HEADER_SIZE;
}

bool IsDebugHeader(const uint8_t* bytes, int64_t length) {
    return length >= NET_HEADER_SIZE && Word(bytes) == NET_DEBUG_MARKER && Word(bytes + 4) == NET_DEBUG_WORD;
}

// Whether fewer than 12 bytes are the start of a game or debugger header whose rest
// is still on its way. On a connection that has carried a framed packet any such
// start is; from a peer that has not, only one holding a whole marker word, so that
// a raw peer's short messages are not held back.
bool IsHeaderStart(const uint8_t* bytes, int64_t length, bool framed) {
    if (length <= 0 || length >= NET_HEADER_SIZE || (!framed && length < 4)) return false;
    uint8_t game[8];
    uint8_t debug[8];
    PutWord(game, NET_GAME_MARKER);
    PutWord(game + 4, NET_GAME_HEADER_SIZE);
    PutWord(debug, NET_DEBUG_MARKER);
    PutWord(debug + 4, NET_DEBUG_WORD);
    const size_t n = length < 8 ? static_cast<size_t>(length) : 8;
    return std::memcmp(bytes, game, n) == 0 || std::memcmp(bytes, debug, n) == 0;
}

}  // namespace

int32_t zqSocket::SendPacket(const uint8_t* bytes, int32_t length) {
    if (length < 0) return -1;
    if (Network_Settings().debugDumps) {
        LogConsole->Output("WRI : ");
        Network_HexDump(bytes, length);
    }
    // Header and payload leave in one call without first being copied together.
    uint8_t header[NET_HEADER_SIZE];
    PutWord(header, NET_GAME_MARKER);
    PutWord(header + 4, NET_GAME_HEADER_SIZE);
    PutWord(header + 8, static_cast<uint32_t>(length));
    if (handle == SOCK_NONE) return -1;
    const int64_t sent = debugger || kind != NET_KIND_TCP
                             ? Sock_SendTwo(handle, header, NET_HEADER_SIZE, bytes, length, callFlags)
                             : SendQueued(header, NET_HEADER_SIZE, bytes, length);
    return sent < 0 ? -1 : static_cast<int32_t>(sent);
}

int64_t zqSocket::ReadStream(uint8_t* to, int64_t size) {
    if (size <= 0) return 0;
    if (aheadEnd > aheadStart) {
        const int64_t n = size < aheadEnd - aheadStart ? size : aheadEnd - aheadStart;
        std::memcpy(to, ahead.data() + aheadStart, static_cast<size_t>(n));
        aheadStart += n;
        if (aheadStart == aheadEnd) aheadStart = aheadEnd = 0;
        return n;
    }
    if (handle == SOCK_NONE) return -1;
    if (size >= NET_READ_AHEAD || !smallPackets) return Receive(to, size);
    // While packets are small, a small read (a header, a packet's rest) takes what
    // is waiting, up to the read-ahead's size, so that many cost one receive.
    if (ahead.empty()) ahead.resize(NET_READ_AHEAD);
    const int64_t got = Receive(ahead.data(), NET_READ_AHEAD);
    if (got <= 0) return got;
    aheadStart = 0;
    aheadEnd = got;
    return ReadStream(to, size);
}

bool zqSocket::ReadPacketHeader() {
    // A receive that would wait is "nothing waiting": no separate query is made.
    if (handle == SOCK_NONE) return false;
    GrowReceive(NET_HEADER_SIZE);
    // Bytes read already are the start of a header that arrived split: the rest
    // goes behind them.
    const int64_t n = ReadStream(receive.data() + bytesRead, NET_HEADER_SIZE - bytesRead);
    if (n <= 0) return false;
    bytesRead += n;
    if (bytesRead < NET_HEADER_SIZE) {
        // A header's start waits for its rest (expected size stays 0); anything
        // else is unframed.
        if (!IsHeaderStart(receive.data(), bytesRead, framed)) expectedSize = -1;
        return true;
    }
    int64_t total = -1;
    if (IsGameHeader(receive.data(), bytesRead)) {
        total = int64_t{Word(receive.data() + 8)} + NET_HEADER_SIZE;
    } else if (IsDebugHeader(receive.data(), bytesRead)) {
        total = Word(receive.data() + 8);
        if (total < NET_DEBUG_MIN_TOTAL) total = NET_FRAME_CAP + 1;
    }
    if (total > NET_FRAME_CAP) {
        LogConsole->Output("ERROR: packet of %lld bytes from %s is over the limit, connection dropped\n",
                           static_cast<long long>(total), ip);
        expectedSize = 0;
        bytesRead = 0;
        oversize = true;
        return false;
    }
    // The buffer grows as the packet's bytes arrive, not to what the header claims.
    expectedSize = total;
    if (total > 0) framed = true;
    return true;
}

bool zqSocket::ReceiveAnswer(zqServer* server, bool* got) {
    uint8_t answer[NET_HEADER_SIZE];
    PutWord(answer, NET_ANSWER_A);
    PutWord(answer + 4, NET_ANSWER_B);
    PutWord(answer + 8, NET_ANSWER_SIZE);
    GrowReceive(NET_ANSWER_SIZE);
    const int64_t n = ReadStream(receive.data() + bytesRead, NET_ANSWER_SIZE - bytesRead);
    if (n == 0) return false;
    if (n < 0) return true;
    *got = true;
    bytesRead += n;
    const int64_t checked = bytesRead < NET_HEADER_SIZE ? bytesRead : NET_HEADER_SIZE;
    const bool wrong = std::memcmp(receive.data(), answer, static_cast<size_t>(checked)) != 0;
    if (!wrong && bytesRead < NET_ANSWER_SIZE) return true;
    // The whole answer, or bytes that cannot begin one: the server decides (a
    // wrong start fails the login at once, whatever the peer meant to send after).
    const int64_t length = bytesRead;
    expectedSize = 0;
    bytesRead = 0;
    server->ProcessPacket(this, receive.data(), length);
    return true;
}

bool zqSocket::ReceivePackets(zqServer* server) {
    bool result = false;
    oversize = false;
    // Before its handshake is done a server's connection is read one answer at a
    // time: no header it sends can make the server collect a packet.
    if (server != nullptr && server->kind == NET_KIND_TCP && state == NET_STATE_GREETED) {
        if (!ReceiveAnswer(server, &result)) return false;
        if (dead || server->dead || state != NET_STATE_CONNECTED) return true;
    }
    for (int64_t turn = 0;; ++turn) {
        // A peer that sends without pause leaves the rest to the next frame (the
        // bytes read already wait here); the connection counts as heard from.
        if (turn > 0 && !Network_ReadTimeLeft()) {
            result = true;
            break;
        }
        if (expectedSize == 0) {
            if (!ReadPacketHeader()) break;
            result = true;
            // Part of a header: the next receive finds out whether more has come.
            if (expectedSize == 0) continue;
            if (ReadsIntoEvent(server)) {
                const int64_t claimed = expectedSize - NET_HEADER_SIZE;
                const int64_t first = static_cast<int64_t>(receive.size()) > NET_BUILTIN_RECEIVE_SIZE
                                          ? static_cast<int64_t>(receive.size())
                                          : NET_BUILTIN_RECEIVE_SIZE;
                if (!MayGrow(server, first < claimed ? first : claimed)) break;
                StartPayloadBlock();
            }
        }
        if (payload != nullptr) {
            // A large game packet: its payload goes straight into the event's block.
            if (bytesRead < expectedSize) {
                const int64_t held = bytesRead - NET_HEADER_SIZE;
                if (held == payloadCapacity) {
                    const int64_t claimed = expectedSize - NET_HEADER_SIZE;
                    const int64_t grown = payloadCapacity * 2 < claimed ? payloadCapacity * 2 : claimed;
                    if (!MayGrow(server, grown - payloadCapacity)) break;
                    GrowPayloadBlock();
                }
                const int64_t want = expectedSize - bytesRead;
                const int64_t room = payloadCapacity - held < want ? payloadCapacity - held : want;
                if (handle == SOCK_NONE) break;
                const int64_t n = ReadStream(payload + held, room);
                if (n <= 0) break;
                bytesRead += n;
                result = true;
            }
            if (bytesRead < expectedSize) continue;
            uint8_t* block = payload;
            const int64_t size = bytesRead - NET_HEADER_SIZE;
            payload = nullptr;
            payloadCapacity = 0;
            expectedSize = 0;
            bytesRead = 0;
            smallPackets = false;
            DeliverBlock(block, size);
            if (dead || (server != nullptr && server->dead)) return true;
            continue;
        }
        const bool complete = expectedSize > 0 && bytesRead >= expectedSize;
        if (!complete) {
            const int64_t capacity = static_cast<int64_t>(receive.size());
            const int64_t room =
                expectedSize > 0 && expectedSize < capacity ? expectedSize - bytesRead : capacity - bytesRead;
            if (handle == SOCK_NONE) break;
            const int64_t n = ReadStream(receive.data() + bytesRead, room);
            if (n <= 0) break;
            bytesRead += n;
            result = true;
        }
        if (expectedSize > 0 && bytesRead >= expectedSize) {
            const int64_t length = bytesRead;
            expectedSize = 0;
            bytesRead = 0;
            smallPackets = length < NET_READ_AHEAD;
            if (server != nullptr) {
                server->ProcessPacket(this, receive.data(), length);
            } else {
                Deliver(length, nullptr);
            }
            if (dead || (server != nullptr && server->dead)) return true;
            continue;
        }
        if (bytesRead >= static_cast<int64_t>(receive.size())) {
            // Unframed bytes that keep coming are handed over in chunks of at most the cap.
            if (expectedSize < 0 && bytesRead >= NET_FRAME_CAP) {
                FlushPartial(server);
                if (dead || (server != nullptr && server->dead)) return true;
                continue;
            }
            int64_t grown = static_cast<int64_t>(receive.size()) * 2;
            if (expectedSize > 0 && grown > expectedSize) grown = expectedSize;
            if (!MayGrow(server, grown - static_cast<int64_t>(receive.size()))) break;
            GrowReceive(grown);
        }
    }
    if (oversize) {
        // A claimed length or buffers past a cap: the connection is given up.
        if (server == nullptr) CloseHandle();
        return false;
    }
    if (expectedSize < 0 && bytesRead > 0) FlushPartial(server);
    return result;
}

void zqSocket::FlushPartial(zqServer* server) {
    const int64_t length = bytesRead;
    expectedSize = 0;
    bytesRead = 0;
    if (server != nullptr) {
        server->ProcessPacket(this, receive.data(), length);
    } else {
        Deliver(length, nullptr);
    }
}

void zqSocket::Deliver(int64_t length, const uint8_t* bytes) {
    if (bytes == nullptr) bytes = receive.data();
    if (length < 0) length = 0;
    if (Network_Settings().debugDumps) {
        LogConsole->Output("RCV : ");
        Network_HexDump(bytes, length);
    }
    int64_t offset = 0;
    int64_t payload = length;
    if (IsGameHeader(bytes, length)) {
        // A whole packet: the idle time-out starts again. (Unframed bytes are no
        // message: one at a time they never end.)
        lastMessageAt = Timing_GetMicroseconds();
        // The length word never reaches past the bytes that arrived.
        offset = NET_HEADER_SIZE;
        const int64_t claimed = Word(bytes + 8);
        payload = claimed < length - offset ? claimed : length - offset;
    }
    if (payload > BUFFER_MAX_SIZE) return;
    // The payload is copied once, straight into the event's fixed buffer: the
    // bytes are taken before any handler runs.
    uint8_t* block = nullptr;
    if (payload > 0) {
        block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(payload)));
        if (block == nullptr) return;
        std::memcpy(block, bytes + offset, static_cast<size_t>(payload));
    }
    PostData(block, payload);
}

void zqSocket::DeliverBlock(uint8_t* block, int64_t size) {
    lastMessageAt = Timing_GetMicroseconds();  // a large game packet, whole
    PostData(block, size);
}

void zqSocket::PostData(uint8_t* block, int64_t size) {
    const int32_t buffer = block != nullptr ? Buffer_CreateFromMemory(block, static_cast<int32_t>(size), true)
                                            : Buffer_Create(0, BUFFER_FIXED, 1);
    IBuffer* data = Buffer_Data(buffer);
    if (data == nullptr) return;
    Network_PostDataEvent(id, buffer, static_cast<int32_t>(size));
    // The handlers may have deleted it themselves (and the index been reused).
    if (Buffer_Data(buffer) == data) Buffer_Free(buffer);
}

bool zqSocket::ReadsIntoEvent(const zqServer* server) const {
    // Small packets come through the read-ahead; the dump shows a packet whole; a
    // server's connection delivers game packets only once its handshake is done
    // and it is not the debugger's.
    if (Network_Settings().debugDumps || bytesRead != NET_HEADER_SIZE || !IsGameHeader(receive.data(), bytesRead))
        return false;
    const int64_t size = expectedSize - NET_HEADER_SIZE;
    if (size < NET_READ_AHEAD || size > BUFFER_MAX_SIZE) return false;
    if (server != nullptr && (debugger || (server->kind != NET_KIND_UDP && state != NET_STATE_CONNECTED))) return false;
    return true;
}

void zqSocket::StartPayloadBlock() {
    const int64_t claimed = expectedSize - NET_HEADER_SIZE;
    int64_t first = static_cast<int64_t>(receive.size());
    if (first < NET_BUILTIN_RECEIVE_SIZE) first = NET_BUILTIN_RECEIVE_SIZE;
    if (first > claimed) first = claimed;
    payload = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(first)));
    payloadCapacity = first;
}

void zqSocket::GrowPayloadBlock() {
    const int64_t claimed = expectedSize - NET_HEADER_SIZE;
    const int64_t grown = payloadCapacity * 2 < claimed ? payloadCapacity * 2 : claimed;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(grown)));
    std::memcpy(block, payload, static_cast<size_t>(payloadCapacity));
    MEM_FREE(payload);
    payload = block;
    payloadCapacity = grown;
}

void zqServer::ProcessPacket(zqSocket* socket, const uint8_t* bytes, int64_t length) {
    if (kind == NET_KIND_UDP || socket->state == NET_STATE_CONNECTED) {
        if (socket->debugger && IsDebugHeader(bytes, length)) {
            if (socket->debugBuffer != nullptr) socket->debugBuffer->Seek(0, 0);
            ProcessDebugPacket(socket, bytes, length);
            return;
        }
        // A debugger connection takes nothing but the debugger's packets.
        if (socket->debugger) return;
        socket->Deliver(length, bytes);
        return;
    }
    if (socket->state != NET_STATE_GREETED) return;
    if (length >= NET_HEADER_SIZE && Word(bytes) == NET_ANSWER_A && Word(bytes + 4) == NET_ANSWER_B &&
        Word(bytes + 8) == static_cast<uint32_t>(NET_ANSWER_SIZE)) {
        uint8_t confirmation[NET_CONFIRM_SIZE];
        PutWord(confirmation, NET_CONFIRM_C);
        PutWord(confirmation + 4, NET_CONFIRM_D);
        PutWord(confirmation + 8, NET_CONFIRM_SIZE);
        socket->Send(confirmation, NET_CONFIRM_SIZE);
        socket->state = NET_STATE_CONNECTED;
        socket->lastMessageAt = Timing_GetMicroseconds();  // the idle time-out counts from here
        if (socket->debugger) {
            Debug_HandshakeDone(socket);
        } else {
            Network_PostConnectEvent(id, socket->id, port, socket->ip, true);
        }
        return;
    }
    LogConsole->Output("ERROR: login failed\n");
    DropClient(socket);
    if (socket->debugger) {
        Network_Discard(socket);
    } else {
        Network_FreeSocketSlot(socket);
    }
}

int32_t zqSocket::ReadAvailable(int32_t count) {
    int32_t total = 0;
    while (handle != SOCK_NONE) {
        const int32_t waiting = BytesAvailable();
        if (waiting <= 0) break;
        const int64_t room = static_cast<int64_t>(receive.size()) - total;
        if (waiting > room) GrowReceive(static_cast<int64_t>(receive.size()) + (waiting - room) + 16384);
        const int64_t want = count - total < waiting ? count - total : waiting;
        const int64_t n = Receive(receive.data() + total, want);
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
        if (total >= count) break;
    }
    return total;
}

int32_t zqSocket::WaitForData(int32_t milliseconds, int32_t count) {
    const int64_t start = Timing_GetMicroseconds();
    for (;;) {
        const int32_t n = ReadAvailable(count);
        if (n > 0) return n;
        if (handle == SOCK_NONE) return 0;
        Network_PollServers();
        const int64_t now = Timing_GetMicroseconds();
        if (now - start > int64_t{milliseconds} * 1000) return 0;
        // A short real wait for the bytes; a virtual clock moves on by as much.
        const int64_t turn = Clock_Source().NowMicroseconds() + 1000;
        Sock_Wait(handle, true, false, 1000);
        Clock_Source().WaitToward(turn);
    }
}

int32_t zqSocket::Connect(const char* host, int32_t toPort) {
    if (Network_Settings().nonBlockingConnect) {
        nonBlockingConnect = true;
        return ConnectTcp(host, toPort);
    }
    const int32_t r = ConnectTcp(host, toPort);
    if (r != 0) return r;
    expectedSize = 0;
    bytesRead = 0;
    GrowReceive(NET_GREETING_SIZE);
    if (WaitForData(NET_BLOCKING_WAIT_MS, NET_GREETING_SIZE) != NET_GREETING_SIZE ||
        receive[NET_GREETING_SIZE - 1] != 0 ||
        std::strcmp(reinterpret_cast<const char*>(receive.data()), NET_GREETING) != 0) {
        CloseHandle();
        return -1;
    }
    uint8_t answer[NET_ANSWER_SIZE];
    PutWord(answer, NET_ANSWER_A);
    PutWord(answer + 4, NET_ANSWER_B);
    PutWord(answer + 8, NET_ANSWER_SIZE);
    PutWord(answer + 12, 0);
    Send(answer, NET_ANSWER_SIZE);
    if (WaitForData(NET_BLOCKING_WAIT_MS, NET_CONFIRM_SIZE) != NET_CONFIRM_SIZE ||
        Word(receive.data()) != NET_CONFIRM_C || Word(receive.data() + 4) != NET_CONFIRM_D ||
        Word(receive.data() + 8) != static_cast<uint32_t>(NET_CONFIRM_SIZE)) {
        CloseHandle();
        return -1;
    }
    LogConsole->Output("Socket Connected.\n");
    return 0;
}

int32_t zqSocket::Handshake() {
    const int64_t limit = int64_t{Network_Settings().connectTimeoutMs} * 1000;
    switch (handshakeStage) {
        case 0:
            stageStart = Timing_GetMicroseconds();
            LogConsole->Output("handshake start %lld\n", static_cast<long long>(stageStart));
            handshakeStage = 1;
            return 1;
        case 1: {
            const int64_t now = Timing_GetMicroseconds();
            const bool expired = now - stageStart > limit;
            const int32_t waiting = handle == SOCK_NONE ? 0 : BytesAvailable();
            LogConsole->Output("handshake wait1 peek %d\n", waiting);
            if (!expired && waiting < NET_GREETING_SIZE) {
                LogConsole->Output("handshake wait1 %d < %d\n", waiting, NET_GREETING_SIZE);
                return 1;
            }
            if (expired && waiting == 0) {
                LogConsole->Output("handshake wait1 time_expired %lld %lld\n", static_cast<long long>(stageStart),
                                   static_cast<long long>(now));
                CloseHandle();
                return 0;
            }
            if (waiting != NET_GREETING_SIZE) {
                CloseHandle();
                return 0;
            }
            GrowReceive(NET_GREETING_SIZE);
            const int64_t n = Receive(receive.data(), NET_GREETING_SIZE);
            LogConsole->Output("handshake wait1 read %d\n", static_cast<int32_t>(n));
            if (n != NET_GREETING_SIZE || receive[NET_GREETING_SIZE - 1] != 0 ||
                std::strcmp(reinterpret_cast<const char*>(receive.data()), NET_GREETING) != 0) {
                CloseHandle();
                return 0;
            }
            uint8_t answer[NET_ANSWER_SIZE];
            PutWord(answer, NET_ANSWER_A);
            PutWord(answer + 4, NET_ANSWER_B);
            PutWord(answer + 8, NET_ANSWER_SIZE);
            PutWord(answer + 12, 0);
            Send(answer, NET_ANSWER_SIZE);
            stageStart = Timing_GetMicroseconds();
            handshakeStage = 3;
            return 1;
        }
        case 3: {
            const bool expired = Timing_GetMicroseconds() - stageStart > limit;
            const int32_t waiting = handle == SOCK_NONE ? 0 : BytesAvailable();
            LogConsole->Output("handshake wait2 peek %d\n", waiting);
            if (waiting < NET_CONFIRM_SIZE) {
                if (!expired) return 1;
                CloseHandle();
                return 0;
            }
            // Only the confirmation is read: a packet the server sent right behind
            // it stays for the reader.
            uint8_t confirmation[NET_CONFIRM_SIZE];
            const int64_t n = Receive(confirmation, NET_CONFIRM_SIZE);
            if (n == NET_CONFIRM_SIZE && Word(confirmation) == NET_CONFIRM_C &&
                Word(confirmation + 4) == NET_CONFIRM_D &&
                Word(confirmation + 8) == static_cast<uint32_t>(NET_CONFIRM_SIZE)) {
                LogConsole->Output("Socket Connected.\n");
                return 2;
            }
            CloseHandle();
            return 0;
        }
        default:
            return 1;
    }
}
