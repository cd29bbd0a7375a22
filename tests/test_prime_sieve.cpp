// The prime generator against a plain sieve written here (and, near 2^62,
// against a deterministic Miller-Rabin test): exactly the odd primes of each
// range, in order, where the range starts below the largest sieving prime,
// at segment edges, above 2^32 and just below 2^62; the segment size and its console
// line; the event handler before every prime; the prime count bound.
#include "primes/prime_sieve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "reference.h"

namespace {

std::vector<uint64_t> found;
void collect(uint64_t p) { found.push_back(p); }

// A sink with no events: the flag is never set.
std::atomic<bool> no_events{false};
void no_chunk_work() {}
const prime_sink_t COLLECT = {collect, &no_events, nullptr, no_chunk_work};

uint64_t isqrt(uint64_t x) {
  uint64_t r = (uint64_t)std::sqrt((double)x);
  while (r * r > x) r--;
  while ((r + 1) * (r + 1) <= x) r++;
  return r;
}

// Odd primes p with lo <= p <= hi, by crossing out multiples of every prime
// up to sqrt(hi) in the window.
std::vector<uint64_t> reference_primes(uint64_t lo, uint64_t hi) {
  std::vector<uint64_t> primes;
  if (lo < 3) lo = 3;
  if (hi < lo) return primes;
  uint64_t root = isqrt(hi);
  std::vector<bool> small_composite(root + 1);
  std::vector<bool> composite(hi - lo + 1);
  for (uint64_t q = 2; q <= root; q++) {
    if (small_composite[q]) continue;
    for (uint64_t m = q * q; m <= root; m += q) small_composite[m] = true;
    uint64_t start = std::max(q * q, (lo + q - 1) / q * q);
    for (uint64_t m = start; m <= hi; m += q) composite[m - lo] = true;
  }
  for (uint64_t n = lo | 1; n <= hi; n += 2)
    if (!composite[n - lo]) primes.push_back(n);
  return primes;
}

// Deterministic for every 64-bit n with these bases.
std::vector<uint64_t> tested_primes(uint64_t lo, uint64_t hi) {
  std::vector<uint64_t> primes;
  for (uint64_t n = lo | 1; n <= hi; n += 2)
    if (is_prime(n)) primes.push_back(n);
  return primes;
}

// Segments of 65536 bits (131072 numbers), the smallest size, so that short
// ranges cross many segments.
class PrimeSieveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sieve_bits = 0;
    l2_cache_kb = 16;
    report_settings.verbosity = 0;
    found.clear();
  }
  std::vector<uint64_t> run(uint64_t pmin, uint64_t pmax, uint64_t table_pmax) {
    found.clear();
    prime_sieve_init(table_pmax);
    prime_sieve_loop(pmin, pmax, COLLECT);
    prime_sieve_fini();
    return found;
  }
};

struct range_case_t {
  uint64_t pmin, pmax, table_pmax;
};

// For table_pmax 2e7 the largest sieving prime is 4463; a range from SEAM has
// its segment k start after 4464 + 131072 k.
const uint64_t SEAM = 4464, SEGMENT = 131072, TABLE_20M = 20000000;

TEST_F(PrimeSieveTest, RangesMatchThePlainSieve) {
  const range_case_t cases[] = {
      {0, 2, 2},          {0, 3, 3},         {3, 3, 3},        {1, 9, 9},
      {4, 9, 9},          {5, 5, 5},         {0, 100, 100},    {2, 2000, 2000},
      // From among the sieving primes far beyond them.
      {4000, TABLE_20M, TABLE_20M},        {4463, 500000, TABLE_20M},
      {4464, 500000, TABLE_20M},           {4465, 500000, TABLE_20M},
      {0, 4463, TABLE_20M},                {0, 4464, TABLE_20M},
      // Even and odd starts, prime and not.
      {1000000, 3000000, TABLE_20M},       {999999, 3000000, TABLE_20M},
      {1000003, 3000000, TABLE_20M},       {1000004, 3000000, TABLE_20M},
      // Ends at segment edges and inside segments.
      {SEAM, SEAM + SEGMENT - 1, TABLE_20M}, {SEAM, SEAM + SEGMENT, TABLE_20M},
      {SEAM, SEAM + SEGMENT + 1, TABLE_20M}, {SEAM + 5 * SEGMENT, SEAM + 5 * SEGMENT, TABLE_20M},
      {SEAM + 5 * SEGMENT - 1, SEAM + 5 * SEGMENT + 1, TABLE_20M},
      {SEAM + 3 * SEGMENT + 77, SEAM + 7 * SEGMENT - 77, TABLE_20M},
      // Above 2^32: 64-bit low, high and multiples.
      {(1ull << 32) - 3000000, (1ull << 32) + 3000000, (1ull << 32) + 3000000},
      {(1ull << 40) + 1, (1ull << 40) + 4000000, (1ull << 40) + 4000000},
  };
  for (const range_case_t &c : cases) {
    std::vector<uint64_t> primes = run(c.pmin, c.pmax, c.table_pmax);
    ASSERT_EQ(primes, reference_primes(c.pmin, c.pmax)) << c.pmin << " .. " << c.pmax;
  }
}

// A range may end below the pmax its table was built for.
TEST_F(PrimeSieveTest, RangeBelowTheTablesPmax) {
  EXPECT_EQ(run(100, 1000, TABLE_20M), reference_primes(100, 1000));
  EXPECT_EQ(run(10000, 200000, TABLE_20M), reference_primes(10000, 200000));
}

TEST_F(PrimeSieveTest, EmptyRanges) {
  const range_case_t cases[] = {{5000, 4000, TABLE_20M},  // in the table
                                {1000001, 1000000, TABLE_20M},
                                {3000000, 1000000, TABLE_20M},
                                {24, 28, 28},
                                {0, 2, TABLE_20M}};
  for (const range_case_t &c : cases)
    EXPECT_TRUE(run(c.pmin, c.pmax, c.table_pmax).empty()) << c.pmin << " .. " << c.pmax;
}

// pmax below 10 builds the table for 10, which holds only 3: 5 and 7 are
// not crossed out as its multiples.
TEST_F(PrimeSieveTest, TinyTable) {
  EXPECT_EQ(run(0, 9, 9), (std::vector<uint64_t>{3, 5, 7}));
  EXPECT_EQ(run(4, 5, 5), (std::vector<uint64_t>{5}));
  EXPECT_EQ(run(3, 3, 3), (std::vector<uint64_t>{3}));
}

// r^2 with r prime near 2^27 is not a double: the table limit comes from a
// rounded square root and must still include r, or r^2 would pass as prime.
TEST_F(PrimeSieveTest, SquareOfTheLargestTablePrime) {
  uint64_t r = (1ull << 27) - 1;
  while (!is_prime(r)) r -= 2;
  uint64_t square = r * r;
  ASSERT_NE((uint64_t)(double)square, square);
  std::vector<uint64_t> primes = run(square - 200000, square, square);
  EXPECT_EQ(primes, tested_primes(square - 200000, square));
}

// A range near 2^62 sieves with the 10^8 primes below 2^31, most of them
// larger than a segment, so kept in buckets or dropped; one init serves both
// windows:
// around (2^31 - 1)^2, whose root is the largest table prime, and the top
// below 2^62 - 57, the largest prime below 2^62.
TEST_F(PrimeSieveTest, NarrowRangesJustBelow2To62) {
  const uint64_t top = (1ull << 62) - 57, r = (1ull << 31) - 1, square = r * r;
  ASSERT_TRUE(is_prime(top));
  ASSERT_TRUE(is_prime(r));
  prime_sieve_init(top);
  found.clear();
  prime_sieve_loop(square - 100000, square + 100000, COLLECT);
  EXPECT_EQ(found, tested_primes(square - 100000, square + 100000));
  found.clear();
  prime_sieve_loop(top - 100000, top, COLLECT);
  std::vector<uint64_t> expected = tested_primes(top - 100000, top);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(found.back(), top);
  prime_sieve_fini();
}

TEST_F(PrimeSieveTest, SegmentSizeFollowsTheL2Cache) {
  const struct {
    uint32_t l2_kb, bits;
  } cases[] = {{0, 65536},          {16, 65536},          {17, 69632},
               {512, 2097152},      {4096, 16777216},     {4097, 16777216},
               {1u << 20, 16777216}, {0xFFFFFFFFu, 16777216}};
  for (const auto &c : cases) {
    sieve_bits = 0;
    l2_cache_kb = c.l2_kb;
    prime_sieve_init(1000);
    prime_sieve_fini();
    EXPECT_EQ(sieve_bits, c.bits) << c.l2_kb << "Kb";
  }
}

// The size is fixed by the first table of the process and announced once.
TEST_F(PrimeSieveTest, SizeIsFixedOnceWithOneConsoleLine) {
  report_settings.verbosity = 1;
  l2_cache_kb = 512;
  testing::internal::CaptureStdout();
  prime_sieve_init(1000000);
  prime_sieve_fini();
  l2_cache_kb = 64;
  prime_sieve_init(5000000);
  prime_sieve_loop(4000000, 5000000, COLLECT);
  prime_sieve_fini();
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(output, "Using 256Kb for the Sieve of Eratosthenes bitmap.\n");
  EXPECT_EQ(sieve_bits, 2097152u);
  EXPECT_EQ(found, reference_primes(4000000, 5000000));
}

TEST_F(PrimeSieveTest, SilentWithoutVerbosity) {
  testing::internal::CaptureStdout();
  prime_sieve_init(1000000);
  prime_sieve_fini();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(sieve_bits, 65536u);
}

// A flag raised during one callback (as a signal or a factor report would)
// is acted on before the next prime, among the sieving primes and beyond,
// across chunk edges; the handler sees the prime about to come,
// and the chunk hook runs between chunks, never between two primes of one.
std::atomic<bool> pending{false};
bool flag_seen_at_callback;
uint64_t callbacks, handled, chunks, primes_since_chunk, longest_chunk;
uint64_t next_expected;
void raise_flag_each_time(uint64_t p) {
  if (pending) flag_seen_at_callback = true;
  if (p != next_expected) flag_seen_at_callback = true;
  found.push_back(p);
  callbacks++;
  primes_since_chunk++;
  pending = true;
}
bool handle(uint64_t p) {
  pending = false;
  next_expected = p;
  handled++;
  return true;
}
void chunk_done() {
  chunks++;
  longest_chunk = std::max(longest_chunk, primes_since_chunk);
  primes_since_chunk = 0;
}

TEST_F(PrimeSieveTest, PendingEventsAreHandledBeforeEveryPrime) {
  flag_seen_at_callback = false;
  callbacks = handled = chunks = primes_since_chunk = longest_chunk = 0;
  pending = true;
  prime_sieve_init(TABLE_20M);
  prime_sieve_loop(0, 3000000, {raise_flag_each_time, &pending, handle, chunk_done});
  prime_sieve_fini();
  EXPECT_FALSE(flag_seen_at_callback);
  EXPECT_EQ(found, reference_primes(0, 3000000));
  EXPECT_GT(callbacks, 8192u);
  EXPECT_EQ(handled, callbacks);
  EXPECT_GE(chunks, 2u);
  EXPECT_LE(longest_chunk, 65536u);
}

// A handler that refuses a prime ends the loop before it: in the table, at
// the seam and in a segment, the primes handed over are exactly those below.
uint64_t refused;
void collect_and_flag(uint64_t p) {
  found.push_back(p);
  pending = true;
}
bool refuse_from(uint64_t p) {
  pending = false;
  return p < refused;
}

TEST_F(PrimeSieveTest, HandlerEndsTheLoopBeforeThePrimeItRefuses) {
  prime_sieve_init(TABLE_20M);
  for (uint64_t stop : {uint64_t(1000), SEAM, SEAM + 10, uint64_t(2500000)}) {
    found.clear();
    refused = stop;
    pending = true;
    prime_sieve_loop(0, 3000000, {collect_and_flag, &pending, refuse_from, no_chunk_work});
    EXPECT_EQ(found, reference_primes(0, stop - 1)) << stop;
  }
  prime_sieve_fini();
}

TEST(PiBound, CoversEveryOddPrimeCountAndIsTightAt230390) {
  const uint32_t X = 10000000;
  std::vector<bool> composite(X + 1);
  for (uint64_t q = 3; q * q <= X; q += 2)
    if (!composite[q])
      for (uint64_t m = q * q; m <= X; m += 2 * q) composite[m] = true;
  uint32_t odd_primes_below = 0;  // odd primes below x
  for (uint32_t x = 3; x <= X; x++) {
    if (x % 2 == 0 && !composite[x - 1]) odd_primes_below++;
    ASSERT_GE(pi_bound(x), odd_primes_below) << x;
    if (x == 230390) {
      EXPECT_EQ(pi_bound(x), odd_primes_below + 1);
    }
  }
  EXPECT_EQ(pi_bound(10), 172u);
}

}  // namespace
