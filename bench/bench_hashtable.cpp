// Per-prime cost of the two baby-step hash tables, per operation: filling
// the table with m baby steps (its clear included; the native one also by
// its AVX2 run of insertions) and looking up absent values, as nearly all
// giant-step lookups are; and the same for the native path's bit filter,
// which its AVX2 kernels use in place of its table. The engine's table
// (hashtable.h) is sized as the engine sizes it for a largest count of
// 4*m, the native one (native_table.h) and the filter (native_filter.h)
// size themselves to m.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/output.h"
#include "base/settings.h"
#include "base/cpu_features.h"
#include "base/cpu.h"
#include "bsgs/tables/hashtable.h"
#include "bsgs/tables/native_filter.h"
#include "bsgs/tables/native_table.h"
#include "subseq/subseq.h"

namespace {

constexpr uint64_t P = 1000000000039ull;
constexpr uint32_t LOOKUPS = 4096;

std::vector<uint64_t> random_residues(uint32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(n);
  for (uint64_t &x : v) x = rng() % P;
  return v;
}

void set_ns_per_op(benchmark::State &state, double ops) {
  state.counters["ns/op"] = benchmark::Counter(
      ops, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

hashtable_t table;

void engine_table(uint32_t m) {
  static bool sized = false;
  if (sized) hashtable_free(table);
  detect_cache_sizes(0, 0);
  report_settings.verbosity = 0;
  engine_tuning.hashtable_bytes = 0;
  hashtable_init(table, 4 * m);
  sized = true;
}

void BM_engine_table_fill(benchmark::State &state) {
  const uint32_t m = (uint32_t)state.range(0);
  engine_table(m);
  const std::vector<uint64_t> v = random_residues(m, 1);
  std::copy(v.begin(), v.end(), table.baby_steps);
  for (auto _ : state) {
    hashtable_clear(table);
    for (uint32_t j = 0; j < m; j++) hashtable_insert(table, j, table.baby_steps[j]);
    benchmark::ClobberMemory();
  }
  set_ns_per_op(state, m);
}

void BM_engine_table_lookup(benchmark::State &state) {
  const uint32_t m = (uint32_t)state.range(0);
  engine_table(m);
  const std::vector<uint64_t> v = random_residues(m, 1), absent = random_residues(LOOKUPS, 2);
  std::copy(v.begin(), v.end(), table.baby_steps);
  hashtable_clear(table);
  for (uint32_t j = 0; j < m; j++) hashtable_insert(table, j, table.baby_steps[j]);
  for (auto _ : state) {
    uint32_t found = 0;
    for (uint64_t x : absent) found += hashtable_lookup(table, x) != HASH_NONE;
    benchmark::DoNotOptimize(found);
  }
  set_ns_per_op(state, LOOKUPS);
}

void BM_native_table_fill(benchmark::State &state) {
  const uint32_t m = (uint32_t)state.range(0);
  const std::vector<uint64_t> v = random_residues(m, 1);
  native_table_t t;
  native_table_init(&t, 4 * m, 0, v.data());
  for (auto _ : state) {
    native_table_start(&t, m);
    for (uint32_t j = 0; j < m; j++) native_table_insert(t, j, v[j]);
    benchmark::ClobberMemory();
  }
  native_table_free(&t);
  set_ns_per_op(state, m);
}

// A native table holding m random residues, for the lookups.
struct filled_native_table_t {
  std::vector<uint64_t> values;
  native_table_t table;
  explicit filled_native_table_t(uint32_t m) : values(random_residues(m, 1)) {
    native_table_init(&table, 4 * m, 0, values.data());
    native_table_start(&table, m);
    for (uint32_t j = 0; j < m; j++) native_table_insert(table, j, values[j]);
  }
  ~filled_native_table_t() { native_table_free(&table); }
};

void BM_native_table_lookup(benchmark::State &state) {
  const filled_native_table_t f((uint32_t)state.range(0));
  const std::vector<uint64_t> absent = random_residues(LOOKUPS, 2);
  for (auto _ : state) {
    uint32_t found = 0;
    for (uint64_t x : absent) found += native_table_lookup(f.table, x) != HASH_NONE;
    benchmark::DoNotOptimize(found);
  }
  set_ns_per_op(state, LOOKUPS);
}

// The baby steps' AVX2 run into the bit filter over the same values, its
// clear included, their end mark values[m] = values[0] after them.
void BM_native_filter_fill_avx2(benchmark::State &state) {
  if (!cpu_has_avx2_fma()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const uint32_t m = (uint32_t)state.range(0);
  std::vector<uint64_t> v = random_residues(m + 1, 1);
  v[m] = v[0];
  native_filter_t f;
  native_filter_init(&f, 4 * m, 0, v.data());
  for (auto _ : state) {
    native_filter_start(&f, m);
    benchmark::DoNotOptimize(native_filter_insert_run_avx2(f, m));
    benchmark::ClobberMemory();
  }
  native_filter_free(&f);
  set_ns_per_op(state, m);
}

// The absent values through the filter, eight words per gather, with the
// search of the values for the few that pass.
void BM_native_filter_lookup_avx2(benchmark::State &state) {
  if (!cpu_has_avx2_fma()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const uint32_t m = (uint32_t)state.range(0);
  std::vector<uint64_t> v = random_residues(m + 1, 1);
  v[m] = v[0];
  native_filter_t f;
  native_filter_init(&f, 4 * m, 0, v.data());
  native_filter_start(&f, m);
  native_filter_insert_run_avx2(f, m);
  const std::vector<uint64_t> absent = random_residues(LOOKUPS, 2);
  std::vector<uint32_t> candidates(LOOKUPS);
  for (auto _ : state) {
    uint32_t found = 0;
    const uint32_t k = native_filter_pass_avx2(f, absent.data(), LOOKUPS, candidates.data());
    for (uint32_t i = 0; i < k; i++)
      found += native_filter_find_avx2(f, absent[candidates[i]]) != HASH_NONE;
    benchmark::DoNotOptimize(found);
  }
  native_filter_free(&f);
  set_ns_per_op(state, LOOKUPS);
}

BENCHMARK(BM_engine_table_fill)->Arg(500)->Arg(2238)->Arg(8000);
BENCHMARK(BM_native_table_fill)->Arg(500)->Arg(2238)->Arg(8000);
BENCHMARK(BM_native_filter_fill_avx2)->Arg(500)->Arg(2238)->Arg(8000);
BENCHMARK(BM_engine_table_lookup)->Arg(500)->Arg(2238)->Arg(8000);
BENCHMARK(BM_native_table_lookup)->Arg(500)->Arg(2238)->Arg(8000);
BENCHMARK(BM_native_filter_lookup_avx2)->Arg(500)->Arg(2238)->Arg(8000);

}  // namespace
