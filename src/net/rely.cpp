/*
 * Adds acknowledgement, duplicate detection and resending on top of plain UDP sends. An outgoing
 * datagram is built in a buffer, sent once and put in a pending list; it stays there until the
 * other end acknowledges its sequence number or the resends run out. An incoming datagram is
 * checked, its number is noted in the ring of the peer it came from, and the caller learns where
 * the payload starts. Rely_Update must run regularly, since it sends the acknowledgement batches
 * and the resends. All state sits in g_rely, without locking.
 */
#include "net/rely.h"

#include <zlib.h>

#include <cstring>
#include <list>
#include <map>
#include <random>
#include <string>

#include "core/common.h"
#include "core/console.h"
#include "core/timing.h"
#include "data/buffer/buffer.h"
#include "net/net_builtins.h"
#include "net/net_socket.h"

namespace {

// The type is the datagram's second word. Types 1 and 2 are followed by a sequence number; type 0
// is not, so its payload begins at byte 8 instead of 12.
constexpr uint32_t kTypeRaw = 0;
constexpr uint32_t kTypeData = 1;
constexpr uint32_t kTypeAcks = 2;
constexpr float kAckInterval = 1.0f;
constexpr float kResendInterval = 3.0f;

// One remote address and port as seen by one local socket. `received` is a ring: the slots from
// `start` up to `end` still wait to be acknowledged, and the older ones are kept to recognise
// duplicates.
struct RelyPeer {
    std::string ip;
    int32_t port = 0;
    int32_t socketId = -1;
    uint32_t received[RELY_RING_SIZE] = {};
    uint8_t start = 0;
    uint8_t end = 0;
    int64_t lastBatch = 0;
    int64_t lastHeard = 0;
};

// A datagram awaiting acknowledgement. The entry owns `buffer`: whoever removes the entry for good
// must free it. `host` is what resends are addressed to.
struct RelyPending {
    uint32_t sequence = 0;
    int32_t buffer = -1;
    std::string host;
    // The dotted address the datagram went to: only an acknowledgement from it
    // (and from `port`) ends the resends.
    char ip[16] = {};
    int32_t port = 0;
    int32_t socketId = -1;
    int64_t sent = 0;
    int32_t resends = 0;
};

// The reliable layer's state: the peers heard from, the packets not yet
// acknowledged, and each socket's sequence numbers.
struct Rely {
    // Pending entries are in order of `sent`, oldest first, because new and resent ones both go to
    // the back. Rely_Update relies on this to stop at the first one not yet due.
    std::list<RelyPeer> peers;
    std::list<RelyPending> pending;
    // The last sequence number each socket sent. A socket's first is random, so
    // that a peer cannot know the numbers a run will use; 0 is never used (it is
    // what an empty ring slot holds).
    std::map<int32_t, uint32_t> sequences;
};
Rely g_rely;

// Steps the socket's counter and returns the new value, so the random draw itself is not sent.
// After 0xFFFFFFFF the sum wraps to 0 and 1 is used instead.
uint32_t NextSequence(int32_t socketId) {
    auto found = g_rely.sequences.find(socketId);
    if (found == g_rely.sequences.end()) {
        static std::random_device device;
        found = g_rely.sequences.emplace(socketId, static_cast<uint32_t>(device())).first;
    }
    uint32_t& last = found->second;
    if (++last == 0) last = 1;
    return last;
}

// Words travel lowest byte first, whatever the machine's own byte order or alignment: 0x0A0B0C0D
// is sent as 0D 0C 0B 0A.
uint32_t Word(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// CRC32_Bytes's value (the CRC-32 register before its final inversion), through
// zlib's table-sliced loop, several times faster on whole datagrams.
uint32_t CheckValue(const uint8_t* bytes, size_t length) {
    return ~static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

// Numbers not yet acknowledged. Adding the ring size keeps the difference positive once `end` has
// wrapped: start 250 and end 3 give (3 - 250 + 255) % 255 = 8, slots 250 to 254 and 0 to 2.
int32_t Waiting(const RelyPeer& peer) { return (peer.end - peer.start + RELY_RING_SIZE) % RELY_RING_SIZE; }

// A new buffer holding header and body; its index, or -1.
int32_t MakeDatagram(uint32_t type, uint32_t sequence, const uint8_t* body, int32_t size) {
    const int32_t buffer = Buffer_Create(size + RELY_HEADER_SIZE, BUFFER_FAST, 1);
    IBuffer* data = Buffer_Data(buffer);
    if (data == nullptr) return -1;
    uint8_t* bytes = data->GetData();
    PutWord(bytes + 4, type);
    PutWord(bytes + 8, sequence);
    if (size > 0) std::memcpy(bytes + RELY_HEADER_SIZE, body, static_cast<size_t>(size));
    // The check value comes last because it covers the type, the sequence number and the body: all
    // but its own four bytes.
    PutWord(bytes, CheckValue(bytes + 4, static_cast<size_t>(size) + 8));
    // Resends pass no size of their own and take the length from usedSize.
    data->usedSize = size + RELY_HEADER_SIZE;
    return buffer;
}

// A negative size means the whole datagram, as long as the buffer says it is.
int32_t SendRaw(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t size) {
    if (size < 0) {
        const IBuffer* data = Buffer_Data(buffer);
        size = data != nullptr ? data->usedSize : 0;
    }
    return Network_SendUdp(socketId, host, port, buffer, size, false);
}

// Takes over the buffer. When the host cannot be resolved the address stays empty, which no
// acknowledgement matches, so such an entry lasts until its resends are used up.
void AddPending(int32_t socketId, const char* host, int32_t port, int32_t buffer, uint32_t sequence) {
    RelyPending entry;
    entry.sequence = sequence;
    entry.buffer = buffer;
    entry.host = host != nullptr ? host : "";
    if (!Network_ResolveToText(entry.host.c_str(), entry.ip)) entry.ip[0] = 0;
    entry.port = port;
    entry.socketId = socketId;
    entry.sent = Timing_GetMicroseconds();
    g_rely.pending.push_back(std::move(entry));
}

// An acknowledgement counts only for a datagram that the acknowledging socket's
// peer was sent: same local socket, same address and port.
bool Acknowledge(uint32_t sequence, int32_t socketId, const char* ip, int32_t port) {
    for (auto it = g_rely.pending.begin(); it != g_rely.pending.end(); ++it) {
        if (it->sequence != sequence || it->socketId != socketId || it->port != port || it->ip[0] == 0 ||
            std::strcmp(it->ip, ip) != 0)
            continue;
        Buffer_Free(it->buffer);
        g_rely.pending.erase(it);
        return true;
    }
    return false;
}

// Sends the waiting numbers as one batch, at most 254 of them or 1,016 bytes of body. The batch
// has its own sequence number and is pending like data: a repeated datagram is not queued for
// acknowledgement again, so a lost batch has to be resent itself.
void FlushAcks(RelyPeer& peer) {
    const int32_t count = Waiting(peer);
    if (count == 0) return;
    uint8_t numbers[RELY_RING_SIZE * 4];
    int32_t at = peer.start;
    for (int32_t i = 0; i < count; ++i) {
        PutWord(numbers + i * 4, peer.received[at]);
        at = (at + 1) % RELY_RING_SIZE;
    }
    const uint32_t sequence = NextSequence(peer.socketId);
    const int32_t buffer = MakeDatagram(kTypeAcks, sequence, numbers, count * 4);
    if (buffer >= 0) {
        SendRaw(peer.socketId, peer.ip.c_str(), peer.port, buffer, -1);
        AddPending(peer.socketId, peer.ip.c_str(), peer.port, buffer, sequence);
    }
    // Only the waiting range is emptied; the numbers stay in the ring for the duplicate check.
    peer.start = peer.end;
    peer.lastBatch = Timing_GetMicroseconds();
}

RelyPeer* FindPeer(const char* ip, int32_t port, int32_t socketId) {
    for (RelyPeer& peer : g_rely.peers)
        if (peer.port == port && peer.socketId == socketId && peer.ip == ip) return &peer;
    return nullptr;
}

// Makes room for one more peer: the one heard from longest ago goes, its waiting
// numbers acknowledged first.
void EvictLongestIdle() {
    auto oldest = g_rely.peers.begin();
    for (auto it = g_rely.peers.begin(); it != g_rely.peers.end(); ++it)
        if (it->lastHeard < oldest->lastHeard) oldest = it;
    if (oldest == g_rely.peers.end()) return;
    // The batch's pending entry holds its own copy of the address, so it can outlive the peer
    // erased next.
    FlushAcks(*oldest);
    g_rely.peers.erase(oldest);
}

// Answers true when the number is new for this peer and queues it for acknowledgement. The whole
// ring is searched, acknowledged slots included, so a number is known until 255 newer ones have
// overwritten it. Unused slots hold 0, so a sequence number of 0 counts as already received while
// one remains.
bool RecordReceived(int32_t socketId, const char* ip, int32_t port, uint32_t sequence) {
    const int64_t now = Timing_GetMicroseconds();
    RelyPeer* peer = FindPeer(ip, port, socketId);
    if (peer != nullptr) {
        for (uint32_t seen : peer->received) {
            if (seen == sequence) {
                LogConsole->Output("Already received packet %d from %s:%d\n", static_cast<int32_t>(sequence), ip, port);
                peer->lastHeard = now;
                return false;
            }
        }
    } else {
        if (static_cast<int32_t>(g_rely.peers.size()) >= RELY_MAX_PEERS) EvictLongestIdle();
        RelyPeer fresh;
        fresh.ip = ip;
        fresh.port = port;
        fresh.socketId = socketId;
        // Starting the interval now gives a new peer's first numbers a second to gather into one
        // batch.
        fresh.lastBatch = now;
        g_rely.peers.push_back(std::move(fresh));
        peer = &g_rely.peers.back();
    }
    peer->lastHeard = now;
    peer->received[peer->end] = sequence;
    peer->end = static_cast<uint8_t>((peer->end + 1) % RELY_RING_SIZE);
    // One more number would make `end` equal `start`, which reads as an empty ring, so the batch
    // goes out at 254.
    if (Waiting(*peer) == RELY_RING_SIZE - 1) FlushAcks(*peer);
    return true;
}

}  // namespace

// The payload is copied into a datagram of its own, so the caller may reuse its buffer at once
// while resends still carry the old bytes.
int32_t Rely_SendData(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t size) {
    IBuffer* source = Buffer_Data(buffer);
    if (source == nullptr || size < 0 || size > source->size || size > BUFFER_MAX_SIZE - RELY_HEADER_SIZE) return -1;
    const uint32_t sequence = NextSequence(socketId);
    const int32_t datagram = MakeDatagram(kTypeData, sequence, source->GetData(), size);
    if (datagram < 0) return -1;
    const int32_t sent = SendRaw(socketId, host, port, datagram, size + RELY_HEADER_SIZE);
    // Queued even when the send failed, so Rely_Update tries again although the caller gets the
    // negative code.
    AddPending(socketId, host, port, datagram, sequence);
    if (sent < 0) return sent;
    // Header bytes are not counted: 112 sent gives 100. An empty payload ends here too, with -4.
    if (sent <= RELY_HEADER_SIZE) return -4;
    return sent - RELY_HEADER_SIZE;
}

int32_t Rely_ProcessIncoming(int32_t socketId, const uint8_t* datagram, int32_t length, const char* ip, int32_t port) {
    // Too short for a check value and a type, or for the sequence number its type needs.
    const bool tooShort =
        length < 8 || (length < RELY_HEADER_SIZE && (datagram[4] == kTypeData || datagram[4] == kTypeAcks));
    if (tooShort) {
        LogConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", ip, port);
        return -1;
    }
    if (Word(datagram) != CheckValue(datagram + 4, static_cast<size_t>(length) - 4)) {
        LogConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", ip, port);
        return -1;
    }
    switch (datagram[4]) {
        case kTypeRaw:
            // No sequence number, so it is neither checked for repeats nor acknowledged.
            return 8;
        case kTypeData:
            return RecordReceived(socketId, ip, port, Word(datagram + 8)) ? RELY_HEADER_SIZE : -1;
        case kTypeAcks:
            // A batch seen before is skipped, as its numbers were applied the first time. Nothing
            // in it is for the game, hence -1 either way.
            if (RecordReceived(socketId, ip, port, Word(datagram + 8))) {
                // Whole words only: with a length of 22 the words at 12 and 16 are read and the
                // last two bytes ignored.
                for (int32_t at = RELY_HEADER_SIZE; at + 4 <= length; at += 4)
                    Acknowledge(Word(datagram + at), socketId, ip, port);
            }
            return -1;
        default:
            LogConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", ip, port);
            return -1;
    }
}

void Rely_Update() {
    int64_t now = Timing_GetMicroseconds();
    for (auto it = g_rely.peers.begin(); it != g_rely.peers.end();) {
        // FlushAcks leaves lastBatch alone when nothing waits, so after a quiet second the next
        // number received is acknowledged at the following update.
        if (static_cast<double>(now - it->lastBatch) / 1000000.0 > kAckInterval) FlushAcks(*it);
        if (now - it->lastHeard > RELY_PEER_IDLE_US && Waiting(*it) == 0) {
            it = g_rely.peers.erase(it);
        } else {
            ++it;
        }
    }
    // Read again because the batches flushed above were stamped after the first reading; resends
    // stamped with the older time would break the list's order.
    now = Timing_GetMicroseconds();
    while (!g_rely.pending.empty()) {
        RelyPending& head = g_rely.pending.front();
        if (!(static_cast<float>(static_cast<double>(now - head.sent) / 1000000.0) > kResendInterval)) break;
        // Ten resends at intervals of just over three seconds, so an unanswered datagram is
        // dropped about 33 seconds after its first send.
        if (head.resends >= RELY_MAX_RESENDS) {
            LogConsole->Output("RELY: giving up on packet %d to %s:%d\n", static_cast<int32_t>(head.sequence),
                               head.host.c_str(), head.port);
            Buffer_Free(head.buffer);
            g_rely.pending.pop_front();
            continue;
        }
        // Moved out before pop_front destroys the node that `head` refers to. At the back its age
        // is zero, which also ends the loop once every due entry was handled.
        RelyPending entry = std::move(head);
        g_rely.pending.pop_front();
        SendRaw(entry.socketId, entry.host.c_str(), entry.port, entry.buffer, -1);
        entry.sent = now;
        ++entry.resends;
        g_rely.pending.push_back(std::move(entry));
    }
}

// The counter goes too, so a later socket with the same id draws a new random start.
void Rely_ForgetSocket(int32_t socketId) {
    g_rely.sequences.erase(socketId);
    for (auto it = g_rely.peers.begin(); it != g_rely.peers.end();)
        it = it->socketId == socketId ? g_rely.peers.erase(it) : std::next(it);
    for (auto it = g_rely.pending.begin(); it != g_rely.pending.end();) {
        if (it->socketId == socketId) {
            Buffer_Free(it->buffer);
            it = g_rely.pending.erase(it);
        } else {
            ++it;
        }
    }
}

void Rely_Reset() {
    // The entries hold only buffer indices, so replacing the state would not free the buffers.
    for (RelyPending& entry : g_rely.pending) Buffer_Free(entry.buffer);
    g_rely = Rely{};
}

int32_t Rely_PendingCount() { return static_cast<int32_t>(g_rely.pending.size()); }

// An index outside the list gives 0, which no datagram carries as its number.
uint32_t Rely_PendingSequence(int32_t index) {
    for (const RelyPending& entry : g_rely.pending)
        if (index-- == 0) return entry.sequence;
    return 0;
}

int32_t Rely_PeerCount() { return static_cast<int32_t>(g_rely.peers.size()); }
