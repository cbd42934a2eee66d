// Reliable UDP: datagrams between two runner sockets that arrive at most once and
// are resent every three seconds until the receiver acknowledges them. Each carries
// a CRC-32 of the rest, a type (1 data, 2 acknowledgements) and a sequence number
// from its socket's counter, which starts at a random value; acknowledgements are
// collected per peer and sent in batches once a second (at once when a peer's 254
// slots fill up). An acknowledgement ends the resends of a datagram only when it
// comes from the address and port the datagram went to, to the socket that sent it.
//
// State is bounded: at most 1,024 peers (the longest idle goes first, and any idle
// for 60 seconds), and a datagram is given up after 10 resends. Destroying a socket
// removes its peers and pending datagrams.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t RELY_HEADER_SIZE = 12;
constexpr int32_t RELY_RING_SIZE = 255;
constexpr int32_t RELY_MAX_PEERS = 1024;
constexpr int32_t RELY_MAX_RESENDS = 10;
constexpr int64_t RELY_PEER_IDLE_US = 60 * 1000000LL;

// Sends the first `size` bytes of a game buffer reliably: the payload bytes sent,
// or a negative code (-4 when the header alone went out).
int32_t Rely_SendData(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t size);
// Checks a received datagram: the offset of the payload to deliver (the caller
// delivers length minus it), or -1 when nothing is to be delivered.
int32_t Rely_ProcessIncoming(int32_t socketId, const uint8_t* datagram, int32_t length, const char* ip, int32_t port);
// Per step: acknowledgement batches due, then resends due.
void Rely_Update();
// Removes the peers and pending datagrams of a socket (its destruction).
void Rely_ForgetSocket(int32_t socketId);
// Forgets everything; sockets draw new first sequence numbers (shut-down, tests).
void Rely_Reset();

// For tests: the pending datagrams' sequence numbers in list order, and the peers.
int32_t Rely_PendingCount();
uint32_t Rely_PendingSequence(int32_t index);
int32_t Rely_PeerCount();
