// The kernels of the native code path and the method tables of its two
// instances. Every kernel is written once over a batch routine of
// arith/vmulmod_native.h; a method's name is the routine's. The Shoup
// routines serve every prime, the double-precision ("fma") ones only the
// instance for primes below 2^50, and those using AVX2 run only where the
// processor has it (method_runs). The table order is the order in which
// method selection times the entries, and within the timing noise the
// earlier entry stands: so the kernels expected fastest where they run come
// first (double precision, then AVX2, then mixed and scalar; the wider
// before the narrower), and a busy machine, which shifts their relative
// times by a few percent, does not trade them for another on one start and
// back on the next. Contracts are those of
// kernels_gen.h, with the baby steps entered into the native table and no
// overrun past m: the batch routines handle exactly the count they get.
#include <cstring>

#include "arith/cpu_features.h"
#include "arith/vmulmod_native.h"
#include "base/output.h"
#include "bsgs/kernels_gen.h"
#include "bsgs/path_native.h"
#include "bsgs/sieve.h"

// Ratio and first value of the baby steps, as baby_ratio and baby_gen.
template <class Path> static uint64_t native_baby_start(path_worker_t<Path> &w, uint64_t *r1) {
  *r1 = native_powmod(w.ctx, w.engine->pow5_small, w.engine->pow5_small_reps);
  return native_powmod(w.ctx, *r1, w.engine->mmin);
}

// Width 1: each step inserted as it is made, stopping at the first repeat.
template <class Path> static uint32_t baby_native_1(path_worker_t<Path> &w) {
  uint64_t r1;
  const uint64_t r2 = native_baby_start(w, &r1);
  const uint32_t m = w.baby_count;
  uint64_t *const L = w.table.baby_steps;
  native_table_start(&w.native_table, m);
  native_table_t t = w.native_table;
  const native_mul_t s = native_multiplier(w.ctx, r1);
  uint64_t x = r2;
  for (uint32_t j = 0; j < m; j++) {
    L[j] = x;
    native_table_insert(t, j, x);
    x = native_mulmod_shoup(w.ctx, x, s);
    if (x == r2) return j + 1;
  }
  return 0;
}

// Width W: L[1 ... W - 1] one product at a time, L[W ... m - 1] by the
// routine with stride r1^W; then the end mark r2 at L[m] stops the
// insertion at the first repeat or at m.
template <class Path, uint32_t W, vmulmod_native_fn_t ROUTINE>
static uint32_t baby_native(path_worker_t<Path> &w) {
  uint64_t r1;
  const uint64_t r2 = native_baby_start(w, &r1);
  const uint32_t m = w.baby_count;
  uint64_t *const L = w.table.baby_steps;
  const native_mul_t s1 = native_multiplier(w.ctx, r1);
  L[0] = r2;
  for (uint32_t k = 0; k + 1 < W; k++) L[k + 1] = native_mulmod_shoup(w.ctx, L[k], s1);
  if (m > W) ROUTINE(w.ctx, native_multiplier(w.ctx, native_powmod(w.ctx, r1, W)), L, L + W, m - W);
  L[m] = r2;
  native_table_start(&w.native_table, m);
  // A copy the stores of the inserts cannot alias, so that its fields
  // stay in registers.
  native_table_t t = w.native_table;
  uint32_t j = 0;
  do {
    native_table_insert(t, j, L[j]);
    j++;
  } while (L[j] != r2);
  return j < m ? j : 0;
}

// All targets in place per giant step, then their lookups: with AVX2 the
// table's filter picks the few targets it may hold, eight slots at a time.
template <class Path, vmulmod_native_fn_t ROUTINE, bool AVX2>
static void giant_native(path_worker_t<Path> &w, uint32_t count) {
  const native_mod_t &ctx = w.ctx;
  const uint32_t m = w.baby_count, steps = w.giant_count;
  uint64_t *const D = w.targets;
  const uint32_t *const owner = w.target_subseq;
  uint32_t *const candidates = w.candidates;
  // A copy that the reports cannot change, so that its fields stay in
  // registers across the lookups.
  const native_table_t t = w.native_table;
  uint32_t x = w.engine->mmin;
  const native_mul_t g = native_multiplier(ctx, native_powmod(ctx, w.giant_base, m));
  for (uint32_t i = 1; i < steps; i++) {
    x += m;
    ROUTINE(ctx, g, D, D, count);
    if constexpr (AVX2) {
      const uint32_t n = native_table_filter_avx2(t, D, count, candidates);
      for (uint32_t k = 0; k < n; k++) {
        const uint32_t c = candidates[k];
        const uint32_t j = native_table_lookup(t, D[c]);
        if (j != HASH_NONE) report_hit(w, owner[c], x + j, ctx.p);
      }
    } else {
      for (uint32_t c = 0; c < count; c++) {
        const uint32_t j = native_table_lookup(t, D[c]);
        if (j != HASH_NONE) report_hit(w, owner[c], x + j, ctx.p);
      }
    }
  }
}

// T[1 ... W] one product at a time, then T[W + 1 ... Q] by the routine
// with multiplier T[W]; nothing past T[Q] is written.
template <class Path, uint32_t W, vmulmod_native_fn_t ROUTINE>
static uint64_t ladder_native(path_worker_t<Path> &w, uint64_t *T, uint64_t b) {
  const uint32_t q = subseq_q;
  T[0] = 1;
  T[1] = b;
  const native_mul_t sb = native_multiplier(w.ctx, b);
  for (uint32_t k = 1; k < W; k++) T[k + 1] = native_mulmod_shoup(w.ctx, T[k], sb);
  ROUTINE(w.ctx, native_multiplier(w.ctx, T[W]), T + 1, T + W + 1, q - W);
  return T[q];
}

// Methods that need AVX2 and FMA, by name: the AVX2, mixed and
// double-precision routines.
static bool needs_avx2(const char *name) {
  return strncmp(name, "avx2/", 5) == 0 || strncmp(name, "mix/", 4) == 0 ||
         strncmp(name, "fma/", 4) == 0;
}

bool native_arith_t::method_runs(const char *name) { return !needs_avx2(name) || cpu_has_avx2_fma(); }

template <class M> static bool in_table(const M *table, uint32_t count, const char *name) {
  for (uint32_t i = 0; i < count; i++)
    if (strcmp(table[i].name, name) == 0) return true;
  return false;
}

bool native_has_methods(const char *baby_name, const char *giant_name) {
  // The instance below 2^50 has every native method.
  return (baby_name == nullptr ||
          in_table(native_fma_path::baby_methods, native_fma_path::baby_method_count, baby_name)) &&
         (giant_name == nullptr ||
          in_table(native_fma_path::giant_methods, native_fma_path::giant_method_count, giant_name));
}

// Workload as the error messages begin: "Baby step" or "Giant step".
static void refuse_without_avx2(const char *workload, const char *name) {
  if (needs_avx2(name) && !cpu_has_avx2_fma())
    fatal_error("%s method `%s' needs AVX2 and FMA, which this processor lacks.", workload, name);
}

void native_path::refuse_method(const char *workload, const char *name) {
  refuse_without_avx2(workload, name);
  if (in_table(native_fma_path::baby_methods, native_fma_path::baby_method_count, name))
    fatal_error("%s method `%s' runs only on primes below 2^50.", workload, name);
}

void native_fma_path::refuse_method(const char *workload, const char *name) {
  refuse_without_avx2(workload, name);
}

const uint64_t NATIVE_FMA_TIMING_MODULI[10] = {
    562949953421333, 562949953421355, 562949953421371, 562949953421373,
    562949953421391, 562949953421401, 562949953421425, 562949953421475,
    562949953421503, 562949953421521};

const baby_method_t<native_path> native_path::baby_methods[5] = {
    {baby_native<native_path, 16, vmulmod_avx2_16>, "avx2/16", 16},
    {baby_native<native_path, 12, vmulmod_mix_12>, "mix/12", 12},
    {baby_native<native_path, 8, vmulmod_avx2_8>, "avx2/8", 8},
    {baby_native<native_path, 4, vmulmod_shoup_4>, "shoup/4", 4},
    {baby_native_1<native_path>, "shoup/1", 1},
};

const giant_method_t<native_path> native_path::giant_methods[5] = {
    {giant_native<native_path, vmulmod_avx2_16, true>, "avx2/16"},
    {giant_native<native_path, vmulmod_mix_12, true>, "mix/12"},
    {giant_native<native_path, vmulmod_avx2_8, true>, "avx2/8"},
    {giant_native<native_path, vmulmod_shoup_4, false>, "shoup/4"},
    {giant_native<native_path, vmulmod_shoup_1, false>, "shoup/1"},
};

const ladder_method_t<native_path> native_path::ladder_methods[7] = {
    {ladder_native<native_path, 16, vmulmod_avx2_16>, "avx2/16"},
    {ladder_native<native_path, 12, vmulmod_mix_12>, "mix/12"},
    {ladder_native<native_path, 8, vmulmod_avx2_8>, "avx2/8"},
    {ladder_native<native_path, 4, vmulmod_shoup_4>, "shoup/4"},
    {ladder_native<native_path, 1, vmulmod_shoup_1>, "shoup/1"},
    {ladder_add_1<native_path>, "add/1"},
    {nullptr, nullptr},
};

// Below 2^50 the double-precision kernels first, then the same as above.
const baby_method_t<native_fma_path> native_fma_path::baby_methods[8] = {
    {baby_native<native_fma_path, 32, vmulmod_fma_32>, "fma/32", 32},
    {baby_native<native_fma_path, 16, vmulmod_fma_16>, "fma/16", 16},
    {baby_native<native_fma_path, 8, vmulmod_fma_8>, "fma/8", 8},
    {baby_native<native_fma_path, 16, vmulmod_avx2_16>, "avx2/16", 16},
    {baby_native<native_fma_path, 12, vmulmod_mix_12>, "mix/12", 12},
    {baby_native<native_fma_path, 8, vmulmod_avx2_8>, "avx2/8", 8},
    {baby_native<native_fma_path, 4, vmulmod_shoup_4>, "shoup/4", 4},
    {baby_native_1<native_fma_path>, "shoup/1", 1},
};

const giant_method_t<native_fma_path> native_fma_path::giant_methods[8] = {
    {giant_native<native_fma_path, vmulmod_fma_32, true>, "fma/32"},
    {giant_native<native_fma_path, vmulmod_fma_16, true>, "fma/16"},
    {giant_native<native_fma_path, vmulmod_fma_8, true>, "fma/8"},
    {giant_native<native_fma_path, vmulmod_avx2_16, true>, "avx2/16"},
    {giant_native<native_fma_path, vmulmod_mix_12, true>, "mix/12"},
    {giant_native<native_fma_path, vmulmod_avx2_8, true>, "avx2/8"},
    {giant_native<native_fma_path, vmulmod_shoup_4, false>, "shoup/4"},
    {giant_native<native_fma_path, vmulmod_shoup_1, false>, "shoup/1"},
};

const ladder_method_t<native_fma_path> native_fma_path::ladder_methods[10] = {
    {ladder_native<native_fma_path, 32, vmulmod_fma_32>, "fma/32"},
    {ladder_native<native_fma_path, 16, vmulmod_fma_16>, "fma/16"},
    {ladder_native<native_fma_path, 8, vmulmod_fma_8>, "fma/8"},
    {ladder_native<native_fma_path, 16, vmulmod_avx2_16>, "avx2/16"},
    {ladder_native<native_fma_path, 12, vmulmod_mix_12>, "mix/12"},
    {ladder_native<native_fma_path, 8, vmulmod_avx2_8>, "avx2/8"},
    {ladder_native<native_fma_path, 4, vmulmod_shoup_4>, "shoup/4"},
    {ladder_native<native_fma_path, 1, vmulmod_shoup_1>, "shoup/1"},
    {ladder_add_1<native_fma_path>, "add/1"},
    {nullptr, nullptr},
};
