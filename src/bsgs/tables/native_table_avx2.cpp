// The lookups of the native hash table eight at a time with AVX2 (declared
// in native_table.h): one gather reads the eight slots, and a mask of
// the slots that may hold their value leaves the rare rest to the scalar
// lookup. Compiled for AVX2 function by function (the target pragma below,
// after every include, so that no inline function of a header gets a copy
// built for it); called only when cpu_has_avx2_fma() holds.
#include <immintrin.h>

#include <cstdint>

#include "bsgs/tables/native_table.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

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
