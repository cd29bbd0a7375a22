// Worker threads: N workers test blocks of consecutive primes that the
// prime generator, on the calling thread, hands out; the calling thread
// commits the blocks in increasing order of p and handles the events
// between them. Started by the first range of a process that asks for more
// than one thread, reused by every later range, stopped by the teardown.
#pragma once
#include <cstdint>

#include "bsgs/engine/engine_ops.h"

// Starts n worker threads, each with its own worker state of the engine.
void workers_start(const engine_ops_t *engine, uint32_t n);
// Sieves pmin ... pmax: every prime of the range is tested by some worker,
// and its hits are committed in increasing order of p. A checkpoint or a
// stop names the first prime of the first block not yet committed.
void workers_sieve(uint64_t pmin, uint64_t pmax);
// Ends the worker threads and frees their states; nothing when none run.
void workers_stop();

// Called on the producing thread before each block is handed out; it may
// wait (while it does, nothing is committed and events wait too). A null
// gate hands every block out at once.
typedef void (*hand_out_gate_t)();
void set_hand_out_gate(hand_out_gate_t gate);
