// The AVX-512 kernel of find_character_primes (power_characters.h): p - 1
// times l^-1 mod 2^64 against (2^64 - 1)/l for eight primes l per vector,
// the lanes that divide gathered as the bits of one word, then walked in
// increasing order. Compiled for AVX-512 F and DQ by the target pragma
// below, after every include, as in arith/vmulmod_avx512.cpp; run only
// when cpu_has(CPU_AVX512) holds.
#include <immintrin.h>

#include <cstdint>

#include "subseq/power_characters.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif

uint32_t find_character_primes_avx512(uint64_t p, prime_characters_t &c) {
  const __m512i even = _mm512_set1_epi64((long long)(p - 1));
  uint64_t bits = 0;
  for (uint32_t v = 0; v < CHARACTER_LANES / 8; v++) {
    const __m512i x = _mm512_mullo_epi64(even, _mm512_load_si512(character_lanes.inverse + 8 * v));
    const __mmask8 k = _mm512_cmple_epu64_mask(x, _mm512_load_si512(character_lanes.limit + 8 * v));
    bits |= (uint64_t)k << (8 * v);
  }
  uint32_t count = 0;
  uint64_t product = 1;
  for (; bits != 0 && count < MAX_DIVIDING; bits &= bits - 1) {
    const uint32_t i = (uint32_t)__builtin_ctzll(bits);
    c.dividing[count++] = (uint8_t)i;
    product *= character_primes[i].l;
  }
  c.count = count;
  c.product = product;
  return count;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
