// Method selection, written once over the code path and instantiated in
// each path's engine_*.cpp. It runs on one worker, before the prime loop.
// A baby-step or giant-step method named with -B or -G is taken as it is;
// every other workload is timed with the cycle counter on ten test moduli in
// several interleaved rounds, the minimum of all readings judging a method,
// and the fastest wins unless an earlier entry is within the timing noise
// of it (method_choice.h). The timed work follows the sizes of the sieve
// file: the range-table entry for half of the subsequences.
//
// Only the engine_*.cpp files of the paths include this file.
#pragma once
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bsgs/addition_chain.h"
#include "bsgs/engine.h"
#include "bsgs/hashtable.h"
#include "bsgs/method_choice.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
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

// What a path may add (path_native.h): test moduli inside its kernels'
// domain, methods that cannot run on this processor (neither timed nor
// listed), and an error of its own for such a method named with -B or -G.
template <class Path> constexpr const uint64_t *timing_moduli() {
  if constexpr (requires { Path::timing_moduli; })
    return Path::timing_moduli;
  else
    return TIMING_MODULI;
}

template <class Path> bool method_runs(const char *name) {
  if constexpr (requires { Path::method_runs(name); })
    return Path::method_runs(name);
  else
    return true;
}

// The entry named with -B or -G; an unknown name, or one the path cannot
// run, ends the run. workload and Workload begin the messages.
template <class Path, class M>
uint32_t named_method(const M *table, uint32_t count, const char *name, const char *workload,
                      const char *Workload) {
  for (uint32_t i = 0; i < count; i++)
    if (strcmp(table[i].name, name) == 0 && method_runs<Path>(name)) return i;
  if constexpr (requires { Path::refuse_method(Workload, name); }) Path::refuse_method(Workload, name);
  fatal_error("Unknown %s method `%s'.", workload, name);
}

template <class M>
void print_best_times(const char *workload, const M *table, const uint64_t *best,
                      uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    if (best[i] != UINT64_MAX)
      console_print(true, "Best time for %s method %s: %" PRIu64 ".", workload, table[i].name,
                    best[i]);
}

// The timing loop of every workload: in each round every test modulus in
// turn, with all methods of the table timed back to back on it so that they
// meet the same load; prepare runs once per modulus, untimed, and run calls
// one method. Each round starts one entry further down the table, so that
// the first method after prepare, which meets colder caches, is a different
// one each time. The best reading judges a method.
template <class Path, class M, class Prepare, class Run>
uint32_t time_methods(path_worker_t<Path> &w, const char *workload, const M *table,
                      uint32_t count, int v, Prepare prepare, Run run) {
  const uint64_t *const moduli = timing_moduli<Path>();
  uint64_t best[MAX_METHODS];
  for (uint32_t i = 0; i < count; i++) best[i] = UINT64_MAX;
  for (uint32_t round = 0; round < TIMING_ROUNDS; round++) {
    for (uint32_t k = 0; k < TIMING_MODULUS_COUNT; k++) {
      const uint64_t q = moduli[k];
      Path::open(w.ctx, q);
      prepare();
      for (uint32_t n = 0; n < count; n++) {
        const uint32_t i = (round + n) % count;
        if (!method_runs<Path>(table[i].name)) continue;
        const uint64_t t0 = read_cycle_counter();
        run(table[i].function, q);
        const uint64_t t1 = read_cycle_counter();
        if (t1 - t0 < best[i]) best[i] = t1 - t0;
      }
      Path::close(w.ctx);
    }
  }
  if (v >= 2) print_best_times(workload, table, best, count);
  return fastest_method(best, count);
}

template <class Path>
uint32_t time_baby_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, uint32_t half, int v) {
  set_pow5_small(e, timing_moduli<Path>()[0]);
  w.baby_count = e.bsgs_ranges[half].baby_steps;
  return time_methods(
      w, "baby step", Path::baby_methods, Path::baby_method_count, v, [] {},
      [&](auto function, uint64_t) { function(w); });
}

// Only the giant steps are timed; the baby steps before them fill the hash
// table for the modulus at hand, which the giant steps only read. The
// targets carry over from call to call, and giant_base is whatever the
// engine holds: the timing needs work of the right size, not meaningful
// values.
template <class Path>
uint32_t time_giant_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, uint32_t half, int v) {
  const uint64_t *const moduli = timing_moduli<Path>();
  set_pow5_small(e, moduli[0]);
  w.baby_count = e.bsgs_ranges[half].baby_steps;
  w.giant_count = e.bsgs_ranges[half].giant_steps < 2 ? 2 : e.bsgs_ranges[half].giant_steps;
  Path::open(w.ctx, moduli[0]);
  w.targets[0] = 23;
  for (uint32_t i = 1; i < half; i++) w.targets[i] = Path::mul(w.ctx, w.targets[i - 1], 23);
  Path::close(w.ctx);
  return time_methods(
      w, "giant step", Path::giant_methods, Path::giant_method_count, v,
      [&] { e.baby_method(w); }, [&](auto function, uint64_t) { function(w, half); });
}

// One context per modulus serves all ladder methods; (q + 1)/2 is 1/2 mod q.
// The chain always exists for x = 1: it has at most Q - 1 entries.
template <class Path>
uint32_t time_ladder_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, int v) {
  free(e.addition_chain);
  e.addition_chain = make_addition_chain(1.0);
  uint64_t *const ladder = w.table.baby_steps + LADDER_OFFSET;
  return time_methods(
      w, "ladder", Path::ladder_methods, Path::ladder_method_count, v, [] {},
      [&](auto function, uint64_t q) { function(w, ladder, (q + 1) / 2); });
}

// The kernels run on the test moduli with no hit buffer, which keeps their
// hits away from the sieve.
template <class Path> uint32_t choose_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, int v) {
  hit_buffer_t *const hits = w.hits;
  w.hits = nullptr;
  const uint32_t half = (subseq_count + 1) / 2;

  uint32_t baby;
  if (baby_method_name != nullptr) {
    baby = named_method<Path>(Path::baby_methods, Path::baby_method_count, baby_method_name,
                              "baby step", "Baby step");
  } else {
    baby = time_baby_methods(e, w, half, v);
  }
  e.baby_method = Path::baby_methods[baby].function;

  uint32_t giant;
  if (giant_method_name != nullptr) {
    giant = named_method<Path>(Path::giant_methods, Path::giant_method_count, giant_method_name,
                               "giant step", "Giant step");
  } else {
    giant = time_giant_methods(e, w, half, v);
  }
  e.giant_method = Path::giant_methods[giant].function;

  const uint32_t ladder = time_ladder_methods(e, w, v);
  e.ladder_method = Path::ladder_methods[ladder].function;

  if (v >= 1)
    console_print(true, "Using baby step method %s, giant step method %s, ladder method %s.",
                  Path::baby_methods[baby].name, Path::giant_methods[giant].name,
                  Path::ladder_methods[ladder].name);
  w.hits = hits;
  return Path::baby_methods[baby].width;
}
