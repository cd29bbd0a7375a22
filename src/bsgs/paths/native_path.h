// The native code path: products with 64-bit integer multiplies
// (arith/mulmod_native.h), its batch routines (arith/vmulmod_native.h) and
// its own hash table (native_table.h). Its driver (native_engine.cpp)
// runs two instances of the engine, one per domain of its kernels: one for
// the primes below 2^50, where the double-precision kernels join the Shoup
// kernels in its tables, and one for the primes from 2^50 on. Each instance
// chooses its methods on test moduli inside its own domain, and the driver
// hands every prime to the instance of its domain.
//
// With a hash table of its own, it takes none of the engine's default hooks
// (path_contract.h): it states its own worker set-up, lookup, the target
// builder's batch inversion and its power-residue table.
#pragma once
#include <cstdint>
#include <span>

#include "base/cpu_features.h"
#include "arith/mulmod_native.h"
#include "arith/vmulmod_native.h"
#include "bsgs/tables/native_filter.h"
#include "bsgs/tables/native_table.h"
#include "bsgs/engine/path_contract.h"
#include "sieve_file/sequences.h"
#include "subseq/character_log_kernels.h"

struct native_path;

// A native worker: the engine's worker with the native table and the bit
// filter, the 1/k of the sequences that pass the Legendre test, inverted
// together (seq_count entries), and the list of the targets the filter may
// hold.
template <> struct path_worker_t<native_path> : worker_t {
  native_mod_t ctx;
  native_table_t native_table;  // the scalar kernels' baby steps, the power-residue test's table
  native_filter_t native_filter;  // the AVX2 kernels' baby steps
  bool filtered;                // this prime's baby steps are in native_filter
  uint64_t *inverses;
  uint8_t *exponents;        // seq_count entries, for power_exponents
  uint32_t compared_orders;  // power_exponents serves the orders up to this
  uint32_t *candidates;    // split.subseq_count entries
  // The batch routines of the targets' products below 2^51 and from 2^51
  // on (native_engine.cpp), and 1/l for the stride primes l, whose product
  // is the target rule's 1/L (no division per prime).
  vmulmod_native_fn_t target_routines[2];
  double l_inverses[MAX_CHARACTER_BOUND + 1];
};
typedef path_worker_t<native_path> native_worker_t;

// The batch routine of the targets' products with AVX-512 for p, of width
// PROGRESSION_CHUNK, or null without AVX-512 (native_engine.cpp).
vmulmod_native_fn_t native_progression_routine(uint64_t p);

// Test moduli of the instance below 2^50, odd, just above 2^49 (the
// engine's own lie above 2^50, inside the other instance's domain).
inline constexpr uint64_t NATIVE_FMA_TIMING_MODULI[TIMING_MODULUS_COUNT] = {
    562949953421333, 562949953421355, 562949953421371, 562949953421373,
    562949953421391, 562949953421401, 562949953421425, 562949953421475,
    562949953421503, 562949953421521};

struct native_path {
  typedef native_mod_t context_t;
  typedef native_mul_t multiplier_t;
  static void open(context_t &ctx, uint64_t p) { native_mod_init(&ctx, p); }
  static void close(const context_t &) {}
  static uint64_t modulus(const context_t &ctx) { return ctx.p; }
  static multiplier_t multiplier(const context_t &ctx, uint64_t b) {
    return native_multiplier(ctx, b);
  }
  static uint64_t mul_pre(const context_t &ctx, uint64_t a, const multiplier_t &m) {
    return native_mulmod_shoup(ctx, a, m);
  }
  static uint64_t mul(const context_t &ctx, uint64_t a, uint64_t b) { return native_mulmod(ctx, a, b); }
  static uint64_t sqr(const context_t &ctx, uint64_t a) { return native_mulmod(ctx, a, a); }
  static uint64_t pow(const context_t &ctx, uint64_t b, uint64_t e) { return native_powmod(ctx, b, e); }
  // Stored residues in Montgomery form: a product with one is a Montgomery
  // product and a subtraction, cheaper than native_mulmod's division.
  static uint64_t stored_one(const context_t &ctx) { return ctx.mont_one; }
  static uint64_t mul_stored(const context_t &ctx, uint64_t a, uint64_t s) {
    const uint64_t r = native_mont_mul(ctx, a, s);
    return r >= ctx.p ? r - ctx.p : r;
  }
  // In vector lanes where a routine of NATIVE_POWER_ROUTINES serves p here.
  static void pow_batch(const context_t &ctx, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
    native_power_routine(ctx.p)(ctx, b, r, n, e);
  }

  // The target builder's hooks: one simultaneous inversion of the passing
  // sequences' k (by a routine of NATIVE_INVERSE_ROUTINES where one serves
  // p here), the targets' -c/k from it, and the native table for the
  // power-residue test. 1/5 comes without an inversion.
  static uint64_t invert_passing(native_worker_t &w, uint32_t n) {
    native_inverse_routine(w.ctx.p)(w.ctx, w.residue_bases, w.inverses, n);
    return native_inverse_of_5(w.ctx.p);
  }
  static uint64_t passing_target_base(const native_worker_t &w, uint32_t x, const seq_t &q,
                                      uint32_t) {
    return minus_c_times(q.c, w.inverses[x], w.ctx.p);
  }
  static void target_products(const native_worker_t &w, const native_mul_t &m, uint64_t *D,
                              uint32_t n) {
    w.target_routines[w.ctx.p >= NATIVE_IFMA_LIMIT](w.ctx, m, D, D, n);
  }
  // The targets by the row of NATIVE_TARGET_ROUTINES for p, each run's v
  // in its form v*R (R = 2^52 or 2^64), which one Montgomery product by
  // R*2^64 mod p gives; the factors' rule from the stride's B_1 and K_1, or
  // the ladder's.
  static constexpr bool TARGET_ROUTINES = true;
  static const native_target_entry_t &target_row(const native_worker_t &w) {
    return native_target_row(w.ctx.p);
  }
  static uint64_t target_form(const native_worker_t &w) {
    const native_mod_t &m = w.ctx;
    if (target_row(w).r_bits == 64) return m.mont_square;
    const uint64_t r = native_mont_mul(m, m.mont_square, native_reduce(m, 0, 1ull << 52));
    return r >= m.p ? r - m.p : r;
  }
  static uint32_t run_targets(native_worker_t &w, uint32_t runs, bool strided, const uint64_t *W) {
    target_rule_t rule = {0, 1, w.split.q, 1, 1.0};
    if (strided && rule.q > 1) {
      // g = B_1 and step = K_1, as d = 1 takes no wrap past L.
      const prime_characters_t &c = *w.characters;
      rule.g = c.residue_of_d[1];
      rule.step = c.quotient_of_d[1];
      rule.L = c.stride;
      for (uint32_t i = 0; i < c.used; i++)
        rule.inverse_L *= w.l_inverses[character_primes[c.dividing[c.used_place[i]]].l];
    }
    return target_row(w).function(w.ctx, w.runs, runs, w.engine->class_entries, rule, W,
                                  w.targets, w.target_subseq);
  }
  static void power_table_fill(native_worker_t &w, const uint64_t *P, uint32_t r) {
    native_table_start(&w.native_table, r);
    for (uint32_t j = 0; j < r; j++) native_table_insert(w.native_table, j, P[j]);
  }
  static uint32_t power_table_lookup(const native_worker_t &w, uint64_t v) {
    return native_table_lookup(w.native_table, v);
  }
  // With AVX-512, orders up to 48 by the first of CHARACTER_LOG_KERNELS this
  // processor serves, which compares every power with every value: near
  // 10^12 on 80 sequences, about half the cycles per prime of the table's
  // fill and look-ups (24 took more than 48, 96 within the noise of it).
  // Without it the comparisons would cost more than the table.
  static bool power_exponents(native_worker_t &w, const uint64_t *P, uint32_t r, uint64_t *t,
                              uint32_t n) {
    if (r > w.compared_orders) return false;
    character_log_kernel()(P, r, t, n, w.exponents);
    for (uint32_t x = 0; x < n; x++) t[x] = w.exponents[x];
    return true;
  }
  // In one pass where a routine of NATIVE_POWER2_ROUTINES serves p here.
  static void pow_batch2(const context_t &ctx, const uint64_t *z, uint64_t *work, uint64_t *r1,
                         uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t n) {
    if (native_power2_routine_t *const pair = native_power2_routine(ctx.p))
      pair(ctx, z, r1, e1, r2, e2, n);
    else
      pow_batch_pair<native_path>(ctx, z, work, r1, e1, r2, e2, n);
  }
  // Chunks of 32 by the AVX-512 routines of the targets' products, each
  // from the one before; b^32 by a power, whose squarings overlap the
  // scalar chains of the first chunk.
  static bool extend_progression(const context_t &ctx, uint64_t *T, uint64_t b, uint32_t n) {
    const vmulmod_native_fn_t routine = native_progression_routine(ctx.p);
    if (routine == nullptr) return false;
    const native_mul_t step = native_multiplier(ctx, native_powmod(ctx, b, PROGRESSION_CHUNK));
    routine(ctx, step, T, T + PROGRESSION_CHUNK, n + 1 - PROGRESSION_CHUNK);
    return true;
  }
  // By the first of CHARACTER_LOG_KERNELS this processor serves, else by
  // the hash.
  static void power_logs(prime_characters_t &c, uint32_t i, uint32_t l, const uint64_t *chi,
                         uint32_t n, uint8_t *logs) {
    if (character_log_kernel_t *const kernel = character_log_kernel())
      kernel(c.powers[i], l, chi, n, logs);
    else
      character_logs_hashed(c, i, l, chi, n, logs);
  }
  // The first of CHARACTER_FINDERS this processor serves.
  static character_finder_t *character_finder() { return first_served(CHARACTER_FINDERS); }
  // The first of LEGENDRE_KERNELS this processor serves.
  static legendre_kernel_t *legendre_kernel() { return first_served(LEGENDRE_KERNELS); }

  // The worker's arrays, the baby-step array and the native table sized
  // for the engine's largest baby-step count, with the table's line at
  // verbosity 1 when announce; and their release.
  static void init_worker(native_worker_t &w, const engine_t &e, bool announce);
  static void free_worker(native_worker_t &w);
  static uint32_t lookup(const native_worker_t &w, uint64_t v) {
    return w.filtered ? native_filter_find_avx2(w.native_filter, v)
                      : native_table_lookup(w.native_table, v);
  }
  // Baby steps in the filter: it first picks the few targets it may hold,
  // as in the giant steps, with AVX-512 where the processor has it.
  template <class Found>
  static void lookup_targets(const native_worker_t &w, uint32_t n, Found found) {
    const uint64_t *const D = w.targets;
    if (w.filtered) {
      const native_filter_t f = w.native_filter;
      const uint32_t candidates = cpu_has(CPU_AVX2_FMA | CPU_AVX512)
                                      ? native_filter_pass_avx512(f, D, n, w.candidates)
                                      : native_filter_pass_avx2(f, D, n, w.candidates);
      for (uint32_t k = 0; k < candidates; k++) {
        const uint32_t i = w.candidates[k];
        const uint32_t j = native_filter_find_avx2(f, D[i]);
        if (j != HASH_NONE) found(i, j);
      }
    } else {
      const native_table_t t = w.native_table;
      for (uint32_t i = 0; i < n; i++) {
        const uint32_t j = native_table_lookup(t, D[i]);
        if (j != HASH_NONE) found(i, j);
      }
    }
  }

  // Its registry (native_methods.cpp): a method per batch routine of
  // VMULMOD_NATIVE_ROUTINES, and add/1.
  static const std::span<const method_t<native_path>> methods;
  // An insert into the chained table cost about 1.0 ns and a filtered
  // look-up about 0.6; with their products a baby step cost about 1.67
  // giant steps. Measured on 80 sequences near 10^12 and 3.6*10^16, the
  // sieve ran 1.02-1.06 times faster than with 1 (1.3 and 2.2 no better).
  // With the bit filter (an insert about 0.7 ns alone, a look-up 0.55-0.75)
  // 1.3 to 3.0 ran within the noise of 1.67 near 10^12.
  static constexpr float BABY_STEP_COST = 1.67f;
};
