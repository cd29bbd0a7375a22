// The native path's bit filter of the baby steps (bsgs/tables/native_filter.h)
// against a model of its words and a std::unordered_map of its values: runs
// of insertions that end at the end mark or at an earlier repeat, the pass
// list against the scalar test, the search of the values, the clear between
// primes, and the sizing rules; the AVX2 and the AVX-512 routines alike.
#include "bsgs/tables/native_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "base/cpu.h"
#include "base/cpu_features.h"

namespace {

// The filter's routines of each vector width, with what they need.
struct filter_routines_t {
  const char *name;
  uint32_t features;
  uint32_t (*run)(native_filter_t &, uint32_t);
  uint32_t (*pass)(const native_filter_t &, const uint64_t *, uint32_t, uint32_t *);
};
const filter_routines_t ROUTINES[] = {
    {"avx2", CPU_AVX2_FMA, native_filter_insert_run_avx2, native_filter_pass_avx2},
    {"avx512", CPU_AVX2_FMA | CPU_AVX512, native_filter_insert_run_avx512, native_filter_pass_avx512},
};

struct filter_fixture_t {
  std::vector<uint64_t> values;
  native_filter_t filter;
  filter_fixture_t(uint32_t max_entries, uint32_t forced_bytes) : values(max_entries + 1) {
    native_filter_init(&filter, max_entries, forced_bytes, values.data());
  }
  ~filter_fixture_t() { native_filter_free(&filter); }
};

// Runs over values below primes from 2^20 to 2^62 (the high bits of the
// words' index are then zero or not), ending at the end mark values[m] or
// cut short by an earlier repeat of values[0]: a block of 256 apart, in the
// last group of eight or sixteen, in the scalar tail. One filter takes them
// all in turn, so that each starts from the words the one before left; the
// forced 1 Kb (256 words for up to 2238 entries) passes many absent values.
// Each run of each width sets exactly the bits of its values, its lookups
// pass exactly the positions the scalar test passes (across blocks of 512
// and a tail), and the search finds every value it holds and no other.
TEST(NativeFilter, RunsMatchTheModel) {
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2";
  for (const filter_routines_t &r : ROUTINES) {
    if (!cpu_has(r.features)) continue;
    SCOPED_TRACE(r.name);
    std::mt19937_64 rng(7);
    const struct {
      uint32_t m, repeat;  // repeat: index of the first repeat, m for none
    } cases[] = {{1, 1},       {2, 1},       {3, 3},       {7, 4},       {8, 8},
                 {9, 8},       {16, 16},     {17, 15},     {255, 255},   {256, 256},
                 {257, 256},   {600, 515},   {773, 773},   {2238, 2238}, {2238, 1027},
                 {2238, 2237}, {1000, 1},    {32767, 32767}};
    const uint64_t limits[] = {1ull << 20, 1ull << 33, 1ull << 50, 1ull << 62};
    for (uint32_t forced : {0u, 1024u}) {
      filter_fixture_t f(32767, forced);
      uint32_t round = 0;
      for (const auto &c : cases) {
        const uint64_t p = limits[round++ % 4] - 1 - rng() % 1000;
        std::unordered_map<uint64_t, uint32_t> model;
        for (uint32_t j = 0; j < c.repeat;) {
          const uint64_t x = rng() % p;
          if (model.emplace(x, j).second) f.values[j++] = x;
        }
        for (uint32_t j = c.repeat; j <= c.m; j++)
          f.values[j] = j == c.repeat ? f.values[0] : rng() % p;
        native_filter_start(&f.filter, c.m);
        ASSERT_EQ(r.run(f.filter, c.m), c.repeat) << c.m;
        ASSERT_EQ(f.filter.count, c.repeat);
        std::vector<uint32_t> words(f.filter.mask + 1);
        for (uint32_t j = 0; j < c.repeat; j++)
          words[native_filter_word(f.filter, f.values[j])] |= native_filter_bits(f.values[j]);
        for (uint32_t w = 0; w <= f.filter.mask; w++) ASSERT_EQ(f.filter.words[w], words[w]) << c.m;

        std::vector<uint64_t> queries;
        for (uint32_t i = 0; i < 4003; i++)
          queries.push_back(i % 3 == 0 ? f.values[rng() % c.repeat] : rng() % p);
        std::vector<uint32_t> out(queries.size()), expected;
        for (uint32_t q = 0; q < queries.size(); q++)
          if (native_filter_may_hold(f.filter, queries[q])) expected.push_back(q);
        out.resize(r.pass(f.filter, queries.data(), (uint32_t)queries.size(), out.data()));
        ASSERT_EQ(out, expected) << c.m;
        for (uint64_t x : queries) {
          const auto it = model.find(x);
          ASSERT_EQ(native_filter_find_avx2(f.filter, x), it == model.end() ? HASH_NONE : it->second);
          if (it != model.end()) {
            ASSERT_EQ(native_filter_may_hold(f.filter, x), 1u);
          }
        }
      }
    }
  }
}

// The search finds a value at either end of the entered ones and on either
// side of a group of sixteen, and not one past the count.
TEST(NativeFilter, FindAtTheEdges) {
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2";
  filter_fixture_t f(100, 0);
  for (uint32_t count : {1u, 15u, 16u, 17u, 33u, 100u}) {
    for (uint32_t j = 0; j <= 100; j++) f.values[j] = 1000 + j;
    f.filter.count = count;
    for (uint32_t j : {0u, count / 2, count - 1}) EXPECT_EQ(native_filter_find_avx2(f.filter, 1000 + j), j);
    if (count % 16 != 0) {
      EXPECT_EQ(native_filter_find_avx2(f.filter, 1000 + count / 16 * 16), count / 16 * 16);
    }
    EXPECT_EQ(native_filter_find_avx2(f.filter, 1000 + count), HASH_NONE);
    EXPECT_EQ(native_filter_find_avx2(f.filter, 999), HASH_NONE);
  }
}

// 64 to 128 bits per entry within a quarter of the L2 cache, 64 to 65536
// words; -H fixes the bytes.
TEST(NativeFilter, Sizing) {
  const struct {
    uint32_t l2_kb, entries, bytes;
  } cases[] = {
      {1024, 1, 256},      {1024, 773, 8192},   {1024, 1000, 8192},  {1024, 2238, 32768},
      {1024, 32767, 262144}, {256, 32767, 65536}, {64, 2238, 16384},  {0, 2238, 256},
      {8192, 32767, 262144},
  };
  const uint32_t saved = l2_cache_kb;
  for (const auto &c : cases) {
    l2_cache_kb = c.l2_kb;
    filter_fixture_t automatic(32767, 0);
    EXPECT_EQ(native_filter_bytes(automatic.filter, c.entries), c.bytes)
        << c.l2_kb << " Kb, " << c.entries << " entries";
    EXPECT_EQ(automatic.filter.max_words * 4, native_filter_bytes(automatic.filter, 32767));
  }
  l2_cache_kb = saved;
  filter_fixture_t forced(500, 4096);
  EXPECT_EQ(native_filter_bytes(forced.filter, 1), 4096u);
  EXPECT_EQ(native_filter_bytes(forced.filter, 500), 4096u);
  native_filter_start(&forced.filter, 500);
  EXPECT_EQ(forced.filter.mask, 1023u);
  filter_fixture_t small(500, 1024), large(500, 1u << 20);
  EXPECT_EQ(native_filter_bytes(small.filter, 500), 1024u);
  EXPECT_EQ(native_filter_bytes(large.filter, 500), 262144u);
}

}  // namespace
