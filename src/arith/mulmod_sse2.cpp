// The modulus context of the SSE2 code path and its modular power, which
// takes the same quotient estimates as powmod64 and does the integer work
// in SSE2 lanes (mulmod_lanes_sse2 in mulmod.h).
#include "arith/mulmod.h"

alignas(16) uint64_t mulmod_p_sse2[2];
alignas(16) uint64_t mulmod_p_high_sse2[2];

uint16_t mulmod_init_sse2(uint64_t p) {
  mulmod_p_sse2[0] = mulmod_p_sse2[1] = p;
  mulmod_p_high_sse2[0] = mulmod_p_high_sse2[1] = p >> 32;
  return mulmod_init(p);
}

// Lane 0 holds b, lane 1 holds r. An iteration with the exponent bit set
// forms b*b and r*b at once; with the bit clear only lane 0 is kept.
uint64_t powmod64_sse2(uint64_t b, uint64_t e, [[maybe_unused]] uint64_t p) {
  const __m128i p2 = _mm_load_si128((const __m128i *)mulmod_p_sse2);
  const __m128i p2_high = _mm_load_si128((const __m128i *)mulmod_p_high_sse2);
  alignas(16) uint64_t lanes[2] = {b, 1};
  alignas(16) uint64_t q[2] = {0, 0};
  __m128i x = _mm_load_si128((const __m128i *)lanes);
  while (e != 0) {
    long double s = mulmod_scale(lanes[0]);
    __m128i b2 = _mm_unpacklo_epi64(x, x);
    __m128i b2_high = _mm_srli_epi64(b2, 32);
    q[0] = truncate_to_u64(to_long_double(lanes[0]) * s);
    if (e & 1) {
      q[1] = truncate_to_u64(to_long_double(lanes[1]) * s);
      x = mulmod_lanes_sse2(x, b2, b2_high, _mm_load_si128((const __m128i *)q), p2, p2_high);
    } else {
      q[1] = 0;
      __m128i y = mulmod_lanes_sse2(x, b2, b2_high, _mm_load_si128((const __m128i *)q), p2, p2_high);
      x = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(x), _mm_castsi128_pd(y)));
    }
    _mm_store_si128((__m128i *)lanes, x);
    e >>= 1;
  }
  return lanes[1];
}
