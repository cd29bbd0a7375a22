// The AVX2 routines of the native path's bit filter (declared in
// native_filter.h): the run of baby-step insertions, whose words and bits
// are made eight at a time; the lookups eight at a time, one gather of their
// words; and the search of the baby steps for the rare value that passes.
// Compiled for AVX2 function by function (the target pragma below, after
// every include, so that no inline function of a header gets a copy built
// for it); called only when cpu_has_avx2_fma() holds.
#include <immintrin.h>

#include <cstdint>

#include "bsgs/tables/native_filter.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Entries per block of the insertion run: their words and bits wait in two
// arrays on the stack, in the L1 cache.
constexpr uint32_t RUN_BLOCK = 256;

// The low 32 bits of the four values a and the four b in one register, in
// order: word and bits come from them alone.
static inline __m256i low_halves(__m256i a, __m256i b) {
  // a0 a2 b0 b2 | a4 a6 b4 b6 in 32-bit lanes, then the 64-bit pairs in order.
  const __m256 even = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b),
                                        _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(even), _MM_SHUFFLE(3, 1, 2, 0));
}

// native_filter_word and native_filter_bits of eight low halves.
static inline __m256i words_of(__m256i lo, __m256i mask) {
  return _mm256_and_si256(_mm256_srli_epi32(lo, 15), mask);
}
static inline __m256i bits_of(__m256i lo) {
  const __m256i low5 = _mm256_set1_epi32(31), one = _mm256_set1_epi32(1);
  const __m256i b0 = _mm256_sllv_epi32(one, _mm256_and_si256(lo, low5));
  const __m256i b1 = _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(lo, 5), low5));
  const __m256i b2 = _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(lo, 10), low5));
  const __m256i b3 = _mm256_sllv_epi32(one, _mm256_srli_epi32(lo, 27));
  return _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
}

// Block by block within values[0 ... m]: first the words, the bits and the
// end mark's position, then the insertions, each an OR into its word.
uint32_t native_filter_insert_run_avx2(native_filter_t &f, uint32_t m) {
  // A copy that the insertions' stores cannot change, so that its fields
  // stay in registers.
  const native_filter_t c = f;
  const uint64_t *const v = c.values;
  const __m256i mark = _mm256_set1_epi64x((long long)v[0]);
  const __m256i mask = _mm256_set1_epi32((int)c.mask);
  for (uint32_t i = 0; i <= c.mask; i += 8)
    _mm256_store_si256((__m256i *)(c.words + i), _mm256_setzero_si256());
  alignas(32) uint32_t word[RUN_BLOCK], bits[RUN_BLOCK];
  for (uint32_t b = 0;; b += RUN_BLOCK) {
    const uint32_t size = m + 1 - b < RUN_BLOCK ? m + 1 - b : RUN_BLOCK;
    // Entries of the block before the end mark (index 0 is none).
    // The mark's lanes gathered over the block's vectors, as in the AVX-512
    // run, index 0 left out.
    uint32_t n = size;
    uint32_t i = 0;
    __m256i seen = _mm256_setzero_si256();
    const __m256i after_first = _mm256_setr_epi64x(0, -1, -1, -1), every = _mm256_set1_epi64x(-1);
    for (; i + 8 <= size; i += 8) {
      const __m256i x = _mm256_loadu_si256((const __m256i *)(v + b + i));
      const __m256i y = _mm256_loadu_si256((const __m256i *)(v + b + i + 4));
      const __m256i lo = low_halves(x, y);
      _mm256_store_si256((__m256i *)(word + i), words_of(lo, mask));
      _mm256_store_si256((__m256i *)(bits + i), bits_of(lo));
      const __m256i lanes = b + i == 0 ? after_first : every;
      seen = _mm256_or_si256(seen, _mm256_and_si256(_mm256_cmpeq_epi64(x, mark), lanes));
      seen = _mm256_or_si256(seen, _mm256_cmpeq_epi64(y, mark));
    }
    if (!_mm256_testz_si256(seen, seen))
      for (n = b == 0 ? 1 : 0; v[b + n] != v[0]; n++) {
      }
    n = native_filter_enter_block(c, b, i, size, n, word, bits);
    if (n < size) {
      f.count = b + n;
      return b + n;
    }
  }
}

uint32_t native_filter_pass_avx2(const native_filter_t &f, const uint64_t *v, uint32_t n,
                                 uint32_t *out) {
  const __m256i mask = _mm256_set1_epi32((int)f.mask);
  const __m256i zero = _mm256_setzero_si256();
  const int *const words = (const int *)f.words;
  uint32_t k = 0, c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m256i lo = low_halves(_mm256_loadu_si256((const __m256i *)(v + c)),
                                  _mm256_loadu_si256((const __m256i *)(v + c + 4)));
    const __m256i word = _mm256_i32gather_epi32(words, words_of(lo, mask), 4);
    // The bits of each lane that its word lacks: none where it may be held.
    const __m256i missing = _mm256_andnot_si256(word, bits_of(lo));
    uint32_t may =
        (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(missing, zero)));
    while (may != 0) {
      out[k++] = c + (uint32_t)__builtin_ctz(may);
      may &= may - 1;
    }
  }
  for (; c < n; c++)
    if (native_filter_may_hold(f, v[c])) out[k++] = c;
  return k;
}

// Sixteen values per test; the group that holds v is read again one by one.
uint32_t native_filter_find_avx2(const native_filter_t &f, uint64_t v) {
  const uint64_t *const values = f.values;
  const uint32_t count = f.count;
  const __m256i x = _mm256_set1_epi64x((long long)v);
  uint32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m256i a = _mm256_cmpeq_epi64(_mm256_loadu_si256((const __m256i *)(values + j)), x);
    const __m256i b = _mm256_cmpeq_epi64(_mm256_loadu_si256((const __m256i *)(values + j + 4)), x);
    const __m256i c = _mm256_cmpeq_epi64(_mm256_loadu_si256((const __m256i *)(values + j + 8)), x);
    const __m256i d = _mm256_cmpeq_epi64(_mm256_loadu_si256((const __m256i *)(values + j + 12)), x);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; j < count; j++)
    if (values[j] == v) return j;
  return HASH_NONE;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
