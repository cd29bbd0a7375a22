// Batch routines: dst[i] = src[i]*b mod p for a run of elements with one
// fixed multiplier b, for the giant steps (in place) and the baby steps and
// ladders (dst = src + chunk size, extending a geometric progression). All
// reads of a chunk precede its writes, so both forms are sound. The x87
// routines take the multiplier of mulmod_scale, the SSE2 routines that of
// vmul_set_sse2. Elements processed (the arrays need room for all of them):
//   vmulmod_2, vmulmod_4:  2 if n <= 2, else n rounded up to even
//   vmulmod_8:             2 if n <= 2, 4 if n is 3 or 4, else n rounded up to a multiple of 4
//   vmulmod_sse2_2:        2 if n <= 2, else n rounded up to even
//   vmulmod_sse2_4/8/16:   4 if n <= 4, else n rounded up to a multiple of 4
// Alignment: sse2_4 needs src 16-byte aligned; sse2_8 and sse2_16 need src
// and dst 16-byte aligned. The x87 routines also run in an SSE2 context, on
// its x87 member.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "arith/mulmod.h"
#include "arith/mulmod_sse2.h"

// One signature for every routine of a kind, so that each is declared once.
typedef void vmulmod_x87_routine_t(const mulmod_t &ctx, const mulmod_pre_t &m,
                                   const uint64_t *src, uint64_t *dst, int32_t n);
vmulmod_x87_routine_t vmulmod_2, vmulmod_4, vmulmod_8;

// A fixed multiplier of the SSE2 routines: {b, b}, {b >> 32, b >> 32} and
// the scaled multiplier of b.
struct vmul_sse2_t {
  __m128i b;
  __m128i b_high;
  long double s;
};

inline vmul_sse2_t vmul_set_sse2(const mulmod_sse2_t &ctx, uint64_t b) {
  return {_mm_set1_epi64x((int64_t)b), _mm_set1_epi64x((int64_t)(b >> 32)),
          mulmod_scale(ctx.x87, b).s};
}

typedef void vmulmod_sse2_routine_t(const mulmod_sse2_t &ctx, const vmul_sse2_t &m,
                                    const uint64_t *src, uint64_t *dst, int32_t n);
vmulmod_sse2_routine_t vmulmod_sse2_2, vmulmod_sse2_4, vmulmod_sse2_8, vmulmod_sse2_16;
