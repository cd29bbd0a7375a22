// Time per product of the modular arithmetic (mulmod.h, mulmod_native.h)
// and per element of the batch routines (vmulmod.h, vmulmod_native.h), for a
// prime just below 2^62, and for the double-precision routines and the x87
// ones beside them, a prime just below 2^50. Independent products over an
// array, as the kernels use them; the powers per call with a 62-bit exponent
// (about 124 products). The progression forms (dst = src + W) are the
// baby steps' and ladders' use, where each chunk waits for the one before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/cpu_features.h"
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

// The SSE2 context, open while a benchmark runs; the x87 products and
// routines use its x87 member.
struct sse2_context_t {
  mulmod_sse2_t sse2;
  explicit sse2_context_t(uint64_t p) { mulmod_init_sse2(&sse2, p); }
  ~sse2_context_t() { mulmod_fini(&sse2.x87); }
  const mulmod_t &x87() const { return sse2.x87; }
};

// N independent products product(a[i], b[i]) per iteration.
template <class PRODUCT>
void time_products(benchmark::State &state, PRODUCT product) {
  std::vector<uint64_t> a = residues(1), b = residues(2), out(N);
  for (auto _ : state) {
    for (int i = 0; i < N; i++) out[i] = product(a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

// A dependent chain x = step(x): the latency of one product.
template <class STEP>
void time_chain(benchmark::State &state, uint64_t x, STEP step) {
  for (auto _ : state) {
    for (int i = 0; i < N; i++) x = step(x);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * N);
}

// One power(b, e) per iteration.
template <class POWER>
void time_powers(benchmark::State &state, POWER power) {
  std::vector<uint64_t> a = residues(1), e = residues(3);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(power(a[i], e[i] | 1ull << 61));
    i = (i + 1) % N;
  }
  state.SetItemsProcessed(state.iterations());
}

// A batch routine run(src, dst) over N elements: in place for w = 0, as the
// giant steps call them, else dst = src + w, as the baby steps and ladders
// do, where each chunk waits for the one before it. Room for the counts the
// x87 and SSE2 routines round up to.
template <class RUN>
void time_batch(benchmark::State &state, uint64_t modulus, uint32_t w, RUN run) {
  std::vector<uint64_t> a = residues(1, modulus);
  alignas(64) static uint64_t d[N + 64];
  std::copy(a.begin(), a.begin() + (w == 0 ? N : w), d);
  for (auto _ : state) {
    run(d, d + w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

void BM_mulmod64_pre(benchmark::State &state) {
  sse2_context_t c(P);
  const mulmod_pre_t s = mulmod_scale(c.x87(), residues(2)[0]);
  time_products(state, [&](uint64_t a, uint64_t) { return mulmod64_pre(c.x87(), a, s); });
}

void BM_mulmod64(benchmark::State &state) {
  sse2_context_t c(P);
  time_products(state, [&](uint64_t a, uint64_t b) { return mulmod64(c.x87(), a, b); });
}

void BM_sqrmod64(benchmark::State &state) {
  sse2_context_t c(P);
  time_products(state, [&](uint64_t a, uint64_t) { return sqrmod64(c.x87(), a); });
}

void BM_mulmod64_pre_chain(benchmark::State &state) {
  sse2_context_t c(P);
  const mulmod_pre_t s = mulmod_scale(c.x87(), residues(2)[0]);
  time_chain(state, residues(1)[0], [&](uint64_t x) { return mulmod64_pre(c.x87(), x, s); });
}

void BM_powmod64(benchmark::State &state) {
  sse2_context_t c(P);
  time_powers(state, [&](uint64_t b, uint64_t e) { return powmod64(c.x87(), b, e); });
}

void BM_powmod64_sse2(benchmark::State &state) {
  sse2_context_t c(P);
  time_powers(state, [&](uint64_t b, uint64_t e) { return powmod64_sse2(c.sse2, b, e); });
}

template <vmulmod_x87_routine_t *ROUTINE, uint32_t W = 0, uint64_t MODULUS = P>
void BM_x87_batch(benchmark::State &state) {
  sse2_context_t c(MODULUS);
  const mulmod_pre_t s = mulmod_scale(c.x87(), residues(2, MODULUS)[0]);
  time_batch(state, MODULUS, W,
             [&](const uint64_t *src, uint64_t *dst) { ROUTINE(c.x87(), s, src, dst, N); });
}

template <vmulmod_sse2_routine_t *ROUTINE, uint64_t MODULUS = P>
void BM_sse2_batch(benchmark::State &state) {
  sse2_context_t c(MODULUS);
  const vmul_sse2_t s = vmul_set_sse2(c.sse2, residues(2, MODULUS)[0]);
  time_batch(state, MODULUS, 0,
             [&](const uint64_t *src, uint64_t *dst) { ROUTINE(c.sse2, s, src, dst, N); });
}

void BM_native_mulmod_shoup(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  const native_mul_t b = native_multiplier(m, residues(2)[0]);
  time_products(state, [&](uint64_t a, uint64_t) { return native_mulmod_shoup(m, a, b); });
}

void BM_native_mulmod(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  time_products(state, [&](uint64_t a, uint64_t b) { return native_mulmod(m, a, b); });
}

void BM_native_mont_mul_chain(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  const uint64_t b = native_to_mont(m, residues(2)[0]);
  time_chain(state, native_to_mont(m, residues(1)[0]),
             [&](uint64_t x) { return native_mont_mul(m, x, b); });
}

void BM_native_powmod(benchmark::State &state) {
  native_mod_t m;
  native_mod_init(&m, P);
  time_powers(state, [&](uint64_t b, uint64_t e) { return native_powmod(m, b, e); });
}

// The simultaneous inversion of 40 residues, the k of the realistic file's
// sequences that pass the Legendre test on one prime, by a routine of
// NATIVE_INVERSE_ROUTINES on P or, for one whose domain ends below P, on P50.
void BM_native_inverse_batch(benchmark::State &state, const native_inverse_entry_t *r) {
  if (const char *missing = cpu_missing_feature(r->features)) {
    state.SkipWithError((std::string("no ") + missing).c_str());
    return;
  }
  const uint64_t modulus = r->p_limit > P ? P : P50;
  native_mod_t m;
  native_mod_init(&m, modulus);
  const uint32_t n = 40;
  std::vector<uint64_t> a = residues(1, modulus), inv(n);
  for (uint64_t &x : a) x += x == 0;
  int i = 0;
  for (auto _ : state) {
    r->function(m, a.data() + i, inv.data(), n);
    benchmark::DoNotOptimize(inv.data());
    i = (i + 1) % (N - n);
  }
  state.SetItemsProcessed(state.iterations() * n);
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

// A native routine in place (progression false) or extending a progression
// at its width, on P or, for a routine whose domain ends below P, on P50.
void BM_native_batch(benchmark::State &state, const vmulmod_native_entry_t *r, bool progression) {
  if (const char *missing = cpu_missing_feature(r->features)) {
    state.SkipWithError((std::string("no ") + missing).c_str());
    return;
  }
  const uint64_t modulus = r->p_limit > P ? P : P50;
  native_mod_t m;
  native_mod_init(&m, modulus);
  const native_mul_t b = native_multiplier(m, residues(2, modulus)[0]);
  time_batch(state, modulus, progression ? r->width : 0,
             [&](const uint64_t *src, uint64_t *dst) { r->function(m, b, src, dst, N); });
}

// A batch of 61 powers with a 62-bit exponent, as the power-residue test
// raises the sequences of a sieve file and 1/5, by power(m, b, r, n, e)
// on P or, for a routine whose domain ends below P, on P50.
void BM_native_power_batch(benchmark::State &state, native_power_routine_t *power,
                           uint32_t features, uint64_t p_limit) {
  if (const char *missing = cpu_missing_feature(features)) {
    state.SkipWithError((std::string("no ") + missing).c_str());
    return;
  }
  const uint64_t modulus = p_limit > P ? P : P50;
  native_mod_t m;
  native_mod_init(&m, modulus);
  const uint32_t n = 61;
  std::vector<uint64_t> a = residues(1, modulus), e = residues(3, modulus), b(64), r(64);
  int i = 0;
  for (auto _ : state) {
    std::copy(a.begin(), a.begin() + 64, b.begin());
    power(m, b.data(), r.data(), n, e[i] | 1ull << 61);
    benchmark::DoNotOptimize(r.data());
    i = (i + 1) % N;
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Every routine of VMULMOD_NATIVE_ROUTINES, as BM_vmulmod_NAME (the slash of
// its name an underscore) and BM_vmulmod_NAME/progression; the scalar batch
// powers and every routine of NATIVE_POWER_ROUTINES, as
// BM_native_powmod_batch[_NAME]; every routine of NATIVE_INVERSE_ROUTINES, as
// BM_native_inverse_batch_NAME.
int register_native_batches() {
  for (const vmulmod_native_entry_t &r : VMULMOD_NATIVE_ROUTINES) {
    std::string name = std::string("BM_vmulmod_") + r.name;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string domain = r.p_limit > P ? "" : "/p<2^50";
    benchmark::RegisterBenchmark((name + domain).c_str(), BM_native_batch, &r, false);
    benchmark::RegisterBenchmark((name + "/progression" + domain).c_str(), BM_native_batch, &r, true);
  }
  benchmark::RegisterBenchmark("BM_native_powmod_batch", BM_native_power_batch,
                               native_powmod_batch, 0u, MODULUS_LIMIT);
  for (const native_power_entry_t &r : NATIVE_POWER_ROUTINES) {
    const std::string domain = r.p_limit > P ? "" : "/p<2^50";
    benchmark::RegisterBenchmark((std::string("BM_native_powmod_batch_") + r.name + domain).c_str(),
                                 BM_native_power_batch, r.function, r.features, r.p_limit);
  }
  for (const native_inverse_entry_t &r : NATIVE_INVERSE_ROUTINES) {
    const std::string domain = r.p_limit > P ? "" : "/p<2^50";
    benchmark::RegisterBenchmark((std::string("BM_native_inverse_batch_") + r.name + domain).c_str(),
                                 BM_native_inverse_batch, &r);
  }
  return 0;
}

const int native_batches_registered = register_native_batches();

BENCHMARK(BM_mulmod64_pre);
BENCHMARK(BM_mulmod64);
BENCHMARK(BM_sqrmod64);
BENCHMARK(BM_mulmod64_pre_chain);
BENCHMARK(BM_powmod64);
BENCHMARK(BM_powmod64_sse2);
BENCHMARK(BM_x87_batch<vmulmod_2>)->Name("BM_vmulmod_2");
BENCHMARK(BM_x87_batch<vmulmod_4>)->Name("BM_vmulmod_4");
BENCHMARK(BM_x87_batch<vmulmod_8>)->Name("BM_vmulmod_8");
BENCHMARK(BM_sse2_batch<vmulmod_sse2_2>)->Name("BM_vmulmod_sse2_2");
BENCHMARK(BM_sse2_batch<vmulmod_sse2_4>)->Name("BM_vmulmod_sse2_4");
BENCHMARK(BM_sse2_batch<vmulmod_sse2_8>)->Name("BM_vmulmod_sse2_8");
BENCHMARK(BM_sse2_batch<vmulmod_sse2_16>)->Name("BM_vmulmod_sse2_16");
BENCHMARK(BM_x87_batch<vmulmod_8, 0, P50>)->Name("BM_vmulmod_8/p<2^50");
BENCHMARK(BM_sse2_batch<vmulmod_sse2_16, P50>)->Name("BM_vmulmod_sse2_16/p<2^50");
BENCHMARK(BM_native_mulmod_shoup);
BENCHMARK(BM_native_mulmod);
BENCHMARK(BM_native_mont_mul_chain);
BENCHMARK(BM_native_powmod);
BENCHMARK(BM_native_mod_init);
BENCHMARK(BM_x87_batch<vmulmod_8, 8>)->Name("BM_vmulmod_8/progression");
BENCHMARK(BM_x87_batch<vmulmod_8, 8, P50>)->Name("BM_vmulmod_8/progression/p<2^50");

}  // namespace
