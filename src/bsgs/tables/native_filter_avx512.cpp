// The AVX-512 routines of the native path's bit filter (declared in
// native_filter.h): the run of baby-step insertions with its words and bits
// made sixteen at a time, and the lookups sixteen at a time. Their words
// are read by scalar loads into an array first, which on the processor
// measured took less time than a gather. Compiled for AVX-512 function by
// function (the target pragma below, after every include); called only when
// cpu_has(CPU_AVX2_FMA | CPU_AVX512) holds.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "bsgs/tables/native_filter.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
// The intrinsics' header fills the unused merge operand of each unmasked
// instruction with a value initialised from itself, which GCC reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Entries per block of the insertion run, and targets per block of the
// lookups: their words, bits or indices wait in arrays on the stack, in the
// L1 cache.
constexpr uint32_t RUN_BLOCK = 256;
constexpr uint32_t PASS_BLOCK = 512;

// The low 32 bits of v[0 ... 15] in one register, in order, and the 64-bit
// halves they come from.
static inline __m512i low_halves(__m512i a, __m512i b) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  return _mm512_permutex2var_epi32(a, even, b);
}
static inline __m512i low_halves(const uint64_t *v) {
  return low_halves(_mm512_loadu_si512(v), _mm512_loadu_si512(v + 8));
}

// native_filter_word and native_filter_bits of sixteen low halves.
static inline __m512i words_of(__m512i lo, __m512i mask) {
  return _mm512_and_si512(_mm512_srli_epi32(lo, 15), mask);
}
static inline __m512i bits_of(__m512i lo) {
  const __m512i low5 = _mm512_set1_epi32(31), one = _mm512_set1_epi32(1);
  const __m512i b0 = _mm512_sllv_epi32(one, _mm512_and_si512(lo, low5));
  const __m512i b1 = _mm512_sllv_epi32(one, _mm512_and_si512(_mm512_srli_epi32(lo, 5), low5));
  const __m512i b2 = _mm512_sllv_epi32(one, _mm512_and_si512(_mm512_srli_epi32(lo, 10), low5));
  const __m512i b3 = _mm512_sllv_epi32(one, _mm512_srli_epi32(lo, 27));
  return _mm512_or_si512(_mm512_ternarylogic_epi32(b0, b1, b2, 0xFE), b3);  // b0 | b1 | b2 | b3
}

// As the AVX2 run, sixteen entries per vector step.
uint32_t native_filter_insert_run_avx512(native_filter_t &f, uint32_t m) {
  // A copy that the insertions' stores cannot change, so that its fields
  // stay in registers.
  const native_filter_t c = f;
  const uint64_t *const v = c.values;
  const __m512i mark = _mm512_set1_epi64((long long)v[0]);
  const __m512i mask = _mm512_set1_epi32((int)c.mask);
  for (uint32_t i = 0; i <= c.mask; i += 16) _mm512_store_si512(c.words + i, _mm512_setzero_si512());
  alignas(64) uint32_t word[RUN_BLOCK], bits[RUN_BLOCK];
  for (uint32_t b = 0;; b += RUN_BLOCK) {
    const uint32_t size = m + 1 - b < RUN_BLOCK ? m + 1 - b : RUN_BLOCK;
    // Entries of the block before the end mark (index 0 is none).
    // The mark's lanes gathered over the block's vectors, with no branch
    // per vector; where it came (nearly never: only where 5^Q has an order
    // below m) the values of the block are searched for it.
    uint32_t n = size;
    uint32_t i = 0;
    __mmask8 seen = 0;
    for (; i + 16 <= size; i += 16) {
      const __m512i x = _mm512_loadu_si512(v + b + i);
      const __m512i y = _mm512_loadu_si512(v + b + i + 8);
      const __m512i lo = low_halves(x, y);
      _mm512_store_si512(word + i, words_of(lo, mask));
      _mm512_store_si512(bits + i, bits_of(lo));
      const __mmask8 lanes = b + i == 0 ? (__mmask8)0xFE : (__mmask8)0xFF;
      seen |= _mm512_mask_cmpeq_epi64_mask(lanes, x, mark) | _mm512_cmpeq_epi64_mask(y, mark);
    }
    if (seen != 0)
      for (n = b == 0 ? 1 : 0; v[b + n] != v[0]; n++) {
      }
    n = native_filter_enter_block(c, b, i, size, n, word, bits);
    if (n < size) {
      f.count = b + n;
      return b + n;
    }
  }
}

// Block by block: the words' indices, the words by scalar loads, then the
// test of each target's bits against its word. The indices (below 2^16)
// wait in 16-bit entries, four to a load, so that a word costs one load of
// its own and its store, not three memory accesses: the lookups' loads and
// stores are what this loop waits for. Alone, 2268 lookups took 0.9 of
// the time that 32-bit indices, one load each, took.
uint32_t native_filter_pass_avx512(const native_filter_t &f, const uint64_t *v, uint32_t n,
                                   uint32_t *out) {
  const __m512i mask = _mm512_set1_epi32((int)f.mask);
  const uint32_t *const words = f.words;
  alignas(64) uint16_t index[PASS_BLOCK];
  alignas(64) uint32_t word[PASS_BLOCK];
  const uint32_t whole = n / 16 * 16;
  uint32_t k = 0;
  for (uint32_t b = 0; b < whole; b += PASS_BLOCK) {
    const uint32_t size = whole - b < PASS_BLOCK ? whole - b : PASS_BLOCK;
    for (uint32_t i = 0; i < size; i += 16)
      _mm256_store_si256((__m256i *)(index + i),
                         _mm512_cvtepi32_epi16(words_of(low_halves(v + b + i), mask)));
#pragma GCC unroll 2
    for (uint32_t i = 0; i < size; i += 4) {
      uint64_t four;
      memcpy(&four, index + i, sizeof four);
      word[i] = words[four & 0xFFFF];
      word[i + 1] = words[four >> 16 & 0xFFFF];
      word[i + 2] = words[four >> 32 & 0xFFFF];
      word[i + 3] = words[four >> 48];
    }
    for (uint32_t i = 0; i < size; i += 16) {
      // The bits of each lane that its word lacks: none where it may be held.
      const __m512i missing =
          _mm512_andnot_si512(_mm512_load_si512(word + i), bits_of(low_halves(v + b + i)));
      uint32_t may = (uint32_t)_mm512_testn_epi32_mask(missing, missing);
      while (may != 0) {
        out[k++] = b + i + (uint32_t)__builtin_ctz(may);
        may &= may - 1;
      }
    }
  }
  for (uint32_t c = whole; c < n; c++)
    if (native_filter_may_hold(f, v[c])) out[k++] = c;
  return k;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
