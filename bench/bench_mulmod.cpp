// Time per product of the modular arithmetic (mulmod.h, mulmod_native.h)
// and per element of the batch routines (vmulmod.h, vmulmod_native.h), for a
// prime just below 2^62, and for the double-precision routines and the x87
// ones beside them, a prime just below 2^50. Independent products over an
// array, as the kernels use them; the powers per call with a 62-bit exponent
// (about 124 products). The progression forms (dst = src + W) are the
// baby steps' and ladders' use, where each chunk waits for the one before.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "arith/cpu_features.h"
#include "arith/mulmod.h"
#include "arith/mulmod_sse2.h"
#include "arith/mulmod_native.h"
#include "arith/vmulmod.h"
#include "arith/vmulmod_native.h"

namespace {

const uint64_t P = (1ull << 62) - 57;
const uint64_t P50 = (1ull << 50) - 27;  // the largest prime below 2^50
const int N = 1024;

std::vector<uint64_t> residues(uint64_t seed, uint64_t p = P) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(N);
  for (uint64_t &x : v) x = rng() % p;
  return v;
}

void BM_mulmod64_pre(benchmark::State &state) {
  mulmod_t ctx;
  mulmod_init(&ctx, P);
  std::vector<uint64_t> a = residues(1), out(N);
  uint64_t b = residues(2)[0];
  const mulmod_pre_t s = mulmod_scale(ctx, b);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = mulmod64_pre(ctx, a[i], s);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(&ctx);
}

void BM_mulmod64(benchmark::State &state) {
  mulmod_t ctx;
  mulmod_init(&ctx, P);
  std::vector<uint64_t> a = residues(1), b = residues(2), out(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = mulmod64(ctx, a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(&ctx);
}

void BM_sqrmod64(benchmark::State &state) {
  mulmod_t ctx;
  mulmod_init(&ctx, P);
  std::vector<uint64_t> a = residues(1), out(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = sqrmod64(ctx, a[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(&ctx);
}

// A dependent chain: the latency of one product.
void BM_mulmod64_pre_chain(benchmark::State &state) {
  mulmod_t ctx;
  mulmod_init(&ctx, P);
  uint64_t b = residues(2)[0], x = residues(1)[0];
  const mulmod_pre_t s = mulmod_scale(ctx, b);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) x = mulmod64_pre(ctx, x, s);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(&ctx);
}

// The x87 and the SSE2 power, in the SSE2 context.
uint64_t x87_power(const mulmod_sse2_t &ctx, uint64_t b, uint64_t e) { return powmod64(ctx.x87, b, e); }

template <uint64_t (*POWMOD)(const mulmod_sse2_t &, uint64_t, uint64_t)>
void BM_powmod(benchmark::State &state) {
  mulmod_sse2_t ctx;
  mulmod_init_sse2(&ctx, P);
  std::vector<uint64_t> a = residues(1), e = residues(3);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(POWMOD(ctx, a[i], e[i] | 1ull << 61));
    i = (i + 1) % N;
  }
  state.SetItemsProcessed(state.iterations());
  mulmod_fini(&ctx.x87);
}

// Each routine with its own multiplier type, in the SSE2 context.
typedef void (*x87_batch_t)(const mulmod_t &, const mulmod_pre_t &, const uint64_t *, uint64_t *,
                            int32_t);
typedef void (*sse2_batch_t)(const mulmod_sse2_t &, const vmul_sse2_t &, const uint64_t *,
                             uint64_t *, int32_t);
template <x87_batch_t F>
void x87_routine(const mulmod_sse2_t &ctx, uint64_t b, const uint64_t *src, uint64_t *dst, int32_t n) {
  F(ctx.x87, mulmod_scale(ctx.x87, b), src, dst, n);
}
template <sse2_batch_t F>
void sse2_routine(const mulmod_sse2_t &ctx, uint64_t b, const uint64_t *src, uint64_t *dst, int32_t n) {
  F(ctx, vmul_set_sse2(ctx, b), src, dst, n);
}
typedef void (*batch_t)(const mulmod_sse2_t &, uint64_t, const uint64_t *, uint64_t *, int32_t);

// In place over N elements, as the giant steps call them.
template <batch_t ROUTINE, uint64_t MODULUS = P>
void BM_batch(benchmark::State &state) {
  mulmod_sse2_t ctx;
  mulmod_init_sse2(&ctx, MODULUS);
  std::vector<uint64_t> a = residues(1, MODULUS);
  alignas(64) static uint64_t d[N + 16];
  std::copy(a.begin(), a.end(), d);
  const uint64_t b = residues(2, MODULUS)[0];
  for (auto _ : state) {
    ROUTINE(ctx, b, d, d, N);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(&ctx.x87);
}

void BM_native_mulmod_shoup(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  std::vector<uint64_t> a = residues(1), out(N);
  const native_mul_t b = native_multiplier(m, residues(2)[0]);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = native_mulmod_shoup(m, a[i], b);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_native_mulmod(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  std::vector<uint64_t> a = residues(1), b = residues(2), out(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = native_mulmod(m, a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_native_mont_mul_chain(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  uint64_t b = native_to_mont(m, residues(2)[0]), x = native_to_mont(m, residues(1)[0]);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) x = native_mont_mul(m, x, b);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_native_powmod(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  std::vector<uint64_t> a = residues(1), e = residues(3);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(native_powmod(m, a[i], e[i] | 1ull << 61));
    i = (i + 1) % N;
  }
  state.SetItemsProcessed(state.iterations());
}

// The context and one multiplier record: the per-prime and per-multiplier
// set-up of the native products.
void BM_native_mod_init(benchmark::State &state) {
  std::vector<uint64_t> a = residues(1);
  int i = 0;
  for (auto _ : state) {
    native_mod_t m;
    native_mod_init(&m, a[i] | 1);
    benchmark::DoNotOptimize(native_multiplier(m, a[(i + 1) % N] % (a[i] | 1)));
    i = (i + 1) % N;
  }
  state.SetItemsProcessed(state.iterations());
}

template <vmulmod_native_fn_t ROUTINE, bool VECTOR, uint64_t MODULUS = P>
void BM_native_batch(benchmark::State &state) {
  if (VECTOR && !cpu_has_avx2_fma()) {
    state.SkipWithError("no AVX2 and FMA");
    return;
  }
  native_mod_t m;
  native_mod_init(&m, MODULUS);
  std::vector<uint64_t> a = residues(1, MODULUS);
  alignas(64) static uint64_t d[N];
  std::copy(a.begin(), a.end(), d);
  const native_mul_t b = native_multiplier(m, residues(2, MODULUS)[0]);
  for (auto _ : state) {
    ROUTINE(m, b, d, d, N);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

// dst = src + W over N elements, as the baby steps and ladders call them:
// each chunk waits for the one before it.
template <vmulmod_native_fn_t ROUTINE, bool VECTOR, uint32_t W, uint64_t MODULUS = P>
void BM_native_progression(benchmark::State &state) {
  if (VECTOR && !cpu_has_avx2_fma()) {
    state.SkipWithError("no AVX2 and FMA");
    return;
  }
  native_mod_t m;
  native_mod_init(&m, MODULUS);
  std::vector<uint64_t> a = residues(1, MODULUS);
  alignas(64) static uint64_t d[N + W];
  std::copy(a.begin(), a.begin() + W, d);
  const native_mul_t b = native_multiplier(m, residues(2, MODULUS)[0]);
  for (auto _ : state) {
    ROUTINE(m, b, d, d + W, N);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

template <x87_batch_t ROUTINE, uint32_t W, uint64_t MODULUS = P>
void BM_progression(benchmark::State &state) {
  mulmod_t ctx;
  mulmod_init(&ctx, MODULUS);
  std::vector<uint64_t> a = residues(1, MODULUS);
  alignas(64) static uint64_t d[N + W + 8];
  std::copy(a.begin(), a.begin() + W, d);
  const mulmod_pre_t s = mulmod_scale(ctx, residues(2, MODULUS)[0]);
  for (auto _ : state) {
    ROUTINE(ctx, s, d, d + W, N);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(&ctx);
}

BENCHMARK(BM_mulmod64_pre);
BENCHMARK(BM_mulmod64);
BENCHMARK(BM_sqrmod64);
BENCHMARK(BM_mulmod64_pre_chain);
BENCHMARK(BM_powmod<x87_power>)->Name("BM_powmod64");
BENCHMARK(BM_powmod<powmod64_sse2>)->Name("BM_powmod64_sse2");
BENCHMARK(BM_batch<x87_routine<vmulmod_2>>)->Name("BM_vmulmod_2");
BENCHMARK(BM_batch<x87_routine<vmulmod_4>>)->Name("BM_vmulmod_4");
BENCHMARK(BM_batch<x87_routine<vmulmod_8>>)->Name("BM_vmulmod_8");
BENCHMARK(BM_batch<sse2_routine<vmulmod_sse2_2>>)->Name("BM_vmulmod_sse2_2");
BENCHMARK(BM_batch<sse2_routine<vmulmod_sse2_4>>)->Name("BM_vmulmod_sse2_4");
BENCHMARK(BM_batch<sse2_routine<vmulmod_sse2_8>>)->Name("BM_vmulmod_sse2_8");
BENCHMARK(BM_batch<sse2_routine<vmulmod_sse2_16>>)->Name("BM_vmulmod_sse2_16");
BENCHMARK(BM_batch<x87_routine<vmulmod_8>, P50>)->Name("BM_vmulmod_8/p<2^50");
BENCHMARK(BM_batch<sse2_routine<vmulmod_sse2_16>, P50>)->Name("BM_vmulmod_sse2_16/p<2^50");
BENCHMARK(BM_native_mulmod_shoup);
BENCHMARK(BM_native_mulmod);
BENCHMARK(BM_native_mont_mul_chain);
BENCHMARK(BM_native_powmod);
BENCHMARK(BM_native_mod_init);
BENCHMARK(BM_native_batch<vmulmod_shoup_1, false>)->Name("BM_vmulmod_shoup_1");
BENCHMARK(BM_native_batch<vmulmod_shoup_4, false>)->Name("BM_vmulmod_shoup_4");
BENCHMARK(BM_native_batch<vmulmod_avx2_8, true>)->Name("BM_vmulmod_avx2_8");
BENCHMARK(BM_native_batch<vmulmod_avx2_16, true>)->Name("BM_vmulmod_avx2_16");
BENCHMARK(BM_native_batch<vmulmod_mix_12, true>)->Name("BM_vmulmod_mix_12");
BENCHMARK(BM_native_batch<vmulmod_fma_8, true, P50>)->Name("BM_vmulmod_fma_8/p<2^50");
BENCHMARK(BM_native_batch<vmulmod_fma_16, true, P50>)->Name("BM_vmulmod_fma_16/p<2^50");
BENCHMARK(BM_native_batch<vmulmod_fma_32, true, P50>)->Name("BM_vmulmod_fma_32/p<2^50");
BENCHMARK(BM_progression<vmulmod_8, 8>)->Name("BM_vmulmod_8/progression");
BENCHMARK(BM_progression<vmulmod_8, 8, P50>)->Name("BM_vmulmod_8/progression/p<2^50");
BENCHMARK(BM_native_progression<vmulmod_shoup_1, false, 1>)->Name("BM_vmulmod_shoup_1/progression");
BENCHMARK(BM_native_progression<vmulmod_shoup_4, false, 4>)->Name("BM_vmulmod_shoup_4/progression");
BENCHMARK(BM_native_progression<vmulmod_avx2_8, true, 8>)->Name("BM_vmulmod_avx2_8/progression");
BENCHMARK(BM_native_progression<vmulmod_avx2_16, true, 16>)->Name("BM_vmulmod_avx2_16/progression");
BENCHMARK(BM_native_progression<vmulmod_mix_12, true, 12>)->Name("BM_vmulmod_mix_12/progression");
BENCHMARK(BM_native_progression<vmulmod_fma_8, true, 8, P50>)->Name("BM_vmulmod_fma_8/progression/p<2^50");
BENCHMARK(BM_native_progression<vmulmod_fma_16, true, 16, P50>)->Name("BM_vmulmod_fma_16/progression/p<2^50");
BENCHMARK(BM_native_progression<vmulmod_fma_32, true, 32, P50>)->Name("BM_vmulmod_fma_32/progression/p<2^50");

}  // namespace

