// The BSGS engine's records, method types and the interface of a code path.
// The engine (driver, per-prime test, method selection) and the gen/add
// kernels are templates over a code path; x87_path (path_x87.h) and
// sse2_path (path_sse2.h) are its instances.
//
// State comes in two records. engine_t holds what every worker reads and
// nobody writes once the set-up is done (the small power of 5 is rewritten
// per range, between primes): the range table, mmin, the addition chain,
// the chosen methods. worker_t holds what one worker rewrites per prime:
// its modulus context, targets and owners, Legendre residues, the
// power-residue arrays, the counts, the hash table and baby-step array. A
// worker is allocated on its own cache lines. Every hit, from the kernels,
// the per-prime test and the tiny primes, goes through report_hit into the
// worker's hit buffer, which the sieve driver commits.
//
// A code path is a struct of static members, with no state of its own:
//   context_t      the modulus context, opened per prime by open(ctx, p) and
//                  closed by close(ctx); a path whose arithmetic sets no
//                  control word leaves close empty
//   modulus(ctx)   the p the context is open for
//   multiplier_t   a fixed multiplier, made once by multiplier(ctx, b)
//   mul_pre(ctx, a, m), mul(ctx, a, b), sqr(ctx, a), pow(ctx, b, e):
//                  a*m, a*b, a^2, b^e mod p for residues a, b below p
//   pow_batch(ctx, b, r, n, e): r[i] = b[i]^e for i < n, b overwritten;
//                  both arrays have room for n rounded up to a multiple of 4
//   batch<W>(ctx, m, src, dst, n) for W = 2, 4, 8: dst[i] = src[i]*m, with
//                  the element counts of vmulmod_2/4/8 (arith/vmulmod.h) or
//                  fewer, dst = src or src + W
//   baby_methods, giant_methods, ladder_methods: its method tables
//                  {function, name, width} and {function, name}, the ladder
//                  table ending with a null entry; baby_method_count,
//                  giant_method_count, ladder_method_count (without it).
// The gen and add kernels (kernels_gen.h) are written over these members
// alone; a path adds kernels of its own beside them in its tables.
#pragma once
#include <cstdint>

#include "bsgs/hashtable.h"
#include "bsgs/range_table.h"
#include "commit/hits.h"

template <class Path> struct path_worker_t;

// Baby steps return the period or 0; the ladder returns t[Q].
template <class Path> using baby_fn_t = uint32_t (*)(path_worker_t<Path> &w);
template <class Path> using giant_fn_t = void (*)(path_worker_t<Path> &w, uint32_t count);
template <class Path> using ladder_fn_t = uint64_t (*)(path_worker_t<Path> &w, uint64_t *t, uint64_t b);

template <class Path> struct baby_method_t {
  baby_fn_t<Path> function;
  const char *name;
  uint32_t width;
};
template <class F> struct method_t {
  F function;
  const char *name;
};
template <class Path> using giant_method_t = method_t<giant_fn_t<Path>>;
template <class Path> using ladder_method_t = method_t<ladder_fn_t<Path>>;

// Shared by the workers of a code path: set up by the first range of a
// process, freed by the teardown.
struct engine_t {
  bool engine_ready;
  bsgs_range_t *bsgs_ranges;      // subseq_count + 1 entries, indexed by target count
  uint32_t maxm;                  // the largest baby-step count of the table
  uint32_t mmin;                  // floor(nmin/Q)
  uint64_t pow5_small;            // 5^i with i | Q, below every prime of the range
  uint32_t pow5_small_reps;       // Q/i
  uint32_t *addition_chain;       // zero-terminated increments, or null
  uint64_t *legendre_reciprocals; // seq_count entries: reciprocal_32 of each
                                  // sequence's Legendre table length
};

// One worker's per-prime state.
struct alignas(64) worker_t {
  const engine_t *engine;
  hashtable_t table;              // and the baby-step array
  uint64_t *targets;              // subseq_count + 7 entries, 64-byte aligned
  uint32_t *target_subseq;        // subseq_count entries
  uint32_t *legendre_residues;    // legendre_group_count entries
  uint32_t *residue_seqs;         // seq_count + 1 entries each, rounded up to a
  uint64_t *residue_bases;        // multiple of 4: the sequences that pass the
  uint64_t *residue_powers;       // Legendre test, their k or -c*k and 5^-1, and
                                  // the powers, for the current prime
  uint64_t giant_base;            // 5^-Q mod p
  uint32_t baby_count;            // m for the current prime
  uint32_t giant_count;           // M for the current prime
  hit_buffer_t *hits;             // set by the driver; null while the methods are timed
};

template <class Path> struct path_worker_t : worker_t {
  typename Path::context_t ctx;
};

template <class Path> struct path_engine_t : engine_t {
  baby_fn_t<Path> baby_method;
  giant_fn_t<Path> giant_method;
  ladder_fn_t<Path> ladder_method;
  path_worker_t<Path> *worker;    // the worker of the prime loop
};

// The one place a hit leaves the engine: i is the subsequence, m the
// exponent in base 5^Q. Hits on the timing moduli go nowhere.
inline void report_hit(worker_t &w, uint32_t i, uint32_t m, uint64_t p) {
  if (w.hits != nullptr) record_hit(w.hits, p, i, m);
}
// The hits m, m + step, ... up to last, of one target whose exponents recur
// with period step.
inline void report_periodic_hit(worker_t &w, uint32_t i, uint32_t m, uint32_t step, uint32_t last,
                                uint64_t p) {
  if (w.hits != nullptr) record_hits(w.hits, p, i, m, step, last);
}

// pow5_small = 5^i for the largest divisor i of Q with 5^i below v (i = 1
// when none qualifies), so that it is a residue of every prime from v on;
// pow5_small_reps = Q/i.
void set_pow5_small(engine_t &e, uint64_t v);
// A worker's arrays and hash table, for the engine's sizes, with no hit
// buffer yet; and their release.
void worker_init(worker_t &w, const engine_t &e, bool announce);
void worker_free(worker_t &w);
// A worker of its own cache lines, made and released with the above;
// announce as for hashtable_init.
template <class Path> path_worker_t<Path> *new_worker(const engine_t &e, bool announce);
template <class Path> void free_worker(path_worker_t<Path> *w);
// The arrays alone, for a path with a hash table of its own.
void worker_arrays_init(worker_t &w, const engine_t &e);
void worker_arrays_free(worker_t &w);

// The engine templates, instantiated for each path in its engine_*.cpp.
// prepare_engine: the one-time set-up (range table, the worker, method
// choice, width adjustment); needs the split and the Legendre tables.
template <class Path> void prepare_engine(path_engine_t<Path> &e);
// Frees what the set-up allocated; nothing when not set up.
template <class Path> void finish_engine(path_engine_t<Path> &e);
// The target builder: returns the number of targets w and, for w >= 1, sets
// the worker's baby_count and giant_count. Needs w.ctx open for p.
template <class Path> uint32_t build_targets(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t p);
// The per-prime test of p on worker w; opens and closes w.ctx itself.
template <class Path> void test_prime(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t p);
// Method selection on worker w: sets the chosen methods and the addition
// chain; returns the chosen baby-step width.
template <class Path> uint32_t choose_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, int v);
