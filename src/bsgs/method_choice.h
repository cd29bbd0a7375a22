// How method selection judges its timings: the rounds in which every method
// is timed and the rule that picks one from the best times. Timings on a
// shared machine carry noise of a few percent, so methods whose times lie
// within it are treated as equal and the earliest table entry among them
// stands; the same file then gets the same methods on every start.
#pragma once
#include <cstdint>

// In each round every test modulus is taken in turn, and all methods are
// timed one after another on it, so that a burst of load from another
// process falls on all methods alike; the best of all readings judges a
// method.
constexpr uint32_t TIMING_ROUNDS = 12;

// The chosen entry: the earliest whose time is within 1/16 (about 6%) of
// the fastest. Judged against the fastest rather than step by step, and
// with a margin above the load's effect on the relative times (up to 4%
// seen between starts on a busy machine), the choice does not move with
// noise; kernels of one kind and different widths, often equally fast, then
// keep the narrowest. UINT64_MAX marks an entry that was not timed.
inline uint32_t fastest_method(const uint64_t *best, uint32_t count) {
  uint64_t fastest = best[0];
  for (uint32_t i = 1; i < count; i++)
    if (best[i] < fastest) fastest = best[i];
  uint32_t chosen = 0;
  while (chosen + 1 < count && best[chosen] - fastest > fastest / 16) chosen++;
  return chosen;
}
