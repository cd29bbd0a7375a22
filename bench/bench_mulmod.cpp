// Time per product of the modular arithmetic (mulmod.h) and per element of
// the batch routines (vmulmod.h), for a prime just below 2^62. Independent
// products over an array, as the kernels use them; powmod64 per call with a
// 62-bit exponent (about 124 products).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "arith/mulmod.h"
#include "arith/vmulmod.h"

namespace {

const uint64_t P = (1ull << 62) - 57;
const int N = 1024;

std::vector<uint64_t> residues(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(N);
  for (uint64_t &x : v) x = rng() % P;
  return v;
}

void BM_mulmod64_pre(benchmark::State &state) {
  uint16_t mode = mulmod_init(P);
  std::vector<uint64_t> a = residues(1), out(N);
  uint64_t b = residues(2)[0];
  long double s = mulmod_scale(b);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = mulmod64_pre(a[i], b, s);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(mode);
}

void BM_mulmod64(benchmark::State &state) {
  uint16_t mode = mulmod_init(P);
  std::vector<uint64_t> a = residues(1), b = residues(2), out(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = mulmod64(a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(mode);
}

void BM_sqrmod64(benchmark::State &state) {
  uint16_t mode = mulmod_init(P);
  std::vector<uint64_t> a = residues(1), out(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = sqrmod64(a[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(mode);
}

// A dependent chain: the latency of one product.
void BM_mulmod64_pre_chain(benchmark::State &state) {
  uint16_t mode = mulmod_init(P);
  uint64_t b = residues(2)[0], x = residues(1)[0];
  long double s = mulmod_scale(b);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) x = mulmod64_pre(x, b, s);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(mode);
}

template <uint64_t (*POWMOD)(uint64_t, uint64_t, uint64_t)>
void BM_powmod(benchmark::State &state) {
  uint16_t mode = mulmod_init_sse2(P);
  std::vector<uint64_t> a = residues(1), e = residues(3);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(POWMOD(a[i], e[i] | 1ull << 61, P));
    i = (i + 1) % N;
  }
  state.SetItemsProcessed(state.iterations());
  mulmod_fini(mode);
}

// In place over N elements, as the giant steps call them.
template <void (*ROUTINE)(const uint64_t *, uint64_t *, int32_t, long double), bool SSE2>
void BM_batch(benchmark::State &state) {
  uint16_t mode = mulmod_init_sse2(P);
  std::vector<uint64_t> a = residues(1);
  alignas(64) static uint64_t d[N + 16];
  std::copy(a.begin(), a.end(), d);
  uint64_t b = residues(2)[0];
  long double s = SSE2 ? vmul_set_sse2(b) : vmul_set(b);
  for (auto _ : state) {
    ROUTINE(d, d, N, s);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
  mulmod_fini(mode);
}

BENCHMARK(BM_mulmod64_pre);
BENCHMARK(BM_mulmod64);
BENCHMARK(BM_sqrmod64);
BENCHMARK(BM_mulmod64_pre_chain);
BENCHMARK(BM_powmod<powmod64>)->Name("BM_powmod64");
BENCHMARK(BM_powmod<powmod64_sse2>)->Name("BM_powmod64_sse2");
BENCHMARK(BM_batch<vmulmod_2, false>)->Name("BM_vmulmod_2");
BENCHMARK(BM_batch<vmulmod_4, false>)->Name("BM_vmulmod_4");
BENCHMARK(BM_batch<vmulmod_8, false>)->Name("BM_vmulmod_8");
BENCHMARK(BM_batch<vmulmod_sse2_2, true>)->Name("BM_vmulmod_sse2_2");
BENCHMARK(BM_batch<vmulmod_sse2_4, true>)->Name("BM_vmulmod_sse2_4");
BENCHMARK(BM_batch<vmulmod_sse2_8, true>)->Name("BM_vmulmod_sse2_8");
BENCHMARK(BM_batch<vmulmod_sse2_16, true>)->Name("BM_vmulmod_sse2_16");

}  // namespace
