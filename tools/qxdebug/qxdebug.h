// qxdebug: a remote debugger client for the runner's debugger link. It connects
// to 127.0.0.1, answers the connect handshake, sends commands and reads replies;
// every wait is bounded. Tests drive the runner with it, and the `qxdebug` command
// sends one command from a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/debugger_wire.h"

namespace qxdebug {

// A reply: its command word and the data after the 12-byte header.
struct Reply {
    uint32_t command = 0;
    std::vector<uint8_t> data;
    DebugRequest Reader() const { return DebugRequest(data.data(), static_cast<int64_t>(data.size())); }
};

// Called between waits while a reply is awaited: a test serves the runner's side
// here (on the same thread).
using Pump = std::function<void()>;

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to 127.0.0.1:port and completes the handshake within timeoutMs.
    bool Connect(int32_t port, int32_t timeoutMs = 5000, const Pump& pump = nullptr);
    void Close();
    bool Connected() const { return fd_ >= 0; }

    // Sends a request: the 16-byte header and the argument bytes.
    bool Send(uint32_t command, const std::vector<uint8_t>& arguments = {});
    // Sends raw bytes as they are (damaged packets in tests).
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // Waits for one whole reply packet; false on time-out or a closed link.
    bool Receive(Reply* reply, int32_t timeoutMs = 5000, const Pump& pump = nullptr);
    // True when no byte arrives within waitMs (pumping meanwhile).
    bool Quiet(int32_t waitMs, const Pump& pump = nullptr);
    // True once the runner has closed the link (within timeoutMs).
    bool WaitClosed(int32_t timeoutMs, const Pump& pump = nullptr);

private:
    bool Fill(size_t count, int64_t deadlineMs, const Pump& pump);

    int fd_ = -1;
    std::vector<uint8_t> pending_;
};

// Argument builders.
class Args {
public:
    Args& U32(uint32_t v) {
        writer_.U32(v);
        return *this;
    }
    Args& S32(int32_t v) {
        writer_.S32(v);
        return *this;
    }
    Args& U64(uint64_t v) {
        writer_.U64(v);
        return *this;
    }
    Args& F64(double v) {
        writer_.F64(v);
        return *this;
    }
    Args& Text(const char* text) {
        writer_.Text(text);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    DebugReply writer_{bytes_};
};

// The frame report (command 1) and its profiler data.
struct FrameReport {
    uint32_t paused = 0;
    uint32_t echo = 0;
    int32_t averageFps = 0;
    uint32_t memory = 0;
    uint64_t reserved = 0;
    std::string output;
    int32_t profilerFrames = 0;  // 0: no profiler data beyond the count
};
// Reads one frame report; false when the data ends early.
bool ParseFrameReport(DebugRequest& reader, FrameReport* out);

// The game-structure packet (command 2), section by section.
struct CodeEntry {
    uint32_t index = 0;
    std::string name;
    std::vector<uint8_t> bytecode;
};
struct EventEntry {
    uint32_t number = 0;
    uint32_t codeIndex = 0;
    uint64_t reference = 0;
    std::string name;
};
struct ObjectEntry {
    uint32_t index = 0, flags = 0, sprite = 0, mask = 0, depth = 0, parent = 0;
    std::string name;
    std::vector<EventEntry> events[11];
};
struct ScriptEntry {
    int32_t codeIndex = -1;
    uint64_t reference = 0;
    std::string name;
};
struct NamedId {
    int32_t id = 0;
    std::string name;
};
struct PlacedCode {
    uint32_t codeIndex = 0;
    uint64_t reference = 0;
    std::string name;
    uint32_t instanceId = 0;
};
struct RoomEntry {
    std::string name;
    uint32_t codeIndex = 0xFFFFFFFFu;
    uint64_t reference = 0;
    std::vector<PlacedCode> placed;
};
struct Moment {
    uint32_t time = 0, codeIndex = 0;
    uint64_t reference = 0;
};
struct TimelineEntry {
    std::string name;
    std::vector<Moment> moments;
};
struct GameStructure {
    uint32_t version = 0, platform = 0;
    std::vector<CodeEntry> code;
    std::vector<ObjectEntry> objects;
    std::vector<ScriptEntry> scripts;
    std::vector<std::string> functions;
    std::vector<std::string> builtinVariables;
    std::vector<NamedId> globals, instanceVariables, locals;
    uint64_t stringTable = 0;
    std::vector<std::string> strings;
    std::vector<RoomEntry> rooms;
    std::vector<TimelineEntry> timelines;
};
// Parses the data of a command-2 reply; false (with the failing section in `error`)
// when a tag or a length does not fit.
bool ParseGameStructure(const Reply& reply, GameStructure* out, std::string* error);

}  // namespace qxdebug
