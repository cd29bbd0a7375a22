// The AVX-512 kernel of the characters' logarithms
// (character_log_kernels.h): up to 64 characters in eight 64-bit vectors,
// each power broadcast and compared with all of them, its exponent merged
// into the lanes it matches. Compiled for AVX-512 F by the target pragma
// below, after every include, as in arith/vmulmod_avx512.cpp; run only when
// cpu_has(CPU_AVX512) holds.
#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "subseq/character_log_kernels.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The logs of count <= 8*K characters, the lanes past count masked off.
template <int K>
inline void log_lanes(const uint64_t *P, uint32_t l, const uint64_t *chi, uint32_t count,
                      uint8_t *logs) {
  __mmask8 lanes[K];
  __m512i c[K], found[K];
  for (int k = 0; k < K; k++) {
    const uint32_t first = 8 * k, left = count > first ? count - first : 0;
    lanes[k] = (__mmask8)((1u << (left < 8 ? left : 8)) - 1);
    c[k] = _mm512_maskz_loadu_epi64(lanes[k], chi + first);
    found[k] = _mm512_set1_epi64(l);
  }
  __m512i e = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi64(1);
  for (uint32_t i = 0; i < l; i++) {
    const __m512i v = _mm512_set1_epi64((long long)P[i]);
    for (int k = 0; k < K; k++)
      found[k] = _mm512_mask_mov_epi64(found[k], _mm512_cmpeq_epi64_mask(c[k], v), e);
    e = _mm512_add_epi64(e, one);
  }
  for (int k = 0; k < K; k++) _mm512_mask_cvtepi64_storeu_epi8(logs + 8 * k, lanes[k], found[k]);
}

}  // namespace

void character_logs_avx512(const uint64_t *P, uint32_t l, const uint64_t *chi, uint32_t n,
                           uint8_t *logs) {
  uint32_t x = 0;
  for (; x + 64 <= n; x += 64) log_lanes<8>(P, l, chi + x, 64, logs + x);
  const uint32_t left = n - x;
  if (left == 0) return;
  [&]<int... K>(std::integer_sequence<int, K...>) {
    // The call whose K + 1 vectors hold the rest.
    ((left <= 8 * (K + 1) && left > 8 * K ? log_lanes<K + 1>(P, l, chi + x, left, logs + x)
                                          : void()),
     ...);
  }(std::make_integer_sequence<int, 8>());
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
