// Per-sequence Legendre symbol tables indexed by ((p-1)/2) mod length, and
// the group moduli that let one division per group serve all its tables.
#pragma once
#include <cstdint>

extern uint32_t *legendre_moduli;     // every modulus at least 2^30
extern uint32_t legendre_group_count;

uint32_t square_free_part(uint32_t n);
int jacobi(int32_t a, uint64_t b);
// cache_path: file to take tables from, or null.
void build_legendre_tables(const char *cache_path);
