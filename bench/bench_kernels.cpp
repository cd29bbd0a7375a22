// Nanoseconds per modular product of every baby-step, giant-step and ladder
// kernel of both code paths, at the counts a sieve run uses: m baby steps
// with their table inserts, count targets times M - 1 giant steps with their
// lookups, Q - 1 ladder products. Run with --benchmark_repetitions and
// compare the minima; the "ns/product" counter is the figure to quote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arith/kernels.h"
#include "arith/mulmod.h"
#include "bsgs/engine.h"
#include "bsgs/hashtable.h"
#include "base/output.h"
#include "base/settings.h"
#include "env/cpu.h"
#include "primes/factors.h"
#include "subseq/subseq.h"

namespace {

constexpr uint64_t P = 2250000000000023ull;  // a prime of the size sieved for weeks
constexpr uint32_t MAX_TARGETS = 512;
constexpr uint32_t GIANT_STEPS = 64;
// A prime with a sixteenth of the largest target count: a quarter of the
// largest baby-step count, in the table sized for the largest.
constexpr uint32_t GIANT_BABY_STEPS = 4000;
constexpr uint32_t GIANT_MAXM = 16000;

uint64_t *targets = nullptr;
uint32_t *owners = nullptr;

// The engine state both paths read: arrays sized once for the largest
// counts, reports inert, the L1 size of this machine.
void set_up_once() {
  if (targets != nullptr) return;
  detect_cache_sizes(0, 0);
  verbosity = 0;
  hashtable_bytes = 0;
  timing_mode = true;
  targets = (uint64_t *)aligned_malloc(64, (MAX_TARGETS + 7) * sizeof(uint64_t));
  owners = (uint32_t *)checked_malloc(MAX_TARGETS * sizeof(uint32_t));
  std::mt19937_64 random(1);
  for (uint32_t c = 0; c < MAX_TARGETS + 7; c++) targets[c] = random() % P;
  for (uint32_t c = 0; c < MAX_TARGETS; c++) owners[c] = c;
  for (engine_t *e : {&engine_x87, &engine_sse2}) {
    e->pow5_small = 5;
    e->pow5_small_reps = 720;
    e->mmin = 1234;
    e->giant_base = random() % P;
    e->targets = targets;
    e->target_subseq = owners;
  }
}

// A table sized as the engine sizes it when m is its largest baby-step
// count: clearing it is part of the per-prime cost.
void size_table(uint32_t maxm) {
  set_up_once();
  if (baby_steps != nullptr) hashtable_free();
  subseq_q = 720;
  hashtable_init(maxm);
}

uint16_t open_context(bool sse2) { return sse2 ? mulmod_init_sse2(P) : mulmod_init(P); }

void set_products(benchmark::State &state, double per_call) {
  state.counters["ns/product"] = benchmark::Counter(
      per_call, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bench_baby(benchmark::State &state, baby_fn_t kernel, bool sse2) {
  const uint32_t m = (uint32_t)state.range(0);
  size_table(m);
  engine_t &e = sse2 ? engine_sse2 : engine_x87;
  e.baby_count = m;
  uint16_t mode = open_context(sse2);
  for (auto _ : state) benchmark::DoNotOptimize(kernel(P));
  mulmod_fini(mode);
  set_products(state, m);
}

void bench_giant(benchmark::State &state, giant_fn_t kernel, bool sse2) {
  size_table(GIANT_MAXM);
  const uint32_t count = (uint32_t)state.range(0);
  engine_t &e = sse2 ? engine_sse2 : engine_x87;
  e.baby_count = GIANT_BABY_STEPS;
  e.giant_count = GIANT_STEPS;
  uint16_t mode = open_context(sse2);
  (sse2 ? baby_gen_1_sse2 : baby_gen_1)(P);
  for (auto _ : state) {
    kernel(P, count);
    benchmark::ClobberMemory();
  }
  mulmod_fini(mode);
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

void bench_ladder(benchmark::State &state, ladder_fn_t kernel, bool sse2, bool add) {
  size_table(1000);
  const uint32_t q = (uint32_t)state.range(0);
  subseq_q = q;
  std::vector<uint32_t> chain = addition_chain_for(q);
  engine_t &e = sse2 ? engine_sse2 : engine_x87;
  e.addition_chain = chain.data();
  uint16_t mode = open_context(sse2);
  uint64_t *t = baby_steps + LADDER_OFFSET;
  const uint64_t b = (P + 1) / 2;
  for (auto _ : state) benchmark::DoNotOptimize(kernel(t, b, P));
  mulmod_fini(mode);
  e.addition_chain = nullptr;
  set_products(state, add ? chain.size() : q - 1);
}

// Other processes only ever add time: with --benchmark_repetitions the
// minimum is the figure that compares kernels.
double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Registers every table entry of both paths under "workload/path/method".
int register_all() {
  struct path_t {
    const char *name;
    bool sse2;
    const baby_method_t *baby;
    size_t baby_count;
    const giant_method_t *giant;
    size_t giant_count;
    const ladder_method_t *ladder;
  };
  const path_t paths[] = {
      {"x87", false, baby_methods, std::size(baby_methods), giant_methods, std::size(giant_methods),
       ladder_methods},
      {"sse2", true, sse2_baby_methods, std::size(sse2_baby_methods), sse2_giant_methods,
       std::size(sse2_giant_methods), sse2_ladder_methods},
  };
  for (const path_t &path : paths) {
    const std::string prefix = std::string("/") + path.name + "/";
    for (size_t i = 0; i < path.baby_count; i++)
      benchmark::RegisterBenchmark(("baby" + prefix + path.baby[i].name).c_str(), bench_baby,
                                   path.baby[i].function, path.sse2)
          ->Arg(1000)->Arg(4000)->Arg(30000)->ComputeStatistics("min", minimum);
    for (size_t i = 0; i < path.giant_count; i++)
      benchmark::RegisterBenchmark(("giant" + prefix + path.giant[i].name).c_str(), bench_giant,
                                   path.giant[i].function, path.sse2)
          ->Arg(10)->Arg(100)->Arg(500)->ComputeStatistics("min", minimum);
    for (const ladder_method_t *m = path.ladder; m->function != nullptr; m++)
      benchmark::RegisterBenchmark(("ladder" + prefix + m->name).c_str(), bench_ladder, m->function,
                                   path.sse2, std::string(m->name) == "add/1")
          ->Arg(60)->Arg(720)->ComputeStatistics("min", minimum);
  }
  return 0;
}

const int registered = register_all();

}  // namespace
