// Shared by the buffer tests: a buffer's whole contents as a byte vector, for
// comparing with the bytes a test expects.
#pragma once

#include <cstdint>
#include <vector>

#include "data/buffer/buffer.h"

namespace buffertest {

inline std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.data, b.data + b.size); }

}  // namespace buffertest
