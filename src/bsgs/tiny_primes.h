// The primes below which the BSGS test does not apply: 5 has no inverse
// modulo 5, and modulo 3 the baby-step base 5 is no residue. Both come only
// when every k is below them (pmin > kmax); the per-prime test hands them
// to check_tiny_prime, which reduces every remaining term modulo p.
#pragma once
#include <cstdint>

constexpr uint64_t FIRST_ENGINE_PRIME = 7;

void check_tiny_prime(uint64_t p);
