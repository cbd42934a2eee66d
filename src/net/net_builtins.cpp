/*
 * Implements the network_* script builtins on top of a table of slots, whose index is the id that
 * scripts hold. A create builtin takes a slot, builds a socket or server and stores it there; the
 * connect, send and settings builtins then find it again by that id. Each builtin first writes a
 * default result, so an early return leaves a defined answer, and then checks its arguments with
 * ArgumentsOk before reading them. Network_RegisterFunctions must run before scripts can reach the
 * builtins by name.
 */
#include "net/net_builtins.h"

#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "net/net_socket.h"
#include "net/network.h"
#include "net/rely.h"

namespace {

using Args = ScriptValue*;

enum class Arg { Real, Text };

// Integers and booleans count as numbers too, so a script may pass true where a real is expected;
// texts and other kinds do not.
bool IsNumber(const ScriptValue& v) {
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
            return true;
        default:
            return false;
    }
}

// The count and kinds of the arguments; a mismatch is reported (not fatal).
template <size_t N>
bool ArgumentsOk(int32_t argc, const ScriptValue* args, const Arg (&kinds)[N]) {
    // N comes from the length of the braced list at the call, so {Arg::Real, Arg::Text} demands
    // exactly two arguments. The count is tested first because the loop below reads args up to N.
    if (argc != static_cast<int32_t>(N)) {
        ReportRuntimeError("Illegal argument count", false);
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        const bool ok = kinds[i] == Arg::Real ? IsNumber(args[i]) : args[i].Kind() == KIND_STRING;
        if (!ok) {
            ReportRuntimeError("Illegal argument type", false);
            return false;
        }
    }
    return true;
}

// A string argument's text; one without text is the empty text.
const char* Text(const ScriptValue* args, int32_t index) {
    const char* text = ScriptValue_GetString(&args[index]);
    return text != nullptr ? text : "";
}

// The bytes of the first `size` bytes of a buffer, or null when the buffer is
// missing or the size is negative or past its end (nothing is then sent).
const uint8_t* BufferBytes(int32_t buffer, int32_t size) {
    IBuffer* data = Buffer_Data(buffer);
    // A buffer of 100 bytes accepts sizes 0 to 100. Callers must test the answer for null before
    // sending, as no error is reported here.
    if (data == nullptr || size < 0 || size > data->size) return nullptr;
    return data->GetData();
}

zqSocket* UsedSlotSocket(int32_t id) { return Network_SlotSocket(id); }

// A socket of `kind` in a newly taken slot, with the builtins' receive buffer (not
// yet in its slot); null, with the error reported, when no slot is left.
zqSocket* NewSlotSocket(int32_t kind) {
    Winsock_Init();
    if (kind == NET_KIND_BLUETOOTH) ReportRuntimeError("Error: Bluetooth not yet implemented", false);
    const int32_t slot = Network_AllocSocketSlot();
    if (slot < 0) {
        ReportRuntimeError("Cannot allocate any more sockets", false);
        return nullptr;
    }
    // The caller owns the new socket until it stores the pointer in the slot. The id set here is
    // how the caller learns which slot was taken.
    auto* socket = new zqSocket(kind);
    socket->id = slot;
    socket->AllocReceiveBuffer(NET_BUILTIN_RECEIVE_SIZE);
    return socket;
}

void F_CreateSocket(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real})) return;
    const int32_t kind = ZQGI32(args, 0);
    zqSocket* socket = NewSlotSocket(kind);
    if (socket == nullptr) return;
    const int32_t slot = socket->id;
    // Only a UDP socket goes through CreateByKind here; another kind is put in its slot without
    // that step.
    if (kind == NET_KIND_UDP) socket->CreateByKind();
    Network_Slot(slot)->socket = socket;
    ScriptValue_SetReal(&result, slot);
}

void F_CreateSocketExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real})) return;
    const int32_t kind = ZQGI32(args, 0);
    const int32_t port = ZQGI32(args, 1);
    zqSocket* socket = NewSlotSocket(kind);
    if (socket == nullptr) return;
    const int32_t slot = socket->id;
    // Any kind other than UDP gets a TCP handle.
    socket->handle = kind == NET_KIND_UDP ? Sock_OpenUdp() : Sock_OpenTcp();
    if (socket->handle != SOCK_NONE) {
        SockAddress any;
        // Only the low 16 bits of the port are kept: 70000 becomes 4464, and 65536 becomes 0.
        any.port = static_cast<uint16_t>(port & 0xFFFF);
        socket->Bind(any);
    }
    Network_Slot(slot)->socket = socket;
    ScriptValue_SetReal(&result, slot);
}

void CreateServer(ScriptValue& result, int32_t argc, Args args, bool raw) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real, Arg::Real})) return;
    const int32_t kind = ZQGI32(args, 0);
    const int32_t port = ZQGI32(args, 1);
    const int32_t maximum = ZQGI32(args, 2);
    // Both limits are tested before a slot is taken, so a refused maximum uses none up. The
    // accepted range is 1 to NET_DEFAULT_MAX_CLIENTS, both included.
    if (maximum > NET_DEFAULT_MAX_CLIENTS) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "Maximum number of clients for server must be less than %d on this platform",
                      NET_DEFAULT_MAX_CLIENTS);
        ReportRuntimeError(message, false);
        return;
    }
    if (maximum < 1) {
        ReportRuntimeError("Maximum number of clients for server cannot be less than 1", false);
        return;
    }
    Winsock_Init();
    if (kind == NET_KIND_BLUETOOTH) ReportRuntimeError("Error: Bluetooth not yet implemented", false);
    const int32_t slot = Network_AllocSocketSlot();
    if (slot < 0) {
        ReportRuntimeError("Cannot allocate anymore sockets", false);
        return;
    }
    auto* server = new zqServer(raw);
    NetworkSlot* entry = Network_Slot(slot);
    // A nonzero answer from Start means failure. The slot was already taken, so it is handed back
    // by clearing both flags; without that each failed start would use up one slot. The entry does
    // not point at the server yet, so deleting it leaves no stale pointer.
    if (server->Start(kind, port, maximum, false) != 0) {
        delete server;
        entry->inUse = false;
        entry->accepted = false;
        return;
    }
    entry->server = server;
    server->SetSlot(slot);
    ScriptValue_SetReal(&result, slot);
}

void F_CreateServer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CreateServer(result, argc, args, false);
}

void F_CreateServerRaw(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CreateServer(result, argc, args, true);
}

// The slot's own socket for the connect builtins; reports a bad index.
zqSocket* ConnectTarget(int32_t id) {
    // This looks at the slot's own socket directly, so a slot that holds only a server is reported
    // as an illegal index, just like an id out of range.
    const NetworkSlot* slot = Network_Slot(id);
    if (slot == nullptr || slot->socket == nullptr) {
        ReportRuntimeError("Illegal socket index", false);
        return nullptr;
    }
    return slot->socket;
}

void F_Connect(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Text, Arg::Real})) return;
    Winsock_Init();
    zqSocket* socket = ConnectTarget(ZQGI32(args, 0));
    if (socket == nullptr) return;
    ScriptValue_SetReal(&result, socket->Connect(Text(args, 1), ZQGI32(args, 2)));
}

void F_ConnectRaw(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Text, Arg::Real})) return;
    Winsock_Init();
    zqSocket* socket = ConnectTarget(ZQGI32(args, 0));
    if (socket == nullptr) return;
    // Differs from network_connect in calling ConnectTcp instead of Connect; the checks and the
    // defaults are the same.
    ScriptValue_SetReal(&result, socket->ConnectTcp(Text(args, 1), ZQGI32(args, 2)));
}

void F_SendPacket(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real, Arg::Real})) return;
    zqSocket* socket = UsedSlotSocket(ZQGI32(args, 0));
    const int32_t size = ZQGI32(args, 2);
    const uint8_t* bytes = BufferBytes(ZQGI32(args, 1), size);
    // A missing socket, a missing buffer or a bad size all end here with the preset -1 and no
    // error message from this builtin.
    if (socket == nullptr || bytes == nullptr) return;
    ScriptValue_SetReal(&result, socket->SendPacket(bytes, size));
}

void F_SendRaw(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real, Arg::Real})) return;
    zqSocket* socket = UsedSlotSocket(ZQGI32(args, 0));
    const int32_t size = ZQGI32(args, 2);
    const uint8_t* bytes = BufferBytes(ZQGI32(args, 1), size);
    if (socket == nullptr || bytes == nullptr) return;
    ScriptValue_SetReal(&result, static_cast<double>(socket->Send(bytes, size)));
}

void F_SendBroadcast(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real, Arg::Real, Arg::Real})) return;
    const int32_t buffer = ZQGI32(args, 2);
    // Unlike the other send builtins, a missing buffer is reported as an error here. A size past
    // the buffer's end still fails silently below, in BufferBytes.
    if (Buffer_Data(buffer) == nullptr) {
        ReportRuntimeError("Illegal Buffer ID", false);
        return;
    }
    Winsock_Init();
    zqSocket* socket = UsedSlotSocket(ZQGI32(args, 0));
    const int32_t size = ZQGI32(args, 3);
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (socket == nullptr || bytes == nullptr) return;
    const int32_t r = socket->SendBroadcast(ZQGI32(args, 1), bytes, size);
    // Success answers the payload size the script asked for, not the value SendBroadcast returned:
    // a size of 64 gives 64 for any r of 0 or more. A negative r is passed on as it is.
    ScriptValue_SetReal(&result, r < 0 ? r : size);
}

void SendUdp(ScriptValue& result, int32_t argc, Args args, bool withHeader) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Text, Arg::Real, Arg::Real, Arg::Real})) return;
    ScriptValue_SetReal(&result, Network_SendUdp(ZQGI32(args, 0), Text(args, 1), ZQGI32(args, 2), ZQGI32(args, 3),
                                                 ZQGI32(args, 4), withHeader));
}

void F_SendUdp(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    SendUdp(result, argc, args, true);
}

void F_SendUdpRaw(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    SendUdp(result, argc, args, false);
}

void F_Resolve(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetString(&result, "");
    if (!ArgumentsOk(argc, args, {Arg::Text})) return;
    Winsock_Init();
    char text[16];
    if (Network_ResolveToText(Text(args, 0), text)) ScriptValue_SetString(&result, text);
}

void F_ReceivePacket(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real, Arg::Real})) return;
    if (Buffer_Data(ZQGI32(args, 1)) == nullptr) ReportRuntimeError("Illegal Buffer ID", false);
}

void F_Destroy(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1);
    if (!ArgumentsOk(argc, args, {Arg::Real})) return;
    Network_DestroySocket(ZQGI32(args, 0));
}

void F_SetTimeout(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real, Arg::Real})) return;
    zqSocket* socket = UsedSlotSocket(ZQGI32(args, 0));
    if (socket == nullptr) return;
    ScriptValue_SetReal(&result, socket->SetTimeouts(ZQGI32(args, 1), ZQGI32(args, 2)));
}

void F_SetConfig(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0);
    if (!ArgumentsOk(argc, args, {Arg::Real, Arg::Real})) return;
    // A reference is needed, since the cases below change the shared settings in place.
    NetworkSettings& settings = Network_Settings();
    switch (ZQGI32(args, 0)) {
        case 0:
            settings.connectTimeoutMs = ZQGI32(args, 1);
            break;
        case 1:
            // The value is read as a real, so 0.5 still means off and 1 means on.
            settings.nonBlockingConnect = ZQGR(args, 1) > 0.5;
            break;
        case 2:
        case 3: {
            const NetworkSlot* slot = Network_Slot(ZQGI32(args, 1));
            // For settings 2 and 3 the second argument is a slot id: 2 turns reliable on, 3 turns
            // it off. Server slots, free slots and bad ids are passed over, and the result stays
            // 0. Network_SendUdp reads this flag.
            if (slot != nullptr && slot->inUse && slot->server == nullptr && slot->socket != nullptr)
                slot->socket->reliable = ZQGI32(args, 0) == 2;
            break;
        }
        default:
            ReportRuntimeError("network_set_config : unknown parameter", false);
            ScriptValue_SetReal(&result, -1);
            break;
    }
}

// Each count must match the number of kinds that the function gives to ArgumentsOk, which tests
// argc again: network_send_udp has 5 here and five kinds in SendUdp. Change both together.
const BuiltinFunctionDef kNetworkFunctions[] = {
    {"network_create_socket", F_CreateSocket, 1},
    {"network_create_socket_ext", F_CreateSocketExt, 2},
    {"network_create_server", F_CreateServer, 3},
    {"network_create_server_raw", F_CreateServerRaw, 3},
    {"network_connect", F_Connect, 3},
    {"network_connect_raw", F_ConnectRaw, 3},
    {"network_send_packet", F_SendPacket, 3},
    {"network_send_raw", F_SendRaw, 3},
    {"network_send_broadcast", F_SendBroadcast, 4},
    {"network_send_udp", F_SendUdp, 5},
    {"network_send_udp_raw", F_SendUdpRaw, 5},
    {"network_resolve", F_Resolve, 1},
    {"network_receive_packet", F_ReceivePacket, 3},
    {"network_destroy", F_Destroy, 1},
    {"network_set_timeout", F_SetTimeout, 3},
    {"network_set_config", F_SetConfig, 2},
};

}  // namespace

int32_t Network_SendUdp(int32_t id, const char* host, int32_t port, int32_t buffer, int32_t size, bool withHeader) {
    const NetworkSlot* slot = Network_Slot(id);
    if (slot == nullptr || !slot->inUse) return -1;
    // The buffer is checked before the two ways of sending part, so the reliable one also gets a
    // size that lies within the buffer.
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (bytes == nullptr) return -1;
    // Reliable sending needs the header: a raw send on a reliable socket goes straight to SendTo.
    // Rely_SendData is given the buffer id rather than the bytes.
    if (withHeader && slot->socket != nullptr && slot->socket->reliable)
        return Rely_SendData(id, host, port, buffer, size);
    zqSocket* socket = Network_SlotSocket(id);
    if (socket == nullptr) return -1;
    return socket->SendTo(host, port, bytes, size, withHeader);
}

void Network_RegisterFunctions() {
    for (int32_t i = 0; i < NET_SLOT_COUNT; ++i) {
        NetworkSlot* slot = Network_Slot(i);
        // Only free slots are reset to defaults. One still in use keeps its socket or server
        // pointer, which overwriting would lose. The pointer is not tested, so Network_Slot must
        // answer a slot for each index below NET_SLOT_COUNT.
        if (!slot->inUse) *slot = NetworkSlot{};
    }
    Function_AddTable(Builtin_MakeTable(kNetworkFunctions));
}
