// The remote debugger link. The server is a TCP server of the socket layer whose
// sockets carry the debugger flag; it is never in the socket table, so a game
// cannot reach it, and it listens on 127.0.0.1 only: the protocol has no
// authentication and a debugger can run code in the game.
#include "net/debugger.h"

#include <malloc.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/profiler.h"
#include "core/run_flags.h"
#include "core/timing.h"
#include "core/vm/vm.h"
#include "data/buffer/buffer.h"
#include "net/debugger_wire.h"
#include "net/net_handshake.h"
#include "net/net_socket.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"

// Runs a remote debugger's link to the game: packets from the debugger's socket become pauses,
// steps, reports and restarts. Debug_StartServer opens the server, and ServeServer polls it from
// Debug_Update, from the loop in Debug_WaitWhilePaused or from the service thread.
// Debug_HandshakeDone names the connection, ProcessDebugPacket picks the work by command number,
// and replies are built over one shared byte vector before SendAll sends them. Reports that need
// knowledge of the game go through the hooks, which may be unset and are tested before each call.
// Debug_StopServer ends the thread before it frees what the thread uses.
constinit DebugLinkState DebugLink;

namespace {

constexpr int32_t kCaptureCapacity = 32768;
// Most text bytes held, without the terminator: 32766 plus one zero byte still fits the 32768
// allocated.
constexpr int32_t kCaptureLimit = 32766;
constexpr int64_t kPingInterval = 500000;
constexpr uint32_t kServiceSleepMs = 16;
// Five seconds for one whole reply, counted from its start and not from the last bytes taken.
constexpr int64_t kSendWaitMicroseconds = 5000000;

// The numbers are part of the protocol: they are read from the packet and written back in the
// reply, so existing values must not be renumbered.
enum DebugCommand : int32_t {
    kFrame = 1,
    kGameStructure = 2,
    kPause = 3,
    kResume = 4,
    kStep = 6,
    kInstances = 7,
    kObjects = 8,
    kBreakpoints = 9,
    kWatches = 10,
    kInterpreterState = 11,
    kArrayRows = 12,
    kStructures = 13,
    kRestart = 14,
    kPickedInstance = 15,
    kBuffers = 16,
    kSetStructureValue = 17,
    kSurfacePixels = 18,
    kBatch = 19,
};

// Owns the server, the ping socket, the thread and the profiler buffer, all released by
// Debug_StopServer. The connection is only a reference: it is cleared here, never freed through
// this pointer.
struct Link {
    zqServer* server = nullptr;
    zqSocket* connection = nullptr;  // the debugger that completed its handshake
    bool connected = false;
    bool waitForDebugger = false;
    bool pinging = false;
    std::string pingHost;
    int32_t pingPort = 0;
    zqSocket* pingSocket = nullptr;
    int64_t lastPing = 0;
    bool captureOutput = false;
    std::string pendingMessage;
    bool hasPendingMessage = false;
    // Sum and count of the frame rates since the last frame report, which averages them and starts
    // both again from 0.
    float fpsSum = 0.0f;
    int32_t framesCounted = 0;
    bool roomSpeedSync = true;
    int32_t pickedInstance = -1;
    bool lastPickButton = false;
    CThread* thread = nullptr;
    std::vector<uint8_t> reply;
    Buffer_Standard* profilerData = nullptr;
};

Link g_link;
DebugLinkHooks g_hooks;

// The capture buffer is written from whichever thread logs: it has its own lock.
struct Capture {
    std::mutex lock;
    char* text = nullptr;
    // Bytes before the terminator, hence also the index where the next text is appended.
    int32_t length = 0;
    int32_t capacity = 0;
};
Capture g_capture;

bool AnyBreakpoint() {
    for (const VMBreakpoint& entry : VMDebug.Breakpoints)
        if (entry.position != nullptr) return true;
    return false;
}

// Whether the break instructions are in place (the break handler takes them out
// while it holds the game; an error report does not).
bool BreakpointsInPlace() {
    // Reads the first occupied entry only and lets it stand for all, because the words are put in
    // and taken out for the whole table together.
    for (const VMBreakpoint& entry : VMDebug.Breakpoints) {
        if (entry.position == nullptr) continue;
        uint32_t word;
        std::memcpy(&word, entry.position, 4);
        return word == VM_BREAKPOINT_WORD;
    }
    return false;
}

// Serves the server's sockets with the breakpoints' own words in place, so that a
// breakpoint set now saves the code's own word. Inside the pause loop of a break
// the words stay out until the break handler puts them back.
bool g_breakpointsLifted = false;

// Set while packets are served: code that a command runs (a watch) may reach the
// debugging loop's service, which then does not serve the link again inside it.
bool g_serving = false;

// Polls the server once, unless a poll is already running. Commands may add or clear breakpoints
// meanwhile, so the table is looked at again after the poll.
void ServeServer() {
    if (g_link.server == nullptr || g_serving) return;
    g_serving = true;
    // The destructor clears the flag on each way out, the early return included; a flag left set
    // would stop all later service.
    struct Done {
        ~Done() { g_serving = false; }
    } done;
    if (g_breakpointsLifted) {
        g_link.server->Poll();
        // A breakpoint set during this poll must stay out of the code as well, until the break
        // handler puts all of them back.
        if (AnyBreakpoint()) VM_RemoveBreakpoints();
        return;
    }
    const bool patched = AnyBreakpoint();
    if (patched) VM_RemoveBreakpoints();
    g_link.server->Poll();
    // The second test catches the first breakpoint of all: with none before the poll, patched is
    // false, yet the new one still has to go in.
    if (patched || AnyBreakpoint()) VM_InsertBreakpoints();
}

// The whole reply, however the socket takes it (bounded).
void SendAll(zqSocket* connection, const uint8_t* bytes, int64_t length) {
    if (connection == nullptr) return;
    // Real time: a virtual clock would never end the wait.
    const int64_t start = Clock_Monotonic().NowMicroseconds();
    int64_t sent = 0;
    // A send may take only part: of 1000 bytes, 600 may go first, and the next turn offers the 400
    // from offset 600. The handle is tested on each turn because the socket may be closed.
    while (sent < length && connection->handle != SOCK_NONE) {
        const int64_t n = Sock_Send(connection->handle, bytes + sent, length - sent, connection->callFlags);
        if (n > 0) {
            sent += n;
            continue;
        }
        // Only a full send queue is worth waiting for; after another error the rest of the reply
        // is given up.
        if (n < 0 && Sock_LastError() != SOCK_ERR_WOULDBLOCK) return;
        if (Clock_Monotonic().NowMicroseconds() - start > kSendWaitMicroseconds) return;
        Sock_Wait(connection->handle, false, true, 10000);
    }
}

// Heap in use minus the link's own buffers, so that being debugged does not itself show up as
// memory of the game.
uint32_t MemoryReport(zqSocket* connection) {
    uint64_t own = g_link.reply.capacity();
    if (g_link.server != nullptr) own += g_link.server->datagrams.size();
    if (connection != nullptr && connection->debugBuffer != nullptr) own += connection->debugBuffer->size;
    {
        std::lock_guard<std::mutex> hold(g_capture.lock);
        own += static_cast<uint64_t>(g_capture.capacity);
    }
    const uint64_t heap = Debug_MemoryInUse();
    // Both are unsigned: without the test, a heap of 1000 and own buffers of 1200 would wrap to a
    // huge number instead of giving 0.
    return static_cast<uint32_t>(heap > own ? heap - own : 0);
}

// Uses the connection's debug buffer as scratch space, or one made on first need and kept for
// later reports.
void WriteProfilerData(zqSocket* connection, DebugReply& reply) {
    IBuffer* buffer = connection != nullptr ? connection->debugBuffer : nullptr;
    if (buffer == nullptr) {
        if (g_link.profilerData == nullptr) g_link.profilerData = new Buffer_Standard(1024, BUFFER_GROW, 1);
        buffer = g_link.profilerData;
    }
    // The buffer is reused, so writing starts at 0 again and the position afterwards is the number
    // of bytes to copy, whatever older data lies behind it.
    buffer->Seek(0, 0);
    Profiler::SendToDebugger(buffer);
    const int32_t used = buffer->position;
    if (used > 0) reply.Raw(buffer->GetData(), static_cast<size_t>(used));
}

// The request holds an echo word and then the flags, and both are read before anything is written.
// The order of the writes is the layout the debugger reads, so a field cannot move on one side
// alone.
void WriteFrameReport(zqSocket* connection, DebugRequest& request, DebugReply& reply) {
    const uint32_t echo = request.U32();
    const int32_t flags = request.S32();
    reply.U32(DebugLink.Paused ? 1u : 0u);
    reply.U32(echo);
    // Cast to an integer, so the fraction is cut: a sum of 179.5 over 3 frames reports 59. With no
    // frame counted it reports 0 and avoids the division.
    const int32_t average =
        g_link.framesCounted > 0 ? static_cast<int32_t>(g_link.fpsSum / static_cast<float>(g_link.framesCounted)) : 0;
    reply.S32(average);
    g_link.fpsSum = 0.0f;
    g_link.framesCounted = 0;
    reply.U32(MemoryReport(connection));
    reply.U64(0);
    Debug_WriteOutput(reply);
    // Bit 0 turns the profiler on and bit 1 turns room speed sync off: flags 3 means profiling
    // without sync, flags 0 the reverse. The profiler is switched before its data is written
    // below.
    Profiler::Enable((flags & 1) != 0);
    g_link.roomSpeedSync = (flags & 2) == 0;
    WriteProfilerData(connection, reply);
}

// False for a command it does not know (nothing is added to the reply).
bool ReadCommand(zqSocket* connection, int32_t command, DebugRequest& request, DebugReply& reply) {
    if (command == kFrame) {
        WriteFrameReport(connection, request, reply);
        return true;
    }
    // A batch is not in this list, so a batch inside a batch counts as unknown and cannot recurse.
    // Pause, step and breakpoints are left out too: they have no reply body.
    const bool batchable = command == kInstances || command == kObjects || command == kWatches ||
                           command == kInterpreterState || command == kArrayRows || command == kStructures ||
                           command == kBuffers || command == kSetStructureValue || command == kSurfacePixels;
    return batchable && g_hooks.command != nullptr && g_hooks.command(command, request, &reply);
}

void ReplyToCommand(zqSocket* connection, int32_t command, DebugRequest& request) {
    DebugReply reply(g_link.reply);
    reply.Clear();
    reply.U32(DEBUG_MAGIC);
    // The length is known only at the end, so its place is kept here and filled by Patch. It
    // counts the header too: a reply without a body is 12 bytes, for the magic, the length and the
    // command.
    const size_t total = reply.Placeholder();
    reply.U32(static_cast<uint32_t>(command));
    if (command == kBatch) {
        int32_t n = request.Count(request.S32(), 4);
        if (n > DEBUG_BATCH_LIMIT) {
            // A debugger asks for a few reports at a time: a longer batch is refused whole.
            LogConsole->Output("Debug_ReadCommand: a batch of %d commands is over the limit of %d, refused\n", n,
                               DEBUG_BATCH_LIMIT);
            n = 0;
        }
        reply.U32(static_cast<uint32_t>(n));
        int32_t unknown = 0;
        int32_t firstUnknown = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t inner = request.S32();
            reply.U32(static_cast<uint32_t>(inner));
            // The count rises only when ReadCommand fails, and the old value 0 marks the first
            // failure, whose number is kept for the log.
            if (!ReadCommand(connection, inner, request, reply) && unknown++ == 0) firstUnknown = inner;
        }
        // One line for the batch, however many of its commands were unknown.
        if (unknown == 1) LogConsole->Output("Debug_ReadCommand: unknown command %d\n", firstUnknown);
        if (unknown > 1)
            LogConsole->Output("Debug_ReadCommand: unknown command %d (and %d more in the batch)\n", firstUnknown,
                               unknown - 1);
    } else if (!ReadCommand(connection, command, request, reply)) {
        LogConsole->Output("Debug_ReadCommand: unknown command %d\n", command);
    }
    reply.Patch(total, static_cast<uint32_t>(reply.Size()));
    SendAll(connection, reply.Data(), reply.Size());
}

void SendGameStructure(zqSocket* connection) {
    DebugReply reply(g_link.reply);
    reply.Clear();
    reply.U32(DEBUG_MAGIC);
    const size_t total = reply.Placeholder();
    reply.U32(kGameStructure);
    reply.U32(DebugTag('V', 'E', 'R', '_'));
    reply.U32(4);
    reply.U32(0);  // the platform code of this system
    if (g_hooks.writeGameStructure != nullptr) g_hooks.writeGameStructure(reply);
    reply.Patch(total, static_cast<uint32_t>(reply.Size()));
    LogConsole->Output("Debug_SendGameStructure: packet size %d\n", static_cast<int32_t>(reply.Size()));
    SendAll(connection, reply.Data(), reply.Size());
}

void SendPickedInstance(zqSocket* connection) {
    DebugReply reply(g_link.reply);
    reply.Clear();
    reply.U32(DEBUG_MAGIC);
    // The length is written directly because this packet is fixed: four words of 4 bytes.
    reply.U32(16);
    reply.U32(kPickedInstance);
    reply.U32(static_cast<uint32_t>(g_link.pickedInstance));
    SendAll(connection, reply.Data(), reply.Size());
}

// Each thread has its own copy and ThreadMain sets only its own, so Debug_OnServiceThread answers
// for the thread that calls it.
thread_local bool t_serviceThread = false;

int ThreadMain(CThread* thread) {
    t_serviceThread = true;
    for (;;) {
        ServeServer();
        // Tested after serving, so even a thread stopped at once has polled one time. A stop asked
        // for during the sleep is seen after the next poll.
        if (thread->StopRequested()) return 0;
        Thread_Sleep(kServiceSleepMs);
    }
}

void SetCapture(bool on) {
    g_link.captureOutput = on;
    Console_SetDebuggerSink(on ? &Debug_CaptureOutput : nullptr);
}

}  // namespace

void Debug_WriteOutput(DebugReply& reply) {
    // Copying and emptying happen under one lock; text logged by another thread in between would
    // otherwise be erased unsent. The allocation stays for the next text.
    std::lock_guard<std::mutex> hold(g_capture.lock);
    reply.Text(g_capture.text != nullptr ? g_capture.text : "");
    if (g_capture.text != nullptr) g_capture.text[0] = '\0';
    g_capture.length = 0;
}

uint32_t Debug_MemoryReport() { return MemoryReport(g_link.connection); }

void Debug_SetLinkHooks(const DebugLinkHooks& hooks) { g_hooks = hooks; }
const DebugLinkHooks& Debug_LinkHooks() { return g_hooks; }

// Returns the port the server holds, or -1 when it cannot listen. An earlier server is stopped
// first in either case, and a failed start leaves none running.
int32_t Debug_StartServer(const DebugLinkSettings& settings) {
    Debug_StopServer();
    auto* server = new zqServer(false);
    if (server->Start(NET_KIND_TCP, settings.port, 1, true) != 0) {
        LogConsole->Output("Debugger: cannot listen on 127.0.0.1 port %d\n", settings.port);
        delete server;
        return -1;
    }
    g_link.server = server;
    g_link.waitForDebugger = settings.waitForDebugger;
    g_link.roomSpeedSync = true;
    g_link.pickedInstance = -1;
    SetCapture(settings.captureOutput);
    if (settings.pingHost != nullptr && settings.pingPort > 0) {
        auto* ping = new zqSocket(NET_KIND_UDP);
        // Pinging is an extra: if its socket cannot be made, the server still starts, only without
        // pings.
        if (ping->CreateByKind()) {
            g_link.pingSocket = ping;
            g_link.pingHost = settings.pingHost;
            g_link.pingPort = settings.pingPort;
            g_link.pinging = true;
            g_link.lastPing = 0;
        } else {
            delete ping;
        }
    }
    // The frame command switches the profiler on: it must be set up, without a file.
    if (!Profiler::Initialised()) Profiler::Init(nullptr, 0);
    if (settings.waitForDebugger) {
        // The game is held until a resume command clears this; Debug_Update then sees the wait
        // flag without the pause and starts the first room.
        DebugLink.Paused = true;
        LogConsole->Output("...Waiting for debugger to connect...\n");
    }
    LogConsole->Output("Debugger listening on 127.0.0.1:%d\n", server->port);
    return server->port;
}

void Debug_StopServer() {
    // First of all, since the thread polls the server that is freed below.
    if (g_link.thread != nullptr) Debug_StopThread();
    Debug_DestroyPingSocket();
    if (g_link.server != nullptr) {
        zqServer* server = g_link.server;
        // Cleared before the sockets are closed, so that code reached from here already finds no
        // server to serve.
        g_link.server = nullptr;
        // Taken by reference so that each discarded client is also cleared in the server's own
        // list. The listening socket is skipped and left to the discard of the server.
        for (zqSocket*& client : server->clients) {
            if (client == nullptr || client == server->listening) continue;
            client->Close();
            Network_Discard(client);
            client = nullptr;
        }
        Network_Discard(server);
    }
    // The console sink is taken away before the text it fills is freed.
    SetCapture(false);
    {
        std::lock_guard<std::mutex> hold(g_capture.lock);
        delete[] g_capture.text;
        g_capture.text = nullptr;
        g_capture.length = 0;
        g_capture.capacity = 0;
    }
    delete g_link.profilerData;
    g_link.profilerData = nullptr;
    // Has to come before connected is reset below, as that flag decides whether there are
    // breakpoints of a debugger to clear.
    if (g_link.connected) VM_ClearBreakpoints();
    // Called on each stop, even when no debugger was connected, and so also at the start of
    // Debug_StartServer.
    if (g_hooks.disconnected != nullptr) g_hooks.disconnected();
    g_link.connection = nullptr;
    g_link.connected = false;
    g_link.waitForDebugger = false;
    g_link.pendingMessage.clear();
    g_link.hasPendingMessage = false;
    g_link.fpsSum = 0.0f;
    g_link.framesCounted = 0;
    g_link.roomSpeedSync = true;
    g_link.pickedInstance = -1;
    g_link.lastPickButton = false;
    g_link.reply = std::vector<uint8_t>();
    DebugLink = DebugLinkState{};
}

bool Debug_Listening() { return g_link.server != nullptr; }
bool Debug_WaitingForDebugger() { return g_link.waitForDebugger; }

void Debug_InitRemoteInterface() {}

void Debug_Update() {
    if (g_link.server == nullptr) return;
    DebugLink.LastServiceTime = Timing_GetMicroseconds();
    ServeServer();
    // Tested again because a command just served may have stopped the server.
    if (g_link.server == nullptr) return;
    if (g_link.waitForDebugger && !DebugLink.Paused) {
        g_link.waitForDebugger = false;
        if (g_hooks.startFirstRoom != nullptr) g_hooks.startFirstRoom();
        DebugLink.Paused = false;
    }
    if (g_link.pinging) Debug_SendPing();
    if (DebugLink.Paused) {
        Debug_UpdatePicker();
        // Paused frames stay out of the average, which would otherwise mix in the rate of a game
        // that stands still.
        if (DebugLink.Paused) return;
    }
    g_link.fpsSum += g_hooks.frameRate != nullptr ? g_hooks.frameRate() : 0.0f;
    ++g_link.framesCounted;
}

bool Debug_IsConnected() { return g_link.connected; }

// Holds the calling thread while it keeps serving the link. It ends on resume, on a step command,
// when the connection or server goes, or when the window closes.
void Debug_WaitWhilePaused() {
    VMDebug.Step.pauseRequested = false;
    DebugLink.Paused = true;
    const bool lifted = g_breakpointsLifted;
    // Decides how ServeServer treats the code words. After a break they are already out and stay
    // out; after an error report they are still in place, so each poll lifts them and puts them
    // back.
    g_breakpointsLifted = !AnyBreakpoint() || !BreakpointsInPlace();
    // Puts the former value back on each way out, so that a wait begun inside another one leaves
    // the outer one's setting intact.
    struct Restore {
        bool value;
        ~Restore() { g_breakpointsLifted = value; }
    } restore{lifted};
    while (DebugLink.Paused && g_link.server != nullptr && g_link.connected) {
        Debug_UpdatePicker();
        DebugLink.LastServiceTime = Timing_GetMicroseconds();
        if (g_hooks.processMessages != nullptr) g_hooks.processMessages();
        if (!RunFlags.Running && g_hooks.processMessages != nullptr) break;  // the window was closed
        ServeServer();
        // A step command has set the mode: control returns to the VM to carry out the step.
        if (VMDebug.Step.mode >= 0) return;
        // Sleeps until the debugger sends something or the wait runs out, so the loop does not
        // spin but still handles window messages regularly.
        if (DebugLink.Paused && g_link.connection != nullptr && g_link.connection->handle != SOCK_NONE)
            Sock_Wait(g_link.connection->handle, true, false, 2000);
    }
}

const char* Debug_StringText(int32_t) { return nullptr; }
int32_t Debug_StringCount() { return 0; }

// Keeps the message ready for Debug_WritePendingMessage while the game is held, then drops it in
// case the debugger never fetched it.
void Debug_ShowError(const char* text) {
    g_link.pendingMessage = text != nullptr ? text : "";
    g_link.hasPendingMessage = true;
    Debug_WaitWhilePaused();
    g_link.pendingMessage.clear();
    g_link.hasPendingMessage = false;
}

// Hands the message out once: a second call before the next error writes an empty text.
void Debug_WritePendingMessage(DebugReply& reply) {
    reply.Text(g_link.hasPendingMessage ? g_link.pendingMessage.c_str() : "");
    g_link.pendingMessage.clear();
    g_link.hasPendingMessage = false;
}

void Debug_SetConnected(bool connected) {
    g_link.connected = connected;
    LogConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected) {
        // What a debugger switched is set back, since after its departure nobody could do so.
        g_link.roomSpeedSync = true;
        Profiler::Enable(false);
    }
}

void Debug_SetPaused(bool paused) {
    Profiler::Suspend(paused);
    DebugLink.Paused = paused;
    // Forgets the line and source text of the former stop, on pausing and on resuming alike.
    VMDebug.Step.line = -1;
    VMDebug.Step.sourceText = nullptr;
    if (!paused && g_hooks.bringToFront != nullptr) g_hooks.bringToFront();
}

void Debug_ClearBreakpoints() { VM_ClearBreakpoints(); }

void Debug_HandshakeDone(zqSocket* socket) {
    g_link.connection = socket;
    // Pings serve to be found, so they end here; they begin again only with a new
    // Debug_StartServer.
    Debug_DestroyPingSocket();
    Debug_SetConnected(true);
}

void Debug_ConnectionClosed(zqSocket* socket) {
    // Another socket's end, such as that of a client which never finished its handshake, must not
    // release the game.
    if (socket != g_link.connection) return;
    g_link.connection = nullptr;
    Debug_ClearBreakpoints();
    // Without this a game held at a breakpoint would wait for a resume that can no longer come.
    Debug_SetPaused(false);
    Debug_SetConnected(false);
    if (g_hooks.disconnected != nullptr) g_hooks.disconnected();
}

void ProcessDebugPacket(zqSocket* connection, const uint8_t* packet, int64_t length) {
    if (packet == nullptr || length < 0) return;
    // The word at offset 8 is the packet's own length and may only shorten the data: 40 bytes
    // received with a length of 20 are read as 20, while a length of 100 leaves 40.
    if (length >= 12) {
        const int64_t total = DebugRequest(packet + 8, 4).U32();
        if (total < length) length = total;
    }
    DebugRequest request(packet, length);
    request.Skip(12);
    const int32_t command = request.S32();
    switch (command) {
        case kFrame:
        case kInstances:
        case kObjects:
        case kWatches:
        case kInterpreterState:
        case kArrayRows:
        case kStructures:
        case kBuffers:
        case kSetStructureValue:
        case kSurfacePixels:
        case kBatch:
            ReplyToCommand(connection, command, request);
            return;
        case kGameStructure:
            SendGameStructure(connection);
            return;
        case kPause:
            Debug_SetPaused(true);
            return;
        case kResume:
            Debug_SetPaused(false);
            return;
        case kStep:
        case kBreakpoints:
            // Null in place of a reply: these two commands are carried out without an answer. If
            // the hook is unset or refuses, the command is logged as unknown.
            if (g_hooks.command != nullptr && g_hooks.command(command, request, nullptr)) return;
            break;
        case kRestart:
            Run_RequestRestart();
            return;
        case kPickedInstance:
            SendPickedInstance(connection);
            return;
        default:
            break;
    }
    LogConsole->Output("ProcessDebugPacket called with unknown command %d\n", command);
}

void Debug_CaptureOutput(const char* text) {
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    std::lock_guard<std::mutex> hold(g_capture.lock);
    // A text that does not fit is dropped whole, not cut. At length 32760 a text of 6 bytes is
    // kept and one of 7 is not, until Debug_WriteOutput empties the buffer.
    if (static_cast<int64_t>(g_capture.length) + static_cast<int64_t>(n) > kCaptureLimit) return;
    if (g_capture.text == nullptr) {
        g_capture.text = new char[kCaptureCapacity];
        g_capture.text[0] = '\0';
        g_capture.capacity = kCaptureCapacity;
    }
    // The extra byte is the terminator, which overwrites the old one and keeps the text a valid C
    // string.
    std::memcpy(g_capture.text + g_capture.length, text, n + 1);
    g_capture.length += static_cast<int32_t>(n);
}

int32_t Debug_CapturedLength() {
    std::lock_guard<std::mutex> hold(g_capture.lock);
    return g_capture.length;
}

void Debug_SendPing() {
    const int64_t now = Timing_GetMicroseconds();
    if (now - g_link.lastPing <= kPingInterval) return;
    g_link.lastPing = now;
    LogConsole->Output("PingIP %s Port:%d\n", g_link.pingHost.c_str(), g_link.pingPort);
    if (g_link.pingSocket == nullptr) return;
    static constexpr char kPing[] = "QXS:Ping";
    // The 8 is the length of the text without its terminator, which is not sent.
    const int32_t sent = g_link.pingSocket->SendTo(g_link.pingHost.c_str(), g_link.pingPort,
                                                   reinterpret_cast<const uint8_t*>(kPing), 8, true);
    LogConsole->Output("---sent= %d\n", sent);
}

void Debug_DestroyPingSocket() {
    if (g_link.pingSocket != nullptr) {
        LogConsole->Output("DebuggerDestroyIPSocket %d\n", g_link.pingSocket->handle);
        g_link.pingSocket->Close();
        Network_Discard(g_link.pingSocket);
        g_link.pingSocket = nullptr;
    }
    g_link.pinging = false;
}

void Debug_UpdatePicker() {
    const bool down = g_hooks.pickButtonDown != nullptr && g_hooks.pickButtonDown();
    // Only a change of the button counts, so holding it down picks one instance and not a new one
    // on each call.
    if (down == g_link.lastPickButton) return;
    g_link.lastPickButton = down;
    if (!down) return;
    g_link.pickedInstance = g_hooks.instanceAtMouse != nullptr ? g_hooks.instanceAtMouse() : -1;
}

int32_t Debug_PickedInstance() { return g_link.pickedInstance; }

bool Debug_RoomSpeedSync() { return g_link.roomSpeedSync; }

void Debug_StartThread() {
    // Stands before the test for a running thread, so the profiler is suspended even if no thread
    // starts; Debug_StopThread likewise resumes it in each case.
    Profiler::Suspend(true);
    if (g_link.thread != nullptr) return;
    VMDebug.Step.pauseRequested = false;
    auto* thread = new CThread();
    if (!thread->Start(&ThreadMain, nullptr)) {
        delete thread;
        return;
    }
    g_link.thread = thread;
}

void Debug_StopThread() {
    Profiler::Suspend(false);
    if (g_link.thread == nullptr) return;
    g_link.thread->RequestStop();
    // Waits until ThreadMain has returned, so the object is not deleted under it. The call
    // therefore has to come from another thread than the service thread.
    g_link.thread->WaitForExit();
    delete g_link.thread;
    g_link.thread = nullptr;
}

bool Debug_ThreadRunning() { return g_link.thread != nullptr; }
bool Debug_OnServiceThread() { return t_serviceThread; }

uint64_t Debug_MemoryInUse() {
    const struct mallinfo2 info = mallinfo2();
    // The allocator counts large blocks that it maps directly from the system apart from the rest,
    // so both figures are added.
    return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}
