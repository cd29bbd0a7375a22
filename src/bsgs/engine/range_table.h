// The range table: for every number of targets w, how many baby steps m and
// giant steps M a prime gets, with m*M covering the R exponents of the
// subsequence window. Filled once by the engine's set-up (setup.h).
#pragma once
#include <cstdint>

struct bsgs_range_t {
  uint32_t baby_steps;
  uint32_t giant_steps;
};

// Baby-step indices live in the 15 index bits of a hash slot, and 0x7fff
// is the empty slot: no prime gets more baby steps than this.
constexpr uint32_t MAX_BABY_STEPS = 32767;

// Entries 1 ... count for a window of R exponents with at most cap baby
// steps, where a baby step costs baby_cost giant steps of one target: M =
// sqrt(R*baby_cost/w) to nearest (ties to even), m = ceil(R/M), both in
// extended precision, so that the cost of the m baby steps and that of the
// w*M giant steps are about equal. Returns maxm, the largest m.
uint32_t fill_range_table(bsgs_range_t *ranges, uint32_t count, uint32_t R, uint32_t cap,
                          float baby_cost);

// Moves each m to a multiple of the baby-step width W (a power of two)
// where the coverage m*M >= R allows it, never above maxm, the count the
// hash table was sized for.
void adjust_range_table(bsgs_range_t *ranges, uint32_t count, uint32_t R, uint32_t W,
                        uint32_t maxm);
