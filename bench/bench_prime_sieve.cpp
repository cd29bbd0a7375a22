// Primes per second of the prime generator with an empty callback: a range
// of 10^8 numbers near 10^12 (table up to 10^6, segments from the L2 cache
// size of this machine), and the table build for such a range.
#include <benchmark/benchmark.h>

#include <atomic>

#include "base/cpu.h"
#include "primes/prime_sieve.h"

namespace {

uint64_t primes_seen;
void count_prime(uint64_t) { primes_seen++; }
std::atomic<bool> no_events{false};
void no_chunk_work() {}

void BM_prime_sieve_1e12(benchmark::State &state) {
  detect_cache_sizes(0, 0);
  const uint64_t pmin = 1000000000000ull, pmax = pmin + 100000000;
  primes_seen = 0;
  for (auto _ : state) {
    prime_sieve_init(pmax);
    prime_sieve_loop(pmin, pmax, {count_prime, &no_events, nullptr, no_chunk_work});
    prime_sieve_fini();
  }
  state.SetItemsProcessed((int64_t)primes_seen);
  state.counters["segment_kb"] = sieve_bits / 8192;
}

void BM_prime_table_1e12(benchmark::State &state) {
  for (auto _ : state) {
    prime_sieve_init(1001000000000ull);
    prime_sieve_fini();
  }
}

BENCHMARK(BM_prime_sieve_1e12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_prime_table_1e12)->Unit(benchmark::kMicrosecond);

}  // namespace
