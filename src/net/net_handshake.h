// The identifying values of the connect handshake and the frame headers, shared by
// every runner build that must talk to another and by the debugger client.
#pragma once

#include <cstdint>

// Sent by a server right after it accepts: 17 characters and a zero byte.
constexpr char NET_GREETING[] = "QX:VelmorRunner01";
constexpr int32_t NET_GREETING_SIZE = 18;
static_assert(sizeof(NET_GREETING) == NET_GREETING_SIZE, "the greeting is 17 characters and a zero");

// The client's answer: A, B, 16, 0.
constexpr uint32_t NET_ANSWER_A = 0x564C4D51u;
constexpr uint32_t NET_ANSWER_B = 0x0D5E1A77u;
constexpr int32_t NET_ANSWER_SIZE = 16;
// The server's confirmation: C, D, 12.
constexpr uint32_t NET_CONFIRM_C = 0x52554E51u;
constexpr uint32_t NET_CONFIRM_D = 0x6B0C47F3u;
constexpr int32_t NET_CONFIRM_SIZE = 12;

// What a server sends a client it will not take.
constexpr char NET_REFUSAL[] = "QX:BYE";
constexpr int32_t NET_REFUSAL_SIZE = 6;

// Frame headers: a game packet (marker, 12, payload length) and a debugger packet
// (marker, 44, total length with the header).
constexpr uint32_t NET_GAME_MARKER = 0xDEADC0DEu;
constexpr uint32_t NET_GAME_HEADER_SIZE = 12;
constexpr uint32_t NET_DEBUG_MARKER = 0xBE11C0DEu;
constexpr uint32_t NET_DEBUG_WORD = 44;
constexpr int32_t NET_HEADER_SIZE = 12;
// The smallest debugger packet: its header and a command word.
constexpr int64_t NET_DEBUG_MIN_TOTAL = 16;

// No frame, header included, may claim more than this: a claimed length never
// sizes a buffer beyond it.
constexpr int64_t NET_FRAME_CAP = int64_t{64} * 1024 * 1024;
