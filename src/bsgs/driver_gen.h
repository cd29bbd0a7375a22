// The sieve driver, written once over the code path and instantiated as
// sieve_range, finish_sieve, prepare_engine and set_pow5_small in
// engine_x87.cpp (with the suffix _sse2 in engine_sse2.cpp). The set-up of
// the first range (range table, arrays, hash table, kernels) serves every
// later range of the process; only the small power of 5 follows pmin.
//
// Only engine_x87.cpp and engine_sse2.cpp include this file.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bsgs/engine.h"
#include "bsgs/hashtable.h"
#include "bsgs/range_table.h"
#include "base/output.h"
#include "base/settings.h"
#include "env/report.h"
#include "primes/prime_sieve.h"
#include "subseq/legendre.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

// The kernels' batches overrun the last target by up to this many entries.
constexpr uint32_t TARGET_SPARES = 7;

template <class Path> void set_pow5_small_of(uint64_t v) {
  engine_t &e = Path::engine();
  const uint32_t q = subseq_q;
  e.pow5_small = 5;
  e.pow5_small_reps = q;
  const uint64_t limit = v / 5;
  uint64_t x = 5;
  for (uint32_t i = 2; i <= q && limit > x; i++) {
    x *= 5;
    if (q % i == 0) {
      e.pow5_small = x;
      e.pow5_small_reps = q / i;
    }
  }
}

template <class Path> void prepare_engine_of() {
  engine_t &e = Path::engine();
  const uint32_t q = subseq_q, count = subseq_count;
  e.mmin = nmin / q;
  const uint32_t R = nmax / q - e.mmin + 1;

  e.bsgs_ranges = (bsgs_range_t *)checked_malloc((count + 1) * sizeof(bsgs_range_t));
  e.bsgs_ranges[0] = {0, 0};
  uint32_t cap = MAX_BABY_STEPS;
  if (hashtable_bytes != 0 && hashtable_bytes / 2 < cap) cap = hashtable_bytes / 2;
  const uint32_t maxm = fill_range_table(e.bsgs_ranges, count, R, cap);

  const size_t target_bytes = (count + TARGET_SPARES) * sizeof(uint64_t);
  e.targets = (uint64_t *)aligned_malloc(64, target_bytes);
  memset(e.targets, 0, target_bytes);
  e.target_subseq = (uint32_t *)checked_malloc(count * sizeof(uint32_t));
  e.legendre_residues = (uint32_t *)checked_malloc(legendre_group_count * sizeof(uint32_t));
  e.residue_seqs = (uint32_t *)checked_malloc(seq_count * sizeof(uint32_t));
  e.residue_bases = (uint64_t *)checked_malloc(seq_count * sizeof(uint64_t));
  e.residue_powers = (uint64_t *)checked_malloc(seq_count * sizeof(uint64_t));
  hashtable_init(maxm);

  // The first, silent round warms caches and clocks; the second one's
  // choice stands.
  Path::choose_methods(0);
  const uint32_t width = Path::choose_methods(verbosity);
  adjust_range_table(e.bsgs_ranges, count, R, width, maxm);
  if (verbosity >= 2)
    console_print(true, "BSGS range: %u*%u - %u*%u.", e.bsgs_ranges[1].baby_steps,
                  e.bsgs_ranges[1].giant_steps, e.bsgs_ranges[count].baby_steps,
                  e.bsgs_ranges[count].giant_steps);
  e.engine_ready = true;
}

template <class Path> void sieve_range_of() {
  if (!Path::engine().engine_ready) Path::prepare_engine();
  Path::set_pow5_small(pmin);
  prime_sieve_init(pmax);
  report_start();
  prime_sieve_loop(pmin, pmax, Path::check_prime);
  report_stop("range is complete", pmax);
  prime_sieve_fini();
}

template <class Path> void finish_sieve_of() {
  engine_t &e = Path::engine();
  if (!e.engine_ready) return;
  free(e.addition_chain);
  e.addition_chain = nullptr;
  hashtable_free();
  free(e.residue_powers);
  free(e.residue_bases);
  free(e.residue_seqs);
  free(e.legendre_residues);
  free(e.target_subseq);
  aligned_free(e.targets);
  free(e.bsgs_ranges);
  e.residue_powers = nullptr;
  e.residue_bases = nullptr;
  e.residue_seqs = nullptr;
  e.legendre_residues = nullptr;
  e.target_subseq = nullptr;
  e.targets = nullptr;
  e.bsgs_ranges = nullptr;
  e.engine_ready = false;
}
