// The slot tables of the open-file builtins: 31 binary handles, 31 text handles
// and the older-style single text file.
#pragma once

#include <cstdint>

constexpr int32_t FILE_SLOT_COUNT = 32;  // handles 1 to 31; slot 0 is never a handle

// Closes every slot without writing anything back (start-up).
void File_ResetBinaryTable();
void File_ResetTextTable();
// Shut-down: every handle still open for writing is written back, then every slot
// is released.
void File_CloseHandles();
