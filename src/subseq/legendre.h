// Per-sequence Legendre symbol tables indexed by ((p-1)/2) mod length, and
// the group moduli that let one division per group serve all its tables;
// for a sequence without a table, the same answer per prime from p mod the
// odd part of its square-free part. build_legendre_tables runs once, after
// split_sequences; the per-prime test reads the tables, moduli and symbols.
#pragma once
#include <cstdint>

#include "subseq/legendre_math.h"

extern uint32_t *legendre_moduli;     // every modulus at least 2^30
extern uint32_t legendre_group_count;

// The tables of all sequences together stay within this many bytes; the
// sequences with the longest tables go without, so that a file of large k
// needs memory in proportion to its terms and starts at once.
constexpr uint64_t LEGENDRE_TABLE_BYTES = 64 << 20;

// seq_count entries, filled for the sequences without a table, and the
// number of those.
extern legendre_symbol_t *legendre_symbols;
extern uint32_t legendre_symbol_count;

// cache_path: file to take tables from, or null.
void build_legendre_tables(const char *cache_path);

// Which sequences get a table, given each one's parity class (stored by
// the split): lengths[s] receives its table length, or 0 when it has none
// (its square-free part is above MAX_SQUARE_FREE_PART, or its table does
// not fit the budget that the shorter ones leave), and square_free[s], when
// not null, the square-free part of its k. Returns the bytes of the tables.
uint64_t plan_legendre_tables(uint32_t *lengths, uint32_t *square_free);

