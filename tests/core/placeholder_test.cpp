/*
 * Checks that a zero-byte request yields null rather than a block.
 */
#include <gtest/gtest.h>
#include "core/memory_manager.h"
TEST(MemoryManager, ZeroSizeAllocAnswersNull) { EXPECT_EQ(MEM_ALLOC(0), nullptr); }
