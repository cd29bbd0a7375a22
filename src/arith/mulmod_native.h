// Products, powers and inverses modulo one odd prime p < 2^62 with 64-bit
// integer multiplies, for the native code path. The modulus context
// native_mod_t is filled once per prime (native_mod_init) and changes no
// processor mode, so there is nothing to restore when the prime is done.
//
// Three product forms, each for the work it suits:
//   - a fixed multiplier b (batch routines, targets, ladders): Shoup's
//     precomputed quotient b' = floor(b*2^64/p), found without a division
//     from the one reciprocal of p that the context holds;
//   - a chain whose operand changes at every step (powers): Montgomery
//     form, where a product needs no quotient estimate at all;
//   - a one-off product of two variable residues: the 128-bit product
//     divided by p through the same reciprocal.
// The double-precision kernels for p < 2^50 (vmulmod_native.h) use the
// double fields of the context and of the multiplier.
#pragma once
#include <cmath>
#include <cstdint>

__extension__ typedef unsigned __int128 native_u128_t;

// Largest prime of the double-precision kernels' domain is below this.
constexpr uint64_t NATIVE_FMA_LIMIT = UINT64_C(1) << 50;
// Largest prime of the 52-bit integer kernels' domain is below this.
constexpr uint64_t NATIVE_IFMA_LIMIT = UINT64_C(1) << 51;

struct native_mod_t {
  uint64_t p;
  uint64_t norm;          // p << shift, top bit set
  uint64_t reciprocal;    // floor((2^128 - 1)/norm) - 2^64
  uint32_t shift;         // leading zeros of p
  uint64_t mont_neg_inv;  // -1/p mod 2^64
  uint64_t mont_one;      // 2^64 mod p: 1 in Montgomery form
  uint64_t mont_square;   // 2^128 mod p
  double p_double;        // p, exact below 2^53
  double inv_double;      // 1/p with relative error below 3*2^-54 + 2^-64
};

// A fixed multiplier b < p with what every batch routine needs of it.
struct native_mul_t {
  uint64_t b;
  uint64_t quot;     // floor(b*2^64/p)
  double b_double;   // b, exact below 2^53
  double scaled;     // fl(b*inv_double)
};

// Opens the context for p: one hardware division, for the reciprocal.
// Contract: p odd, 3 <= p < 2^62.
void native_mod_init(native_mod_t *m, uint64_t p);

// Division of n1*2^64 + n0 by the normalised divisor d = norm with the
// reciprocal v (Moller and Granlund, "Improved division by invariant
// integers", algorithm 4). Contract: n1 < d. The candidate quotient q1 from
// v*n1 + (n1 + 1)*2^64 + n0 is at most one above the true quotient, and the
// candidate remainder n0 - q1*d, taken modulo 2^64, shows it: when it
// exceeds the low word q0 the candidate was one too large (add d back).
// After that the remainder is below 2d, and one subtraction of d fixes a
// quotient one too small (rare). Returns the quotient; *rem the remainder.
inline uint64_t native_divide(const native_mod_t &m, uint64_t n1, uint64_t n0, uint64_t *rem) {
  const uint64_t d = m.norm;
  const native_u128_t q = (native_u128_t)m.reciprocal * n1 +
                          ((native_u128_t)(n1 + 1) << 64 | n0);
  uint64_t q1 = (uint64_t)(q >> 64);
  const uint64_t q0 = (uint64_t)q;
  uint64_t r = n0 - q1 * d;
  if (r > q0) {
    q1--;
    r += d;
  }
  if (r >= d) {
    q1++;
    r -= d;
  }
  *rem = r;
  return q1;
}

// (hi*2^64 + lo) mod p. Contract: hi < p. Shifting by the leading zeros of
// p keeps the quotient and scales the remainder by 2^shift.
inline uint64_t native_reduce(const native_mod_t &m, uint64_t hi, uint64_t lo) {
  const uint32_t s = m.shift;
  const uint64_t n1 = s == 0 ? hi : hi << s | lo >> (64 - s);
  uint64_t r;
  native_divide(m, n1, lo << s, &r);
  return r >> s;
}

// a*b mod p for two variable residues a, b < p (a*b < p*2^64).
inline uint64_t native_mulmod(const native_mod_t &m, uint64_t a, uint64_t b) {
  const native_u128_t t = (native_u128_t)a * b;
  return native_reduce(m, (uint64_t)(t >> 64), (uint64_t)t);
}

// The multiplier record of a residue b < p. floor(b*2^64/p) is the
// quotient of (b << shift)*2^64 by norm, and b << shift < norm.
inline native_mul_t native_multiplier(const native_mod_t &m, uint64_t b) {
  uint64_t r;
  const uint64_t quot = native_divide(m, b << m.shift, 0, &r);
  return {b, quot, (double)b, (double)b * m.inv_double};
}

// Shoup's quotient estimate of a*b/p: the high word of a*b'. With
// b' > b*2^64/p - 1 and a < 2^64, a*b'/2^64 > a*b/p - 1, so the estimate
// is floor(a*b/p) or one below it, never above.
inline uint64_t native_shoup_quotient(uint64_t a, const native_mul_t &b) {
  return (uint64_t)((native_u128_t)a * b.quot >> 64);
}

// a*b mod p for a residue a < p and a fixed multiplier b. By the estimate
// above, a*b - q*p lies in [0, 2p), below 2^63: the low words of the two
// products give it exactly, and one subtraction of p corrects it.
inline uint64_t native_mulmod_shoup(const native_mod_t &m, uint64_t a, const native_mul_t &b) {
  const uint64_t q = native_shoup_quotient(a, b);
  const uint64_t t = a * b.b - q * m.p;
  const int64_t u = (int64_t)(t - m.p);
  return u >= 0 ? (uint64_t)u : t;
}

// The double-precision estimate of a*b/p used by the kernels for p < 2^50
// (vmulmod_native.h): a*scaled + 2^52 in one fused rounding, minus 2^52,
// which rounds a*scaled to the nearest integer because the sum lies in
// [2^52, 2^53). Before that rounding the error is below (a*b/p)*(5*2^-54 +
// 2^-64) < 1/2 for a, b < p < 2^50 (the relative errors of inv_double and
// of scaled add up), so the estimate is floor(a*b/p) or one above.
inline double native_fma_quotient(uint64_t a, const native_mul_t &b) {
  return std::fma((double)a, b.scaled, 0x1p52) - 0x1p52;
}

// Montgomery form with R = 2^64: x stands for x*R^-1 mod p. Operands and
// results lie in [0, 2p), which is why p < 2^62 matters: for a, b < 2p the
// product is below 4p^2 < p*R, and (a*b + u*p)/R, with u = a*b*(-1/p) mod
// R making the sum a multiple of R, is below 4p^2/R + p < 2p. So chains of
// products need no correction; native_from_mont makes the final one.
inline uint64_t native_mont_mul(const native_mod_t &m, uint64_t a, uint64_t b) {
  const native_u128_t t = (native_u128_t)a * b;
  const uint64_t u = (uint64_t)t * m.mont_neg_inv;
  return (uint64_t)((t + (native_u128_t)u * m.p) >> 64);
}

// a*R mod p for a residue a < p, in [0, 2p).
inline uint64_t native_to_mont(const native_mod_t &m, uint64_t a) {
  return native_mont_mul(m, a, m.mont_square);
}

// The residue in [0, p) of x in [0, 2p): (x + u*p)/R is at most p.
inline uint64_t native_from_mont(const native_mod_t &m, uint64_t x) {
  const uint64_t r = native_mont_mul(m, x, 1);
  return r >= m.p ? r - m.p : r;
}

// b^e mod p for a residue b < p, in Montgomery form throughout; e = 0
// gives 1.
uint64_t native_powmod(const native_mod_t &m, uint64_t b, uint64_t e);

// a^-1 mod p for a residue 0 < a < p, without a power and without a
// division: a binary extended Euclid (Kaliski's almost inverse, with every
// run of halvings at once), then the power of two it leaves divided out.
// The pair u, v (p and a with a's twos removed) stays odd, and each step
// replaces the larger by |u - v| over its twos (z of them, 2^z the lowest
// set bit of u - v, which is that of v - u as well), keeping
// a*X = u*2^k and a*Y = v*2^k (mod p) with k += z and the coefficients
// the smaller one's times 2^z and the difference's X - Y or Y - X. As in
// Kaliski's form, |X| + |Y| <= p, so they fit signed 64-bit words; u = v
// = 1 at the end (gcd 1) and k <= 124 for p < 2^62, and X*2^-k comes from
// Montgomery reductions, by 2^64 once when k >= 64 and by the rest's 2^k
// with the low k bits of -1/p.
uint64_t native_inverse(const native_mod_t &m, uint64_t a);

// r[i] = b[i]^e mod p for i < n, residues b[i] < p: the chains side by
// side, so that their latencies overlap. b is overwritten.
void native_powmod_batch(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                         uint64_t e);

// inv[i] = a[i]^-1 mod p for i < n, residues 0 < a[i] < p, by
// simultaneous inversion (Montgomery's trick) in four interleaved chains:
// about 3n products and one native_inverse, no division. inv
// may not be a.
void native_inverse_batch(const native_mod_t &m, const uint64_t *a, uint64_t *inv, uint32_t n);

// 1/5 mod p for p > 5, without an inversion: for the k in 1 ... 4 with
// k*p = -1 (mod 5), k*p + 1 is a multiple of 5 below 2^64, and its exact
// quotient by 5 is its product with 5^-1 mod 2^64.
inline uint64_t native_inverse_of_5(uint64_t p) {
  static constexpr uint8_t K[5] = {0, 4, 2, 3, 1};
  return (K[p % 5] * p + 1) * UINT64_C(0xCCCCCCCCCCCCCCCD);
}
