// The native hash table's AVX2 routines (declared in native_table.h): the
// run of baby-step insertions, with their slots and entries made four at a
// time and the chain flags set afterwards from eight links at a time; and the
// lookups eight at a time, where one gather reads the eight slots, and a
// mask of the slots that may hold their value leaves the rare rest to the
// scalar lookup. Compiled for AVX2 function by function (the target pragma
// below, after every include, so that no inline function of a header gets
// a copy built for it); called only when cpu_has_avx2_fma() holds.
#include <immintrin.h>

#include <cstdint>

#include "bsgs/tables/native_table.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Entries per block of the insertion run: their slots and entries wait in
// two arrays on the stack, in the L1 cache; and the most a block of the
// chain flags lists.
constexpr uint32_t RUN_BLOCK = 256;

// The lanes of each 8-bit mask in increasing order, one per byte: the
// positions a movemask marks, packed without a branch per lane.
struct lane_lists_t {
  uint64_t lanes[256];
};
static constexpr lane_lists_t make_lane_lists() {
  lane_lists_t l{};
  for (uint32_t bits = 0; bits < 256; bits++) {
    uint32_t k = 0;
    for (uint32_t lane = 0; lane < 8; lane++)
      if (bits >> lane & 1) l.lanes[bits] |= (uint64_t)lane << (8 * k++);
  }
  return l;
}
static constexpr lane_lists_t LANE_LISTS = make_lane_lists();

// The chain flags of entry j, whose link is a slot of this generation: it
// came into a slot that held another, so its slot holds a chain, and the
// link holds the entry before it, which has a chain behind it when its own
// link is of this generation: as native_table_insert would have set them.
static inline void flag_entry(const native_table_t &c, uint32_t j) {
  c.slots[native_slot(c, c.values[j])] |= NATIVE_CHAINED;
  const uint32_t before = c.links[c.links[j] & NATIVE_INDEX_MASK];
  c.links[j] |= (uint32_t)((before ^ c.generation) < 0x1000000) << 23;
}

// flag_entry for every entry j < n whose link is a slot of this
// generation, eight links per test. Few links are (about one in 30 at 12
// to 24 slots per entry), but one test of eight in four finds one: a
// branch on each test would fail that often, so the entries of a block are
// packed into a list first.
static void flag_chains(const native_table_t &c, uint32_t n) {
  const __m256i generation = _mm256_set1_epi32((int)c.generation);
  const __m256i zero = _mm256_setzero_si256();
  uint32_t list[RUN_BLOCK + 8];
  uint32_t j = 0;
  while (j + 8 <= n) {
    const uint32_t end = n - j >= RUN_BLOCK ? j + RUN_BLOCK : j + (n - j) / 8 * 8;
    uint32_t k = 0;
    for (; j < end; j += 8) {
      const __m256i l = _mm256_loadu_si256((const __m256i *)(c.links + j));
      const __m256i other = _mm256_srli_epi32(_mm256_xor_si256(l, generation), 24);
      const uint32_t bits =
          (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(other, zero)));
      const __m256i lanes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128((long long)LANE_LISTS.lanes[bits]));
      _mm256_storeu_si256((__m256i *)(list + k), _mm256_add_epi32(lanes, _mm256_set1_epi32((int)j)));
      k += (uint32_t)__builtin_popcount(bits);
    }
    for (uint32_t i = 0; i < k; i++) flag_entry(c, list[i]);
  }
  for (; j < n; j++)
    if ((c.links[j] ^ c.generation) < 0x1000000) flag_entry(c, j);
}

// native_slot and native_entry of the four values x, the first of index
// base, in 64-bit lanes.
static inline void slots_and_entries(const native_table_t &c, __m256i x, uint32_t base,
                                     uint64_t *slot, uint64_t *entry) {
  const __m256i index = _mm256_add_epi64(_mm256_set1_epi64x(base), _mm256_setr_epi64x(0, 1, 2, 3));
  const __m256i tag = _mm256_and_si256(_mm256_srli_epi64(x, 9), _mm256_set1_epi64x(0x7F8000));
  _mm256_storeu_si256((__m256i *)slot, _mm256_and_si256(x, _mm256_set1_epi64x(c.mask)));
  _mm256_storeu_si256((__m256i *)entry,
                      _mm256_or_si256(_mm256_or_si256(tag, index), _mm256_set1_epi64x(c.generation)));
}

// Block by block within values[0 ... m]: first the slots, the entries and
// the end mark's position, then the insertions, each a read of its slot and
// two writes that wait for no arithmetic; at the end the chain flags.
uint32_t native_table_insert_run_avx2(native_table_t &t, uint32_t m) {
  // A copy that the insertions' stores cannot change, so that its fields
  // stay in registers.
  const native_table_t c = t;
  const uint64_t *const v = c.values;
  const __m256i mark = _mm256_set1_epi64x((long long)v[0]);
  uint64_t slot[RUN_BLOCK], entry[RUN_BLOCK];
  for (uint32_t b = 0;; b += RUN_BLOCK) {
    const uint32_t size = m + 1 - b < RUN_BLOCK ? m + 1 - b : RUN_BLOCK;
    // Entries of the block before the end mark (index 0 is none).
    uint32_t n = size;
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4) {
      const __m256i x = _mm256_loadu_si256((const __m256i *)(v + b + i));
      slots_and_entries(c, x, b + i, slot + i, entry + i);
      uint32_t ends = (uint32_t)_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(x, mark)));
      if (b + i == 0) ends &= ~1u;
      if (ends != 0) {
        n = i + (uint32_t)__builtin_ctz(ends);
        break;
      }
    }
    for (; i < size && n == size; i++) {
      slot[i] = native_slot(c, v[b + i]);
      entry[i] = native_entry(c, b + i, v[b + i]);
      if (b + i != 0 && v[b + i] == v[0]) n = i;
    }
    for (uint32_t k = 0; k < n; k++) {
      uint32_t *const s = c.slots + slot[k];
      c.links[b + k] = *s;
      *s = (uint32_t)entry[k];
    }
    if (n < size) {
      flag_chains(c, b + n);
      return b + n;
    }
  }
}

// The low 32 bits of v[0 ... 7] in one register, in order: slot and tag
// come from them alone.
static inline __m256i low_halves(const uint64_t *v) {
  const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *)v));
  const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *)(v + 4)));
  // a0 a2 b0 b2 | a4 a6 b4 b6 in 32-bit lanes, then the 64-bit pairs in order.
  const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(even), _MM_SHUFFLE(3, 1, 2, 0));
}

uint32_t native_table_filter_avx2(const native_table_t &t, const uint64_t *v, uint32_t n,
                                  uint32_t *out) {
  const __m256i mask = _mm256_set1_epi32((int)t.mask);
  const __m256i tag_bits = _mm256_set1_epi32(0x7F8000);
  const __m256i generation = _mm256_set1_epi32((int)t.generation);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  const int *const slots = (const int *)t.slots;
  uint32_t k = 0, c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m256i lo = low_halves(v + c);
    const __m256i slot = _mm256_i32gather_epi32(slots, _mm256_and_si256(lo, mask), 4);
    // native_probe per lane, and native_table_may_hold of it.
    const __m256i x = _mm256_xor_si256(
        slot, _mm256_or_si256(generation, _mm256_and_si256(_mm256_srli_epi32(lo, 9), tag_bits)));
    const __m256i may = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(x, 15), zero),
                                        _mm256_cmpeq_epi32(_mm256_srli_epi32(x, 23), one));
    uint32_t bits = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(may));
    while (bits != 0) {
      out[k++] = c + (uint32_t)__builtin_ctz(bits);
      bits &= bits - 1;
    }
  }
  for (; c < n; c++)
    if (native_table_may_hold(t, v[c])) out[k++] = c;
  return k;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
