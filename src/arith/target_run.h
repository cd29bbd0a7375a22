// The record of one run of a prime's targets: the targets of one sequence,
// as the target builder (bsgs/engine/prime_test.h) lays them out and the
// native path's target routines (vmulmod_native.h) make them.
#pragma once
#include <cstdint>

// x is the sequence's place among those that passed the Legendre test; its
// list is count entries u | d << 16 (subsequence u, its d) from list in the
// class arena; offset is A, n*Q^-1 mod the stride in a strided search (0
// otherwise); v is the multiplier of its targets.
struct target_run_t {
  uint32_t x;
  uint32_t list;
  uint32_t count;
  uint32_t offset;
  uint64_t v;
};
