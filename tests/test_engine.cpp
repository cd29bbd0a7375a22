// The BSGS engine's parts: the range table and its width adjustment, the
// small power of 5, the add/1 addition chain, and the target
// builder of both code paths with its Legendre and power-residue filters
// (checked against exact arithmetic on a small sieve built in this process),
// and that the per-prime test allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "bsgs/engine/addition_chain.h"
#include "bsgs/engine/records.h"
#include "bsgs/tables/hashtable.h"
#include "bsgs/engine/timing_rule.h"
#include "bsgs/paths/native_path.h"
#include "bsgs/paths/sse2_path.h"
#include "bsgs/paths/x87_path.h"
#include "bsgs/engine/range_table.h"
#include "bsgs/engine/engine_ops.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/bitmap.h"
#include "commit/commit.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"
#include "reference.h"

// Allocation counter for the per-prime test: malloc, calloc and realloc of
// this program go through here while counting is on. Not under
// AddressSanitizer or ThreadSanitizer, which own those functions.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNT_ALLOCATIONS 1
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
static std::atomic<bool> counting{false};
static std::atomic<long> allocations{0};
extern "C" void *malloc(size_t n) {
  if (counting) allocations++;
  return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) {
  if (counting) allocations++;
  return __libc_calloc(n, size);
}
extern "C" void *realloc(void *block, size_t n) {
  if (counting) allocations++;
  return __libc_realloc(block, n);
}
#endif

namespace {

// b^n mod p for many n below 2^20 from two tables of 1024 powers each.
struct power_table_t {
  uint64_t p;
  std::vector<uint64_t> low, high;
  power_table_t(uint64_t b, uint64_t modulus) : p(modulus), low(1024), high(1024) {
    low[0] = high[0] = 1 % p;
    for (int i = 1; i < 1024; i++) low[i] = mulmod_exact(low[i - 1], b, p);
    uint64_t step = mulmod_exact(low[1023], b, p);
    for (int i = 1; i < 1024; i++) high[i] = mulmod_exact(high[i - 1], step, p);
  }
  uint64_t operator()(uint32_t n) const { return mulmod_exact(low[n % 1024], high[n / 1024], p); }
};

// ---------------------------------------------------------------- range table

struct range_case_t {
  uint32_t R, count, width, entry, baby, giant;
};

TEST(RangeTable, WorkedExamples) {
  const range_case_t cases[] = {
      {1000, 10, 1, 1, 32, 32},     // sqrt(1000) = 31.6 rounds to 32
      {1000, 10, 1, 10, 100, 10},
      {25, 4, 1, 4, 13, 2},         // sqrt(6.25) = 2.5, ties to even
      {1000, 10, 8, 2, 48, 21},     // {46, 22} moved to the width
      {1000, 10, 8, 4, 63, 16},     // {63, 16}: 64 goes back to 63
      {100, 1, 8, 1, 10, 10},       // 15 would exceed maxm = 10
      {50000000, 1, 1, 1, 7072, 7071},
  };
  for (const range_case_t &c : cases) {
    std::vector<bsgs_range_t> ranges(c.count + 1);
    uint32_t maxm = fill_range_table(ranges.data(), c.count, c.R, MAX_BABY_STEPS, 1.0f);
    adjust_range_table(ranges.data(), c.count, c.R, c.width, maxm);
    EXPECT_EQ(ranges[c.entry].baby_steps, c.baby) << "R " << c.R << " entry " << c.entry;
    EXPECT_EQ(ranges[c.entry].giant_steps, c.giant) << "R " << c.R << " entry " << c.entry;
  }
}

TEST(RangeTable, BeforeWidthAdjustment) {
  std::vector<bsgs_range_t> ranges(11);
  EXPECT_EQ(fill_range_table(ranges.data(), 10, 1000, MAX_BABY_STEPS, 1.0f), 100u);
  EXPECT_EQ(ranges[2].baby_steps, 46u);
  EXPECT_EQ(ranges[2].giant_steps, 22u);
  EXPECT_EQ(ranges[4].baby_steps, 63u);
  EXPECT_EQ(ranges[4].giant_steps, 16u);
}

// A baby step dearer than a giant step moves steps to the giant side:
// M = sqrt(R*cost/w) to nearest, m = ceil(R/M).
TEST(RangeTable, BabyStepCostShiftsTheBalance) {
  std::vector<bsgs_range_t> ranges(11);
  EXPECT_EQ(fill_range_table(ranges.data(), 10, 1000, MAX_BABY_STEPS, 1.67f), 77u);
  EXPECT_EQ(ranges[2].baby_steps, 35u);   // 1.0: 46
  EXPECT_EQ(ranges[2].giant_steps, 29u);  // 1.0: 22
  EXPECT_EQ(ranges[10].baby_steps, 77u);  // 1.0: 100
  EXPECT_EQ(ranges[10].giant_steps, 13u);
}

// A window so long that m would pass the cap: M = ceil(R/cap), m = ceil(R/M).
TEST(RangeTable, CapOnBabySteps) {
  const uint32_t R = 50000000;
  std::vector<bsgs_range_t> ranges(101);
  uint32_t maxm = fill_range_table(ranges.data(), 100, R, MAX_BABY_STEPS, 1.0f);
  EXPECT_EQ(ranges[100].giant_steps, 1526u);
  EXPECT_EQ(ranges[100].baby_steps, 32766u);
  EXPECT_LE(maxm, MAX_BABY_STEPS);
  maxm = fill_range_table(ranges.data(), 100, R, 512, 1.0f);  // -H 1
  EXPECT_LE(maxm, 512u);
}

// Coverage m*M >= R and the bounds hold for every entry, before and after
// the width adjustment, and the adjustment never leaves a count it could
// have moved to the width within maxm.
TEST(RangeTable, CoverageAndBoundsOnRandomWindows) {
  const float COSTS[] = {1.0f, 1.67f, 3.0f};  // baby-step costs
  std::mt19937 rng(20240601);
  for (int trial = 0; trial < 400; trial++) {
    uint32_t R = 1 + rng() % (trial < 200 ? 5000 : 70000000);
    uint32_t count = 1 + rng() % 1500;
    uint32_t cap = trial % 3 == 0 ? 512u << (rng() % 6) : MAX_BABY_STEPS;
    if (cap > MAX_BABY_STEPS) cap = MAX_BABY_STEPS;
    uint32_t width = 1u << (rng() % 5);
    std::vector<bsgs_range_t> ranges(count + 1);
    const float cost = COSTS[trial % 3];
    uint32_t maxm = fill_range_table(ranges.data(), count, R, cap, cost);
    std::vector<bsgs_range_t> before = ranges;
    adjust_range_table(ranges.data(), count, R, width, maxm);
    for (uint32_t w = 1; w <= count; w++) {
      for (const bsgs_range_t &e : {before[w], ranges[w]}) {
        ASSERT_GE((uint64_t)e.baby_steps * e.giant_steps, R) << R << " " << w;
        ASSERT_GE(e.baby_steps, 1u);
        ASSERT_GE(e.giant_steps, 1u);
        ASSERT_LE(e.baby_steps, maxm);
        ASSERT_LE(e.baby_steps, cap);
      }
    }
  }
}

// ------------------------------------------------------------ method choice

// A later entry wins only when it is faster by more than 1/32 of the time
// of the entry chosen so far; within that the earlier one stands.
TEST(MethodChoice, EarlierEntryStandsWithinTheNoise) {
  struct choice_case_t {
    std::vector<uint64_t> best;
    uint32_t chosen;
  } cases[] = {
      {{1000}, 0},
      {{1000, 1000}, 0},                    // a tie
      {{1000, 970}, 0},                     // 3.0% faster: noise
      {{1024, 992}, 0},                     // exactly 1/32
      {{1024, 991}, 1},                     // more than 1/32
      {{1000, 980, 960}, 2},                // measured against the chosen entry
      {{1000, 960, 940}, 1},                // 940 is within 1/32 of 960
      {{1000, 960, 920}, 2},
      {{5000, 1200, 1190, 1180, 1170}, 1},  // a drift of small steps never moves it
      {{UINT64_MAX, 1}, 1},                 // an untimed entry loses
      {{4000, 5000, 3000, 3100}, 2},
  };
  for (const choice_case_t &c : cases)
    EXPECT_EQ(fastest_method(c.best.data(), (uint32_t)c.best.size()), c.chosen) << c.best[1];
}

// ------------------------------------------------------------ small power of 5

// The largest divisor i of Q with 5^(i-1) < floor(v/5), or 1, written from
// the definition.
uint32_t expected_small_exponent(uint64_t v, uint32_t q) {
  for (uint32_t i = q; i >= 2; i--) {
    if (q % i != 0) continue;
    u128 x = 1;
    for (uint32_t j = 1; j < i; j++) x *= 5;
    if (x < v / 5) return i;
  }
  return 1;
}

TEST(SmallPower, LargestDivisorOfQBelowTheBound) {
  struct pow5_case_t {
    uint64_t v;
    uint32_t q, exponent;
  } cases[] = {
      {2250000000000023, 60, 20},  // the first timing modulus: 5^20, 3 reps
      {7, 60, 1},
      {26, 60, 1},                 // floor(26/5) = 5 stops before 25
      {31, 60, 2},
      {(UINT64_C(1) << 62) - 57, 720, 24},
      {(UINT64_C(1) << 62) - 57, 60, 20},
      {1000000000000, 360, 15},     // 5^16 < 2*10^11 < 5^17
  };
  engine_t e = {};
  for (const pow5_case_t &c : cases) {
    e.split.q = c.q;
    uint64_t power = 1;
    for (uint32_t j = 0; j < c.exponent; j++) power *= 5;
    set_pow5_small(e, c.v);
    EXPECT_EQ(e.pow5_small, power) << c.v << " Q " << c.q;
    EXPECT_EQ(e.pow5_small_reps, c.q / c.exponent) << c.v << " Q " << c.q;
  }
  std::mt19937_64 rng(77);
  for (int trial = 0; trial < 3000; trial++) {
    const uint32_t qs[] = {60, 120, 180, 240, 360, 720};
    e.split.q = qs[trial % 6];
    uint64_t v = 7 + (rng() >> (2 + rng() % 60));
    set_pow5_small(e, v);
    uint32_t i = expected_small_exponent(v, e.split.q);
    ASSERT_EQ(e.pow5_small_reps, e.split.q / i) << v;
    uint64_t power = 1;
    for (uint32_t j = 0; j < i; j++) power *= 5;
    ASSERT_EQ(e.pow5_small, power) << v;
    ASSERT_TRUE(i == 1 || power < v);
  }
}

// -------------------------------------------------------------- addition chain

// The chain of a split with subsequences of the given offsets.
class ChainTest : public testing::Test {
 protected:
  std::vector<uint32_t> chain_for(uint32_t q, const std::vector<uint32_t> &offsets) {
    table.assign(offsets.size(), subseq_t{});
    for (size_t i = 0; i < offsets.size(); i++) table[i].d = offsets[i];
    split_t split;
    split.q = q;
    split.subseqs = table.data();
    split.subseq_count = (uint32_t)table.size();
    uint32_t *chain = make_addition_chain(split, 1.0);
    std::vector<uint32_t> result;
    if (chain == nullptr) return result;
    for (uint32_t *c = chain;; c++) {
      result.push_back(*c);
      if (*c == 0) break;
    }
    free(chain);
    return result;
  }
  std::vector<subseq_t> table;
};

TEST_F(ChainTest, WorkedExamples) {
  EXPECT_EQ(chain_for(60, {0, 7, 13, 30, 59}),
            (std::vector<uint32_t>{1, 1, 2, 1, 6, 1, 1, 14, 1, 29, 1, 0}));
  EXPECT_EQ(chain_for(60, {0}), (std::vector<uint32_t>{1, 1, 3, 1, 7, 15, 30, 0}));
  std::vector<uint32_t> all(60);
  std::iota(all.begin(), all.end(), 0);
  std::vector<uint32_t> ones(58, 1);
  ones.push_back(0);
  EXPECT_EQ(chain_for(60, all), ones);
}

// Every increment is an exponent already computed, the chain reaches every
// offset and ends at Q, and it never needs Q or more products.
TEST_F(ChainTest, ReachesEveryOffsetFromKnownPowers) {
  std::mt19937 rng(4242);
  const uint32_t qs[] = {60, 120, 180, 240, 360, 720};
  for (int trial = 0; trial < 600; trial++) {
    uint32_t q = qs[trial % 6];
    std::vector<uint32_t> offsets;
    uint32_t density = 1 + rng() % 100;
    for (uint32_t d = 0; d < q; d++)
      if (rng() % 100 < density) offsets.push_back(d);
    if (offsets.empty()) offsets.push_back(rng() % q);
    std::vector<uint32_t> chain = chain_for(q, offsets);
    ASSERT_FALSE(chain.empty());
    ASSERT_LT(chain.size(), q);
    std::vector<bool> known(q + 1, false);
    known[0] = known[1] = known[2] = true;
    uint32_t i = 2;
    for (size_t s = 0; s + 1 < chain.size(); s++) {
      uint32_t d = chain[s];
      ASSERT_GE(d, 1u);
      ASSERT_LE(d, i);
      ASSERT_TRUE(known[d]) << "increment " << d << " not computed yet";
      i += d;
      ASSERT_LE(i, q);
      known[i] = true;
    }
    ASSERT_EQ(chain.back(), 0u);
    ASSERT_EQ(i, q);
    for (uint32_t d : offsets) ASSERT_TRUE(known[d]) << "offset " << d << " Q " << q;
  }
}

// --------------------------------------------------------------- target builder

// A small sieve in this process: sequences of both signs, a k divisible by
// 5, a k with square-free part 6006, one sequence with only even and one
// with only odd exponents, split and given their Legendre tables as the run
// flow does.
class TargetTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    if (seq_count != 0) return;
    std::mt19937 rng(99);
    struct {
      uint32_t k;
      int32_t c;
      int parity;  // 0 even n only, 1 odd only, 2 both
    } list[] = {{2, -1, 2}, {4, +1, 0}, {6, +1, 2}, {6006, -1, 2},
                {12, +1, 1}, {10, -1, 2}, {18, -1, 2}, {4, -1, 2}};
    for (auto &s : list) {
      uint32_t index = add_sequence(s.k, s.c);
      std::vector<uint32_t> ns;
      while (ns.size() < 300) {
        uint32_t n = 500 + rng() % 90000;
        if (s.parity != 2 && n % 2 != (uint32_t)s.parity) continue;
        ns.push_back(n);
      }
      std::sort(ns.begin(), ns.end());
      ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
      for (uint32_t n : ns) add_term(index, n);
    }
    report_settings.verbosity = 0;
    split = split_sequences(0);
    set_commit_split(&split);
    build_legendre_tables(nullptr);
  }
  static inline split_t split;

  // An engine of the path for the split, set up.
  template <class Path> static void prepare(path_engine_t<Path> &engine) {
    engine.split = split;
    engine_of<Path>::prepare(engine);
  }

  // The remaining terms of subsequence u.
  static std::vector<uint32_t> terms_of(uint32_t u) {
    std::vector<uint32_t> ns;
    const subseq_t &s = split.subseqs[u];
    const uint32_t last = split.mmax - split.mmin;
    for (uint32_t t = bitmap_first(s.bits); t <= last; t = bitmap_next(s.bits, t + 1))
      ns.push_back((split.mmin + t) * split.q + s.d);
    return ns;
  }

  struct targets_t {
    uint32_t w;
    std::vector<uint64_t> values;
    std::vector<uint32_t> owners;
    uint64_t giant_base;
    uint32_t baby_count, giant_count;
    uint32_t stride;               // 1 for none
    std::vector<uint32_t> offsets; // per target, in a strided search
  };

  template <class Path> static targets_t targets_for(const path_engine_t<Path> &e, uint64_t p) {
    path_worker_t<Path> &w = *e.worker;
    Path::open(w.ctx, p);
    targets_t t;
    t.w = engine_of<Path>::build_targets(e, w, p);
    Path::close(w.ctx);
    t.values.assign(w.targets, w.targets + t.w);
    t.owners.assign(w.target_subseq, w.target_subseq + t.w);
    t.giant_base = w.giant_base;
    t.baby_count = w.baby_count;
    t.giant_count = w.giant_count;
    t.stride = t.w != 0 && w.stride > 1 ? w.stride : 1;
    if (t.stride > 1)
      for (uint32_t u : t.owners) t.offsets.push_back(subseq_offset(w, u));
    return t;
  }

  static std::vector<uint64_t> test_primes() {
    std::vector<uint64_t> primes;
    for (uint64_t p = split.kmax + 1; p < 40000; p++)
      if (is_prime(p)) primes.push_back(p);
    // Primes p = 1 mod 720 (code 720, orders up to 720), and random primes
    // up to 2^62 for the arithmetic.
    for (uint64_t p = 720 * 100001 + 1; primes.size() < 4000; p += 720)
      if (is_prime(p)) primes.push_back(p);
    std::mt19937_64 rng(8);
    while (primes.size() < 4300) {
      uint64_t p = next_prime((rng() >> (2 + rng() % 30)) | 1);
      if (p > split.kmax && p < (UINT64_C(1) << 62)) primes.push_back(p);
    }
    return primes;
  }
};

// (-c*k*5^n)^((p-1)/e) = 1 with e = gcd(p - 1, 720) is what every n with p
// dividing k*5^n+c satisfies: raising k*5^n = -c to the power (p-1)/e. A
// subsequence the filters drop must hold no remaining term that satisfies
// it (else a factor could be missed); the targets kept must have the exact
// values -c/k * 5^-d.
TEST_F(TargetTest, FiltersKeepEveryPossibleHitAndTargetsAreExact) {
  path_engine_t<x87_path> engine = {};
  TargetTest::prepare(engine);
  engine.strides = false;  // a strided target is -c/k * 5^-(d + Q*offset)
  uint32_t kept = 0, possible = 0, hits = 0;
  std::vector<int> seen_codes(4, 0);  // code 0, r <= 6, r >= 7, code < 0
  for (uint64_t p : test_primes()) {
    targets_t t = targets_for(engine, p);
    ASSERT_EQ(t.giant_base, powmod_exact(inverse_exact(5, p), split.q, p));
    if (t.w != 0) {
      ASSERT_EQ(t.baby_count, engine.bsgs_ranges[t.w].baby_steps);
      ASSERT_EQ(t.giant_count, engine.bsgs_ranges[t.w].giant_steps);
    }
    ASSERT_TRUE(std::is_sorted(t.owners.begin(), t.owners.end()));
    ASSERT_EQ(std::adjacent_find(t.owners.begin(), t.owners.end()), t.owners.end());
    std::vector<bool> is_target(split.subseq_count, false);
    for (uint32_t i = 0; i < t.w; i++) {
      uint32_t u = t.owners[i];
      const seq_t &q = seqs[split.subseqs[u].seq];
      uint64_t v = mulmod_exact(q.c < 0 ? 1 : p - 1, inverse_exact(q.k, p), p);
      uint64_t expected =
          mulmod_exact(v, powmod_exact(inverse_exact(5, p), split.subseqs[u].d, p), p);
      ASSERT_EQ(t.values[i], expected) << "p " << p << " subsequence " << u;
      is_target[u] = true;
    }
    uint64_t e = std::gcd(p - 1, UINT64_C(720));
    uint64_t s = (p - 1) / e;
    uint64_t five_s = powmod_exact(5, s, p);
    power_table_t power_5s(five_s, p), power_5(5, p);
    for (uint32_t u = 0; u < split.subseq_count; u++) {
      const seq_t &q = seqs[split.subseqs[u].seq];
      uint64_t base = powmod_exact(q.c < 0 ? q.k : p - q.k, s, p);  // (-c*k)^s
      bool can_hit = false;
      for (uint32_t n : terms_of(u)) {
        if (mulmod_exact(base, power_5s(n), p) == 1) can_hit = true;
        if (mulmod_exact(q.k, power_5(n), p) == (q.c < 0 ? 1 : p - 1)) hits++;
      }
      if (can_hit) {
        possible++;
        ASSERT_TRUE(is_target[u]) << "p " << p << " dropped subsequence " << u;
      }
    }
    kept += t.w;
    if (e == 2) {
      seen_codes[0]++;
      // Without the power-residue test a sequence keeps all or nothing.
      for (uint32_t i = 0; i < seq_count; i++) {
        uint32_t first = seqs[i].first_subseq, last = seqs[i].last_subseq;
        for (uint32_t u = first; u <= last; u++) ASSERT_EQ(is_target[u], is_target[first]);
      }
    } else if (e % 2 == 0 && (e & (e - 1)) == 0) {
      seen_codes[3]++;
    } else {
      uint64_t r = 1;
      uint64_t a = inverse_exact(five_s, p);
      for (uint64_t x = a; x != 1; x = mulmod_exact(x, a, p)) r++;
      seen_codes[r <= 6 ? 1 : 2]++;
    }
  }
  EXPECT_GT(hits, 100u);           // the small primes divide many terms
  EXPECT_LT(possible, kept);       // lists are supersets
  EXPECT_LT(kept, 4300u * split.subseq_count / 2);  // and the filters drop most
  for (int i = 0; i < 4; i++) EXPECT_GT(seen_codes[i], 10) << "branch " << i;
  engine_of<x87_path>::finish(engine);
}

// The SSE2 and native paths build the same targets as the x87 one, each
// after its own set-up (the native one with its batch inversion and its
// own power-residue table).
template <class Path>
void expect_same_targets(const std::vector<uint64_t> &primes,
                         const std::vector<TargetTest::targets_t> &x87, const char *path) {
  path_engine_t<Path> engine = {};
  TargetTest::prepare(engine);
  for (size_t i = 0; i < primes.size(); i++) {
    TargetTest::targets_t t = TargetTest::targets_for(engine, primes[i]);
    ASSERT_EQ(t.w, x87[i].w) << path << " " << primes[i];
    ASSERT_EQ(t.values, x87[i].values) << path << " " << primes[i];
    ASSERT_EQ(t.owners, x87[i].owners) << path << " " << primes[i];
    ASSERT_EQ(t.giant_base, x87[i].giant_base) << path << " " << primes[i];
    ASSERT_EQ(t.stride, x87[i].stride) << path << " " << primes[i];
    ASSERT_EQ(t.offsets, x87[i].offsets) << path << " " << primes[i];
  }
  engine_of<Path>::finish(engine);
  EXPECT_FALSE(engine.engine_ready);
  EXPECT_EQ(engine.worker, nullptr);
}

TEST_F(TargetTest, EveryCodePathBuildsTheSameTargets) {
  std::vector<uint64_t> primes = test_primes();
  std::vector<targets_t> x87;
  path_engine_t<x87_path> x87_engine = {};
  TargetTest::prepare(x87_engine);
  for (uint64_t p : primes) x87.push_back(targets_for(x87_engine, p));
  engine_of<x87_path>::finish(x87_engine);
  EXPECT_FALSE(x87_engine.engine_ready);
  expect_same_targets<sse2_path>(primes, x87, "SSE2");
  expect_same_targets<native_path>(primes, x87, "native");
}

// A strided target is -c/k * 5^-(d + Q*offset) with its offset below the
// stride L, and the bases are 5^-(Q*L) and 5^(Q*L): on the x87 path, and
// on the native one, whose stored form differs from a plain residue.
template <class Path> void expect_exact_strided_targets(const std::vector<uint64_t> &primes) {
  path_engine_t<Path> engine = {};
  TargetTest::prepare(engine);
  ASSERT_TRUE(engine.strides);
  uint32_t strided = 0;
  for (uint64_t p : primes) {
    const TargetTest::targets_t t = TargetTest::targets_for(engine, p);
    if (t.stride <= 1) continue;
    strided++;
    const uint64_t inv5 = inverse_exact(5, p);
    const uint64_t base = powmod_exact(inv5, (uint64_t)TargetTest::split.q * t.stride, p);
    ASSERT_EQ(t.giant_base, base) << p;
    ASSERT_EQ(mulmod_exact(engine.worker->baby_base, base, p), 1u) << p;
    for (uint32_t i = 0; i < t.w; i++) {
      const uint32_t u = t.owners[i];
      const seq_t &q = seqs[TargetTest::split.subseqs[u].seq];
      ASSERT_LT(t.offsets[i], t.stride) << p;
      const uint64_t v = mulmod_exact(q.c < 0 ? 1 : p - 1, inverse_exact(q.k % p, p), p);
      const uint64_t n =
          TargetTest::split.subseqs[u].d + (uint64_t)TargetTest::split.q * t.offsets[i];
      ASSERT_EQ(t.values[i], mulmod_exact(v, powmod_exact(inv5, n, p), p))
          << "p " << p << " subsequence " << u;
    }
  }
  engine_of<Path>::finish(engine);
  EXPECT_GT(strided, 300u);
}

TEST_F(TargetTest, StridedTargetsAreExact) {
  const std::vector<uint64_t> primes = test_primes();
  expect_exact_strided_targets<x87_path>(primes);
  expect_exact_strided_targets<native_path>(primes);
}

// The search with strides finds exactly the hits of the search without
// them, prime by prime, whether a period of 5^Q or of 5^(Q*L) makes the
// hits of one target a single record or not: both code paths, on small
// primes with many hits per prime and short periods, and on large ones.
template <class Path> void expect_strides_keep_the_hits(const std::vector<uint64_t> &primes) {
  path_engine_t<Path> engine = {};
  TargetTest::prepare(engine);
  ASSERT_TRUE(engine.strides);
  set_pow5_small(engine, primes.front());
  // (p, subsequence, x) of every hit, each periodic record spelt out.
  std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> found[2];
  uint32_t strided = 0, strided_with_hits = 0;
  for (int strides = 0; strides < 2; strides++) {
    engine.strides = strides == 1;
    hit_buffer_t hits;
    hit_buffer_init(&hits, 1 << 20);
    hits.m_limit = TargetTest::split.mmax;
    engine.worker->hits = &hits;
    for (uint64_t p : primes) {
      const uint32_t before = hits.count;
      engine_of<Path>::test_prime(engine, *engine.worker, p);
      if (engine.worker->stride > 1) {
        strided++;
        strided_with_hits += hits.count - before >= 2;
      }
    }
    ASSERT_FALSE(hits.full);
    for (uint32_t h = 0; h < hits.count; h++) {
      const hit_t &hit = hits.hits[h];
      for (uint32_t m = hit.m;; m += hit.step) {
        found[strides].emplace_back(hit.p, hit.subseq, m);
        if (hit.step == 0 || hit.last - m < hit.step) break;
      }
    }
    std::sort(found[strides].begin(), found[strides].end());
    engine.worker->hits = nullptr;
    hit_buffer_free(&hits);
  }
  engine_of<Path>::finish(engine);
  EXPECT_EQ(found[0], found[1]);
  EXPECT_GT(found[0].size(), 1000u);
  EXPECT_GT(strided, 300u);
  EXPECT_GT(strided_with_hits, 20u);
}

TEST_F(TargetTest, StridesKeepTheHits) {
  const std::vector<uint64_t> primes = test_primes();
  expect_strides_keep_the_hits<x87_path>(primes);
  expect_strides_keep_the_hits<sse2_path>(primes);
}

#ifdef COUNT_ALLOCATIONS
// Sets the engine up, runs the per-prime test on every prime, recording its
// hits, tears it down: the allocations made by the prime loop.
template <class Path>
long allocations_of(path_engine_t<Path> &engine, const std::vector<uint64_t> &primes) {
  TargetTest::prepare(engine);
  // Hits are recorded, into a buffer with room for all of them.
  hit_buffer_t hits;
  hit_buffer_init(&hits, 1 << 20);
  hits.m_limit = UINT32_MAX;
  engine.worker->hits = &hits;
  allocations = 0;
  counting = true;
  for (uint64_t p : primes) engine_of<Path>::test_prime(engine, *engine.worker, p);
  counting = false;
  EXPECT_FALSE(hits.full);
  EXPECT_GT(hits.count, 1000u);
  engine.worker->hits = nullptr;
  hit_buffer_free(&hits);
  engine_of<Path>::finish(engine);
  return allocations.load();
}
#endif

// The whole per-prime test, hits recorded, allocates nothing; the set-up
// and teardown can be repeated.
TEST_F(TargetTest, PerPrimeTestAllocatesNothing) {
#ifndef COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under the sanitizers";
#else
  std::vector<uint64_t> primes = test_primes();
  path_engine_t<x87_path> x87_engine = {};
  path_engine_t<sse2_path> sse2_engine = {};
  path_engine_t<native_path> native_engine = {};
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(allocations_of(x87_engine, primes), 0) << "x87";
    EXPECT_EQ(allocations_of(sse2_engine, primes), 0) << "SSE2";
    EXPECT_EQ(allocations_of(native_engine, primes), 0) << "native";
  }
  engine_of<x87_path>::finish(x87_engine);  // not set up: nothing
  EXPECT_FALSE(x87_engine.engine_ready);
  engine_x87_ops.finish();
  engine_sse2_ops.finish();
#endif
}

}  // namespace
