// Segmented Sieve of Eratosthenes over odd numbers: hands every odd prime of
// a range, in increasing order, to a callback, polling timers and events.
// The sieve driver calls init, loop and fini once per range.
#pragma once
#include <cstdint>

typedef void (*prime_callback)(uint64_t p);

// Bits of a segment (one per odd number), fixed from l2_cache_kb by the first
// prime_sieve_init of the process and kept for every later range.
extern uint32_t sieve_bits;

// At least the number of odd primes below x, for every x up to 2^31 + 1.
uint32_t pi_bound(double x);
// Builds the table of odd primes up to floor(sqrt(pmax)) + 1; pmax < 2^62.
void prime_sieve_init(uint64_t pmax);
// Calls callback(p) for every odd prime pmin <= p <= pmax, in increasing
// order; pmax must not exceed the pmax given to prime_sieve_init. The event
// handler runs before any prime while events are pending, and the timers are
// polled after every chunk of primes.
void prime_sieve_loop(uint64_t pmin, uint64_t pmax, prime_callback callback);
// Frees the table; sieve_bits stays.
void prime_sieve_fini();
