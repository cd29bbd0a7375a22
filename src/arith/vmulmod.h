// Batch routines: dst[i] = src[i]*b mod p for a run of elements, with b the
// current multiplier set by vmul_set (x87) or vmul_set_sse2 (SSE2) and s its
// scaled multiplier, which the caller holds and passes in. All reads of a
// chunk precede its writes, so dst may be src (in place) or src + chunk size
// (extending a geometric progression). Elements processed (the arrays need
// room for all of them):
//   vmulmod_2, vmulmod_4:  2 if n <= 2, else n rounded up to even
//   vmulmod_8:             2 if n <= 2, 4 if n is 3 or 4, else n rounded up to a multiple of 4
//   vmulmod_sse2_2:        2 if n <= 2, else n rounded up to even
//   vmulmod_sse2_4/8/16:   4 if n <= 4, else n rounded up to a multiple of 4
// Alignment: sse2_4 needs src 16-byte aligned; sse2_8 and sse2_16 need src and dst 16-byte aligned.
#pragma once
#include <cstdint>

// Current multiplier: {b, b} and {b >> 32, b >> 32}; vmul_set writes only vmul_b_sse2[0].
alignas(16) extern uint64_t vmul_b_sse2[2];
alignas(16) extern uint64_t vmul_b_high_sse2[2];

long double vmul_set(uint64_t b);
void vmulmod_2(const uint64_t *src, uint64_t *dst, int32_t n, long double s);
void vmulmod_4(const uint64_t *src, uint64_t *dst, int32_t n, long double s);
void vmulmod_8(const uint64_t *src, uint64_t *dst, int32_t n, long double s);

long double vmul_set_sse2(uint64_t b);
void vmulmod_sse2_2(const uint64_t *src, uint64_t *dst, int32_t n, long double s);
void vmulmod_sse2_4(const uint64_t *src, uint64_t *dst, int32_t n, long double s);
void vmulmod_sse2_8(const uint64_t *src, uint64_t *dst, int32_t n, long double s);
void vmulmod_sse2_16(const uint64_t *src, uint64_t *dst, int32_t n, long double s);
