// The sieving primes against a plain sieve written here: every odd prime
// below the limit, in order, for limits at the edges of the wheel's bytes
// and of the blocks, and the count and the largest below 2^31 + 1, the limit
// of a range near 2^62.
#include "primes/sieving_primes.h"

#include <gtest/gtest.h>

#include <vector>

#include "reference.h"

namespace {

std::vector<uint32_t> plain_odd_primes_below(uint32_t limit) {
  std::vector<bool> composite(limit);
  std::vector<uint32_t> primes;
  for (uint64_t n = 3; n < limit; n += 2) {
    if (composite[n]) continue;
    primes.push_back((uint32_t)n);
    for (uint64_t m = n * n; m < limit; m += 2 * n) composite[m] = true;
  }
  return primes;
}

// The base primes the prime generator passes: the odd primes below
// sqrt(limit) + 1.
std::vector<uint32_t> base_for(uint32_t limit) {
  uint32_t root = 1;
  while ((uint64_t)root * root <= limit) root++;
  return plain_odd_primes_below(root + 1);
}

std::vector<uint32_t> all_taken(uint32_t limit) {
  std::vector<uint32_t> base = base_for(limit), primes;
  sieving_primes_t s;
  sieving_primes_init(&s, limit, base.data(), (uint32_t)base.size());
  for (uint32_t q; (q = sieving_primes_peek(&s)) != 0; sieving_primes_take(&s)) primes.push_back(q);
  EXPECT_EQ(sieving_primes_peek(&s), 0u);
  sieving_primes_fini(&s);
  return primes;
}

TEST(SievingPrimes, EveryOddPrimeBelowTheLimit) {
  // 30 numbers a byte, 65536 bytes a block: 1966080 numbers.
  const uint32_t limits[] = {4,       5,       6,       7,       8,       14,      17,
                             18,      30,      31,      32,      289,     290,     1000,
                             1966079, 1966080, 1966081, 1966110, 3932161, 24000000};
  for (uint32_t limit : limits) ASSERT_EQ(all_taken(limit), plain_odd_primes_below(limit)) << limit;
}

TEST(SievingPrimes, TheLimitOfARangeNear2To62) {
  const uint32_t limit = (1u << 31) + 1;
  std::vector<uint32_t> base = base_for(limit);
  sieving_primes_t s;
  sieving_primes_init(&s, limit, base.data(), (uint32_t)base.size());
  uint64_t count = 0;
  uint32_t previous = 0, last = 0;
  std::vector<uint32_t> top;
  for (uint32_t q; (q = sieving_primes_peek(&s)) != 0; sieving_primes_take(&s)) {
    ASSERT_GT(q, previous);
    previous = q;
    count++;
    if (q >= limit - 2000) top.push_back(q);
    last = q;
  }
  sieving_primes_fini(&s);
  EXPECT_EQ(count, 105097564u);  // pi(2^31) without 2
  EXPECT_EQ(last, 2147483647u);
  std::vector<uint32_t> expected;
  for (uint32_t n = limit - 2000; n < limit; n += 2)
    if (is_prime(n)) expected.push_back(n);
  EXPECT_EQ(top, expected);
}

}  // namespace
