// The sieve driver of each code path: one prime range through the BSGS
// engine, with the engine set up by the first range of the process. The run
// flow and the work-file loop call the pair of the chosen code path.
#pragma once
#include <cstdint>

void sieve_range();        // sieves pmin ... pmax on the x87 code path
void finish_sieve();       // frees what the set-up allocated; nothing when not set up
void sieve_range_sse2();   // the same on the SSE2 code path
void finish_sieve_sse2();
// pow5_small = 5^i for the largest divisor i of Q with 5^i below v (i = 1
// when none qualifies), so that it is a residue of every prime from v on;
// pow5_small_reps = Q/i.
void set_pow5_small(uint64_t v);
void set_pow5_small_sse2(uint64_t v);
// The one-time set-up that the first sieve_range of a process does: range
// table, target arrays, hash table, method choice, width adjustment. Needs
// the split and the Legendre tables.
void prepare_engine();
void prepare_engine_sse2();
