// The independent confirmation of a factor: whether p divides k*5^n+c, by a
// modular power of its own. The factor report confirms every hit with it,
// and factors read back from a factors file are checked with it.
#pragma once
#include <cstdint>

// k*5^n = -c (mod p), for 2 <= p < 2^62, any k, any exponent of up to 64
// bits and c = +1 or -1. Opens its own modulus context for p, which nests
// inside one the caller holds for the same p (the per-prime test's), and
// puts back the caller's control word.
bool verify_factor(uint32_t k, int32_t c, uint64_t n, uint64_t p);
// p < k*5^n+c, for p < 2^62, any k, any exponent and c = +1 or -1. A
// prime that divides a term and is not below it is the term itself.
bool factor_below_term(uint64_t p, uint32_t k, int32_t c, uint64_t n);
