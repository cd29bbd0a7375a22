// The modulus context of the SSE2 code path and its SSE2 lane forms: the
// quotient estimates still come from the x87 unit in long double, rounded
// toward zero (mulmod.h); only the 64-bit integer products and the final
// correction move to the SSE2 integer unit, two 64-bit lanes per 128-bit
// value. The contract of every product is the one in mulmod.h.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "arith/mulmod.h"

// The x87 context of p, and p broadcast for the lanes: {p, p} and
// {p >> 32, p >> 32}. The scalar products of mulmod.h run on x87.
struct mulmod_sse2_t {
  mulmod_t x87;
  __m128i p;
  __m128i p_high;
};

// Opens the x87 context for p and broadcasts p; closed by mulmod_fini on
// the x87 member.
void mulmod_init_sse2(mulmod_sse2_t *ctx, uint64_t p);

// Low 64 bits of x*y per lane from three 32x32 products (xl*yl, xl*yh,
// xh*yl); xh*yh only reaches bits 64 and up. yh holds y >> 32 per lane.
inline __m128i mul_low64_sse2(__m128i x, __m128i y, __m128i yh) {
  __m128i xh = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 1, 1));
  __m128i cross = _mm_add_epi64(_mm_mul_epu32(x, yh), _mm_mul_epu32(xh, y));
  return _mm_add_epi64(_mm_mul_epu32(x, y), _mm_slli_epi64(cross, 32));
}

// x*b mod p per lane from the truncated estimates q (as in mulmod64_pre):
// t - p is negative exactly where t < p, and its sign, spread over the lane,
// selects the lanes that get p back.
inline __m128i mulmod_lanes_sse2(__m128i x, __m128i b, __m128i bh, __m128i q,
                                 __m128i p, __m128i ph) {
  __m128i t = _mm_sub_epi64(mul_low64_sse2(x, b, bh), mul_low64_sse2(q, p, ph));
  t = _mm_sub_epi64(t, p);
  __m128i negative = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), _MM_SHUFFLE(3, 3, 1, 1));
  return _mm_add_epi64(t, _mm_and_si128(negative, p));
}

// b^e mod p: the iterations and estimates of powmod64, the integer work in
// SSE2 lanes; bit-identical to powmod64.
uint64_t powmod64_sse2(const mulmod_sse2_t &ctx, uint64_t b, uint64_t e);
