// Zeroed blocks for big pixel buffers, mapped on their own and backed by huge pages where the
// system offers them. A fresh small page costs a fault on first touch, and on virtual machines
// such a fault costs tens of microseconds: a 24 MB image touched page by page took a quarter of
// a second there, in huge pages a few milliseconds.
#pragma once

#include <cstddef>

// Blocks below this size come from the ordinary heap, which reuses them.
constexpr size_t kLargeBlockMinimum = size_t(4) << 20;

// A zeroed block of `bytes`, aligned to 64 bytes; null when the system refuses it.
void* AllocateLargeBlock(size_t bytes);
// Returns a block from AllocateLargeBlock (null is ignored).
void FreeLargeBlock(void* block);
