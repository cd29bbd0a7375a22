// The AVX-512 Legendre filter kernel (legendre_filter.h), sixteen lanes of
// the test at a time: the residues and sign words gathered, the passing
// lanes compressed to the front. Compiled for AVX-512 F by the target
// pragma below, after every include, as in arith/vmulmod_avx512.cpp; run
// only when cpu_has(CPU_AVX512) holds.
#include <immintrin.h>

#include <cstdint>

#include "subseq/legendre_filter.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

inline __m512i load16(const uint32_t *x) { return _mm512_load_si512((const void *)x); }

// The low and the high eight 32-bit lanes as doubles.
inline __m512d low_half(__m512i v) { return _mm512_cvtepu32_pd(_mm512_castsi512_si256(v)); }
inline __m512d high_half(__m512i v) { return _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(v, 1)); }

// x mod u for x < 2^32 and 1 <= u < 2^30 (every odd part with a table is
// below 2^29), from inverse = 1/u to nearest: the rounded product
// x*inverse lies within a relative 2^-52 of x/u, so within less than 1/u of
// it, and x/u lies at least 1/u below any integer above it; its integer
// part q is floor(x/u) or, where x/u is an integer, possibly one below, and
// x - q*u lies in [0, 2u). Where it is u or more, subtracting u leaves a
// smaller unsigned value; where not, the difference wraps above it.
inline __m512i mod_by_inverse(__m512i x, __m512i u, const double *inverse) {
  const __m256i q_low = _mm512_cvttpd_epu32(_mm512_mul_pd(low_half(x), _mm512_load_pd(inverse)));
  const __m256i q_high =
      _mm512_cvttpd_epu32(_mm512_mul_pd(high_half(x), _mm512_load_pd(inverse + 8)));
  const __m512i q = _mm512_inserti64x4(_mm512_castsi256_si512(q_low), q_high, 1);
  const __m512i r = _mm512_sub_epi32(x, _mm512_mullo_epi32(q, u));
  return _mm512_min_epu32(r, _mm512_sub_epi32(r, u));
}

// The signs take no more words than the tables.
static_assert(LEGENDRE_TABLE_BYTES / sizeof(uint32_t) * 32 <= UINT32_MAX);

}  // namespace

// Two passes: the bit of each lane's sign (its first word times 32 plus x,
// below 2^32 as the signs take at most the tables' 2^24 words) into passed,
// with the sign words fetched ahead for all lanes, so that their cache
// misses overlap; then the signs and the passing lanes, which overwrite the
// bits of their own block only.
uint32_t legendre_filter_avx512(const uint32_t *residues, uint32_t r20, uint32_t *passed,
                                uint64_t *ks) {
  const legendre_lanes_t &l = legendre_lanes;
  for (uint32_t i = 0; i < l.count; i += LEGENDRE_LANES) {
    const __m512i u = load16(l.odd_part + i);
    const __m512i half = _mm512_i32gather_epi32(load16(l.group + i), residues, 4);
    const __m512i x = mod_by_inverse(half, u, l.inverse + i);
    _mm512_storeu_si512((void *)(passed + i),
                       _mm512_add_epi32(_mm512_slli_epi32(load16(l.signs + i), 5), x));
  }
  for (uint32_t i = 0; i < l.count; i++) __builtin_prefetch(legendre_sign_words + passed[i] / 32);
  const __m512i phase = _mm512_set1_epi32((int)(1u << r20));
  const __m512i one = _mm512_set1_epi32(1), low_5 = _mm512_set1_epi32(31);
  __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i step = _mm512_set1_epi32((int)LEGENDRE_LANES);
  uint32_t n = 0;
  for (uint32_t i = 0; i < l.count; i += LEGENDRE_LANES) {
    const __m512i bit = _mm512_loadu_si512((const void *)(passed + i));
    const __m512i words =
        _mm512_i32gather_epi32(_mm512_srli_epi32(bit, 5), legendre_sign_words, 4);
    const __mmask16 plus =
        _mm512_test_epi32_mask(_mm512_srlv_epi32(words, _mm512_and_si512(bit, low_5)), one);
    const __m512i selected = _mm512_mask_blend_epi32(plus, load16(l.minus + i), load16(l.plus + i));
    const __mmask16 pass = _mm512_test_epi32_mask(selected, phase);
    _mm512_storeu_si512((void *)(passed + n), _mm512_maskz_compress_epi32(pass, index));
    const __m512i k = _mm512_maskz_compress_epi32(pass, load16(l.k + i));
    _mm512_storeu_si512((void *)(ks + n), _mm512_cvtepu32_epi64(_mm512_castsi512_si256(k)));
    _mm512_storeu_si512((void *)(ks + n + 8),
                        _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(k, 1)));
    n += (uint32_t)__builtin_popcount(pass);
    index = _mm512_add_epi32(index, step);
  }
  return n;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
