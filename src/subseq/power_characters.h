// The stronger power-residue test: for each prime l from 7 to a bound that
// divides p - 1, the l-th power character of a sequence's y = -c*k and of
// 1/5. Where 5 is no l-th power residue, the character of 1/5 generates the
// l-th roots of unity and that of y = 5^-n is its power n mod l: a discrete
// logarithm in a group of order l fixes n mod l. Where 5 is an l-th power
// residue, y must be one too, or the sequence has no term p divides. Through
// n = d + Q*x and Chinese remainders, the exponent x of each subsequence is
// then fixed modulo the product L of those l (its stride), and the search
// for x can step by L.
//
// character_primes_init runs once after the split (it needs Q); per prime,
// find_character_primes says which l divide p - 1, the caller raises every
// y and 1/5 to power_exponent(...), and character_logs (a template over
// the code path's arithmetic) gives the test of 720 its powers y^((p-1)/E)
// and each sequence's residues; stride_offset turns them into the residue
// of x for one subsequence, and stride_residues_of_d tabulates how that
// residue moves with the subsequence's d. Nothing here allocates or
// divides per prime.
#pragma once
#include <cstdint>
#include <cstring>

#include "arith/small_mod.h"
#include "base/cpu_features.h"

// The largest bound for l: every l fits in a byte, and so do its logs.
constexpr uint32_t MAX_CHARACTER_BOUND = 251;
// Primes from 7 to the bound (51 up to 251).
constexpr uint32_t MAX_CHARACTER_PRIMES = 51;
// Distinct primes from 7 dividing p - 1 < 2^62: 2*7*11*...*53 is below
// 2^62, and that product times 59 above it.
constexpr uint32_t MAX_DIVIDING = 13;
// The stride L stays at most this, so that x mod L fits 16 bits; with it at
// most 4 primes (7*11*13*17*19 is larger) make a stride.
constexpr uint32_t MAX_STRIDE = 65535;
constexpr uint32_t MAX_STRIDE_PRIMES = 4;
// The first entries of a power progression (power_progression) a path's
// batch routine extends from, chunk by chunk.
constexpr uint32_t PROGRESSION_CHUNK = 32;
// A sequence ruled out by a character holds this in its first residue.
constexpr uint8_t NO_SOLUTION = 0xFF;

struct character_prime_t {
  uint32_t l;
  uint64_t inverse;    // l^-1 mod 2^64: l divides x exactly when x*inverse <= limit
  uint64_t limit;      // (2^64 - 1)/l
  uint64_t reciprocal; // reciprocal_32(l), for x mod l by mod_by_reciprocal
  uint8_t logs_of_d[720];   // d*Q^-1 mod l for d < Q
  uint8_t inverses[256];    // v^-1 mod l for 0 < v < l
  uint8_t logs_of_n[256];   // e*Q^-1 mod l for e < l
};

extern character_prime_t character_primes[MAX_CHARACTER_PRIMES];
extern uint32_t character_prime_count;

// The primes 7 <= l <= bound (bound <= MAX_CHARACTER_BOUND) and their
// tables for the split's base exponent q; bound below 7 leaves none.
void character_primes_init(uint32_t bound, uint32_t q);

// Per prime and per worker. For each dividing l the powers g^0 ... g^(l-1)
// of g, the character of 1/5, and on the seed paths a small hash of them;
// only the l where g is not 1 (and the stride stays within MAX_STRIDE)
// make the stride.
struct prime_characters_t {
  uint32_t count;                          // dividing l
  uint8_t dividing[MAX_DIVIDING];          // their places in character_primes
  uint64_t product;                        // F, the product of the dividing l
  uint32_t used;                           // the l of the stride, at most 4
  uint8_t used_place[MAX_STRIDE_PRIMES];   // places among the dividing ones
  uint32_t stride;                         // L, 1 when none
  uint32_t garner[MAX_STRIDE_PRIMES];      // (l_0 ... l_(i-1))^-1 mod l_i
  uint32_t partial[MAX_STRIDE_PRIMES];     // l_0 ... l_(i-1)
  uint64_t powers[MAX_STRIDE_PRIMES][MAX_CHARACTER_BOUND + 1];
  uint16_t slots[MAX_STRIDE_PRIMES][512];  // exponent + 1, 0 empty
  uint16_t residue_of_d[720];              // B_d = d*Q^-1 mod L for d < Q
  int16_t quotient_of_d[720];              // (Q*B_d - d)/L
};

// Which l divide p - 1 (p odd), by multiplications only; returns their
// number and sets their product F. Kernels: the plain loop over the
// primes, and AVX-512 (character_finder_avx512.cpp), eight primes per
// vector from the lanes below; the native path takes the first row of
// CHARACTER_FINDERS this processor serves, the seed paths the plain one;
// the tests iterate the list.
typedef uint32_t character_finder_t(uint64_t p, prime_characters_t &c);
character_finder_t find_character_primes, find_character_primes_avx512;

using character_finder_entry_t = kernel_entry_t<character_finder_t>;

inline constexpr character_finder_entry_t CHARACTER_FINDERS[] = {
    {find_character_primes_avx512, "avx512", CPU_AVX512},
    {find_character_primes, "plain", 0},
};

// The divisibility constants of character_primes in lanes of eight, the
// lanes past character_prime_count with limit 0, which no p - 1 meets.
constexpr uint32_t CHARACTER_LANES = (MAX_CHARACTER_PRIMES + 7) / 8 * 8;
static_assert(CHARACTER_LANES <= 64, "the dividing lanes are the bits of one word");
struct character_lanes_t {
  alignas(64) uint64_t inverse[CHARACTER_LANES];
  alignas(64) uint64_t limit[CHARACTER_LANES];
};
extern character_lanes_t character_lanes;

// (p - 1)/(E*F) for E the divisor of p - 1 of the test of 720 (e when
// code > 0, 2^-code when code < 0, 2 when code is 0), without a division:
// the power of 2 shifted out, the odd part's inverse mod 2^64 multiplied.
uint64_t power_exponent(uint64_t p, int32_t code, const prime_characters_t &c);

// The residue of x mod L for the subsequence of d (d < Q) of a sequence
// whose residues (one per stride prime: n*Q^-1 mod l) are given, and its
// digits h_i in the mixed radix of the stride primes: x = sum of
// partial[i]*h_i, h_i < l_i.
inline uint32_t stride_offset(const prime_characters_t &c, const uint8_t *residues, uint32_t d,
                              uint32_t *digits) {
  uint32_t x = 0;
  for (uint32_t i = 0; i < c.used; i++) {
    const character_prime_t &cp = character_primes[c.dividing[c.used_place[i]]];
    const uint32_t l = cp.l;
    // x_i = (n - d)*Q^-1 mod l, then Garner's step x += L_i*((x_i - x)/L_i
    // mod l); the operands stay below 3l*l < 2^32.
    const uint32_t xi = residues[i] + l - cp.logs_of_d[d];
    const uint32_t lower = mod_by_reciprocal(x, l, cp.reciprocal);
    const uint32_t h = mod_by_reciprocal((xi + l - lower) * c.garner[i], l, cp.reciprocal);
    digits[i] = h;
    x += c.partial[i] * h;
  }
  return x;
}

// For a stride (c.used at least 1), residue_of_d and quotient_of_d for
// every d < count (count <= q, the last block of eight may go past it) of Q
// = q, the base exponent of the tables (character_primes_init), by steps of
// Q^-1 mod L from d = 0: a subsequence of d whose sequence has n*Q^-1 = A
// (mod L) has its offset (A - B_d) mod L. The native target routines read
// only d = 1, the seed paths every d < Q.
void stride_residues_of_d(prime_characters_t &c, uint32_t q, uint32_t count);

// floor(v / stride) through the reciprocals of the stride primes, one after
// the other (floor(floor(v/a)/b) = floor(v/(a*b))): for a 32-bit v the high
// word of v*reciprocal_32(l) is floor(v/l) (Lemire, Kaser and Kurz).
inline uint32_t over_stride(const prime_characters_t &c, uint32_t v) {
  __extension__ typedef unsigned __int128 wide_t;
  for (uint32_t i = 0; i < c.used; i++)
    v = (uint32_t)((wide_t)character_primes[c.dividing[c.used_place[i]]].reciprocal * v >> 64);
  return v;
}

// B_d = d*B_1 mod L for d < Q, from B_1 alone (d*B_1 < 720*2^16 < 2^32).
inline uint32_t stride_residue_of(const prime_characters_t &c, uint32_t d) {
  const uint32_t v = d * c.residue_of_d[1];
  return v - c.stride * over_stride(c, v);
}

// logs[x] = the exponent of chi[x] among the l powers of stride prime i,
// or l where it is none of them, for x < n: by a hash of the powers in the
// slots of stride prime i, linear probing from bits 7 ... 15 of each value.
inline void character_logs_hashed(prime_characters_t &c, uint32_t i, uint32_t l,
                                  const uint64_t *chi, uint32_t n, uint8_t *logs) {
  const uint64_t *const P = c.powers[i];
  uint16_t *const slots = c.slots[i];
  memset(slots, 0, sizeof c.slots[i]);
  for (uint32_t e = 0; e < l; e++) {
    uint32_t s = (uint32_t)(P[e] >> 7) & 511;
    while (slots[s] != 0) s = (s + 1) & 511;
    slots[s] = (uint16_t)(e + 1);
  }
  for (uint32_t x = 0; x < n; x++) {
    const uint64_t v = chi[x];
    uint32_t e = l;
    for (uint32_t s = (uint32_t)(v >> 7) & 511;; s = (s + 1) & 511) {
      const uint32_t slot = slots[s];
      if (slot == 0) break;
      if (P[slot - 1] == v) {
        e = slot - 1;
        break;
      }
    }
    logs[x] = (uint8_t)e;
  }
}
