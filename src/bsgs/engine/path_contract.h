// What a code path supplies to the engine, as the concept engine_path, and
// the defaults a path may take for its hooks; then the engine's templates
// over a path (engine_of), which each path instantiates in one line of its
// paths/*_engine.cpp.
//
// Arithmetic (every path states it):
//   context_t      the modulus context, opened per prime by open(ctx, p) and
//                  closed by close(ctx); a path whose arithmetic sets no
//                  control word leaves close empty
//   modulus(ctx)   the p the context is open for
//   multiplier_t   a fixed multiplier, made once by multiplier(ctx, b)
//   mul_pre(ctx, a, m), mul(ctx, a, b), sqr(ctx, a), pow(ctx, b, e):
//                  a*m, a*b, a^2, b^e mod p for residues a, b below p
//   stored_one(ctx), mul_stored(ctx, a, s): a table of residues kept for
//                  products holds each b in the path's stored form, whose 1
//                  is stored_one; mul_stored gives a*b mod p for a residue
//                  a and the stored form s of b, and a mul_pre of a stored
//                  form by a multiplier m is the stored form of the product
//   pow_batch(ctx, b, r, n, e): r[i] = b[i]^e for i < n, b overwritten;
//                  both arrays have room for n rounded up to a multiple of 4
//   pow_batch2(ctx, z, work, r1, e1, r2, e2, n): r1[i] = z[i]^e1 and r2[i] =
//                  z[i]^e2 for i < n, work (the room of r1) overwritten
//   (a path with gen methods, generic_kernels.h, also has batch<W>)
//   methods        its registry of method_t rows (records.h)
//   BABY_STEP_COST what a baby step (a product and an insert) costs in giant
//                  steps of one target (a product and a look-up), by which
//                  the range table balances the two counts
// Hooks (path_defaults_t has the engine's own for each):
//   init_worker(w, e, announce), free_worker(w): a worker's arrays and
//                  hash table, with the table's line at verbosity 1 when
//                  announce, and their release
//   lookup(w, v):  the baby-step index of v in the worker's table, or
//                  HASH_NONE
//   lookup_targets(w, n, found): found(i, j) for each of the first n
//                  targets whose value is baby step j, in increasing i
//   invert_passing(w, n): the inverses the targets need, for the n
//                  sequences that passed the Legendre test (their k in
//                  w.residue_bases); returns 5^-1
//   passing_target_base(w, x, q, k): -c/k for the x-th passing sequence q,
//                  whose reduced k is k
//   target_products(w, m, D, n): D[i] = D[i]*m for i < n
//   TARGET_ROUTINES whether the path makes the targets of a prime's runs
//                  itself: then target_form(w) is the stored form of the
//                  factor that gives each run's v the form of its routine,
//                  and run_targets(w, runs, strided, W) makes the targets of
//                  the first runs of w.runs (records.h) with W the factors
//                  (strided_powers, or the ladder), returning their count
//   power_table_fill(w, P, r), power_table_lookup(w, v): the power-residue
//                  test's table of the r powers in P
//   power_exponents(w, P, r, t, n): t[x] := the exponent of t[x] among the
//                  r >= 7 powers in P (r for none) for x < n, returning
//                  true, where the path finds them without the table for
//                  this r; else false, t as it was
//   extend_progression(ctx, T, b, n): with T[0 ... PROGRESSION_CHUNK - 1]
//                  a progression of ratio b, T[i] = T[i - PROGRESSION_CHUNK]
//                  * b^PROGRESSION_CHUNK up to T[n] by a batch routine, true;
//                  false where the path has none (power_progression)
//   power_logs(c, i, l, chi, n, logs): the exponents of the n characters
//                  chi among the l powers c.powers[i] of stride prime i, l
//                  for none (character_logs_hashed's contract)
//   legendre_kernel(): the Legendre filter's kernel (subseq/legendre_filter.h)
//   character_finder(): the kernel of find_character_primes
//                  (subseq/power_characters.h)
#pragma once
#include <concepts>
#include <cstdint>
#include <span>

#include "bsgs/engine/records.h"
#include "bsgs/tables/hashtable.h"
#include "arith/small_mod.h"
#include "sieve_file/sequences.h"
#include "subseq/power_characters_gen.h"

template <class P>
concept engine_path = requires(typename P::context_t &open_ctx, const typename P::context_t &ctx,
                               const typename P::multiplier_t &m, path_worker_t<P> &w,
                               const path_worker_t<P> &read_w, const engine_t &e, const seq_t &q,
                               const uint64_t *src, uint64_t *dst, uint64_t a, uint32_t n,
                               bool announce) {
  P::open(open_ctx, a);
  P::close(ctx);
  { P::modulus(ctx) } -> std::same_as<uint64_t>;
  { P::multiplier(ctx, a) } -> std::same_as<typename P::multiplier_t>;
  { P::mul_pre(ctx, a, m) } -> std::same_as<uint64_t>;
  { P::mul(ctx, a, a) } -> std::same_as<uint64_t>;
  { P::sqr(ctx, a) } -> std::same_as<uint64_t>;
  { P::pow(ctx, a, a) } -> std::same_as<uint64_t>;
  { P::stored_one(ctx) } -> std::same_as<uint64_t>;
  { P::mul_stored(ctx, a, a) } -> std::same_as<uint64_t>;
  P::pow_batch(ctx, dst, dst, n, a);
  P::pow_batch2(ctx, src, dst, dst, a, dst, a, n);
  { P::methods } -> std::convertible_to<std::span<const method_t<P>>>;
  { P::BABY_STEP_COST } -> std::convertible_to<float>;
  { P::TARGET_ROUTINES } -> std::convertible_to<bool>;
  P::init_worker(w, e, announce);
  P::free_worker(w);
  { P::lookup(read_w, a) } -> std::same_as<uint32_t>;
  P::lookup_targets(read_w, n, [](uint32_t, uint32_t) {});
  { P::invert_passing(w, n) } -> std::same_as<uint64_t>;
  { P::passing_target_base(read_w, n, q, n) } -> std::same_as<uint64_t>;
  P::target_products(read_w, m, dst, n);
  P::power_table_fill(w, src, n);
  { P::power_table_lookup(read_w, a) } -> std::same_as<uint32_t>;
  { P::power_exponents(w, src, n, dst, n) } -> std::same_as<bool>;
  P::power_logs(*w.characters, n, n, src, n, (uint8_t *)dst);
  { P::extend_progression(ctx, dst, a, n) } -> std::same_as<bool>;
  { P::legendre_kernel() } -> std::same_as<legendre_kernel_t *>;
  { P::character_finder() } -> std::same_as<character_finder_t *>;
};

// -c*a mod p for c = +1 or -1 and 0 < a < p: a for c = -1, p - a for +1,
// without a branch, since the signs of the sequences in turn follow no
// pattern.
inline uint64_t minus_c_times(int32_t c, uint64_t a, uint64_t p) {
  return a + ((p - 2 * a) & (0 - (uint64_t)(c > 0)));
}

// -c/k mod p for a reduced k, 1 <= k < p.
inline uint64_t target_base(uint32_t k, int32_t c, uint64_t p) {
  if (k == 1) return c < 0 ? 1 : p - 1;
  return neg_inverse(k, c, p);
}

// The hooks of a path that uses the engine's hash table (hashtable.h) for
// the baby steps and the power-residue test, and inverts each k as its
// targets are made. A path with a table of its own derives from nothing
// and states every hook, so that a missing or misspelled one fails the
// concept instead of reading a table its workers never allocated.
template <class Path> struct path_defaults_t {
  // The seed paths balance the two counts as if the steps cost the same.
  static constexpr float BABY_STEP_COST = 1.0f;
  static void init_worker(path_worker_t<Path> &w, const engine_t &e, bool announce) {
    worker_init(w, e, announce);
  }
  static void free_worker(path_worker_t<Path> &w) { worker_free(w); }
  static uint32_t lookup(const path_worker_t<Path> &w, uint64_t v) {
    return hashtable_lookup(w.table, v);
  }
  template <class Found>
  static void lookup_targets(const path_worker_t<Path> &w, uint32_t n, Found found) {
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t j = hashtable_lookup(w.table, w.targets[i]);
      if (j != HASH_NONE) found(i, j);
    }
  }
  static uint64_t invert_passing(path_worker_t<Path> &w, uint32_t) {
    return neg_inverse(5, -1, Path::modulus(w.ctx));
  }
  static uint64_t passing_target_base(const path_worker_t<Path> &w, uint32_t, const seq_t &q,
                                      uint32_t k) {
    return target_base(k, q.c, Path::modulus(w.ctx));
  }
  // (The multiplier type is a parameter: the path is incomplete here.)
  template <class M>
  static void target_products(const path_worker_t<Path> &w, const M &m, uint64_t *D, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) D[i] = Path::mul_pre(w.ctx, D[i], m);
  }
  static constexpr bool TARGET_ROUTINES = false;
  // The small table: the first 1024 slots of the engine's.
  static void power_table_fill(path_worker_t<Path> &w, const uint64_t *P, uint32_t r) {
    small_table_clear(w.table);
    for (uint32_t j = 0; j < r; j++) small_table_insert(w.table, j, P[j]);
  }
  static uint32_t power_table_lookup(const path_worker_t<Path> &w, uint64_t v) {
    return small_table_lookup(w.table, v);
  }
  static bool power_exponents(path_worker_t<Path> &, const uint64_t *, uint32_t, uint64_t *,
                              uint32_t) {
    return false;
  }
  template <class C>
  static void pow_batch2(const C &ctx, const uint64_t *z, uint64_t *work, uint64_t *r1,
                         uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t n) {
    pow_batch_pair<Path>(ctx, z, work, r1, e1, r2, e2, n);
  }
  template <class C>
  static bool extend_progression(const C &, uint64_t *, uint64_t, uint32_t) {
    return false;
  }
  static void power_logs(prime_characters_t &c, uint32_t i, uint32_t l, const uint64_t *chi,
                         uint32_t n, uint8_t *logs) {
    character_logs_hashed(c, i, l, chi, n, logs);
  }
  // The seed paths keep to their own instructions.
  static legendre_kernel_t *legendre_kernel() { return legendre_filter_plain; }
  static character_finder_t *character_finder() { return find_character_primes; }
};

// The engine's templates over a path: set-up and teardown, workers
// (setup.h), the per-prime test (prime_test.h) and method
// selection (method_selection.h). A path's *_engine.cpp includes all three and
// instantiates them in one line.
template <engine_path Path> struct engine_of {
  // The one-time set-up (range table, the worker, method choice, width
  // adjustment) for e.split; needs the Legendre tables.
  static void prepare(path_engine_t<Path> &e);
  // Frees what the set-up allocated; nothing when not set up.
  static void finish(path_engine_t<Path> &e);
  // A worker of its own cache lines, made and released through the path's
  // hooks; announce as for hashtable_init.
  static path_worker_t<Path> *new_worker(const engine_t &e, bool announce);
  static void free_worker(path_worker_t<Path> *w);
  // The target builder: returns the number of targets w and, for w >= 1,
  // sets the worker's baby_count and giant_count. Needs w.ctx open for p.
  static uint32_t build_targets(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t p);
  // The per-prime test of p on worker w; opens and closes w.ctx itself.
  static void test_prime(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t p);
  // Method selection on worker w: sets the chosen methods and the addition
  // chain; returns the chosen baby-step width.
  static uint32_t choose_methods(path_engine_t<Path> &e, path_worker_t<Path> &w, int v);
};
