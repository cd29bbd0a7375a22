// The native code path: products with 64-bit integer multiplies
// (arith/mulmod_native.h), its batch routines (arith/vmulmod_native.h) and
// its own hash table (hashtable_native.h). It exists as two instances of the
// engine, one per domain of its kernels: native_fma_path serves the primes
// below 2^50, where the double-precision kernels join the Shoup kernels in
// its tables, and native_path the primes from 2^50 on. Each instance
// chooses its methods on test moduli inside its own domain; the driver
// (engine_native.cpp) hands every prime to the instance of its domain.
//
// Beside the members every path supplies (engine.h), the native path has
// hooks the engine templates use when a path defines them: its own worker
// set-up (the native table in place of the engine's), lookup, the target
// builder's batch inversion and power-residue table, test moduli, and
// which of its methods can run here.
#pragma once
#include <cstdint>

#include "arith/cpu_features.h"
#include "arith/mulmod_native.h"
#include "arith/vmulmod_native.h"
#include "bsgs/engine.h"
#include "bsgs/hashtable_native.h"
#include "sieve_file/sequences.h"

// A native worker: the engine's worker with the native table, the 1/k of
// the sequences that pass the Legendre test and 1/5, inverted together
// (seq_count + 1 entries), and the list of the targets the table may hold.
struct native_worker_t : worker_t {
  native_mod_t ctx;
  native_table_t native_table;
  uint64_t *inverses;
  uint32_t *candidates;    // subseq_count entries
};

// Test moduli of the instance below 2^50, odd, just above 2^49 (the
// engine's own lie above 2^50, inside the other instance's domain).
extern const uint64_t NATIVE_FMA_TIMING_MODULI[10];

// What both instances share: the arithmetic and the hooks.
struct native_arith_t {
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
  // In double lanes below 2^50 where the processor has AVX2 and FMA.
  static void pow_batch(const context_t &ctx, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
    if (ctx.p < NATIVE_FMA_LIMIT && cpu_has_avx2_fma())
      native_powmod_batch_fma(ctx, b, r, n, e);
    else
      native_powmod_batch(ctx, b, r, n, e);
  }

  // The target builder's hooks (prime_test_gen.h): one simultaneous
  // inversion of the passing sequences' k and 5, the targets' -c/k from it,
  // and the native table for the power-residue test.
  static uint64_t invert_passing(native_worker_t &w, uint32_t n) {
    w.residue_bases[n] = 5;
    native_inverse_batch(w.ctx, w.residue_bases, w.inverses, n + 1);
    return w.inverses[n];
  }
  static uint64_t passing_target_base(const native_worker_t &w, uint32_t x, const seq_t &q) {
    return q.c < 0 ? w.inverses[x] : w.ctx.p - w.inverses[x];
  }
  static void power_table_fill(native_worker_t &w, const uint64_t *P, uint32_t r) {
    native_table_start(&w.native_table, r);
    for (uint32_t j = 0; j < r; j++) native_table_insert(w.native_table, j, P[j]);
  }

  // The worker's arrays, the baby-step array and the native table sized
  // for the engine's largest baby-step count, with the table's line at
  // verbosity 1 when announce; and their release.
  static void init_worker(native_worker_t &w, const engine_t &e, bool announce);
  static void free_worker(native_worker_t &w);
  static uint32_t lookup(const native_worker_t &w, uint64_t v) {
    return native_table_lookup(w.native_table, v);
  }
  // Whether the method of that name can run on this processor.
  static bool method_runs(const char *name);
};

struct native_path : native_arith_t {
  // For a name given with -B or -G that this instance cannot run, the
  // error that says why; returns when the name is no native method at all.
  static void refuse_method(const char *workload, const char *name);
  static const baby_method_t<native_path> baby_methods[5];
  static const giant_method_t<native_path> giant_methods[5];
  static const ladder_method_t<native_path> ladder_methods[7];
  static constexpr uint32_t baby_method_count = 5;
  static constexpr uint32_t giant_method_count = 5;
  static constexpr uint32_t ladder_method_count = 6;
};

struct native_fma_path : native_arith_t {
  static constexpr const uint64_t *timing_moduli = NATIVE_FMA_TIMING_MODULI;
  static void refuse_method(const char *workload, const char *name);
  static const baby_method_t<native_fma_path> baby_methods[8];
  static const giant_method_t<native_fma_path> giant_methods[8];
  static const ladder_method_t<native_fma_path> ladder_methods[10];
  static constexpr uint32_t baby_method_count = 8;
  static constexpr uint32_t giant_method_count = 8;
  static constexpr uint32_t ladder_method_count = 9;
};

template <> struct path_worker_t<native_path> : native_worker_t {};
template <> struct path_worker_t<native_fma_path> : native_worker_t {};
