// The Legendre math of one sequence, of no run state: the square-free part
// of k, Jacobi symbols, a table's length and bits, and the per-prime symbol
// of a sequence without a table. The run's tables (legendre.h), the
// subsequence split's memory estimate and the per-prime test build on it.
#pragma once
#include <cstdint>

// Largest square-free part of k with a table: -5*c*s must fit a signed
// 32-bit value.
constexpr uint32_t MAX_SQUARE_FREE_PART = 429496728;

// A sequence without a table (legendre_len 0). With s = 2^e*u, u odd, and
// i = (p-1)/2, its table bit is (p/u) and i mod 20 looked up in selected:
// bit i mod 20 for (p/u) = 1, bit 32 + i mod 20 for (p/u) = -1, and clear
// for (p/u) = 0, when p divides u.
struct legendre_symbol_t {
  uint64_t reciprocal;  // floor((2^64 - 1)/u), for p mod u
  uint64_t selected;
  uint32_t odd_part;    // u
};

uint32_t square_free_part(uint32_t n);
// Jacobi symbol (a/b) for odd b >= 1; b may exceed 32 bits.
int jacobi(int32_t a, uint64_t b);

// Table length m for a sequence with constant c, square-free part s of k and
// parity class parity (seq_t::parity).
uint32_t legendre_length(int32_t c, uint32_t s, uint32_t parity);
// New bit array of m = legendre_length(c, s, parity) bits for a square-free
// s <= MAX_SQUARE_FREE_PART: bit i is set when a prime p = 2i+1 (mod 2m)
// may divide a term of that parity class.
uint32_t *legendre_table_new(int32_t c, uint32_t s, uint32_t parity);
// The per-prime form of that table for any square-free s >= 1.
legendre_symbol_t legendre_symbol_new(int32_t c, uint32_t s, uint32_t parity);

// p mod u for p < 2^63 and 1 <= u < 2^32 from r = floor((2^64 - 1)/u): the
// estimate q = high(p*r) lies between p/u - 2p/2^64 and p/u, so it is the
// quotient or one below it, and one subtraction corrects the remainder.
inline uint32_t mod_by_barrett(uint64_t p, uint32_t u, uint64_t r) {
  __extension__ typedef unsigned __int128 wide_t;
  const uint64_t q = (uint64_t)((wide_t)p * r >> 64);
  const uint64_t t = p - q * u;
  return (uint32_t)(t >= u ? t - u : t);
}

// Jacobi symbol (x/u) for odd u >= 1 and x < u, by the binary algorithm
// without branches in the loop: x and u odd, u takes the smaller and x the
// difference, reciprocity flips the sign when both are 3 (mod 4), and each
// factor 2 of the difference when u = 3, 5 (mod 8). Bit 0 of bit holds the
// sign. About 22 rounds for 32-bit operands.
inline int jacobi_binary(uint32_t x, uint32_t u) {
  if (x == 0) return u == 1;
  int z = __builtin_ctz(x);
  x >>= z;
  uint32_t bit = (z & 1) & ((u ^ (u >> 1)) >> 1);
  while (x != u) {
    const uint32_t t = x - u;
    const uint32_t below = -(uint32_t)(t > x);  // all ones when x < u
    bit ^= (below & x & u) >> 1;
    u += t & below;
    x = (t ^ below) - below;
    z = __builtin_ctz(x);
    bit ^= (z & 1) & ((u ^ (u >> 1)) >> 1);
    x >>= z;
  }
  return u != 1 ? 0 : (bit & 1) ? -1 : 1;
}

// The table bit of a legendre_symbol_t's selected for (b/u) = 1 (plus) or
// -1 (not plus) and r20 = i mod 20.
inline bool legendre_selects(uint64_t selected, bool plus, uint32_t r20) {
  return selected >> (r20 + ((uint32_t)!plus << 5)) & 1;
}

// Whether prime p, (p-1)/2 = i, may divide a term of a sequence without a
// table: r20 = i mod 20.
inline bool passes_symbol(const legendre_symbol_t &q, uint64_t p, uint32_t r20) {
  const int j = jacobi_binary(mod_by_barrett(p, q.odd_part, q.reciprocal), q.odd_part);
  return j != 0 && legendre_selects(q.selected, j > 0, r20);
}

// The signs of a table of m bits (legendre_table_new) for the odd part u of
// its s and selected of its legendre_symbol_t: bit x of the new array of u
// bits is set when (2x+1/u) = 1, read off the table where the sign decides
// the bit. Then for every i where no prime of u divides 2i+1 the table bit
// i mod m is legendre_selects(selected, sign bit i mod u, i mod 20): a
// table 1 to 20 times shorter, which stays in the caches where the tables
// do not. (Where a prime of u divides 2i+1, a prime p = 2i+1 (mod 2m)
// divides k and so no term.)
uint32_t *legendre_signs_new(const uint32_t *table, uint32_t m, uint32_t u, uint64_t selected);
