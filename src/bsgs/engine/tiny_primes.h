// The primes below which the BSGS test does not apply: 5 has no inverse
// modulo 5, and modulo 3 the baby-step base 5 is no residue. Both come only
// when every k is below them or a sieve starts from small primes; the
// per-prime test hands them to check_tiny_prime, which reduces every
// remaining term modulo p.
#pragma once
#include <cstdint>

#include "bsgs/engine/records.h"

constexpr uint64_t FIRST_ENGINE_PRIME = 7;

// Hits go through report_hit on worker w.
void check_tiny_prime(worker_t &w, uint64_t p);
