// The Legendre math of one sequence (legendre_math.h): the square-free
// part of k, the Jacobi symbol, and filling one Legendre symbol table.
// Bit i of a table stands for the primes p = b (mod 2m), b = 2i+1, and is
// set when (a/b) = 1 for the argument(s) of the sequence's parity class:
// a0 = -c*s for even exponents, a1 = 5*a0 for odd ones, either for both.
//
// Rather than one or two Jacobi symbols per bit, the symbols are split into
// characters of b: with s = 2^e*u, u odd and square-free,
//   (a0/b) = (-c/b) * (2/b)^e * (-1)^((u-1)/2*(b-1)/2) * (b/u)   (reciprocity)
//   (a1/b) = (5/b) * (a0/b),   (5/b) = (b/5),
//   (b/u)  = the product of (b/q) over the primes q of u.
// All but (b/u) depend on i mod 20; (b/q) depends on i mod q and is read from
// a pattern of the squares mod q laid out by i. The table is then assembled
// 32 bits at a time from these periodic patterns, one pass over its words.
// A sequence without a table takes the same characters per prime.
#include "subseq/legendre_math.h"

#include <cmath>
#include <cstdlib>

#include "base/output.h"
#include "arith/small_mod.h"
#include "base/bitmap.h"

uint32_t legendre_length(int32_t c, uint32_t s, uint32_t parity) {
  if (parity == 2)
    return 10 * s;
  int32_t a = parity == 0 ? -c * (int32_t)s : -5 * c * (int32_t)s;
  uint32_t base = parity == 0 ? s : 5 * s;
  // a = 1 (mod 4) also for negative a: two's complement keeps the low bits.
  return ((uint32_t)a & 3) == 1 ? base : 2 * base;
}

// A periodic bit sequence over i, stored for i < period + 64 so that 32 bits
// starting at any offset below the period are one unaligned read.
struct pattern_t {
  uint32_t *bits;
  uint32_t period;
  uint32_t offset;  // i mod period of the current table word's first bit
  uint32_t step;    // 32 mod period
};

static pattern_t pattern_new(uint32_t period) {
  return {bitmap_new(period + 64), period, 0, 32 % period};
}

// Fills bits period ... period + 63 from the first period bits.
static void pattern_extend(pattern_t &p) {
  for (uint32_t i = p.period; i < p.period + 64; i++)
    if (bitmap_test(p.bits, i % p.period))
      bitmap_set(p.bits, i);
}

static uint32_t pattern_word(const pattern_t &p) {
  const uint32_t *w = p.bits + p.offset / 32;
  uint64_t pair = w[0] | (uint64_t)w[1] << 32;
  return (uint32_t)(pair >> (p.offset % 32));
}

static void pattern_advance(pattern_t &p) {
  p.offset += p.step;
  if (p.offset >= p.period)
    p.offset -= p.period;
}

// Distinct primes of an odd square-free u (at most 9 below 2^32).
static uint32_t odd_prime_factors(uint32_t u, uint32_t *primes) {
  uint32_t count = 0;
  for (uint32_t f = 3; f <= u / f; f += 2)
    if (u % f == 0) {
      primes[count++] = f;
      u /= f;
    }
  if (u > 1)
    primes[count++] = u;
  return count;
}

// The i with 2i+1 = x (mod q), for 0 < x < q: x even needs x + q.
static uint32_t index_of(uint32_t x, uint32_t q) { return (x - 1 + (x % 2 == 0 ? q : 0)) / 2; }

// Bit i set when 2i+1 is a nonzero square mod the odd prime q. Consecutive
// squares t^2 differ by 2t-1 < q, so one subtraction keeps them reduced.
static pattern_t squares_by_index(uint32_t q) {
  pattern_t p = pattern_new(q);
  // The writes land all over a pattern of up to 54 MB: running PREFETCH
  // squares ahead lets their cache misses overlap.
  const uint32_t PREFETCH = 64;
  uint32_t half = (q - 1) / 2;
  uint32_t square = 0, ahead = 0, t_ahead = 1;
  for (uint32_t t = 1; t <= half; t++) {
    for (; t_ahead <= half && t_ahead < t + PREFETCH; t_ahead++) {
      ahead += 2 * t_ahead - 1;
      if (ahead >= q)
        ahead -= q;
      __builtin_prefetch(p.bits + index_of(ahead, q) / 32, 1);
    }
    square += 2 * t - 1;
    if (square >= q)
      square -= q;
    bitmap_set(p.bits, index_of(square, q));
  }
  pattern_extend(p);
  return p;
}

// Sign of the characters that depend on i mod 20 only, for a0 (with_five
// false) or a1 (with_five true); 0 when 5 divides b for a1.
static int small_characters(int32_t c, uint32_t e, uint32_t u, uint32_t r20, bool with_five) {
  uint32_t b8 = 2 * (r20 % 4) + 1;
  int sign = 1;
  if (c == 1 && b8 % 4 == 3)
    sign = -sign;  // (-1/b)
  if (e == 1 && (b8 == 3 || b8 == 5))
    sign = -sign;  // (2/b)
  if (u % 4 == 3 && b8 % 4 == 3)
    sign = -sign;  // reciprocity between u and b
  if (with_five) {
    static const int FIVE[5] = {1, -1, 0, -1, 1};  // (b/5) by i mod 5
    sign *= FIVE[r20 % 5];
  }
  return sign;
}

// Bits r < 20 of the table bits i = r (mod 20) for the primes with (b/u) = j,
// j = +1 or -1.
static uint32_t selection_mask(int32_t c, uint32_t e, uint32_t u, uint32_t parity, int j) {
  uint32_t mask = 0;
  for (uint32_t r = 0; r < 20; r++) {
    bool even = small_characters(c, e, u, r, false) * j == 1;
    bool odd = small_characters(c, e, u, r, true) * j == 1;
    if (parity == 0 ? even : parity == 1 ? odd : even || odd)
      mask |= 1u << r;
  }
  return mask;
}

static pattern_t selection(int32_t c, uint32_t e, uint32_t u, uint32_t parity, int j) {
  pattern_t p = pattern_new(20);
  p.bits[0] = selection_mask(c, e, u, parity, j);
  pattern_extend(p);
  return p;
}

legendre_symbol_t legendre_symbol_new(int32_t c, uint32_t s, uint32_t parity) {
  uint32_t e = s % 2 == 0;
  uint32_t u = e ? s / 2 : s;
  return {UINT64_MAX / u,
          selection_mask(c, e, u, parity, 1) | (uint64_t)selection_mask(c, e, u, parity, -1) << 32,
          u};
}

uint32_t *legendre_table_new(int32_t c, uint32_t s, uint32_t parity) {
  uint32_t m = legendre_length(c, s, parity);
  uint32_t e = s % 2 == 0;
  uint32_t u = e ? s / 2 : s;

  pattern_t if_residue = selection(c, e, u, parity, 1);
  pattern_t if_nonresidue = selection(c, e, u, parity, -1);
  uint32_t primes[9];
  uint32_t prime_count = odd_prime_factors(u, primes);
  pattern_t squares[9];
  uint32_t zero_at[9];  // i mod q with q | 2i+1
  uint32_t zero_comb[9];  // bits at the multiples of q below 32
  for (uint32_t j = 0; j < prime_count; j++) {
    squares[j] = squares_by_index(primes[j]);
    zero_at[j] = (primes[j] - 1) / 2;
    zero_comb[j] = 0;
    for (uint32_t k = 0; k < 32; k += primes[j])
      zero_comb[j] |= 1u << k;
  }
  // With no prime of u dividing b, (b/u) = -1 exactly when an odd number of
  // the primes have b as a non-residue: negative collects that parity.
  uint32_t flip = prime_count % 2 ? 0xFFFFFFFF : 0;

  uint32_t *table = bitmap_new(m);
  uint32_t words = bitmap_words(m) - 1;
  for (uint32_t w = 0; w < words; w++) {
    uint32_t negative = flip, zero = 0;
    for (uint32_t j = 0; j < prime_count; j++) {
      pattern_t &p = squares[j];
      negative ^= pattern_word(p);
      uint32_t d = zero_at[j] >= p.offset ? zero_at[j] - p.offset : zero_at[j] + p.period - p.offset;
      zero |= d < 32 ? (uint32_t)((uint64_t)zero_comb[j] << d) : 0;
      pattern_advance(p);
    }
    table[w] = ~zero & ((~negative & pattern_word(if_residue)) |
                        (negative & pattern_word(if_nonresidue)));
    pattern_advance(if_residue);
    pattern_advance(if_nonresidue);
  }
  if (m % 32 != 0)
    table[words - 1] &= (1u << (m % 32)) - 1;

  for (uint32_t j = 0; j < prime_count; j++)
    free(squares[j].bits);
  free(if_residue.bits);
  free(if_nonresidue.bits);
  return table;
}

// Bits j ... j+31 of a table of m bits, from bit 0 again past its end.
static uint32_t table_word(const uint32_t *table, uint32_t m, uint32_t j) {
  if ((uint64_t)j + 32 <= m) {
    const uint64_t pair = table[j / 32] | (uint64_t)table[j / 32 + 1] << 32;
    return (uint32_t)(pair >> (j % 32));
  }
  uint32_t word = 0;
  for (uint32_t b = 0; b < 32; b++, j = j + 1 == m ? 0 : j + 1)
    word |= (uint32_t)bitmap_test(table, j) << b;
  return word;
}

// A pattern of period 20 laid out over 60 bits: 32 bits from any phase
// below 20 are one shift.
static uint64_t repeat_20(uint32_t bits) {
  const uint64_t b = bits & 0xFFFFF;
  return b | b << 20 | b << 40;
}

uint32_t *legendre_signs_new(const uint32_t *table, uint32_t m, uint32_t u, uint64_t selected) {
  const uint32_t plus = (uint32_t)selected, minus = (uint32_t)(selected >> 32);
  // The phases i mod 20 where the two signs select different bits, and the
  // bit that the sign +1 selects there.
  const uint64_t telling = repeat_20(plus ^ minus), if_plus = repeat_20(plus);
  uint32_t *signs = bitmap_new(u);
  const uint32_t words = bitmap_words(u) - 1;
  // Every pair (i mod u, i mod 20) occurs for i below lcm(m, 20), which u
  // divides: one pass of u bits per block of it.
  const uint64_t span = (uint64_t)m / gcd32(m, 20) * 20;
  for (uint64_t start = 0; start < span; start += u) {
    const uint32_t at = (uint32_t)(start % m);
    uint32_t phase = (uint32_t)(start % 20);
    for (uint32_t w = 0; w < words; w++) {
      uint64_t j = at + 32 * (uint64_t)w;  // below 2m, as 32w < u <= m
      if (j >= m)
        j -= m;
      const uint32_t t = table_word(table, m, (uint32_t)j);
      signs[w] |= (uint32_t)(telling >> phase) & ~(t ^ (uint32_t)(if_plus >> phase));
      phase = phase >= 8 ? phase - 8 : phase + 12;  // + 32 mod 20
    }
  }
  // The last word's bits past u came from the next block.
  if (u % 32 != 0)
    signs[words - 1] &= (1u << (u % 32)) - 1;
  return signs;
}

static uint32_t root_floor(uint32_t n) { return (uint32_t)std::sqrt((double)n); }

uint32_t square_free_part(uint32_t n) {
  uint32_t r = 1;
  while (n % 4 == 0)
    n /= 4;
  if (n % 2 == 0) {
    r *= 2;
    n /= 2;
  }
  while (n % 9 == 0)
    n /= 9;
  if (n % 3 == 0) {
    r *= 3;
    n /= 3;
  }
  uint32_t t = root_floor(n);
  if (t * t == n)
    return r;
  for (uint32_t f = 5, step = 2; f <= t; f += step, step = 6 - step)
    if (n % f == 0) {
      while (n % (f * f) == 0)
        n /= f * f;
      if (n % f == 0) {
        r *= f;
        n /= f;
      }
      t = root_floor(n);
      if (t * t == n)
        return r;
    }
  return r * n;
}

int jacobi(int32_t a, uint64_t b) {
  int result = 1;
  uint64_t x = a;
  if (a < 0) {
    x = -(int64_t)a;
    if (b % 4 != 1)
      result = -result;
  }
  while (x != 0) {
    int z = __builtin_ctzll(x);
    x >>= z;
    if (z % 2 == 1 && (b % 8 == 3 || b % 8 == 5))
      result = -result;
    if (x % 4 == 3 && b % 4 == 3)
      result = -result;
    uint64_t rest = b % x;
    b = x;
    x = rest;
  }
  return b == 1 ? result : 0;
}
