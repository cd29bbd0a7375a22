// The native hash table (bsgs/tables/native_table.h) against a std::unordered_map
// model: random fills over many generations, values crafted to share a slot
// and a tag (a long chain), the wrap of the generation counter, and the
// sizing rules.
#include "bsgs/tables/native_table.h"

#include <gtest/gtest.h>

#include "base/cpu.h"

#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct table_fixture_t {
  std::vector<uint64_t> values;
  native_table_t table;
  table_fixture_t(uint32_t max_entries, uint32_t forced_bytes) : values(max_entries + 1) {
    native_table_init(&table, max_entries, forced_bytes, values.data());
  }
  ~table_fixture_t() { native_table_free(&table); }
  // Fills a generation with the given values as indices 0, 1, ...
  void fill(const std::vector<uint64_t> &v) {
    native_table_start(&table, (uint32_t)v.size());
    for (uint32_t j = 0; j < v.size(); j++) {
      values[j] = v[j];
      native_table_insert(table, j, v[j]);
    }
  }
};

TEST(NativeHashTable, MatchesTheModelOverManyGenerations) {
  std::mt19937_64 rng(99);
  for (uint32_t forced : {0u, 1024u, 8192u}) {
    table_fixture_t f(32767, forced);
    for (int prime = 0; prime < 60; prime++) {
      const uint32_t m = prime % 3 == 0 ? 1 + rng() % 40 : 1 + rng() % 32767;
      const uint64_t p = (rng() >> (rng() % 40)) | 3;
      std::unordered_map<uint64_t, uint32_t> model;
      std::vector<uint64_t> v;
      while (v.size() < m) {
        const uint64_t x = rng() % p;
        if (model.emplace(x, (uint32_t)v.size()).second) v.push_back(x);
      }
      f.fill(v);
      for (uint32_t j = 0; j < m; j++)
        ASSERT_EQ(native_table_lookup(f.table, v[j]), j) << "forced " << forced << " m " << m;
      for (int i = 0; i < 20000; i++) {
        const uint64_t x = rng() % p;
        auto it = model.find(x);
        ASSERT_EQ(native_table_lookup(f.table, x), it == model.end() ? HASH_NONE : it->second);
      }
    }
  }
}

// Thirty values with one slot and one tag make a chain of thirty; every
// one is found, the oldest last, and a thirty-first with the same slot and
// tag is not. Values that differ only in their tag share the slot but are
// screened out without reading the value array.
TEST(NativeHashTable, SharedSlotAndTagChain) {
  table_fixture_t f(100, 1024);  // 256 slots: the low 8 bits
  ASSERT_EQ(f.table.max_slots, 256u);
  std::vector<uint64_t> v;
  for (uint64_t i = 0; i <= 30; i++) v.push_back(0xBEull << 24 | 0x5A | i << 32);
  const uint64_t absent = v.back();
  v.pop_back();
  f.fill(v);
  for (uint64_t x : v) {
    ASSERT_EQ(native_slot(f.table, x), 0x5Au);
    ASSERT_EQ(native_tag(x), 0xBEu);
  }
  for (uint32_t j = 0; j < v.size(); j++) EXPECT_EQ(native_table_lookup(f.table, v[j]), j);
  EXPECT_EQ(native_table_lookup(f.table, absent), HASH_NONE);
  // Another tag in the same slot: the chain says it may be there.
  EXPECT_EQ(native_table_lookup(f.table, 0xBFull << 24 | 0x5A), HASH_NONE);
  // A single entry: a different tag is absent at the first look.
  f.fill({0xBEull << 24 | 0x5A});
  EXPECT_EQ(native_table_lookup(f.table, 0xBFull << 24 | 0x5A), HASH_NONE);
  EXPECT_EQ(native_table_lookup(f.table, 0xBEull << 24 | 0x5B), HASH_NONE);  // an empty slot
  EXPECT_EQ(native_table_lookup(f.table, 0xBEull << 24 | 0x5A), 0u);
  // A new generation forgets them all.
  f.fill({absent});
  for (uint64_t x : v) EXPECT_EQ(native_table_lookup(f.table, x), HASH_NONE);
  EXPECT_EQ(native_table_lookup(f.table, absent), 0u);
}

// The 8-bit generation wraps after 255 primes: the table is wiped then, so
// a slot written 255 generations ago cannot come back.
TEST(NativeHashTable, GenerationWrapForgetsOldEntries) {
  table_fixture_t f(10, 0);
  f.fill({12345});
  const uint32_t first = f.table.generation;
  for (uint32_t g = 0; g < 255; g++) native_table_start(&f.table, 1);
  EXPECT_EQ(f.table.generation, first);
  EXPECT_EQ(native_table_lookup(f.table, 12345), HASH_NONE);
  f.fill({777, 12345});
  EXPECT_EQ(native_table_lookup(f.table, 12345), 1u);
}

// A slot left by a generation far from the current one (their bits differ
// in bit 31) is empty: an entry in it starts no chain, and a value with
// the slot but another tag is absent at the first look.
TEST(NativeHashTable, SlotsOfDistantGenerationsAreEmpty) {
  table_fixture_t f(10, 1024);  // 256 slots
  f.fill({0x3Eull << 24 | 0x11});
  for (uint32_t g = 0; g < 200; g++) native_table_start(&f.table, 1);
  ASSERT_GE(f.table.generation ^ 1u << 24, 1u << 31);
  f.fill({0x3Full << 24 | 0x11});
  EXPECT_EQ(f.table.slots[0x11] & NATIVE_CHAINED, 0u);
  EXPECT_EQ(native_table_lookup(f.table, 0x3Eull << 24 | 0x11), HASH_NONE);
  EXPECT_EQ(native_table_lookup(f.table, 0x3Full << 24 | 0x11), 0u);
}

// 12 to 24 slots per entry within a quarter of the L2 cache, 3 to 6 at
// least, 256 to 65536 slots.
TEST(NativeHashTable, Sizing) {
  const struct {
    uint32_t l2_kb, entries, bytes;
  } cases[] = {
      {1024, 1, 1024},     {1024, 1000, 65536},   {1024, 2238, 131072}, {1024, 32767, 262144},
      {256, 1000, 65536},  {256, 2238, 65536},    {64, 1000, 16384},    {64, 2238, 32768},
      {0, 2238, 32768},    {4096, 32767, 262144},
  };
  const uint32_t saved = l2_cache_kb;
  for (const auto &c : cases) {
    l2_cache_kb = c.l2_kb;
    table_fixture_t automatic(32767, 0);
    EXPECT_EQ(automatic.table.max_slots, 65536u) << c.l2_kb;
    EXPECT_EQ(native_table_bytes(automatic.table, c.entries), c.bytes)
        << c.l2_kb << " Kb, " << c.entries << " entries";
  }
  l2_cache_kb = saved;
  // -H 4 gives 1024 slots whatever the prime.
  table_fixture_t forced(500, 4096);
  EXPECT_EQ(native_table_bytes(forced.table, 1), 4096u);
  EXPECT_EQ(native_table_bytes(forced.table, 500), 4096u);
  // -H 1 is raised to a slot per entry.
  table_fixture_t raised(32767, 1024);
  EXPECT_EQ(raised.table.max_slots, 32768u);
}

}  // namespace
