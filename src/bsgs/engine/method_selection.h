// Method selection, written once over the code path (engine_of,
// path_contract.h) and instantiated in each path's *_engine.cpp. It runs on
// one worker, before the prime loop. A baby-step or giant-step method named with -B or -G is taken as it is;
// every other workload is timed with the cycle counter on ten test moduli in
// several interleaved rounds, the minimum of all readings judging a method,
// and the fastest wins unless an earlier entry is within the timing noise
// of it (timing_rule.h). The timed work follows the sizes of the sieve
// file: the range-table entry for half of the subsequences.
//
// Only the *_engine.cpp files of the paths include this file.
#pragma once
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bsgs/engine/addition_chain.h"
#include "base/cpu_features.h"
#include "bsgs/tables/hashtable.h"
#include "bsgs/engine/timing_rule.h"
#include "bsgs/engine/path_contract.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "subseq/subseq.h"

// An instance's table for one workload (kernel is the baby, giant or
// ladder member): the registry rows with that kernel whose domain covers
// the instance's, in registry order. A row this processor cannot run stays
// in the table, untimed and unlisted, so that the order of the others is
// the same on every processor. Returns the count.
template <class Path, class F>
uint32_t method_table(const path_engine_t<Path> &e, F method_t<Path>::*kernel,
                      const method_t<Path> **table) {
  uint32_t count = 0;
  for (const method_t<Path> &m : Path::methods)
    if (m.*kernel != nullptr && m.p_limit >= e.domain.p_limit) table[count++] = &m;
  return count;
}

// The row named with -B or -G; an unknown name, or one this processor or
// the instance's domain cannot run, ends the run. Workload begins the
// messages, workload goes inside them.
template <class Path, class F>
const method_t<Path> &named_method(const path_engine_t<Path> &e, F method_t<Path>::*kernel,
                                   const char *name, const char *workload, const char *Workload) {
  const method_t<Path> *m = find_method(kernel, name);
  if (m == nullptr) fatal_error("Unknown %s method `%s'.", workload, name);
  if (const char *missing = cpu_missing_feature(m->features))
    fatal_error("%s method `%s' needs %s, which this processor lacks.", Workload, name, missing);
  if (m->p_limit < e.domain.p_limit)
    fatal_error("%s method `%s' runs only on primes below 2^%d.", Workload, name,
                __builtin_ctzll(m->p_limit));
  return *m;
}

template <class Path>
void print_best_times(const char *workload, const method_t<Path> *const *table,
                      const uint64_t *best, uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    if (best[i] != UINT64_MAX)
      console_print(true, "Best time for %s method %s: %" PRIu64 ".", workload, table[i]->name,
                    best[i]);
}

// The timing loop of every workload: in each round every test modulus in
// turn, with all methods of the table timed back to back on it so that they
// meet the same load; prepare runs once per modulus, untimed, and run calls
// one kernel. Each round starts one entry further down the table, so that
// the first method after prepare, which meets colder caches, is a different
// one each time. The best reading judges a method. Returns the chosen row.
template <class Path, class F, class Prepare, class Run>
const method_t<Path> &time_methods(const path_engine_t<Path> &e, path_worker_t<Path> &w,
                                   const char *workload, F method_t<Path>::*kernel, int v,
                                   Prepare prepare, Run run) {
  const uint64_t *const moduli = e.domain.timing_moduli;
  const method_t<Path> *table[MAX_METHODS];
  const uint32_t count = method_table(e, kernel, table);
  uint64_t best[MAX_METHODS];
  for (uint32_t i = 0; i < count; i++) best[i] = UINT64_MAX;
  for (uint32_t round = 0; round < TIMING_ROUNDS; round++) {
    for (uint32_t k = 0; k < TIMING_MODULUS_COUNT; k++) {
      const uint64_t q = moduli[k];
      Path::open(w.ctx, q);
      prepare();
      for (uint32_t n = 0; n < count; n++) {
        const uint32_t i = (round + n) % count;
        if (!cpu_has(table[i]->features)) continue;
        const uint64_t t0 = read_cycle_counter();
        run(table[i]->*kernel, q);
        const uint64_t t1 = read_cycle_counter();
        if (t1 - t0 < best[i]) best[i] = t1 - t0;
      }
      Path::close(w.ctx);
    }
  }
  if (v >= 2) print_best_times(workload, table, best, count);
  return *table[fastest_method(best, count)];
}

template <class Path>
const method_t<Path> &time_baby_methods(path_engine_t<Path> &e, path_worker_t<Path> &w,
                                        uint32_t half, int v) {
  set_pow5_small(e, e.domain.timing_moduli[0]);
  w.baby_count = e.bsgs_ranges[half].baby_steps;
  return time_methods(
      e, w, "baby step", &method_t<Path>::baby, v, [] {},
      [&](baby_fn_t<Path> function, uint64_t) { function(w); });
}

// Only the giant steps are timed; the baby steps before them fill the hash
// table for the modulus at hand, which the giant steps only read. The
// targets carry over from call to call, and giant_base is whatever the
// engine holds: the timing needs work of the right size, not meaningful
// values.
template <class Path>
const method_t<Path> &time_giant_methods(path_engine_t<Path> &e, path_worker_t<Path> &w,
                                         uint32_t half, int v) {
  const uint64_t *const moduli = e.domain.timing_moduli;
  set_pow5_small(e, moduli[0]);
  w.baby_count = e.bsgs_ranges[half].baby_steps;
  w.giant_count = e.bsgs_ranges[half].giant_steps < 2 ? 2 : e.bsgs_ranges[half].giant_steps;
  Path::open(w.ctx, moduli[0]);
  w.targets[0] = 23;
  for (uint32_t i = 1; i < half; i++) w.targets[i] = Path::mul(w.ctx, w.targets[i - 1], 23);
  Path::close(w.ctx);
  return time_methods(
      e, w, "giant step", &method_t<Path>::giant, v, [&] { e.baby_method(w); },
      [&](giant_fn_t<Path> function, uint64_t) { function(w, half); });
}

// One context per modulus serves all ladder methods; (q + 1)/2 is 1/2 mod q.
// The chain always exists for x = 1: it has at most Q - 1 entries.
template <class Path>
const method_t<Path> &time_ladder_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, int v) {
  free(e.addition_chain);
  e.addition_chain = make_addition_chain(e.split, 1.0);
  uint64_t *const ladder = w.table.baby_steps + LADDER_OFFSET;
  return time_methods(
      e, w, "ladder", &method_t<Path>::ladder, v, [] {},
      [&](ladder_fn_t<Path> function, uint64_t q) { function(w, ladder, (q + 1) / 2); });
}

// The kernels run on the test moduli with no hit buffer, which keeps their
// hits away from the sieve.
template <engine_path Path>
uint32_t engine_of<Path>::choose_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, int v) {
  hit_buffer_t *const hits = w.hits;
  w.hits = nullptr;
  const uint32_t half = (e.split.subseq_count + 1) / 2;

  const method_t<Path> &baby =
      engine_tuning.baby_method_name != nullptr
          ? named_method(e, &method_t<Path>::baby, engine_tuning.baby_method_name, "baby step",
                         "Baby step")
          : time_baby_methods(e, w, half, v);
  e.baby_method = baby.baby;

  const method_t<Path> &giant =
      engine_tuning.giant_method_name != nullptr
          ? named_method(e, &method_t<Path>::giant, engine_tuning.giant_method_name, "giant step",
                         "Giant step")
          : time_giant_methods(e, w, half, v);
  e.giant_method = giant.giant;

  const method_t<Path> &ladder = time_ladder_methods(e, w, v);
  e.ladder_method = ladder.ladder;
  e.full_ladder_method = ladder.baby != nullptr ? ladder.ladder : baby.ladder;

  if (v >= 1)
    console_print(true, "Using baby step method %s, giant step method %s, ladder method %s.",
                  baby.name, giant.name, ladder.name);
  w.hits = hits;
  return baby.width;
}
