// The sieve driver of each code path: one prime range through the BSGS
// engine, with the engine set up by the first range of the process. The run
// flow and the work-file loop call the pair of the chosen code path.
#pragma once
#include <cstdint>

void sieve_range();        // sieves pmin ... pmax on the x87 code path
void finish_sieve();       // frees what the set-up allocated; nothing when not set up
void sieve_range_sse2();   // the same on the SSE2 code path
void finish_sieve_sse2();
// The per-prime test of the driver's engine (the prime generator's callback).
void check_prime(uint64_t p);
void check_prime_sse2(uint64_t p);
