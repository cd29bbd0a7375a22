// Products of residues modulo one prime p < 2^62 without division: a quotient
// estimate from the x87 reciprocal of p, a wrapped 64-bit remainder and one
// conditional subtraction. Contract of every product here:
//   - a modulus context for p is open (mulmod_init or mulmod_init_sse2): the
//     x87 unit runs with a 64-bit significand and rounds toward zero;
//   - operands are residues below p.
// Every floating operation rounds toward zero, so the estimate q never
// exceeds floor(a*b/p). The truncation errors, in quotient units, for
// a, b < p < 2^62:
//   mulmod64_pre: a*b*(1/p - inv) < p/2^63 < 1/2; a*(b*inv - s) < 1/4,
//   since s < 1 has an ulp of at most 2^-64; the rounding of a*s < 2^62 is
//   below its ulp of at most 1/4;
//   mulmod64: a*b*(1/p - inv) + (a*b - fl(a*b))*inv < 3/4 (for a*b in
//   [2^123, 2^124) these are below p^2/2^125 and 2^60/p, whose sum is
//   largest at p = 2^62; lower binades give less), and the last rounding
//   < 1/4.
// They add to less than 1, so q >= floor(a*b/p) - 1 and 0 <= a*b - q*p < 2p
// < 2^63: the low 64 bits of the two products give that difference exactly,
// and one subtraction of p corrects it.
// The batch routines (vmulmod.h) and the kernels inline these same steps;
// they point back here.
#pragma once
#include <emmintrin.h>

#include <cstdint>

extern uint64_t mulmod_p;            // the modulus of the open context
extern long double mulmod_inv;       // 1/p rounded toward zero
// SSE2 context: {p, p} and {p >> 32, p >> 32}.
alignas(16) extern uint64_t mulmod_p_sse2[2];
alignas(16) extern uint64_t mulmod_p_high_sse2[2];
// The per-prime test keeps its saved control word here; verify_factor saves
// and restores it around its own context for the same p.
extern uint16_t mulmod_mode;

// Open the context for p: returns the previous x87 control word. A nested
// open for the same p recomputes the same inv under the same mode.
uint16_t mulmod_init(uint64_t p);
uint16_t mulmod_init_sse2(uint64_t p);
// Restore the precision and rounding bits (8-11) of the saved word; the other
// bits keep their current values. inv stays as it is, so an outer context for
// the same p goes on working after a nested pair.
void mulmod_fini(uint16_t mode);

// Truncating conversion: under the context's round-toward-zero mode fistp
// truncates, without the control-word switch a C++ cast costs. x is below 2^63.
inline uint64_t truncate_to_u64(long double x) {
  int64_t r;
  __asm__("fistpll %0" : "=m"(r) : "t"(x) : "st");
  return (uint64_t)r;
}

// Exact for residues: they are below 2^63.
inline long double to_long_double(uint64_t a) { return (long double)(int64_t)a; }

// Scaled multiplier of b: b * (1/p), rounded toward zero.
inline long double mulmod_scale(uint64_t b) { return to_long_double(b) * mulmod_inv; }

// t is a*b - q*p with q at most one below the true quotient: t < 2p.
inline uint64_t mulmod_correct(uint64_t t, uint64_t p) {
  int64_t u = (int64_t)(t - p);
  return u >= 0 ? (uint64_t)u : t;
}
inline uint64_t mulmod_correct(uint64_t t) { return mulmod_correct(t, mulmod_p); }

// a*b mod p, with s = mulmod_scale(b).
inline uint64_t mulmod64_pre(uint64_t a, uint64_t b, long double s) {
  uint64_t q = truncate_to_u64(to_long_double(a) * s);
  return mulmod_correct(a * b - q * mulmod_p);
}

// a*b in long double under the open context's mode. The compiler does not
// order floating arithmetic with function calls, so a product of values known
// before mulmod_init could be hoisted above it and rounded in the caller's
// mode; the empty asm reads the context's memory, which ties the product to
// the context.
inline long double mulmod_product(uint64_t a, uint64_t b) {
  long double x = to_long_double(a);
  __asm__("" : "+t"(x) : "m"(mulmod_p));
  return x * to_long_double(b);
}

// a*b mod p for two variable residues: the product first, then times 1/p.
inline uint64_t mulmod64(uint64_t a, uint64_t b) {
  uint64_t q = truncate_to_u64(mulmod_product(a, b) * mulmod_inv);
  return mulmod_correct(a * b - q * mulmod_p);
}

inline uint64_t sqrmod64(uint64_t a) { return mulmod64(a, a); }

// SSE2 lane forms of the steps above, two residues per 128-bit value.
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

// b^e mod p by right-to-left square-and-multiply; p must be the context's modulus.
uint64_t powmod64(uint64_t b, uint64_t e, uint64_t p);
// The same iterations and estimates, integer work in SSE2 lanes; bit-identical.
uint64_t powmod64_sse2(uint64_t b, uint64_t e, uint64_t p);

uint32_t gcd32(uint32_t a, uint32_t b);
