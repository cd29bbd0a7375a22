// Segmented Sieve of Eratosthenes over odd numbers: hands every odd prime of
// a range, in increasing order, to a callback, polling timers and events.
#pragma once
#include <cstdint>

typedef void (*prime_callback)(uint64_t p);

extern uint32_t sieve_bits;   // segment size, fixed by the first prime_sieve_init

uint32_t pi_bound(double x);
void prime_sieve_init(uint64_t pmax);
void prime_sieve_loop(uint64_t pmin, uint64_t pmax, prime_callback callback);
void prime_sieve_fini();
