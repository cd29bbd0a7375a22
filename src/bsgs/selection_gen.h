// Method selection, written once over the code path and instantiated as
// choose_methods (engine_x87.cpp) and choose_methods_sse2 (engine_sse2.cpp).
// A baby-step or giant-step method named with -B or -G is taken as it is;
// every other workload is timed with the cycle counter on ten test moduli,
// the minimum of the ten readings judging a method, and the fastest wins
// (the earlier table entry on a tie). The timed work follows the sizes of
// the sieve file: the range-table entry for half of the subsequences.
//
// Only engine_x87.cpp and engine_sse2.cpp include this file.
#pragma once
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bsgs/addition_chain.h"
#include "bsgs/engine.h"
#include "bsgs/hashtable.h"
#include "base/output.h"
#include "base/settings.h"
#include "env/cpu.h"
#include "primes/factors.h"
#include "subseq/subseq.h"

// Odd test moduli just above 2^51, in the order they are used. The first
// also bounds the small power of 5 and the giant-step test targets.
constexpr uint64_t TIMING_MODULI[10] = {
    2250000000000023, 2250000000000043, 2250000000000059, 2250000000000061,
    2250000000000079, 2250000000000089, 2250000000000113, 2250000000000163,
    2250000000000191, 2250000000000209};
constexpr uint32_t TIMING_MODULUS_COUNT = 10;
// Room for the best times of the largest method table.
constexpr uint32_t MAX_METHODS = 16;

// Index of the entry with the smallest time; the earlier one on a tie.
inline uint32_t fastest_method(const uint64_t *best, uint32_t count) {
  uint32_t chosen = 0;
  for (uint32_t i = 1; i < count; i++)
    if (best[i] < best[chosen]) chosen = i;
  return chosen;
}

template <class M> uint32_t find_method(const M *table, uint32_t count, const char *name) {
  for (uint32_t i = 0; i < count; i++)
    if (strcmp(table[i].name, name) == 0) return i;
  return count;
}

template <class M>
void print_best_times(const char *workload, const M *table, const uint64_t *best,
                      uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    console_print(true, "Best time for %s method %s: %" PRIu64 ".", workload, table[i].name,
                  best[i]);
}

template <class Path> uint32_t time_baby_methods(uint32_t half, int v) {
  engine_t &e = Path::engine();
  const uint32_t count = Path::baby_method_count;
  Path::set_pow5_small(TIMING_MODULI[0]);
  e.baby_count = e.bsgs_ranges[half].baby_steps;
  uint64_t best[MAX_METHODS];
  for (uint32_t i = 0; i < count; i++) {
    best[i] = UINT64_MAX;
    for (uint64_t q : TIMING_MODULI) {
      const uint16_t mode = Path::init(q);
      const uint64_t t0 = read_cycle_counter();
      Path::baby_methods[i].function(q);
      const uint64_t t1 = read_cycle_counter();
      if (t1 - t0 < best[i]) best[i] = t1 - t0;
      mulmod_fini(mode);
    }
  }
  if (v >= 2) print_best_times("baby step", Path::baby_methods, best, count);
  return fastest_method(best, count);
}

// Only the giant steps are timed; the baby steps before them fill the hash
// table for the modulus at hand. The targets carry over from call to call,
// and giant_base is whatever the engine holds: the timing needs work of the
// right size, not meaningful values.
template <class Path> uint32_t time_giant_methods(uint32_t half, int v) {
  engine_t &e = Path::engine();
  const uint32_t count = Path::giant_method_count;
  Path::set_pow5_small(TIMING_MODULI[0]);
  e.baby_count = e.bsgs_ranges[half].baby_steps;
  e.giant_count = e.bsgs_ranges[half].giant_steps < 2 ? 2 : e.bsgs_ranges[half].giant_steps;
  const uint16_t mode = Path::init(TIMING_MODULI[0]);
  e.targets[0] = 23;
  for (uint32_t i = 1; i < half; i++) e.targets[i] = mulmod64(e.targets[i - 1], 23);
  mulmod_fini(mode);

  uint64_t best[MAX_METHODS];
  for (uint32_t i = 0; i < count; i++) {
    best[i] = UINT64_MAX;
    for (uint64_t q : TIMING_MODULI) {
      const uint16_t mode = Path::init(q);
      e.baby_method(q);
      const uint64_t t0 = read_cycle_counter();
      Path::giant_methods[i].function(q, half);
      const uint64_t t1 = read_cycle_counter();
      if (t1 - t0 < best[i]) best[i] = t1 - t0;
      mulmod_fini(mode);
    }
  }
  if (v >= 2) print_best_times("giant step", Path::giant_methods, best, count);
  return fastest_method(best, count);
}

// One context per modulus serves all ladder methods; (q + 1)/2 is 1/2 mod q.
// The chain always exists for x = 1: it has at most Q - 1 entries.
template <class Path> uint32_t time_ladder_methods(int v) {
  engine_t &e = Path::engine();
  const uint32_t count = Path::ladder_method_count;
  free(e.addition_chain);
  e.addition_chain = make_addition_chain(1.0);
  uint64_t *const ladder = baby_steps + LADDER_OFFSET;
  uint64_t best[MAX_METHODS];
  for (uint32_t i = 0; i < count; i++) best[i] = UINT64_MAX;
  for (uint64_t q : TIMING_MODULI) {
    const uint16_t mode = Path::init(q);
    for (uint32_t i = 0; i < count; i++) {
      const uint64_t t0 = read_cycle_counter();
      Path::ladder_methods[i].function(ladder, (q + 1) / 2, q);
      const uint64_t t1 = read_cycle_counter();
      if (t1 - t0 < best[i]) best[i] = t1 - t0;
    }
    mulmod_fini(mode);
  }
  if (v >= 2) print_best_times("ladder", Path::ladder_methods, best, count);
  return fastest_method(best, count);
}

// The kernels run on the test moduli while timing_mode keeps their factor
// reports away from the sieve.
template <class Path> uint32_t choose_methods_of(int v) {
  engine_t &e = Path::engine();
  timing_mode = true;
  const uint32_t half = (subseq_count + 1) / 2;

  uint32_t baby;
  if (baby_method_name != nullptr) {
    baby = find_method(Path::baby_methods, Path::baby_method_count, baby_method_name);
    if (baby == Path::baby_method_count)
      fatal_error("Unknown baby step method `%s'.", baby_method_name);
  } else {
    baby = time_baby_methods<Path>(half, v);
  }
  e.baby_method = Path::baby_methods[baby].function;

  uint32_t giant;
  if (giant_method_name != nullptr) {
    giant = find_method(Path::giant_methods, Path::giant_method_count, giant_method_name);
    if (giant == Path::giant_method_count)
      fatal_error("Unknown giant step method `%s'.", giant_method_name);
  } else {
    giant = time_giant_methods<Path>(half, v);
  }
  e.giant_method = Path::giant_methods[giant].function;

  const uint32_t ladder = time_ladder_methods<Path>(v);
  e.ladder_method = Path::ladder_methods[ladder].function;

  if (v >= 1)
    console_print(true, "Using baby step method %s, giant step method %s, ladder method %s.",
                  Path::baby_methods[baby].name, Path::giant_methods[giant].name,
                  Path::ladder_methods[ladder].name);
  timing_mode = false;
  return Path::baby_methods[baby].width;
}
