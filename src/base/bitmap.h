// Bit arrays of 32-bit words, least significant bit first, followed by one
// all-ones sentinel word so that forward scans need no bound.
#pragma once
#include <cstdint>

uint32_t *bitmap_new(uint32_t n);
uint32_t bitmap_first(const uint32_t *a);
uint32_t bitmap_next(const uint32_t *a, uint32_t i);
void bitmap_set_range(uint32_t *a, uint32_t i, uint32_t j);
// Words of a bit array for n bits, sentinel included.
inline uint32_t bitmap_words(uint32_t n) { return n / 32 + (n % 32 != 0) + 1; }
inline bool bitmap_test(const uint32_t *a, uint32_t i) { return a[i / 32] >> (i % 32) & 1; }
inline void bitmap_set(uint32_t *a, uint32_t i) { a[i / 32] |= 1u << (i % 32); }
inline void bitmap_clear(uint32_t *a, uint32_t i) { a[i / 32] &= ~(1u << (i % 32)); }
