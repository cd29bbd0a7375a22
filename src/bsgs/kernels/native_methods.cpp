// The kernels of the native code path and its registry. Every kernel is
// written once over a batch routine of arith/vmulmod_native.h, and the
// registry holds one method per routine of VMULMOD_NATIVE_ROUTINES, in its
// order, with the routine's name, width, features and domain, then add/1:
// a new routine gets its kernels here without a change. Contracts are
// those of generic_kernels.h, with the baby steps entered into the native table
// and no overrun past m: the batch routines handle exactly the count they
// get.
#include <cstddef>
#include <utility>

#include "base/cpu_features.h"
#include "arith/vmulmod_native.h"
#include "bsgs/kernels/generic_kernels.h"
#include "bsgs/paths/native_path.h"
#include "bsgs/engine/engine_ops.h"

// Ratio and first value of the baby steps, as baby_ratio and baby_gen.
static uint64_t native_baby_start(native_worker_t &w, uint64_t *r1) {
  *r1 = w.stride > 1 ? w.baby_base
                     : native_powmod(w.ctx, w.engine->pow5_small, w.engine->pow5_small_reps);
  return native_powmod(w.ctx, *r1, baby_first_exponent(w));
}

// Width 1: each step inserted as it is made, stopping at the first repeat.
static uint32_t baby_native_1(native_worker_t &w) {
  uint64_t r1;
  const uint64_t r2 = native_baby_start(w, &r1);
  const uint32_t m = w.baby_count;
  uint64_t *const L = w.table.baby_steps;
  native_table_start(&w.native_table, m);
  w.filtered = false;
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

// The distance of the baby steps' progression, L[j] from L[j - D]: with D
// = W each chunk of the routine waits for the products of the one before,
// with 128 several chunks are in flight at once. Alone, 770 baby steps took
// 0.58 of the time with ifma/32, 0.61 with avx512/64 and 0.85 with avx2/16.
constexpr uint32_t BABY_DISTANCE = 128;

// Width W: L[len ... 2*len - 1] = L[0 ... len - 1]*r1^len for len = 1, 2, 4,
// ... (independent products, all by the routine, whose source and
// destination lie apart as n <= len: scalar products below len = W shared
// the integer multiplier with the chain of the r1^len) up to
// BABY_DISTANCE, then L[D ... m - 1] by the routine with distance D =
// max(W, BABY_DISTANCE); then the end mark r2 at L[m] stops the insertion
// at the first repeat or at m. With AVX2 they enter the bit filter (by its
// AVX-512 run where the routine has AVX-512), else the table.
// Whether a routine of these features runs where the filter's AVX-512
// routines do: the 52-bit multiply-adds come only with AVX-512
// (cpu_features.h).
constexpr bool has_avx512(uint32_t features) {
  return (features & (CPU_AVX512 | CPU_AVX512_IFMA)) != 0;
}

template <uint32_t W, vmulmod_native_fn_t ROUTINE, uint32_t FEATURES>
static uint32_t baby_native_wide(native_worker_t &w) {
  uint64_t r1;
  const uint64_t r2 = native_baby_start(w, &r1);
  const uint32_t m = w.baby_count;
  uint64_t *const L = w.table.baby_steps;
  L[0] = r2;
  uint64_t x = r1;  // r1^len
  native_mul_t s = native_multiplier(w.ctx, x);
  for (uint32_t len = 1; len < m; len *= 2) {
    if (len >= W && len >= BABY_DISTANCE) {
      ROUTINE(w.ctx, s, L, L + len, m - len);
      break;
    }
    // n <= len: the routine reads and writes two separate ranges.
    const uint32_t n = len < m - len ? len : m - len;
    ROUTINE(w.ctx, s, L, L + len, n);
    if (2 * len < m) {
      x = native_mulmod_shoup(w.ctx, x, s);
      s = native_multiplier(w.ctx, x);
    }
  }
  L[m] = r2;
  w.filtered = (FEATURES & CPU_AVX2_FMA) != 0;
  uint32_t j = 0;
  if constexpr (has_avx512(FEATURES)) {
    native_filter_start(&w.native_filter, m);
    j = native_filter_insert_run_avx512(w.native_filter, m);
  } else if constexpr ((FEATURES & CPU_AVX2_FMA) != 0) {
    native_filter_start(&w.native_filter, m);
    j = native_filter_insert_run_avx2(w.native_filter, m);
  } else {
    native_table_start(&w.native_table, m);
    // A copy the stores of the inserts cannot alias, so that its fields
    // stay in registers.
    native_table_t t = w.native_table;
    do {
      native_table_insert(t, j, L[j]);
      j++;
    } while (L[j] != r2);
  }
  return j < m ? j : 0;
}

template <uint32_t W, vmulmod_native_fn_t ROUTINE, uint32_t FEATURES>
static uint32_t baby_native(native_worker_t &w) {
  if constexpr (W == 1)
    return baby_native_1(w);
  else
    return baby_native_wide<W, ROUTINE, FEATURES>(w);
}

// All targets in place per giant step, then their lookups: with the baby
// steps in the bit filter, it picks the few targets it may hold, by its
// AVX-512 routine where the routine has AVX-512.
template <vmulmod_native_fn_t ROUTINE, uint32_t FEATURES>
static void giant_native(native_worker_t &w, uint32_t count) {
  const native_mod_t &ctx = w.ctx;
  const uint32_t m = w.baby_count, steps = w.giant_count;
  uint64_t *const D = w.targets;
  const uint32_t *const owner = w.target_subseq;
  uint32_t *const candidates = w.candidates;
  // Copies that the reports cannot change, so that their fields stay in
  // registers across the lookups.
  const native_table_t t = w.native_table;
  const native_filter_t f = w.native_filter;
  const bool filtered = w.filtered;
  uint32_t x = w.split.mmin;
  const native_mul_t g = native_multiplier(ctx, native_powmod(ctx, w.giant_base, m));
  for (uint32_t i = 1; i < steps; i++) {
    x += m;
    ROUTINE(ctx, g, D, D, count);
    if (filtered) {
      const uint32_t n = has_avx512(FEATURES)
                             ? native_filter_pass_avx512(f, D, count, candidates)
                             : native_filter_pass_avx2(f, D, count, candidates);
      for (uint32_t k = 0; k < n; k++) {
        const uint32_t c = candidates[k];
        const uint32_t j = native_filter_find_avx2(f, D[c]);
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
// with multiplier T[W]; nothing past T[Q] is written. A width of Q or more
// leaves the whole ladder to the single products.
template <uint32_t W, vmulmod_native_fn_t ROUTINE>
static uint64_t ladder_native(native_worker_t &w, uint64_t *T, uint64_t b) {
  const uint32_t q = w.split.q;
  T[0] = 1;
  T[1] = b;
  const native_mul_t sb = native_multiplier(w.ctx, b);
  const uint32_t single = W < q ? W : q;
  for (uint32_t k = 1; k < single; k++) T[k + 1] = native_mulmod_shoup(w.ctx, T[k], sb);
  if (q > W) ROUTINE(w.ctx, native_multiplier(w.ctx, T[W]), T + 1, T + W + 1, q - W);
  return T[q];
}

// The method of routine I. Its baby steps enter the bit filter when the
// routine needs AVX2 anyway, else the table, and the filter's routines have
// the routine's AVX-512 where it has it.
template <size_t I> constexpr method_t<native_path> native_method() {
  constexpr const vmulmod_native_entry_t &r = VMULMOD_NATIVE_ROUTINES[I];
  return {r.name,
          r.width,
          r.features,
          r.p_limit,
          baby_native<r.width, r.function, r.features>,
          giant_native<r.function, r.features>,
          ladder_native<r.width, r.function>};
}

template <size_t... I> constexpr auto native_methods(std::index_sequence<I...>) {
  return std::array<method_t<native_path>, sizeof...(I)>{native_method<I>()...};
}

static constexpr auto NATIVE_METHODS = join_methods(
    native_methods(std::make_index_sequence<std::size(VMULMOD_NATIVE_ROUTINES)>()),
    add_method<native_path>());
static_assert(NATIVE_METHODS.size() <= MAX_METHODS);
const std::span<const method_t<native_path>> native_path::methods = NATIVE_METHODS;

// Either domain's: the native path has every method of its registry.
bool native_has_methods(const char *baby_name, const char *giant_name) {
  return (baby_name == nullptr || find_method(&method_t<native_path>::baby, baby_name) != nullptr) &&
         (giant_name == nullptr || find_method(&method_t<native_path>::giant, giant_name) != nullptr);
}
