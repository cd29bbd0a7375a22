// The primes every modulus context of every code path serves: p below 2^62,
// so that the sums and differences of two residues fit in 63 bits.
#pragma once
#include <cstdint>

constexpr uint64_t MODULUS_LIMIT = UINT64_C(1) << 62;
