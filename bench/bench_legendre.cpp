// Time to fill one Legendre symbol table, by square-free part s of k and
// parity class, the Jacobi symbol the tables no longer need per bit, and
// the per-prime symbol of a sequence without a table, and the filter
// kernels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>

#include "arith/small_mod.h"
#include "base/bitmap.h"
#include "base/settings.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/legendre_filter.h"
#include "subseq/subseq.h"

// args: s, c, parity.
static void table_new(benchmark::State &state) {
  uint32_t s = (uint32_t)state.range(0);
  int32_t c = (int32_t)state.range(1);
  uint32_t parity = (uint32_t)state.range(2);
  for (auto _ : state) {
    uint32_t *table = legendre_table_new(c, s, parity);
    benchmark::DoNotOptimize(table[0]);
    free(table);
  }
  state.counters["bits"] = legendre_length(c, s, parity);
  state.counters["ns/bit"] = benchmark::Counter(
      (double)legendre_length(c, s, parity) * (double)state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(table_new)
    ->Args({2 * 3 * 5 * 7 * 11 * 13 * 17 * 19, 1, 2})  // 9699690, many small primes
    ->Args({429496727, 1, 0})                          // 11 * 337 * 115861, m = s
    ->Args({429496727, -1, 0})                         // m = 2s
    ->Args({429496727, 1, 2})                          // m = 10s, 4.3e9 bits
    ->Args({429496709, 1, 0})                          // prime, m = 2s
    ->Args({429496709, -1, 2})                         // prime, m = 10s
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

static void jacobi_symbol(benchmark::State &state) {
  uint64_t b = 429496727, i = 0;
  int sum = 0;
  for (auto _ : state) {
    sum += jacobi(-429496727, 2 * i + 1);
    i = (i + 1) % b;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(jacobi_symbol);

// One sequence's symbol per prime near 10^12: the reduction of p and the
// binary Jacobi symbol of a 32-bit odd part (args: s).
static void symbol_per_prime(benchmark::State &state) {
  const legendre_symbol_t symbol = legendre_symbol_new(1, (uint32_t)state.range(0), 2);
  uint64_t p = 1000000000039;
  uint32_t passed = 0;
  for (auto _ : state) {
    passed += passes_symbol(symbol, p, (uint32_t)(p >> 1) % 20);
    p += 2;
  }
  benchmark::DoNotOptimize(passed);
}
BENCHMARK(symbol_per_prime)->Arg(4294967291)->Arg(2147483646)->Arg(429496727);

// The Legendre filter kernels on 80 sequences with k < 200000 and both
// parities, as in the realistic file, per prime near 10^12 with the tables
// in the caches (args: row of LEGENDRE_KERNELS).
static void filter_kernel(benchmark::State &state) {
  const legendre_kernel_entry_t &kernel = LEGENDRE_KERNELS[state.range(0)];
  if (!cpu_has(kernel.features)) {
    state.SkipWithError("processor lacks the kernel's features");
    return;
  }
  if (seq_count == 0) {
    srand(3);
    for (uint32_t s = 0; s < 80; s++) {
      const uint32_t index = add_sequence(2 * (1 + rand() % 100000), s % 2 ? 1 : -1);
      for (uint32_t n = 2000000; n < 2000400; n++) add_term(index, n);
    }
    report_settings.verbosity = -1;
    split_sequences(0);
    build_legendre_tables(nullptr);
  }
  uint32_t *residues = (uint32_t *)malloc(legendre_group_count * sizeof(uint32_t));
  uint32_t *passed = (uint32_t *)malloc(legendre_lanes.count * sizeof(uint32_t));
  uint64_t *ks = (uint64_t *)malloc(legendre_lanes.count * sizeof(uint64_t));
  uint64_t p = 1000000000039;
  uint32_t sum = 0;
  for (auto _ : state) {
    for (uint32_t g = 0; g < legendre_group_count; g++)
      residues[g] = mod_64_by_reciprocal(p >> 1, legendre_moduli[g], legendre_reciprocals[g]);
    sum += kernel.function(residues, residues[0] % 20, passed, ks);
    p += 2;
  }
  benchmark::DoNotOptimize(sum);
  state.SetLabel(kernel.name);
  free(residues);
  free(passed);
  free(ks);
}
BENCHMARK(filter_kernel)->DenseRange(0, std::size(LEGENDRE_KERNELS) - 1);
