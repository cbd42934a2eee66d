/*
 * Talks to a debug server on the loopback address over a non-blocking socket and decodes its
 * replies. Connect has to succeed first, as it makes the socket and goes through the handshake;
 * Send then writes one framed command and Receive cuts one reply out of the stream. Received bytes
 * gather in pending_, which Fill extends and its callers consume from the front. The loops that
 * wait to connect or receive call the pump, if given, so that the other end can run on the same
 * thread. The two parsers need no connection.
 */
#include "qxdebug.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/net_handshake.h"

namespace qxdebug {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Little-endian whatever the host: 2C 01 00 00 is 300. The caller makes sure that four bytes are
// there.
uint32_t WordAt(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

// send may take only part of the bytes, so the loop goes on from what was taken. The five seconds
// cover the whole buffer, and after a false part of it may already be on its way. No pump runs
// here.
bool SendAll(int fd, const uint8_t* bytes, size_t length) {
    size_t sent = 0;
    const int64_t deadline = NowMs() + 5000;
    while (sent < length) {
        const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (NowMs() > deadline) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    return true;
}

// A padded block: u32 count, the bytes, zeros up to a multiple of 4.
bool ReadBlock(DebugRequest& reader, std::vector<uint8_t>* out) {
    const uint32_t n = reader.U32();
    // Checked before the resize, so a wrong count cannot ask for up to 4 GB.
    if (n > reader.Remaining()) return false;
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) (*out)[i] = static_cast<uint8_t>(reader.U8());
    // The outer mask matters when n is already a multiple of 4: for 8 it turns 4 into 0, while 5
    // gives 3.
    reader.Skip((4 - (n & 3u)) & 3u);
    return true;
}

bool Tag(DebugRequest& reader, char a, char b, char c, char d, const char* name, std::string* error) {
    if (reader.U32() == DebugTag(a, b, c, d)) return true;
    if (error != nullptr) *error = std::string("section tag ") + name;
    return false;
}

// A count that the remaining bytes could hold at `least` bytes per item.
bool Fits(const DebugRequest& reader, uint32_t count, int64_t least) {
    // The product is taken in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and
    // pass.
    return static_cast<int64_t>(count) * least <= reader.Remaining();
}

}  // namespace

Client::~Client() { Close(); }

// One deadline covers the connection, the greeting and the confirmation. Any failure leaves the
// socket closed, so the object is either fully connected or ready for another try.
bool Client::Connect(int32_t port, int32_t timeoutMs, const Pump& pump) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int64_t deadline = NowMs() + timeoutMs;
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        Close();
        return false;
    }
    for (;;) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1) > 0) {
            // A failed connection also makes the socket ready, so SO_ERROR decides.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                Close();
                return false;
            }
            break;
        }
        if (pump) pump();
        if (NowMs() > deadline) {
            Close();
            return false;
        }
    }
    // The greeting, the answer, the confirmation.
    if (!Fill(NET_GREETING_SIZE, deadline, pump) ||
        std::memcmp(pending_.data(), NET_GREETING, NET_GREETING_SIZE) != 0) {
        Close();
        return false;
    }
    // Only the greeting goes: Fill may have read further, and those bytes belong to what follows.
    pending_.erase(pending_.begin(), pending_.begin() + NET_GREETING_SIZE);
    std::vector<uint8_t> answer;
    DebugReply writer(answer);
    writer.U32(NET_ANSWER_A);
    writer.U32(NET_ANSWER_B);
    writer.U32(NET_ANSWER_SIZE);
    writer.U32(0);
    if (!SendAll(fd_, answer.data(), answer.size()) || !Fill(NET_CONFIRM_SIZE, deadline, pump) ||
        WordAt(pending_.data()) != NET_CONFIRM_C || WordAt(pending_.data() + 4) != NET_CONFIRM_D) {
        Close();
        return false;
    }
    pending_.erase(pending_.begin(), pending_.begin() + NET_CONFIRM_SIZE);
    return true;
}

// Also called on an object without a connection. Dropping pending_ keeps bytes of an old
// connection out of the next handshake.
void Client::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    pending_.clear();
}

bool Client::Send(uint32_t command, const std::vector<uint8_t>& arguments) {
    std::vector<uint8_t> packet;
    DebugReply writer(packet);
    writer.U32(DEBUG_MAGIC);
    writer.U32(44);
    writer.U32(static_cast<uint32_t>(DEBUG_REQUEST_HEADER + arguments.size()));
    writer.U32(command);
    writer.Raw(arguments.data(), arguments.size());
    return SendRaw(packet);
}

bool Client::SendRaw(const std::vector<uint8_t>& bytes) { return fd_ >= 0 && SendAll(fd_, bytes.data(), bytes.size()); }

// Waits until pending_ holds count bytes in all, not count more, and may read past that. On false
// the bytes that came stay, and the socket is not closed.
bool Client::Fill(size_t count, int64_t deadlineMs, const Pump& pump) {
    while (pending_.size() < count) {
        if (fd_ < 0) return false;
        uint8_t chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            pending_.insert(pending_.end(), chunk, chunk + n);
            continue;
        }
        if (n == 0) return false;  // closed
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (pump) pump();
        if (NowMs() > deadlineMs) return false;
        pollfd p{fd_, POLLIN, 0};
        // With a pump the poll returns at once, so that the pump gets its next turn; without one
        // it sleeps up to 5 ms.
        poll(&p, 1, pump ? 0 : 5);
    }
    return true;
}

// If time runs out, the part that came stays in pending_ and a later call goes on from there. A
// wrong magic or length is not removed, so further calls fail as well until Close.
bool Client::Receive(Reply* reply, int32_t timeoutMs, const Pump& pump) {
    const int64_t deadline = NowMs() + timeoutMs;
    if (!Fill(DEBUG_REPLY_HEADER, deadline, pump)) return false;
    if (WordAt(pending_.data()) != DEBUG_MAGIC) return false;
    const uint32_t total = WordAt(pending_.data() + 4);
    // The total includes the header; a smaller one would make the data range below run backwards.
    if (total < static_cast<uint32_t>(DEBUG_REPLY_HEADER)) return false;
    if (!Fill(total, deadline, pump)) return false;
    reply->command = WordAt(pending_.data() + 8);
    reply->data.assign(pending_.begin() + DEBUG_REPLY_HEADER, pending_.begin() + total);
    pending_.erase(pending_.begin(), pending_.begin() + total);
    return true;
}

// Bytes already waiting in pending_ do not count, only new ones, and those stay for the next
// Receive. A closed connection brings nothing and so is quiet too.
bool Client::Quiet(int32_t waitMs, const Pump& pump) {
    const size_t before = pending_.size();
    Fill(before + 1, NowMs() + waitMs, pump);
    return pending_.size() == before;
}

// What still arrives is read and thrown away, since the end of the stream shows only after it. A
// reset counts as closed. The descriptor itself is kept until Close.
bool Client::WaitClosed(int32_t timeoutMs, const Pump& pump) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (fd_ >= 0) {
        uint8_t chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
        if (pump) pump();
        if (NowMs() > deadline) return false;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, pump ? 0 : 5);
    }
    return true;
}

bool ParseFrameReport(DebugRequest& reader, FrameReport* out) {
    if (reader.Remaining() < 4 * 4 + 8 + 4) return false;
    out->paused = reader.U32();
    out->echo = reader.U32();
    out->averageFps = reader.S32();
    out->memory = reader.U32();
    out->reserved = reader.U64();
    const uint32_t textBytes = reader.U32();
    // The length includes the closing zero, so even an empty text has 1; 6 means five characters
    // and the zero skipped below.
    if (textBytes == 0 || textBytes > reader.Remaining()) return false;
    std::string text(textBytes - 1, '\0');
    for (uint32_t i = 0; i + 1 < textBytes; ++i) text[i] = static_cast<char>(reader.U8());
    reader.Skip(1);
    out->output = text;
    if (reader.Remaining() < 4) return false;
    out->profilerFrames = reader.S32();
    if (out->profilerFrames == 0) return true;
    reader.Skip(12);
    const int32_t nodes = reader.S32();
    if (nodes > 1) reader.Skip(int64_t{nodes} * 20);
    const uint32_t recordMode = reader.U32();
    if (recordMode != 0) reader.Skip(reader.Remaining());  // the records run to the end
    return true;
}

// The sections come in one fixed order and are read without a length of their own, so each field
// has to be consumed to reach the next section. Counts are checked against the bytes left before a
// vector grows. On false, out may be partly filled, and error is set only for a wrong tag or bytes
// left over.
bool ParseGameStructure(const Reply& reply, GameStructure* out, std::string* error) {
    DebugRequest reader = reply.Reader();
    if (!Tag(reader, 'V', 'E', 'R', '_', "VER_", error)) return false;
    out->version = reader.U32();
    out->platform = reader.U32();

    if (!Tag(reader, 'C', 'O', 'D', 'E', "CODE", error)) return false;
    uint32_t n = reader.U32();
    if (!Fits(reader, n, 12)) return false;
    out->code.resize(n);
    for (CodeEntry& entry : out->code) {
        entry.index = reader.U32();
        entry.name = reader.Text();
        if (!ReadBlock(reader, &entry.bytecode)) return false;
    }

    if (!Tag(reader, 'O', 'B', 'J', '_', "OBJ_", error)) return false;
    n = reader.U32();
    if (!Fits(reader, n, 28 + 44)) return false;
    out->objects.resize(n);
    for (ObjectEntry& o : out->objects) {
        o.index = reader.U32();
        o.flags = reader.U32();
        o.sprite = reader.U32();
        o.mask = reader.U32();
        o.depth = reader.U32();
        o.parent = reader.U32();
        o.name = reader.Text();
        for (std::vector<EventEntry>& events : o.events) {
            const uint32_t count = reader.U32();
            // Two words, the 64-bit reference and a name of at least 4 bytes make 20.
            if (!Fits(reader, count, 20)) return false;
            events.resize(count);
            for (EventEntry& e : events) {
                e.number = reader.U32();
                e.codeIndex = reader.U32();
                e.reference = reader.U64();
                e.name = reader.Text();
            }
        }
    }

    if (!Tag(reader, 'S', 'C', 'R', 'T', "SCRT", error)) return false;
    n = reader.U32();
    if (!Fits(reader, n, 8)) return false;
    out->scripts.resize(n);
    for (ScriptEntry& s : out->scripts) {
        s.codeIndex = reader.S32();
        // A script without code has no reference in the stream; reading one would shift everything
        // after it.
        if (s.codeIndex >= 0) s.reference = reader.U64();
        s.name = reader.Text();
    }

    if (!Tag(reader, 'F', 'U', 'N', 'C', "FUNC", error)) return false;
    n = reader.U32();
    if (!Fits(reader, n, 4)) return false;
    out->functions.resize(n);
    for (std::string& name : out->functions) name = reader.Text();
    n = reader.U32();
    if (!Fits(reader, n, 4)) return false;
    out->builtinVariables.resize(n);
    for (std::string& name : out->builtinVariables) name = reader.Text();
    for (std::vector<NamedId>* list : {&out->globals, &out->instanceVariables, &out->locals}) {
        n = reader.U32();
        if (!Fits(reader, n, 8)) return false;
        list->resize(n);
        for (NamedId& v : *list) {
            v.id = reader.S32();
            v.name = reader.Text();
        }
    }
    out->stringTable = reader.U64();
    n = reader.U32();
    if (!Fits(reader, n, 4)) return false;
    out->strings.resize(n);
    for (std::string& text : out->strings) text = reader.Text();

    if (!Tag(reader, 'C', 'C', 'O', 'D', "CCOD", error)) return false;
    n = reader.U32();
    // 12 leaves out the reference, which is there only for a room with code.
    if (!Fits(reader, n, 12)) return false;
    out->rooms.resize(n);
    for (RoomEntry& room : out->rooms) {
        room.name = reader.Text();
        room.codeIndex = reader.U32();
        if (room.codeIndex != 0xFFFFFFFFu) room.reference = reader.U64();
        const uint32_t placed = reader.U32();
        if (!Fits(reader, placed, 20)) return false;
        room.placed.resize(placed);
        for (PlacedCode& p : room.placed) {
            p.codeIndex = reader.U32();
            p.reference = reader.U64();
            p.name = reader.Text();
            p.instanceId = reader.U32();
        }
    }

    if (!Tag(reader, 'T', 'M', 'L', 'N', "TMLN", error)) return false;
    n = reader.U32();
    if (!Fits(reader, n, 8)) return false;
    out->timelines.resize(n);
    for (TimelineEntry& line : out->timelines) {
        line.name = reader.Text();
        const uint32_t moments = reader.U32();
        if (!Fits(reader, moments, 16)) return false;
        line.moments.resize(moments);
        for (Moment& m : line.moments) {
            m.time = reader.U32();
            m.codeIndex = reader.U32();
            m.reference = reader.U64();
        }
    }
    // Bytes left over mean that the reader and the sender disagree about the layout, even though
    // every tag matched.
    if (reader.Remaining() != 0) {
        if (error != nullptr) *error = "bytes after the timelines";
        return false;
    }
    return true;
}

}  // namespace qxdebug
