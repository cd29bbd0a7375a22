// Nanoseconds per modular product of every baby-step, giant-step and ladder
// kernel of every code path's registry (those that can run here; the
// double-precision ones on a prime below 2^50), at the counts a sieve run
// uses: m baby steps with their table inserts, count targets times M - 1
// giant steps with their lookups, Q - 1 ladder products. Run with --benchmark_repetitions and
// compare the minima; the "ns/product" counter is the figure to quote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "base/cpu_features.h"
#include "bsgs/engine/records.h"
#include "bsgs/tables/hashtable.h"
#include "bsgs/paths/native_path.h"
#include "bsgs/paths/sse2_path.h"
#include "bsgs/paths/x87_path.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "subseq/subseq.h"

namespace {

constexpr uint64_t P = 2250000000000023ull;  // a prime of the size sieved for weeks
constexpr uint64_t P50 = 1000000000000037ull;  // below 2^50

// A method's kernels run on P, or on P50 when their domain ends below P.
template <class Path> uint64_t modulus_of(const method_t<Path> &m) { return m.p_limit > P ? P : P50; }
constexpr uint32_t MAX_TARGETS = 512;
constexpr uint32_t GIANT_STEPS = 64;
// A prime with a sixteenth of the largest target count: a quarter of the
// largest baby-step count, in the table sized for the largest.
constexpr uint32_t GIANT_BABY_STEPS = 4000;
constexpr uint32_t GIANT_MAXM = 16000;

uint64_t *targets = nullptr;
uint32_t *owners = nullptr;
engine_t engine;
hashtable_t table;

// The engine state both paths read: arrays sized once for the largest
// counts, reports inert, the L1 size of this machine.
void set_up_once() {
  if (targets != nullptr) return;
  detect_cache_sizes(0, 0);
  report_settings.verbosity = 0;
  engine_tuning.hashtable_bytes = 0;
  targets = (uint64_t *)aligned_malloc(64, (MAX_TARGETS + 7) * sizeof(uint64_t));
  owners = (uint32_t *)checked_malloc(MAX_TARGETS * sizeof(uint32_t));
  std::mt19937_64 random(1);
  for (uint32_t c = 0; c < MAX_TARGETS + 7; c++) targets[c] = random() % P;
  for (uint32_t c = 0; c < MAX_TARGETS; c++) owners[c] = c;
  engine.pow5_small = 5;
  engine.pow5_small_reps = 720;
  engine.split.q = 720;
  engine.split.mmin = 1234;
}

// A worker of the path on a table sized as the engine sizes it when m is
// its largest baby-step count: clearing it is part of the per-prime cost.
template <class Path> path_worker_t<Path> &worker_for(uint32_t maxm) {
  static path_worker_t<Path> worker;
  set_up_once();
  if (table.baby_steps != nullptr) hashtable_free(table);
  hashtable_init(table, maxm);
  worker.engine = &engine;
  worker.split = engine.split;
  worker.table = table;
  worker.giant_base = 123456789012345ull;
  worker.targets = targets;
  worker.target_subseq = owners;
  // The native path indexes the same baby steps in a table of its own.
  if constexpr (std::is_same_v<Path, native_path>) {
    if (worker.native_table.slots != nullptr) native_table_free(&worker.native_table);
    native_table_init(&worker.native_table, maxm, 0, table.baby_steps);
    // The filtered lookups list the targets they pass here.
    static std::vector<uint32_t> candidates(MAX_TARGETS);
    worker.candidates = candidates.data();
  }
  return worker;
}

void set_products(benchmark::State &state, double per_call) {
  state.counters["ns/product"] = benchmark::Counter(
      per_call, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Path> void bench_baby(benchmark::State &state, const method_t<Path> *method) {
  const uint32_t m = (uint32_t)state.range(0);
  path_worker_t<Path> &w = worker_for<Path>(m);
  w.baby_count = m;
  Path::open(w.ctx, modulus_of(*method));
  for (auto _ : state) benchmark::DoNotOptimize(method->baby(w));
  Path::close(w.ctx);
  set_products(state, m);
}

// The width-1 baby steps, which run everywhere, fill the table.
template <class Path> void bench_giant(benchmark::State &state, const method_t<Path> *method) {
  path_worker_t<Path> &w = worker_for<Path>(GIANT_MAXM);
  const uint32_t count = (uint32_t)state.range(0);
  w.baby_count = GIANT_BABY_STEPS;
  w.giant_count = GIANT_STEPS;
  Path::open(w.ctx, modulus_of(*method));
  for (const method_t<Path> &m : Path::methods)
    if (m.width == 1 && m.baby != nullptr) {
      m.baby(w);
      break;
    }
  for (auto _ : state) {
    method->giant(w, count);
    benchmark::ClobberMemory();
  }
  Path::close(w.ctx);
  set_products(state, (double)count * (GIANT_STEPS - 1));
}

// add/1 follows the chain for the offsets 0, 7, 13, 30, 59 up to 60, then
// steps of 60 up to Q; its figure counts the products it makes, one per
// increment and the square of T[1].
std::vector<uint32_t> addition_chain_for(uint32_t q) {
  std::vector<uint32_t> chain = {1, 1, 2, 1, 6, 1, 1, 14, 1, 29, 1};
  for (uint32_t i = 60; i < q; i += 60) chain.push_back(60);
  chain.push_back(0);
  return chain;
}

template <class Path> void bench_ladder(benchmark::State &state, const method_t<Path> *method) {
  const bool add = method->baby == nullptr;  // add/1, the ladder alone
  path_worker_t<Path> &w = worker_for<Path>(1000);
  const uint32_t q = (uint32_t)state.range(0);
  w.split.q = q;
  std::vector<uint32_t> chain = addition_chain_for(q);
  engine.addition_chain = chain.data();
  Path::open(w.ctx, modulus_of(*method));
  uint64_t *t = w.table.baby_steps + LADDER_OFFSET;
  const uint64_t b = (modulus_of(*method) + 1) / 2;
  for (auto _ : state) benchmark::DoNotOptimize(method->ladder(w, t, b));
  Path::close(w.ctx);
  engine.addition_chain = nullptr;
  set_products(state, add ? chain.size() : q - 1);
}

// Other processes only ever add time: with --benchmark_repetitions the
// minimum is the figure that compares kernels.
double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Registers every registry row of the path that can run here under
// "workload/path/method".
template <class Path> void register_path(const char *name) {
  const std::string prefix = std::string("/") + name + "/";
  for (const method_t<Path> &m : Path::methods) {
    if (!cpu_has(m.features)) continue;
    if (m.baby != nullptr)
      benchmark::RegisterBenchmark(("baby" + prefix + m.name).c_str(), bench_baby<Path>, &m)
          ->Arg(1000)->Arg(4000)->Arg(30000)->ComputeStatistics("min", minimum);
    if (m.giant != nullptr)
      benchmark::RegisterBenchmark(("giant" + prefix + m.name).c_str(), bench_giant<Path>, &m)
          ->Arg(10)->Arg(100)->Arg(500)->ComputeStatistics("min", minimum);
    if (m.ladder != nullptr)
      benchmark::RegisterBenchmark(("ladder" + prefix + m.name).c_str(), bench_ladder<Path>, &m)
          ->Arg(60)->Arg(720)->ComputeStatistics("min", minimum);
  }
}

int register_all() {
  register_path<x87_path>("x87");
  register_path<sse2_path>("sse2");
  register_path<native_path>("native");
  return 0;
}

const int registered = register_all();

}  // namespace
