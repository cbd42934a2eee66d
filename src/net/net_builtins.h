// The Networking builtins (network_create_socket .. network_set_config) and the
// body the two UDP sends share.
#pragma once

#include <cstdint>

// Registers the 16 builtins in their order; clears the socket table first.
void Network_RegisterFunctions();

// network_send_udp (withHeader) and network_send_udp_raw: -1 for an invalid id, a
// free slot, a missing buffer or a size past the buffer's; through the reliable
// layer when the header is asked for and the slot's own socket has it on.
int32_t Network_SendUdp(int32_t id, const char* host, int32_t port, int32_t buffer, int32_t size, bool withHeader);
