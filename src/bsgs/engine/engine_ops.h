// Each code path's engine as the sieve driver sees it: the set-up of the
// first range, the small power of 5 of each range, workers, the per-prime
// test on a worker and the teardown. The driver picks the table of the
// chosen code path, and whether the native path has the methods a user
// named, which decides the default path.
#pragma once
#include <cstdint>

#include "bsgs/engine/records.h"

struct engine_ops_t {
  // The one-time set-up for the split: range table, the set-up's worker,
  // method choice. The engine keeps a copy of the record.
  void (*prepare)(const split_t &split);
  // Before each range: the small power of 5 for its primes.
  void (*begin_range)(uint64_t pmin);
  // The set-up's worker (the one the methods were timed on).
  worker_t *(*first_worker)();
  // Further workers, each with its own arrays and hash table.
  worker_t *(*new_worker)();
  void (*free_worker)(worker_t *w);
  // The hits of p go to the worker's hit buffer.
  void (*test_prime)(worker_t *w, uint64_t p);
  // Frees what the set-up allocated; nothing when not set up.
  void (*finish)();
};

extern const engine_ops_t engine_x87_ops, engine_sse2_ops, engine_native_ops;

// Whether each method named with -B or -G (null: none named) is one of the
// native path's.
bool native_has_methods(const char *baby_name, const char *giant_name);
