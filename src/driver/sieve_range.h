// The sieve driver: one prime range through the engine of the chosen code
// path, on the calling thread or on worker threads. The first range of a
// process sets the engine up; the run flow calls sieve_range once and then
// finish_sieve, the work-file loop once per range and finish_sieve at the end.
#pragma once

#include "subseq/subseq.h"

// Sieves pmin ... pmax (base/settings.h) of the split between the start
// report and the stop report "range is complete". Every range of a process
// sieves the same split: the first sets the engine up for it.
void sieve_range(split_t &split);
// Frees what the set-up allocated and stops the workers; nothing when not
// set up.
void finish_sieve();
