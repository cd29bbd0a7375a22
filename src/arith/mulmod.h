// The modulus context of the x87 code path and its products of residues
// modulo one prime p < 2^62 without division: a quotient estimate from the
// x87 reciprocal of p, a wrapped 64-bit remainder and one conditional
// subtraction. Contract of every product here:
//   - the context for p is open (mulmod_init): the x87 unit runs with a
//     64-bit significand and rounds toward zero;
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
// The batch routines (vmulmod.h), the SSE2 forms (mulmod_sse2.h) and the
// kernels inline these same steps; they point back here.
#pragma once
#include <cstdint>

// Modulus context: opened per prime by mulmod_init, closed by mulmod_fini.
// Contexts are records of their owner (a worker, a check), never shared:
// two may be open at once, for the same p or for different ones, as long
// as the x87 mode stays set while any of them is in use (a nested pair
// leaves it set, see mulmod_fini).
struct mulmod_t {
  uint64_t p;        // the modulus
  long double inv;   // 1/p rounded toward zero
  uint16_t mode;     // the x87 control word before mulmod_init
};

// A fixed multiplier b with its scaled multiplier s = b * inv, rounded
// toward zero: formed once when b multiplies many residues.
struct mulmod_pre_t {
  uint64_t b;
  long double s;
};

// Opens the context for p: saves the x87 control word, sets precision to a
// 64-bit significand and rounding toward zero, computes inv in that mode.
void mulmod_init(mulmod_t *ctx, uint64_t p);
// Restores the precision and rounding bits (8-11) of the word saved by
// mulmod_init; the other bits keep their current values. Closing a context
// opened inside another leaves the outer mode in force, since the inner one
// saved a word that already had the bits set.
void mulmod_fini(const mulmod_t *ctx);

// Truncating conversion: under the context's round-toward-zero mode fistp
// truncates, without the control-word switch a C++ cast costs. x is below 2^63.
inline uint64_t truncate_to_u64(long double x) {
  int64_t r;
  __asm__("fistpll %0" : "=m"(r) : "t"(x) : "st");
  return (uint64_t)r;
}

// Exact for residues: they are below 2^63.
inline long double to_long_double(uint64_t a) { return (long double)(int64_t)a; }

inline mulmod_pre_t mulmod_scale(const mulmod_t &ctx, uint64_t b) {
  return {b, to_long_double(b) * ctx.inv};
}

// t is a*b - q*p with q at most one below the true quotient: t < 2p.
inline uint64_t mulmod_correct(uint64_t t, uint64_t p) {
  int64_t u = (int64_t)(t - p);
  return u >= 0 ? (uint64_t)u : t;
}

// The estimate of a*b/p for a fixed multiplier.
inline uint64_t mulmod_quotient_pre(uint64_t a, long double s) {
  return truncate_to_u64(to_long_double(a) * s);
}

// a*m.b mod p.
inline uint64_t mulmod64_pre(const mulmod_t &ctx, uint64_t a, const mulmod_pre_t &m) {
  const uint64_t q = mulmod_quotient_pre(a, m.s);
  return mulmod_correct(a * m.b - q * ctx.p, ctx.p);
}

// a*b in long double under the open context's mode. The compiler does not
// order floating arithmetic with function calls, so a product of values known
// before mulmod_init could be hoisted above it and rounded in the caller's
// mode; the empty asm reads the context's memory, which mulmod_init wrote,
// and so ties the product to the context.
inline long double mulmod_product(const mulmod_t &ctx, uint64_t a, uint64_t b) {
  long double x = to_long_double(a);
  __asm__("" : "+t"(x) : "m"(ctx.p));
  return x * to_long_double(b);
}

// a*b mod p for two variable residues: the product first, then times 1/p.
inline uint64_t mulmod64(const mulmod_t &ctx, uint64_t a, uint64_t b) {
  const uint64_t q = truncate_to_u64(mulmod_product(ctx, a, b) * ctx.inv);
  return mulmod_correct(a * b - q * ctx.p, ctx.p);
}

inline uint64_t sqrmod64(const mulmod_t &ctx, uint64_t a) { return mulmod64(ctx, a, a); }

// b^e mod p by right-to-left square-and-multiply.
uint64_t powmod64(const mulmod_t &ctx, uint64_t b, uint64_t e);
// r[i] = b[i]^e mod p for i < n, the steps of powmod64 with the n chains
// interleaved, so that the latencies of their dependent products overlap;
// b is overwritten.
void powmod64_batch(const mulmod_t &ctx, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e);

