// The sizing rules the native path's chained table and bit filter share:
// powers of two of 4-byte entries, within a quarter of the L2 cache.
#pragma once
#include <cstdint>

#include "base/cpu.h"

// The least power of two at or above x (x <= 2^31).
inline uint32_t power_of_two_at_least(uint32_t x) {
  uint32_t r = 1;
  while (r < x) r <<= 1;
  return r;
}

// The largest power of two of 4-byte entries in a quarter of the L2 cache,
// at most limit (a power of two).
inline uint32_t quarter_l2_entries(uint32_t limit) {
  const uint64_t entries = (uint64_t)l2_cache_kb * 1024 / 4 / sizeof(uint32_t);
  uint32_t cap = 1;
  while (cap < limit && 2 * (uint64_t)cap <= entries) cap <<= 1;
  return cap;
}
