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

// Where a run's targets find their factors in W: subsequence d of a run
// with offset A takes W[d*step - q*(w_d + (A < B_d))], with w_d =
// floor(d*g/L) and B_d = d*g - L*w_d (the stride's B_d and the quotient
// K_d = d*step - q*w_d, stride_residues_of_d); inverse_L is 1/L, close
// enough that floor((d*g + 1/2)*inverse_L) is w_d for d*g below 2^26. g = 0
// and step = 1 give W[d], the ladder's 5^-d.
struct target_rule_t {
  uint32_t g, L, q;
  int32_t step;
  double inverse_L;
};
