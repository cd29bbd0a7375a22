// The native modulus context and the powers and simultaneous inversion of
// mulmod_native.h. The products themselves are inline there.
#include "arith/mulmod_native.h"

#include <cstring>

// floor((2^128 - 1)/d) - 2^64 for a normalised d: the dividend is
// (2^64 - 1 - d)*2^64 + 2^64 - 1, whose quotient by d fits 64 bits because
// 2^64 - 1 - d < d.
static uint64_t reciprocal_of(uint64_t d) {
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(~UINT64_C(0)), "d"(~d), "rm"(d) : "cc");
  return q;
}

// 2^e as a double, for -1022 <= e <= 1023: scaling by it is exact.
static double power_of_two(int e) {
  const uint64_t bits = (uint64_t)(1023 + e) << 52;
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

void native_mod_init(native_mod_t *m, uint64_t p) {
  m->p = p;
  m->shift = (uint32_t)__builtin_clzll(p);
  m->norm = p << m->shift;
  m->reciprocal = reciprocal_of(m->norm);
  // Newton's iteration x := x*(2 - p*x) doubles the correct low bits of
  // 1/p mod 2^64; x = p is right to 3 bits (p*p = 1 mod 8), five steps
  // reach 96.
  uint64_t x = p;
  for (int i = 0; i < 5; i++) x *= 2 - p * x;
  m->mont_neg_inv = 0 - x;
  m->mont_one = native_reduce(*m, 1, 0);
  const native_u128_t one2 = (native_u128_t)m->mont_one * m->mont_one;
  m->mont_square = native_reduce(*m, (uint64_t)(one2 >> 64), (uint64_t)one2);
  m->p_double = (double)p;
  // 1/p = 2^shift/norm lies in [V, V + 1)*2^(shift - 128) with V =
  // 2^64 + reciprocal. Rounding the reciprocal (error at most 2^10) and
  // then the sum (at most 2^11) keeps the relative error below 3*2^-54;
  // the scaling by a power of two is exact.
  const double v = (double)m->reciprocal + 0x1p64;
  m->inv_double = v * power_of_two((int)m->shift - 128);
}

uint64_t native_powmod(const native_mod_t &m, uint64_t b, uint64_t e) {
  uint64_t x = native_to_mont(m, b), r = m.mont_one;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = native_mont_mul(m, r, x);
    x = native_mont_mul(m, x, x);
  }
  return native_from_mont(m, r);
}

uint64_t native_inverse(const native_mod_t &m, uint64_t a) {
  const uint64_t p = m.p;
  uint32_t k = (uint32_t)__builtin_ctzll(a);
  uint64_t u = p, v = a >> k, X = 0, Y = 1;  // X and Y signed, in two's complement
  while (u != v) {
    const uint64_t difference = u - v;
    const uint32_t z = (uint32_t)__builtin_ctzll(difference);
    // Which of u and v is larger follows no pattern: conditional moves, as
    // the compiler would otherwise branch on it.
    uint64_t low = u, high = v - u, c_low = X, c_high = Y - X;
    __asm__(
        "cmpq %[v], %[u]\n\t"
        "cmovaq %[v], %[low]\n\t"
        "cmovaq %[difference], %[high]\n\t"
        "cmovaq %[Y], %[c_low]\n\t"
        "cmovaq %[c_difference], %[c_high]"
        : [low] "+r"(low), [high] "+r"(high), [c_low] "+r"(c_low), [c_high] "+r"(c_high)
        : [u] "r"(u), [v] "r"(v), [difference] "r"(difference), [Y] "r"(Y),
          [c_difference] "r"(X - Y)
        : "cc");
    u = low;
    X = c_low << z;
    v = high >> z;
    Y = c_high;
    k += z;
  }
  uint64_t x = X + (p & (0 - (X >> 63)));  // a*x = 2^k, x in (0, p)
  if (k >= 64) {
    x = native_mont_mul(m, x, 1);
    k -= 64;
  }
  // (x + ((x*(-1/p)) mod 2^k)*p)/2^k for x < 2p: below x/2 + p < 2p, or x
  // itself for k = 0.
  const uint64_t t = (x * m.mont_neg_inv) & ((UINT64_C(1) << k) - 1);
  x = (uint64_t)(((native_u128_t)t * p + x) >> k);
  return x >= p ? x - p : x;
}

void native_powmod_batch(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                         uint64_t e) {
  for (uint32_t i = 0; i < n; i++) {
    b[i] = native_to_mont(m, b[i]);
    r[i] = m.mont_one;
  }
  for (; e != 0; e >>= 1) {
    if (e & 1)
      for (uint32_t i = 0; i < n; i++) r[i] = native_mont_mul(m, r[i], b[i]);
    for (uint32_t i = 0; i < n; i++) b[i] = native_mont_mul(m, b[i], b[i]);
  }
  for (uint32_t i = 0; i < n; i++) r[i] = native_from_mont(m, r[i]);
}

// In Montgomery form, each a[i] taken as it stands, that is as the form of
// a[i]/R, and in four interleaved chains (lane i mod 4), so that the
// dependent products of one chain overlap those of the others: inv[i]
// first holds the product of a[i], a[i-4], ... down to its lane's start.
// One native_inverse inverts the four lanes' product; two levels of products split
// it into each lane's inverse, scaled by 1/R twice so that walking a lane
// back yields R/a[i] in Montgomery form scaled once more: 1/a[i] in [0,
// 2p), which one subtraction reduces, with no conversion of any a[i] or of
// any result.
void native_inverse_batch(const native_mod_t &m, const uint64_t *a, uint64_t *inv, uint32_t n) {
  if (n == 0) return;
  uint64_t lane[4] = {m.mont_one, m.mont_one, m.mont_one, m.mont_one};
  for (uint32_t i = 0; i < n; i++) {
    lane[i & 3] = native_mont_mul(m, lane[i & 3], a[i]);
    inv[i] = lane[i & 3];
  }
  const uint64_t low = native_mont_mul(m, lane[0], lane[1]);
  const uint64_t high = native_mont_mul(m, lane[2], lane[3]);
  // x = 1/y for the whole product y (a value in [0, 2p)): in Montgomery
  // form, the inverse of y's form scaled by 1/R twice.
  const uint64_t y = native_mont_mul(m, low, high);
  const uint64_t x = native_inverse(m, y >= m.p ? y - m.p : y);
  const uint64_t low_inverse = native_mont_mul(m, x, high);
  const uint64_t high_inverse = native_mont_mul(m, x, low);
  uint64_t back[4] = {native_mont_mul(m, low_inverse, lane[1]),
                      native_mont_mul(m, low_inverse, lane[0]),
                      native_mont_mul(m, high_inverse, lane[3]),
                      native_mont_mul(m, high_inverse, lane[2])};
  const auto reduced = [&](uint64_t v) { return v >= m.p ? v - m.p : v; };
  for (uint32_t i = n - 1; i >= 4; i--) {
    inv[i] = reduced(native_mont_mul(m, back[i & 3], inv[i - 4]));
    back[i & 3] = native_mont_mul(m, back[i & 3], a[i]);
  }
  for (uint32_t i = 0; i < n && i < 4; i++) inv[i] = reduced(back[i]);
}
