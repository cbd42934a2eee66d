// The remote debugger link: a TCP server on 127.0.0.1 whose connections carry the
// debugger's commands (framed 0xBE11C0DE, 44, total length, command), the per-frame
// service, the pause loop, the service thread that answers while a modal dialog
// holds the main thread, the discovery ping, the capture of console output, the
// hand-over of error reports and the instance picker.
//
// The link is down unless a start-up brings it up (Debug_StartServer, from the
// "-remotedebug PORT" switch). Commands that read the game (instances, the game's
// structure, the picker's hit test, the first room) reach the runner through the
// link hooks that runner/debug installs.
//
// Main thread, except while the service thread runs (the main thread is then
// blocked in its dialog).
#pragma once

#include <cstdint>

class DebugReply;
class DebugRequest;
class zqSocket;

// What the runner reads of the link. One instance, `DebugLink`; Debug_StopServer
// puts it back to where a process starts.
struct DebugLinkState {
    // True while the debugger holds the game paused (frames then skip the step).
    bool Paused = false;
    // Microseconds of the debugger's last service (the debugging loop serves it
    // between instructions when it is due).
    int64_t LastServiceTime = 0;
};
extern DebugLinkState DebugLink;

// What the link asks of the runner.
struct DebugLinkHooks {
    // A command answered by the runner (the state dumps, steps, breakpoints,
    // watches, edits): reads its arguments and, for a command with a reply, writes
    // its data into `reply`; null `reply` for a command without one. False when the
    // command is not one the runner serves.
    bool (*command)(int32_t command, DebugRequest& request, DebugReply* reply) = nullptr;
    // The sections of the game-structure packet after its version fields.
    void (*writeGameStructure)(DebugReply& reply) = nullptr;
    // Starts the first room of the room order as the first room of the game.
    void (*startFirstRoom)() = nullptr;
    // Pumps the window's messages.
    void (*processMessages)() = nullptr;
    // The latched down state of the pick button (the left mouse button).
    bool (*pickButtonDown)() = nullptr;
    // The first live instance of the current room under the mouse, or -1.
    int32_t (*instanceAtMouse)() = nullptr;
    // The frame rate of the last frame (`fps_real`).
    float (*frameRate)() = nullptr;
    // Brings the game window to the front (on resume).
    void (*bringToFront)() = nullptr;
    // The debugger left: the references handed to it are forgotten.
    void (*disconnected)() = nullptr;
};
void Debug_SetLinkHooks(const DebugLinkHooks& hooks);
const DebugLinkHooks& Debug_LinkHooks();

// How a start-up brings the link up.
struct DebugLinkSettings {
    int32_t port = 0;                // 0: a port the system picks
    bool waitForDebugger = false;    // the first room waits for the first resume
    bool captureOutput = true;       // console output goes to the frame reports
    const char* pingHost = nullptr;  // where "QXS:Ping" goes (null: no ping)
    int32_t pingPort = 0;
};
// Opens the debugger server on 127.0.0.1 (never another address): answers the port
// it listens on, or -1 when it could not listen.
int32_t Debug_StartServer(const DebugLinkSettings& settings);
// Closes the server and its connection and forgets the link (shut-down, tests).
void Debug_StopServer();
// Whether the link is up (a debugger server exists).
bool Debug_Listening();
// Whether the game waits for the debugger before its first room.
bool Debug_WaitingForDebugger();

// Start-up hook of the remote interface (it has nothing to do).
void Debug_InitRemoteInterface();
// The debugger's per-frame service.
void Debug_Update();
// Whether a debugger has connected and not yet left.
bool Debug_IsConnected();
// Holds the game while the debugger has it paused (breakpoints, error reports).
void Debug_WaitWhilePaused();
// The debugger's expression string table: the text of an entry (null for an empty
// one) and the entry count.
const char* Debug_StringText(int32_t index);
int32_t Debug_StringCount();
// Shows a runtime error in the debugger, which holds the game until it resumes.
void Debug_ShowError(const char* text);
// The pending error text as a text field (empty without one), then forgotten: an
// error report reaches the debugger once.
void Debug_WritePendingMessage(DebugReply& reply);

// The captured console text as a text field (empty when nothing was captured),
// then emptied.
void Debug_WriteOutput(DebugReply& reply);
// The memory figure of the frame report: the heap in use without the debugger's own
// buffers.
uint32_t Debug_MemoryReport();

// Connection changes, from the server.
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
void Debug_ClearBreakpoints();
// A debugger socket finished its handshake / left.
void Debug_HandshakeDone(zqSocket* socket);
void Debug_ConnectionClosed(zqSocket* socket);

// Every complete packet with the debugger header on a debugger connection.
void ProcessDebugPacket(zqSocket* connection, const uint8_t* packet, int64_t length);

// Console output while capture is on; text that does not fit is dropped whole.
void Debug_CaptureOutput(const char* text);
// The captured text (tests).
int32_t Debug_CapturedLength();

// The discovery ping (at most once per 500,000 µs) and its socket.
void Debug_SendPing();
void Debug_DestroyPingSocket();
// The picker: on a press of the pick button the instance under the mouse.
void Debug_UpdatePicker();
int32_t Debug_PickedInstance();

// Whether the frame loop waits for its time slot (a frame command can turn it off).
bool Debug_RoomSpeedSync();

// The service thread, around the modal dialogs while a debugger is connected.
void Debug_StartThread();
void Debug_StopThread();
bool Debug_ThreadRunning();
// True on the service thread (commands that need the main thread's device refuse there).
bool Debug_OnServiceThread();

// The bytes of all used heap blocks.
uint64_t Debug_MemoryInUse();
