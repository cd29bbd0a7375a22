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
// forms b*b and r*b at once; with the bit clear only lane 0 is kept. The x87
// estimates read scalar copies of the lanes.
uint64_t powmod64_sse2(uint64_t b, uint64_t e, [[maybe_unused]] uint64_t p) {
  const __m128i p2 = _mm_load_si128((const __m128i *)mulmod_p_sse2);
  const __m128i p2_high = _mm_load_si128((const __m128i *)mulmod_p_high_sse2);
  uint64_t r = 1;
  __m128i x = _mm_set_epi64x((int64_t)r, (int64_t)b);
  while (e != 0) {
    long double s = mulmod_scale(b);
    __m128i b2 = _mm_unpacklo_epi64(x, x);
    __m128i b2_high = _mm_srli_epi64(b2, 32);
    int64_t q_b = (int64_t)truncate_to_u64(to_long_double(b) * s);
    if (e & 1) {
      int64_t q_r = (int64_t)truncate_to_u64(to_long_double(r) * s);
      x = mulmod_lanes_sse2(x, b2, b2_high, _mm_set_epi64x(q_r, q_b), p2, p2_high);
      r = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x));
    } else {
      __m128i y = mulmod_lanes_sse2(x, b2, b2_high, _mm_set_epi64x(0, q_b), p2, p2_high);
      x = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(x), _mm_castsi128_pd(y)));
    }
    b = (uint64_t)_mm_cvtsi128_si64(x);
    e >>= 1;
  }
  return r;
}
