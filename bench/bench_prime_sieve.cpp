// Primes per second of the prime generator with an empty callback: a range
// of 10^8 numbers near 10^12 (sieving primes up to 10^6, segments from the
// L2 cache size of this machine), and a range of 10^6 numbers just below
// 2^62, whose cost is that of its 10^8 sieving primes below 2^31.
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

void BM_prime_range_below_2_62(benchmark::State &state) {
  detect_cache_sizes(0, 0);
  const uint64_t pmax = (1ull << 62) - 1, pmin = pmax - 1000000;
  for (auto _ : state) {
    prime_sieve_init(pmax);
    prime_sieve_loop(pmin, pmax, {count_prime, &no_events, nullptr, no_chunk_work});
    prime_sieve_fini();
  }
}

BENCHMARK(BM_prime_sieve_1e12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_prime_range_below_2_62)->Unit(benchmark::kMillisecond);

}  // namespace
