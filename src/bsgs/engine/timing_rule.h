// How method selection judges its timings: the rounds in which every method
// is timed, the test moduli, and the rule that picks one from the best
// times. Timings on a shared machine carry noise of a few percent, so methods whose times lie
// within it are treated as equal and the earlier table entry stands; the
// same file then gets the same methods on every start.
#pragma once
#include <cstdint>

// In each round every test modulus is taken in turn, and all methods are
// timed one after another on it, so that a burst of load from another
// process falls on all methods alike; the best of all readings judges a
// method.
constexpr uint32_t TIMING_ROUNDS = 12;

// Odd test moduli just above 2^51, in the order they are used. The first
// also bounds the small power of 5 and the giant-step test targets. An
// engine instance whose domain ends below them has moduli of its own.
constexpr uint32_t TIMING_MODULUS_COUNT = 10;
inline constexpr uint64_t TIMING_MODULI[TIMING_MODULUS_COUNT] = {
    2250000000000023, 2250000000000043, 2250000000000059, 2250000000000061,
    2250000000000079, 2250000000000089, 2250000000000113, 2250000000000163,
    2250000000000191, 2250000000000209};

// Rows of the largest registry, as the timing's arrays have room for them;
// each registry asserts that it fits.
constexpr uint32_t MAX_METHODS = 16;

// The chosen entry: a later one replaces the entry chosen so far only when
// its time is lower by more than 1/32 (about 3%) of that entry's time.
// The x87 and SSE2 tables list the narrower kernels first, and a wider one
// that pays is faster by more than that; the native tables list the
// kernels expected fastest first, so that the noise between kernels of one
// kind, which run about equally fast, does not move the choice.
inline uint32_t fastest_method(const uint64_t *best, uint32_t count) {
  uint32_t chosen = 0;
  for (uint32_t i = 1; i < count; i++)
    if (best[i] < best[chosen] - best[chosen] / 32) chosen = i;
  return chosen;
}
