// The BSGS hash table: sizing and its line, the forced sizes, the slot and
// chain encoding, and lookups of the engine's and the small table against
// a std::unordered_map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bsgs/tables/hashtable.h"
#include "base/output.h"
#include "base/settings.h"
#include "subseq/subseq.h"
#include "base/cpu.h"
#include "subseq/subseq.h"

namespace {

class HashtableTest : public testing::Test {
 protected:
  hashtable_t table = {};
  void SetUp() override {
    report_settings.verbosity = 0;
    engine_tuning.hashtable_bytes = 0;
    l1_cache_kb = 32;
  }
  void TearDown() override {
    if (table.baby_steps != nullptr) hashtable_free(table);
  }
  // Runs hashtable_init and returns what it printed.
  std::string init_output(uint32_t maxm) {
    testing::internal::CaptureStdout();
    hashtable_init(table, maxm);
    return testing::internal::GetCapturedStdout();
  }
  static std::string size_line(uint32_t kb, const char *density) {
    return "Using " + std::to_string(kb) + " Kb for the baby-steps giant-steps hashtable, maximum density " +
           density + ".\n";
  }
};

struct sizing_case_t {
  uint32_t maxm;
  uint32_t l1_kb;
  uint32_t forced_bytes;
  uint32_t slots;
  const char *density;
};

// Load rule, the two doublings (the second one judged on the first one's
// result), the lower bound of 1024 and the cap of 32768 slots.
const sizing_case_t SIZING_CASES[] = {
    {1000, 32, 0, 8192, "0.12"},     // 2048, doubled twice
    {5, 16, 0, 1024, "0.70"},        // 256, no doubling, raised to 1024
    {0, 16, 0, 1024, "0.70"},        // N is at least 8
    {400, 32, 0, 2048, "0.35"},      // 1024 -> 2048; 2048 > 5*400 stops the second doubling
    {1000, 8, 0, 4096, "0.24"},      // the second doubling would reach the L1 size
    {3000, 16, 0, 8192, "0.37"},     // 2*8192 is not below 16 Kb: no doubling
    {20000, 32, 0, 32768, "0.61"},   // load rule gives 65536: capped, density above 0.6
    {32767, 1024, 0, 32768, "1.00"}, // cap after both doublings
    {1000, 32, 65536, 32768, "0.03"},  // -H 64
    {1000, 32, 4096, 2048, "0.49"},    // forced sizes ignore L1 and load
    {100, 32, 1024, 1024, "0.70"},     // -H 0 or 1: raised to the small table's 1024 slots
};

TEST_F(HashtableTest, SizingRulesAndSizeLine) {
  for (const sizing_case_t &c : SIZING_CASES) {
    SCOPED_TRACE("maxm " + std::to_string(c.maxm) + ", L1 " + std::to_string(c.l1_kb) +
                 " Kb, forced " + std::to_string(c.forced_bytes));
    l1_cache_kb = c.l1_kb;
    engine_tuning.hashtable_bytes = c.forced_bytes;
    report_settings.verbosity = 1;
    EXPECT_EQ(init_output(c.maxm), size_line(2 * c.slots / 1024, c.density));
    EXPECT_EQ(table.size, c.slots);
    EXPECT_EQ(table.mask, c.slots - 1);
    hashtable_free(table);
  }
}

TEST_F(HashtableTest, SizeLineOnlyWhenVerbose) {
  EXPECT_EQ(init_output(1000), "");
  EXPECT_EQ(table.size, 8192u);
}

TEST_F(HashtableTest, ForcedSizeAbove64KbIsFatal) {
  engine_tuning.hashtable_bytes = 131072;  // -H 65, rounded up to a power of two
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        hashtable_init(table, 1000);
      },
      testing::ExitedWithCode(1),
      "ERROR: Hashtable size 128 Kb is too large, the limit is 64 Kb.\n");
}

// Every element the engine may touch is inside the allocations (the
// sanitizer build catches a short one) and the baby-step array is aligned.
TEST_F(HashtableTest, ArraysHoldTheirLargestUse) {
  for (uint32_t maxm : {5u, 1000u, 1449u, 32767u}) {
    hashtable_init(table, maxm);
    EXPECT_EQ((uintptr_t)table.baby_steps % 64, 0u);
    uint32_t entries = maxm > 720 ? maxm : 720;
    uint32_t steps = MAX_SUBSEQ_Q + 729 > entries ? MAX_SUBSEQ_Q + 729 : entries;
    for (uint32_t i = 0; i < steps + 7; i++) table.baby_steps[i] = i;
    for (uint32_t i = 0; i < entries; i++) table.chain[i] = (uint16_t)i;
    hashtable_clear(table);
    for (uint32_t i = 0; i < table.size; i++) ASSERT_EQ(table.slots[i], HASH_EMPTY);
    hashtable_free(table);
  }
}

TEST_F(HashtableTest, ThreeValuesInOneSlotFormAChain) {
  hashtable_init(table, 1000);
  hashtable_clear(table);
  const uint64_t slot = 0x1234 & table.mask;
  const uint64_t step = table.size;  // same low bits, different values
  const uint32_t index[3] = {3, 7, 9};
  for (int k = 0; k < 3; k++) {
    table.baby_steps[index[k]] = slot + (k + 1) * step;
    hashtable_insert(table, index[k], table.baby_steps[index[k]]);
  }
  EXPECT_EQ(table.slots[slot], 9 | HASH_FLAG);
  EXPECT_EQ(table.chain[9], 7);
  EXPECT_EQ(table.chain[7], 3 | HASH_FLAG);
  for (int k = 0; k < 3; k++) EXPECT_EQ(hashtable_lookup(table, slot + (k + 1) * step), index[k]);
  EXPECT_EQ(hashtable_lookup(table, slot + 4 * step), HASH_NONE);
  EXPECT_EQ(hashtable_lookup(table, slot), HASH_NONE);
}

TEST_F(HashtableTest, SingleIndexSlotWithOtherValueYieldsNone) {
  hashtable_init(table, 1000);
  hashtable_clear(table);
  table.baby_steps[5] = 77;
  hashtable_insert(table, 5, 77);
  EXPECT_EQ(table.slots[77], 5);
  EXPECT_EQ(hashtable_lookup(table, 77), 5u);
  EXPECT_EQ(hashtable_lookup(table, 77 + table.size), HASH_NONE);
  EXPECT_EQ(hashtable_lookup(table, 78), HASH_NONE);
}

TEST_F(HashtableTest, ValuesDifferingAboveBit31ShareASlot) {
  hashtable_init(table, 1000);
  hashtable_clear(table);
  const uint64_t low = 0x9abcdef0;
  const uint64_t values[3] = {low, low | 1ull << 32, low | 1ull << 61};
  for (uint32_t j = 0; j < 2; j++) {
    table.baby_steps[j] = values[j];
    hashtable_insert(table, j, values[j]);
  }
  EXPECT_EQ(table.slots[low & table.mask], 1 | HASH_FLAG);
  EXPECT_EQ(hashtable_lookup(table, values[0]), 0u);
  EXPECT_EQ(hashtable_lookup(table, values[1]), 1u);
  EXPECT_EQ(hashtable_lookup(table, values[2]), HASH_NONE);
}

// A crowded table: 1024 slots for 1000 entries, many long chains.
TEST_F(HashtableTest, LookupsMatchAMapInACrowdedTable) {
  engine_tuning.hashtable_bytes = 2048;
  hashtable_init(table, 1000);
  ASSERT_EQ(table.size, 1024u);
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 20; round++) {
    std::unordered_map<uint64_t, uint32_t> inserted;
    hashtable_clear(table);
    // Few distinct low bits force chains; full values stay distinct.
    for (uint32_t j = 0; j < 1000; j++) {
      uint64_t v;
      do v = (random() & ~0x3fffull) | (random() % (round + 2) * 97);
      while (inserted.count(v) != 0);
      inserted[v] = j;
      table.baby_steps[j] = v;
      hashtable_insert(table, j, v);
    }
    for (const auto &[v, j] : inserted) ASSERT_EQ(hashtable_lookup(table, v), j);
    for (int k = 0; k < 2000; k++) {
      uint64_t v = random() % 2 ? random() : table.baby_steps[random() % 1000] ^ (1ull << (32 + random() % 32));
      uint32_t expected = inserted.count(v) ? inserted[v] : HASH_NONE;
      ASSERT_EQ(hashtable_lookup(table, v), expected);
    }
  }
}

// The small table uses and clears only the first 1024 slots.
TEST_F(HashtableTest, SmallTableUsesTheFirst1024Slots) {
  hashtable_init(table, 20000);
  ASSERT_EQ(table.size, 32768u);
  for (uint32_t i = 0; i < table.size; i++) table.slots[i] = 0x1111;
  small_table_clear(table);
  for (uint32_t i = 0; i < table.size; i++)
    ASSERT_EQ(table.slots[i], i < 1024 ? HASH_EMPTY : 0x1111) << "slot " << i;
  std::mt19937_64 random(7);
  std::unordered_map<uint64_t, uint32_t> inserted;
  for (uint32_t j = 0; j < 720; j++) {
    uint64_t v = random();
    inserted[v] = j;
    table.baby_steps[j] = v;
    small_table_insert(table, j, v);
  }
  for (uint32_t i = 1024; i < table.size; i++) ASSERT_EQ(table.slots[i], 0x1111);
  for (const auto &[v, j] : inserted) ASSERT_EQ(small_table_lookup(table, v), j);
  for (int k = 0; k < 1000; k++) {
    uint64_t v = random();
    ASSERT_EQ(small_table_lookup(table, v), inserted.count(v) ? inserted[v] : HASH_NONE);
  }
}

}  // namespace
