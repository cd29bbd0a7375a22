// The kernels of the SSE2 code path and its registry. Quotient
// estimates still come from the x87 unit; the batch routines form the
// 64-bit products two lanes at a time, so the chunk widths up to 16 give
// both units independent work. The gen and add entries are the kernels of
// generic_kernels.h over the SSE2 path. The registry order is the order in
// which method selection times the entries. Contracts are in
// generic_kernels.h; the ladders here need T + 1 16-byte aligned.
#include "bsgs/kernels/generic_kernels.h"
#include "bsgs/paths/sse2_path.h"

typedef path_worker_t<sse2_path> sse2_worker_t;

template <uint32_t W>
static void sse2_batch(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                       uint64_t *dst, int32_t n) {
  if constexpr (W == 2) vmulmod_sse2_2(ctx, m, src, dst, n);
  if constexpr (W == 4) vmulmod_sse2_4(ctx, m, src, dst, n);
  if constexpr (W == 8) vmulmod_sse2_8(ctx, m, src, dst, n);
  if constexpr (W == 16) vmulmod_sse2_16(ctx, m, src, dst, n);
}

// L[1 ... W - 1], then the batch routine of width W with stride r1^W.
// Widths 8 and 16 build their head by an SSE2 run with ratio r1^2.
template <uint32_t W> static uint32_t baby_sse2(sse2_worker_t &w) {
  const mulmod_sse2_t &ctx = w.ctx;
  const uint64_t r1 = baby_ratio(w);
  const uint64_t r2 = powmod64_sse2(ctx, r1, baby_first_exponent(w));
  const uint32_t m = w.baby_count;
  uint64_t *const L = w.table.baby_steps;
  L[0] = r2;
  uint64_t f;
  if constexpr (W == 2) {
    L[1] = mulmod64(ctx.x87, r1, r2);
    f = sqrmod64(ctx.x87, r1);
  } else if constexpr (W == 4) {
    const mulmod_pre_t s1 = mulmod_scale(ctx.x87, r1);
    for (uint32_t k = 0; k < 3; k++) L[k + 1] = mulmod64_pre(ctx.x87, L[k], s1);
    f = powmod64_sse2(ctx, r1, 4);
  } else {
    L[1] = mulmod64(ctx.x87, r1, r2);
    const uint64_t r1_squared = sqrmod64(ctx.x87, r1);
    vmulmod_sse2_2(ctx, vmul_set_sse2(ctx, r1_squared), L, L + 2, (int32_t)W - 2);
    f = powmod64_sse2(ctx, r1_squared, W / 2);
  }
  sse2_batch<W>(ctx, vmul_set_sse2(ctx, f), L, L + W, (int32_t)m - (int32_t)W);
  return baby_insert_run(w.table, m, r2);
}

template <uint32_t W> static void giant_sse2(sse2_worker_t &w, uint32_t count) {
  giant_batched(w, count, vmul_set_sse2(w.ctx, giant_factor(w)),
                [](const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                   uint64_t *dst, int32_t n) { sse2_batch<W>(ctx, m, src, dst, n); });
}

// One doubling stage with multiplier T[K]: T[K + 1 ... 2K] = T[1 ... K]*T[K],
// the last stage (K = W) running on to T[Q]. Every routine reads from T + 1.
template <uint32_t K, uint32_t W>
static void ladder_sse2_stage(const mulmod_sse2_t &ctx, uint64_t *T, uint32_t q) {
  sse2_batch<K>(ctx, vmul_set_sse2(ctx, T[K]), T + 1, T + K + 1, (int32_t)(K == W ? q - K : K));
  if constexpr (K < W) ladder_sse2_stage<2 * K, W>(ctx, T, q);
}

template <uint32_t W> static uint64_t ladder_sse2(sse2_worker_t &w, uint64_t *T, uint64_t b) {
  const uint32_t q = w.split.q;
  T[0] = 1;
  T[1] = b;
  T[2] = sqrmod64(w.ctx.x87, b);
  ladder_sse2_stage<2, W>(w.ctx, T, q);
  return T[q];
}

// The SSE2 kernels first, then the gen and add kernels over this path.
static constexpr std::array<method_t<sse2_path>, 4> SSE2_KERNELS = {{
    {"sse2/2", 2, 0, MODULUS_LIMIT, baby_sse2<2>, giant_sse2<2>, ladder_sse2<2>},
    {"sse2/4", 4, 0, MODULUS_LIMIT, baby_sse2<4>, giant_sse2<4>, ladder_sse2<4>},
    {"sse2/8", 8, 0, MODULUS_LIMIT, baby_sse2<8>, giant_sse2<8>, ladder_sse2<8>},
    {"sse2/16", 16, 0, MODULUS_LIMIT, baby_sse2<16>, giant_sse2<16>, ladder_sse2<16>},
}};
static constexpr auto SSE2_METHODS =
    join_methods(SSE2_KERNELS, gen_methods<sse2_path>(), add_method<sse2_path>());
static_assert(SSE2_METHODS.size() <= MAX_METHODS);
const std::span<const method_t<sse2_path>> sse2_path::methods = SSE2_METHODS;
