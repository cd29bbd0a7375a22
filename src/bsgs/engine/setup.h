// The engine's set-up and teardown and its workers, written once over the
// code path (engine_of, path_contract.h) and instantiated in each path's
// *_engine.cpp. The set-up of the first range (range table, worker, hash
// table, kernels) serves every later range of the process; only the small
// power of 5 follows pmin.
//
// Only the *_engine.cpp files of the paths include this file.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "arith/small_mod.h"
#include "bsgs/engine/path_contract.h"
#include "bsgs/engine/range_table.h"
#include "bsgs/engine/engine_ops.h"
#include "sieve_file/sequences.h"

template <engine_path Path> void engine_of<Path>::prepare(path_engine_t<Path> &e) {
  const uint32_t count = e.split.subseq_count;
  const uint32_t R = e.split.mmax - e.split.mmin + 1;

  e.bsgs_ranges = (bsgs_range_t *)checked_malloc((count + 1) * sizeof(bsgs_range_t));
  e.bsgs_ranges[0] = {0, 0};
  uint32_t cap = MAX_BABY_STEPS;
  if (engine_tuning.hashtable_bytes != 0 && engine_tuning.hashtable_bytes / 2 < cap)
    cap = engine_tuning.hashtable_bytes / 2;
  e.baby_step_cost = Path::BABY_STEP_COST;
  e.maxm = fill_range_table(e.bsgs_ranges, count, R, cap, e.baby_step_cost);
  e.legendre_kernel = Path::legendre_kernel();
  e.character_finder = Path::character_finder();
  prepare_class_lists(e);

  // Zero-filled: the giant-step timing reads giant_base before any prime
  // has set it.
  e.worker = new_worker(e, true);
  prepare_strides(e, R);

  // The first, silent round warms caches and clocks; the second one's
  // choice stands.
  choose_methods(e, *e.worker, 0);
  const uint32_t width = choose_methods(e, *e.worker, report_settings.verbosity);
  adjust_range_table(e.bsgs_ranges, count, R, width, e.maxm);
  if (report_settings.verbosity >= 2)
    console_print(true, "BSGS range: %u*%u - %u*%u.", e.bsgs_ranges[1].baby_steps,
                  e.bsgs_ranges[1].giant_steps, e.bsgs_ranges[count].baby_steps,
                  e.bsgs_ranges[count].giant_steps);
  e.engine_ready = true;
}

template <engine_path Path>
path_worker_t<Path> *engine_of<Path>::new_worker(const engine_t &e, bool announce) {
  auto *w = (path_worker_t<Path> *)aligned_malloc(64, sizeof(path_worker_t<Path>));
  memset((void *)w, 0, sizeof(path_worker_t<Path>));
  Path::init_worker(*w, e, announce);
  return w;
}

template <engine_path Path> void engine_of<Path>::free_worker(path_worker_t<Path> *w) {
  Path::free_worker(*w);
  aligned_free(w);
}

template <engine_path Path> void engine_of<Path>::finish(path_engine_t<Path> &e) {
  if (!e.engine_ready) return;
  free(e.addition_chain);
  e.addition_chain = nullptr;
  free_worker(e.worker);
  e.worker = nullptr;
  free(e.bsgs_ranges);
  e.bsgs_ranges = nullptr;
  free(e.class_starts);
  e.class_starts = nullptr;
  free(e.class_entries);
  e.class_entries = nullptr;
  free(e.count_reciprocals);
  e.count_reciprocals = nullptr;
  free(e.giant_reciprocals);
  e.giant_reciprocals = nullptr;
  e.engine_ready = false;
}

// A path served by one instance of the engine, set up by the first range of
// the process and kept for every later one, as the sieve driver sees it.
template <engine_path Path> struct single_engine_t {
  typedef engine_of<Path> code;
  static inline path_engine_t<Path> engine;
  static void prepare(const split_t &split) {
    engine.split = split;
    code::prepare(engine);
  }
  static void begin_range(uint64_t pmin) { set_pow5_small(engine, pmin); }
  static worker_t *first_worker() { return engine.worker; }
  static worker_t *another_worker() { return code::new_worker(engine, false); }
  static void release_worker(worker_t *w) { code::free_worker((path_worker_t<Path> *)w); }
  static void test(worker_t *w, uint64_t p) { code::test_prime(engine, *(path_worker_t<Path> *)w, p); }
  static void finish() { code::finish(engine); }
  static constexpr engine_ops_t ops = {prepare,        begin_range, first_worker, another_worker,
                                       release_worker, test,        finish};
};
