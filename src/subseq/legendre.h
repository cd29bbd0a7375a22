// Per-sequence Legendre symbol tables indexed by ((p-1)/2) mod length, and
// the group moduli that let one remainder per group serve all its tables;
// for a sequence without a table, the same answer per prime from p mod the
// odd part of its square-free part; for one with a table also from its
// signs, a table of i mod that odd part. build_legendre_tables runs once,
// after split_sequences; the per-prime test reads the tables (or signs),
// moduli and symbols.
#pragma once
#include <cstdint>

#include "subseq/legendre_math.h"

extern uint32_t *legendre_moduli;
extern uint64_t *legendre_reciprocals;  // reciprocal_64 of each modulus
extern uint32_t legendre_group_count;

// The tables of all sequences together stay within this many bytes; the
// sequences with the longest tables go without, so that a file of large k
// needs memory in proportion to its terms and starts at once.
constexpr uint64_t LEGENDRE_TABLE_BYTES = 64 << 20;

// seq_count entries, the per-prime form of every sequence, and the number
// of the sequences without a table, which take their symbol per prime.
extern legendre_symbol_t *legendre_symbols;
extern uint32_t legendre_symbol_count;

// The signs of every table (legendre_signs_new) one after the other: the
// per-prime test reads them in place of the tables.
extern uint32_t *legendre_sign_words;

// The per-prime test of every sequence, side by side for the filter kernels
// (legendre_filter.h). By its table, a sequence passes for (p-1)/2 = i when
// bit i mod m is set, i mod m from its group's residue; by its signs, when
// the sign bit x = i mod u (u the odd part of its k's square-free part)
// picks plus or minus, and that has bit i mod 20 (legendre_selects). The
// lanes from seq_count up to count, and those of the sequences without a
// table, never pass by their signs: u = 1, plus = minus = 0.
struct legendre_lanes_t {
  uint32_t count;        // seq_count (at least 1) rounded up to LEGENDRE_LANES
  uint32_t *k;
  uint32_t *group;       // of its table
  uint64_t *reciprocal;  // reciprocal_32 of its table length, 0 without a table
  uint32_t *odd_part;    // u
  double *inverse;       // 1/u to nearest
  uint32_t *signs;       // its first word in legendre_sign_words
  uint32_t *plus, *minus;  // selected's halves (legendre_symbol_t)
};
constexpr uint32_t LEGENDRE_LANES = 16;
extern legendre_lanes_t legendre_lanes;

// cache_path: file to take tables from, or null.
void build_legendre_tables(const char *cache_path);

// Which sequences get a table, given each one's parity class (stored by
// the split): lengths[s] receives its table length, or 0 when it has none
// (its square-free part is above MAX_SQUARE_FREE_PART, or its table does
// not fit the budget that the shorter ones leave), and square_free[s], when
// not null, the square-free part of its k. Returns the bytes of the tables.
uint64_t plan_legendre_tables(uint32_t *lengths, uint32_t *square_free);

