// The primes the program takes, which every modulus context of every code
// path serves: p below 2^62, so that the sums and differences of two
// residues fit in 63 bits. Ranges, factors files and sieve depths hold to
// the same limit.
#pragma once
#include <cstdint>

constexpr uint32_t MODULUS_LIMIT_BITS = 62;
constexpr uint64_t MODULUS_LIMIT = UINT64_C(1) << MODULUS_LIMIT_BITS;
