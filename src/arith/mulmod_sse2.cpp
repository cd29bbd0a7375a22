// The modulus context of the SSE2 code path and its modular power, which
// takes the same quotient estimates as powmod64 and does the integer work
// in SSE2 lanes (mulmod_lanes_sse2 in mulmod_sse2.h).
#include "arith/mulmod_sse2.h"

void mulmod_init_sse2(mulmod_sse2_t *ctx, uint64_t p) {
  ctx->p = _mm_set1_epi64x((int64_t)p);
  ctx->p_high = _mm_set1_epi64x((int64_t)(p >> 32));
  mulmod_init(&ctx->x87, p);
}

// Lane 0 holds b, lane 1 holds r. An iteration with the exponent bit set
// forms b*b and r*b at once; with the bit clear only lane 0 is kept. The x87
// estimates read scalar copies of the lanes.
uint64_t powmod64_sse2(const mulmod_sse2_t &ctx, uint64_t b, uint64_t e) {
  const __m128i p2 = ctx.p, p2_high = ctx.p_high;
  uint64_t r = 1;
  __m128i x = _mm_set_epi64x((int64_t)r, (int64_t)b);
  while (e != 0) {
    const long double s = mulmod_scale(ctx.x87, b).s;
    __m128i b2 = _mm_unpacklo_epi64(x, x);
    __m128i b2_high = _mm_srli_epi64(b2, 32);
    int64_t q_b = (int64_t)mulmod_quotient_pre(b, s);
    if (e & 1) {
      int64_t q_r = (int64_t)mulmod_quotient_pre(r, s);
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
