// The BSGS engine's records: the engine and worker state, the kernels'
// types and the method_t rows of a path's registry. The engine (set-up,
// per-prime test, method selection) and the gen/add kernels are templates
// over a code path (paths/: x87_path, sse2_path, native_path).
//
// State comes in two records. engine_t holds what every worker reads and
// nobody writes once the set-up is done (the small power of 5 is rewritten
// per range, between primes): the range table, the addition chain, the
// chosen methods, and the split it sieves (subseq.h). worker_t holds what
// one worker rewrites per prime: its modulus context, targets and owners, Legendre residues, the
// power-residue arrays, the counts, the hash table and baby-step array. A
// worker is allocated on its own cache lines. Every hit, from the kernels,
// the per-prime test and the tiny primes, goes through report_hit into the
// worker's hit buffer, which the sieve driver commits.
//
// A code path is a struct of static members with no state of its own;
// path_contract.h states what it supplies (the concept engine_path) and the
// defaults a path may take. Its methods are one registry of method_t rows,
// from which the method tables of each engine instance, the -B and -G
// names, the tests and the benchmarks all derive.
#pragma once
#include <cstdint>
#include <cstring>

#include "arith/divisors_720.h"
#include "arith/modulus_limit.h"
#include "arith/target_run.h"
#include "bsgs/tables/hashtable.h"
#include "bsgs/engine/timing_rule.h"
#include "bsgs/engine/range_table.h"
#include "commit/hits.h"
#include "subseq/legendre_filter.h"
#include "subseq/power_characters.h"
#include "subseq/power_characters.h"
#include "subseq/subseq.h"

template <class Path> struct path_worker_t;

// Baby steps return the period or 0; the ladder returns t[Q].
template <class Path> using baby_fn_t = uint32_t (*)(path_worker_t<Path> &w);
template <class Path> using giant_fn_t = void (*)(path_worker_t<Path> &w, uint32_t count);
template <class Path> using ladder_fn_t = uint64_t (*)(path_worker_t<Path> &w, uint64_t *t, uint64_t b);

// One method of a path's registry: its kernels for each workload, null
// where it has none (add/1 is a ladder alone). An engine instance lists
// the methods whose p_limit covers its whole domain, in registry order,
// which is the order method selection times them in.
template <class Path> struct method_t {
  const char *name;     // as -B, -G and the -v lines name it
  uint32_t width;       // the baby steps' chunk; their count moves to a multiple of it
  uint32_t features;    // cpu_feature_t bits its kernels need
  uint64_t p_limit;     // its kernels serve the primes below this
  baby_fn_t<Path> baby;
  giant_fn_t<Path> giant;
  ladder_fn_t<Path> ladder;
};

// The row of a path's registry named name that has a kernel for the
// workload (the baby, giant or ladder member), whatever its features and
// domain; null when there is none.
template <class Path, class F>
const method_t<Path> *find_method(F method_t<Path>::*kernel, const char *name) {
  for (const method_t<Path> &m : Path::methods)
    if (m.*kernel != nullptr && strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

// The primes an engine instance serves, and the test moduli of its method
// timing, inside that domain.
struct engine_domain_t {
  uint64_t p_limit;
  const uint64_t *timing_moduli;  // TIMING_MODULUS_COUNT odd moduli below p_limit
};

// Shared by the workers of a code path: set up by the first range of a
// process, freed by the teardown.
struct engine_t {
  split_t split;                  // set before the set-up
  bool engine_ready;
  bsgs_range_t *bsgs_ranges;      // split.subseq_count + 1 entries, indexed by target count
  uint32_t maxm;                  // the largest baby-step count of the table
  float baby_step_cost;           // the path's BABY_STEP_COST
  uint64_t pow5_small;            // 5^i with i | Q, below every prime of the range
  uint32_t pow5_small_reps;       // Q/i
  uint32_t *addition_chain;       // zero-terminated increments, or null
  legendre_kernel_t *legendre_kernel;  // the path's (legendre_filter.h)
  // The sequences' residue lists (seq_t) copied into one arena, each
  // divisor class's lists side by side in the order of their sequences and
  // residues: the list of sequence i for residue j mod D = DIVISORS_720[c]
  // starts at entry class_starts[class_base[c] + i*D + j] and ends where the
  // next one starts (each class has one start more). An entry is a
  // subsequence u and its d, u | d << 16. Class 0 (D = 1) lists every
  // subsequence of a sequence.
  uint32_t class_base[DIVISOR_COUNT];
  uint32_t *class_starts;
  uint32_t *class_entries;
  // The stride search (subseq/power_characters.h), off with -D, whose hits
  // reach past mmax: baby_step_cost/w per target count w and 1/M per
  // giant-step count M below giant_reciprocal_count, for the counts of a
  // strided window.
  bool strides;
  float *count_reciprocals;
  double *giant_reciprocals;
  uint32_t giant_reciprocal_count;
  character_finder_t *character_finder;  // the path's (power_characters.h)
};

// One worker's per-prime state.
struct alignas(64) worker_t {
  const engine_t *engine;
  hashtable_t table;              // and the baby-step array
  uint64_t *targets;              // split.subseq_count + 7 entries, 64-byte aligned
  uint32_t *target_subseq;        // split.subseq_count entries
  target_run_t *runs;             // seq_count entries
  uint32_t *legendre_residues;    // legendre_group_count entries
  uint32_t *residue_seqs;         // seq_count + 1 entries each, rounded up to a
  uint64_t *residue_bases;        // multiple of 4: the sequences that pass the
  uint64_t *residue_powers;       // Legendre test, their k or -c*k and 5^-1, and
                                  // the powers, for the current prime
  uint64_t giant_base;            // 5^-Q mod p, 5^(-Q*stride) in a strided search
  uint32_t baby_count;            // m for the current prime
  uint32_t giant_count;           // M for the current prime
  hit_buffer_t *hits;             // set by the driver; null while the methods are timed
  // A strided search (stride >= 2; 0 or 1 for none) solves x = offset +
  // stride*y for y from stride_start with base 5^(Q*stride) in baby_base;
  // the offsets follow from each sequence's in sequence_offset
  // (subseq_offset), which only the hits read.
  uint32_t stride, stride_start;
  uint64_t baby_base;
  uint16_t *sequence_offset;      // seq_count entries: n*Q^-1 mod stride
  uint64_t *stride_factors;       // 2Q + 2 entries, 64-byte aligned: the
                                  // targets' factors 5^(L*j), |j| <= Q
  prime_characters_t *characters;
  uint8_t *character_residues;    // MAX_STRIDE_PRIMES per sequence
  uint64_t *character_powers;     // three times the room of residue_powers
  // The engine's split, copied into the worker for the per-prime path to
  // read with the rest of its state; last, where it moves none of the
  // fields before it (at the front it cost the sieve about 2%).
  split_t split;
};

template <class Path> struct path_worker_t : worker_t {
  typename Path::context_t ctx;
};

template <class Path> struct path_engine_t : engine_t {
  engine_domain_t domain = {MODULUS_LIMIT, TIMING_MODULI};
  baby_fn_t<Path> baby_method;
  giant_fn_t<Path> giant_method;
  ladder_fn_t<Path> ladder_method;
  // A ladder of every power T[0 ... Q], for the strided factors: the ladder
  // method's, or where that one follows the addition chain (add/1, the one
  // row without baby steps) the ladder of the baby-step method's row.
  ladder_fn_t<Path> full_ladder_method;
  path_worker_t<Path> *worker;    // the worker of the prime loop
};

// The offset X of subsequence i in a strided search, x = X (mod stride):
// (A - B_d) mod stride for its sequence's A and its d's B_d
// (stride_residue_of, as a native path fills only B_1).
inline uint32_t subseq_offset(const worker_t &w, uint32_t i) {
  const subseq_t &s = w.split.subseqs[i];
  const uint32_t A = w.sequence_offset[s.seq], b = stride_residue_of(*w.characters, s.d);
  return A < b ? A + w.stride - b : A - b;
}
// The exponent x of subsequence i for the exponent m the search counts
// from mmin: m itself, or in a strided search offset + stride*y with y =
// m - mmin + stride_start.
inline uint32_t search_exponent(const worker_t &w, uint32_t i, uint32_t m) {
  if (w.stride <= 1) return m;
  return subseq_offset(w, i) + w.stride * (m - w.split.mmin + w.stride_start);
}
// The exponent of the first baby step: mmin, or stride_start in a strided
// search.
inline uint32_t baby_first_exponent(const worker_t &w) {
  return w.stride > 1 ? w.stride_start : w.split.mmin;
}

// The one place a hit leaves the engine: i is the subsequence, m the
// exponent in base 5^Q as the search counts it (search_exponent); a strided
// search's y can stand for an x below mmin, which is no term. Hits on the
// timing moduli go nowhere.
inline void report_hit(worker_t &w, uint32_t i, uint32_t m, uint64_t p) {
  if (w.hits == nullptr) return;
  const uint32_t x = search_exponent(w, i, m);
  if (x >= w.split.mmin) record_hit(w.hits, p, i, x);
}
// The hits m, m + step, ... up to last, of one target whose exponents recur
// with period step; in a strided search the period is stride*step, and the
// first x at least mmin, at most one period after the first found.
inline void report_periodic_hit(worker_t &w, uint32_t i, uint32_t m, uint32_t step, uint32_t last,
                                uint64_t p) {
  if (w.hits == nullptr) return;
  if (w.stride > 1) {
    m = search_exponent(w, i, m);
    last = search_exponent(w, i, last);
    step *= w.stride;
    if (m < w.split.mmin) m += step;
  }
  record_hits(w.hits, p, i, m, step, last);
}

// pow5_small = 5^i for the largest divisor i of Q with 5^i below v (i = 1
// when none qualifies), so that it is a residue of every prime from v on;
// pow5_small_reps = Q/i.
void set_pow5_small(engine_t &e, uint64_t v);
// The arena of the class lists from the sequences' residue lists; the
// teardown frees it.
void prepare_class_lists(engine_t &e);
// The stride search's tables for a window of R exponents, after maxm is
// known; their release is the set-up's teardown.
void prepare_strides(engine_t &e, uint32_t R);
// A worker's arrays and hash table, for the engine's sizes, with no hit
// buffer yet; and their release.
void worker_init(worker_t &w, const engine_t &e, bool announce);
void worker_free(worker_t &w);
// The arrays alone, for a path with a hash table of its own.
void worker_arrays_init(worker_t &w, const engine_t &e);
void worker_arrays_free(worker_t &w);
