// The process-wide tables of the stronger power-residue test (the primes l
// from 7 to the bound, with their divisibility constants, the residues of
// d*Q^-1 and the inverses mod l), and its per-prime steps that need no
// modular arithmetic: which l divide p - 1, and the exponent (p-1)/(E*F).
#include "subseq/power_characters.h"

#include <emmintrin.h>

character_prime_t character_primes[MAX_CHARACTER_PRIMES];
uint32_t character_prime_count = 0;
character_lanes_t character_lanes;

// x^-1 mod 2^64 for odd x: Newton's step y' = y(2 - xy) doubles the correct
// low bits, from the 3 bits of y = x (x*x = 1 mod 8).
static uint64_t inverse_mod_2_64(uint64_t x) {
  uint64_t y = x;
  for (int i = 0; i < 5; i++) y *= 2 - x * y;
  return y;
}

void character_primes_init(uint32_t bound, uint32_t q) {
  character_prime_count = 0;
  for (uint32_t i = 0; i < CHARACTER_LANES; i++) {
    character_lanes.inverse[i] = 1;
    character_lanes.limit[i] = 0;
  }
  for (uint32_t l = 7; l <= bound && l <= MAX_CHARACTER_BOUND; l += 2) {
    bool prime = true;
    for (uint32_t f = 3; f * f <= l; f += 2) prime &= l % f != 0;
    if (!prime) continue;
    character_prime_t &cp = character_primes[character_prime_count++];
    cp.l = l;
    cp.inverse = inverse_mod_2_64(l);
    cp.limit = UINT64_MAX / l;
    cp.reciprocal = reciprocal_32(l);
    character_lanes.inverse[character_prime_count - 1] = cp.inverse;
    character_lanes.limit[character_prime_count - 1] = cp.limit;
    uint32_t q_inverse = 1;
    while (q * q_inverse % l != 1) q_inverse++;
    for (uint32_t d = 0; d < 720; d++) cp.logs_of_d[d] = (uint8_t)(d % l * q_inverse % l);
    for (uint32_t e = 0; e < l; e++) cp.logs_of_n[e] = (uint8_t)(e * q_inverse % l);
    cp.inverses[0] = 0;
    for (uint32_t v = 1; v < l; v++) {
      uint32_t w = 1;
      while (v * w % l != 1) w++;
      cp.inverses[v] = (uint8_t)w;
    }
  }
}

uint32_t find_character_primes(uint64_t p, prime_characters_t &c) {
  const uint64_t even = p - 1;
  uint32_t count = 0;
  uint64_t product = 1;
  for (uint32_t i = 0; i < character_prime_count && count < MAX_DIVIDING; i++) {
    const character_prime_t &cp = character_primes[i];
    if (even * cp.inverse <= cp.limit) {
      c.dividing[count++] = (uint8_t)i;
      product *= cp.l;
    }
  }
  c.count = count;
  c.product = product;
  return count;
}

uint64_t power_exponent(uint64_t p, int32_t code, const prime_characters_t &c) {
  uint64_t odd = c.product;
  uint32_t shift;
  if (code > 0) {
    shift = (uint32_t)__builtin_ctz((uint32_t)code);
    odd *= (uint32_t)code >> shift;
  } else {
    shift = code < 0 ? (uint32_t)-code : 1;
  }
  // (p - 1) >> shift is an exact multiple of odd, so its product with the
  // inverse of odd mod 2^64 is the quotient.
  return ((p - 1) >> shift) * inverse_mod_2_64(odd);
}

void stride_residues_of_d(prime_characters_t &c, uint32_t q, uint32_t count) {
  // g = Q^-1 mod L from Q^-1 mod each stride prime, and 1/L mod 2^64 for
  // the exact quotient (Q*g - 1)/L.
  uint8_t inverses[MAX_STRIDE_PRIMES];
  uint32_t digits[MAX_STRIDE_PRIMES];
  uint64_t l_inverse = 1;
  for (uint32_t i = 0; i < c.used; i++) {
    const character_prime_t &cp = character_primes[c.dividing[c.used_place[i]]];
    inverses[i] = cp.logs_of_d[1];
    l_inverse *= cp.inverse;
  }
  const uint32_t L = c.stride;
  const uint32_t g = stride_offset(c, inverses, 0, digits);
  const int32_t step = (int32_t)(((uint64_t)q * g - 1) * l_inverse);
  // From d to d + 1, Q*B_d - d grows by Q*g - 1, less Q*L where B_d + g
  // wraps past L; so from d to d + 8 by the same for the pair (B_8, K_8).
  // Eight such chains in the 16-bit lanes of an SSE2 register (B_d < L <
  // 2^16, |K_d| < Q), not one: each step waits for the one before it. The
  // last block may write past count, within the 720 entries.
  uint16_t b[9];
  int16_t k[9];
  b[0] = 0;
  k[0] = 0;
  for (uint32_t j = 0; j < 8; j++) {
    const bool wrap = b[j] + g >= L;
    b[j + 1] = (uint16_t)(b[j] + g - (wrap ? L : 0));
    k[j + 1] = (int16_t)(k[j] + step - (wrap ? (int32_t)q : 0));
  }
  static_assert(sizeof c.residue_of_d / sizeof c.residue_of_d[0] % 8 == 0);
  // B + B_8 wraps where B >= L - B_8, that is where the saturated L - B_8 - B
  // is 0; the sums then taken modulo 2^16 are exact.
  const __m128i threshold = _mm_set1_epi16((int16_t)(L - b[8]));
  const __m128i b8 = _mm_set1_epi16((int16_t)b[8]), k8 = _mm_set1_epi16(k[8]);
  const __m128i l16 = _mm_set1_epi16((int16_t)L), q16 = _mm_set1_epi16((int16_t)q);
  __m128i bv = _mm_loadu_si128((const __m128i *)b), kv = _mm_loadu_si128((const __m128i *)k);
  for (uint32_t d = 0; d < count; d += 8) {
    _mm_storeu_si128((__m128i *)(c.residue_of_d + d), bv);
    _mm_storeu_si128((__m128i *)(c.quotient_of_d + d), kv);
    const __m128i wrap = _mm_cmpeq_epi16(_mm_subs_epu16(threshold, bv), _mm_setzero_si128());
    bv = _mm_sub_epi16(_mm_add_epi16(bv, b8), _mm_and_si128(wrap, l16));
    kv = _mm_sub_epi16(_mm_add_epi16(kv, k8), _mm_and_si128(wrap, q16));
  }
}
