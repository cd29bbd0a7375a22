// Products of residues modulo one prime p < 2^62 without division: a quotient
// estimate from the x87 reciprocal of p, a wrapped 64-bit remainder and one
// conditional subtraction. Contract of every product here:
//   - a modulus context for p is open (mulmod_init or mulmod_init_sse2): the
//     x87 unit runs with a 64-bit significand and rounds toward zero;
//   - operands are residues below p.
// Every floating operation rounds toward zero, so the estimate q never
// exceeds floor(a*b/p); the three truncations (1/p, the product, the
// conversion) lose less than 1 in q for p < 2^62, so q >= floor(a*b/p) - 1.
// Hence 0 <= a*b - q*p < 2p < 2^63: the low 64 bits of the two products give
// that difference exactly, and one subtraction of p corrects it.
// The kernels inline these same steps; they point back here.
#pragma once
#include <cstdint>

extern uint64_t mulmod_p;            // the modulus of the open context
extern long double mulmod_inv;       // 1/p rounded toward zero
// SSE2 context: {p, p} and {p >> 32, p >> 32}.
alignas(16) extern uint64_t mulmod_p_sse2[2];
alignas(16) extern uint64_t mulmod_p_high_sse2[2];
// The per-prime test keeps its saved control word here; verify_factor saves
// and restores it around its own context for the same p.
extern uint16_t mulmod_mode;

// Open the context for p: returns the previous x87 control word.
uint16_t mulmod_init(uint64_t p);
uint16_t mulmod_init_sse2(uint64_t p);
// Restore the precision and rounding bits (8-11) of the saved word.
void mulmod_fini(uint16_t mode);

// Truncating conversion: under the context's round-toward-zero mode fistp
// truncates. x is below 2^63.
inline uint64_t truncate_to_u64(long double x) {
  int64_t r;
  __asm__("fistpll %0" : "=m"(r) : "t"(x) : "st");
  return (uint64_t)r;
}

inline long double to_long_double(uint64_t a) { return (long double)(int64_t)a; }

// Scaled multiplier of b: b * (1/p), rounded toward zero.
inline long double mulmod_scale(uint64_t b) { return to_long_double(b) * mulmod_inv; }

// t is a*b - q*p with q at most one below the true quotient: t < 2p.
inline uint64_t mulmod_correct(uint64_t t) {
  int64_t u = (int64_t)(t - mulmod_p);
  return u >= 0 ? (uint64_t)u : t;
}

// a*b mod p, with s = mulmod_scale(b).
inline uint64_t mulmod64_pre(uint64_t a, uint64_t b, long double s) {
  uint64_t q = truncate_to_u64(to_long_double(a) * s);
  return mulmod_correct(a * b - q * mulmod_p);
}

// a*b mod p for two variable residues: the product first, then times 1/p.
inline uint64_t mulmod64(uint64_t a, uint64_t b) {
  uint64_t q = truncate_to_u64(to_long_double(a) * to_long_double(b) * mulmod_inv);
  return mulmod_correct(a * b - q * mulmod_p);
}

inline uint64_t sqrmod64(uint64_t a) { return mulmod64(a, a); }

// b^e mod p by right-to-left square-and-multiply; p must be the context's modulus.
uint64_t powmod64(uint64_t b, uint64_t e, uint64_t p);
// The same iterations and estimates, integer work in SSE2 lanes; bit-identical.
uint64_t powmod64_sse2(uint64_t b, uint64_t e, uint64_t p);

uint32_t gcd32(uint32_t a, uint32_t b);
