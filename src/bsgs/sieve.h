// The sieve driver of each code path: one prime range through the BSGS
// engine, with the engine set up by the first range of the process.
#pragma once
#include <cstdint>

void sieve_range();        // sieves pmin ... pmax on the x87 code path
void finish_sieve();
void sieve_range_sse2();   // the same on the SSE2 code path
void finish_sieve_sse2();
void set_pow5_small(uint64_t v);
void set_pow5_small_sse2(uint64_t v);
