// Small modular helpers, of no code path: the gcd of two 32-bit numbers
// (the subsequence split and the Legendre tables), and the per-prime helpers
// of the engine's target builder (bsgs/engine/prime_test.h): the negated
// inverse of a small number modulo p, and the remainders by the Legendre
// group moduli and table lengths through reciprocals made once, in place of
// a division per group or sequence.
#pragma once
#include <cstdint>

// gcd(a, b) by Euclid's remainders; gcd(a, 0) = a. Not for a per-prime
// path: each step divides.
constexpr uint32_t gcd32(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// (-c * a^-1) mod p, so the inverse of a for c = -1. Contract: 2 <= a <
// 2^32, p prime and not dividing a, c = +1 or -1. Extended Euclid on p and
// a, keeping only the cofactor of a: its magnitude v grows as v' = v*q + u
// and stays below p, its sign alternates with every step and is carried in
// sigma. After the first quotient p/a the quotients are small as a rule
// (Gauss-Kuzmin: 1 in 41% of steps, 10 or more in 14%), so they are found
// by subtraction and only a larger one costs a 32-bit division.
inline uint64_t neg_inverse(uint32_t a, int32_t c, uint64_t p) {
  const uint64_t first = p / a;
  uint32_t x = a, y = (uint32_t)(p - first * a);
  uint64_t u = 1, v = first;
  int32_t sigma = c;
  while (y > 1) {
    uint32_t q = 1, r = x - y;
    while (r >= y) {
      if (q == 9) {
        q = x / y;
        r = x % y;
        break;
      }
      r -= y;
      q++;
    }
    const uint64_t next = v * q + u;
    u = v;
    v = next;
    x = y;
    y = r;
    sigma = -sigma;
  }
  return sigma > 0 ? v : p - v;
}

// floor((2^64 - 1)/d) for 1 <= d < 2^32, as mod_64_by_reciprocal takes it.
inline uint64_t reciprocal_64(uint32_t d) { return UINT64_MAX / d; }

// n mod d for any 64-bit n and 1 <= d < 2^32 from r = reciprocal_64(d),
// without a division (a Barrett step). 2^64/d - 1 <= r < 2^64/d, so n*r/2^64
// lies in (n/d - 1, n/d) (as n < 2^64): its integer part is floor(n/d) or
// one below, n minus its product with d lies in [0, 2d), and one
// subtraction of d corrects it.
inline uint32_t mod_64_by_reciprocal(uint64_t n, uint32_t d, uint64_t r) {
  __extension__ typedef unsigned __int128 wide_t;
  const uint64_t t = n - (uint64_t)((wide_t)n * r >> 64) * d;
  return (uint32_t)(t >= d ? t - d : t);
}

// ceil(2^64/d) for 1 <= d < 2^32, as mod_by_reciprocal takes it; 2^64 (for
// d = 1) wraps to 0, which serves as well.
inline uint64_t reciprocal_32(uint32_t d) { return UINT64_MAX / d + 1; }

// x mod d for x, d < 2^32 from r = reciprocal_32(d), without a division
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation"). With
// r*d = 2^64 + e, 0 <= e < d, and x = q*d + s: r*x = q*2^64 + f where f =
// (s*2^64 + x*e)/d, below 2^64 since x*e < 2^64; f is the low word of r*x,
// and f*d = s*2^64 + x*e has the high word s exactly. No estimate, no
// correction.
inline uint32_t mod_by_reciprocal(uint32_t x, uint32_t d, uint64_t r) {
  __extension__ typedef unsigned __int128 wide_t;
  const uint64_t f = r * x;
  return (uint32_t)((wide_t)f * d >> 64);
}
