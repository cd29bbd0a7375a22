// Per-sequence Legendre symbol tables indexed by ((p-1)/2) mod length, and
// the group moduli that let one division per group serve all its tables.
// build_legendre_tables runs once, after split_sequences; the per-prime test
// reads the tables and moduli.
#pragma once
#include <cstdint>

extern uint32_t *legendre_moduli;     // every modulus at least 2^30
extern uint32_t legendre_group_count;

// Largest square-free part of k accepted: -5*c*s must fit a signed 32-bit value.
constexpr uint32_t MAX_SQUARE_FREE_PART = 429496728;

uint32_t square_free_part(uint32_t n);
// Jacobi symbol (a/b) for odd b >= 1; b may exceed 32 bits.
int jacobi(int32_t a, uint64_t b);
// cache_path: file to take tables from, or null.
void build_legendre_tables(const char *cache_path);

// Table length m for a sequence with constant c, square-free part s of k and
// parity class parity (seq_parity).
uint32_t legendre_length(int32_t c, uint32_t s, uint32_t parity);
// New bit array of m = legendre_length(c, s, parity) bits for a square-free
// s <= MAX_SQUARE_FREE_PART: bit i is set when a prime p = 2i+1 (mod 2m)
// may divide a term of that parity class.
uint32_t *legendre_table_new(int32_t c, uint32_t s, uint32_t parity);
