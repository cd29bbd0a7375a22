// Bit arrays: sizes with the sentinel word, scans that stop at the sentinel,
// and range setting across word edges, against a std::vector<bool> model.
#include "base/bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

const uint32_t SIZES[] = {0, 1, 31, 32, 33, 63, 64, 65, 95, 96, 97, 4096, 100001};

TEST(Bitmap, WordCountIncludesTheSentinel) {
  const struct {
    uint32_t n, words;
  } cases[] = {{0, 1}, {1, 2}, {31, 2}, {32, 2}, {33, 3}, {64, 3}, {65, 4},
               {0xFFFFFFE0u, 0x8000000u}, {0xFFFFFFFFu, 0x8000001u}};
  for (const auto &c : cases) EXPECT_EQ(bitmap_words(c.n), c.words) << c.n;
}

TEST(Bitmap, NewArrayIsClearWithAnAllOnesSentinel) {
  for (uint32_t n : SIZES) {
    uint32_t *a = bitmap_new(n);
    uint32_t words = bitmap_words(n);
    for (uint32_t w = 0; w + 1 < words; w++) ASSERT_EQ(a[w], 0u) << n;
    EXPECT_EQ(a[words - 1], 0xFFFFFFFFu) << n;
    // With nothing set the scans stop at the sentinel, at or beyond n.
    EXPECT_EQ(bitmap_first(a), 32 * (words - 1)) << n;
    EXPECT_GE(bitmap_first(a), n);
    EXPECT_EQ(bitmap_next(a, n), 32 * (words - 1)) << n;
    free(a);
  }
}

// Index of the lowest set bit >= i in the model, or the sentinel's first bit.
uint32_t model_next(const std::vector<bool> &model, uint32_t i, uint32_t words) {
  for (uint32_t k = i; k < model.size(); k++)
    if (model[k]) return k;
  return 32 * (words - 1);
}

TEST(Bitmap, ScansFindTheLowestSetBit) {
  std::mt19937 rng(17);
  for (uint32_t n : SIZES) {
    for (int density : {1, 40, 1000}) {
      uint32_t *a = bitmap_new(n);
      std::vector<bool> model(n);
      for (uint32_t i = 0; i < n; i++)
        if (rng() % 1000 < (uint32_t)density) {
          bitmap_set(a, i);
          model[i] = true;
        }
      uint32_t words = bitmap_words(n);
      ASSERT_EQ(bitmap_first(a), model_next(model, 0, words)) << n;
      for (uint32_t i = 0; i <= n; i++) {
        ASSERT_EQ(bitmap_next(a, i), model_next(model, i, words)) << n << " from " << i;
        if (i < n) {
          ASSERT_EQ(bitmap_test(a, i), model[i]);
        }
      }
      free(a);
    }
  }
}

TEST(Bitmap, ClearedBitsAreSkipped) {
  uint32_t *a = bitmap_new(200);
  bitmap_set_range(a, 0, 199);
  for (uint32_t i = 0; i < 150; i++) bitmap_clear(a, i);
  EXPECT_EQ(bitmap_first(a), 150u);
  EXPECT_EQ(bitmap_next(a, 151), 151u);
  bitmap_clear(a, 151);
  EXPECT_EQ(bitmap_next(a, 151), 152u);
  free(a);
}

// Every bit from i to j, and none outside; the sentinel keeps all its bits.
TEST(Bitmap, SetRangeSetsExactlyTheRange) {
  const uint32_t n = 300;
  std::vector<std::pair<uint32_t, uint32_t>> ranges = {
      {0, 0},   {0, 31},  {0, 32},  {31, 32}, {32, 63},  {5, 5},   {5, 30},
      {1, 298}, {0, 299}, {33, 95}, {64, 64}, {63, 128}, {299, 299}};
  std::mt19937 rng(3);
  for (int k = 0; k < 300; k++) {
    uint32_t i = rng() % n, j = rng() % n;
    ranges.push_back({std::min(i, j), std::max(i, j)});
  }
  for (auto [i, j] : ranges) {
    uint32_t *a = bitmap_new(n);
    bitmap_set_range(a, i, j);
    for (uint32_t k = 0; k < n; k++) ASSERT_EQ(bitmap_test(a, k), k >= i && k <= j) << i << ".." << j << " bit " << k;
    ASSERT_EQ(a[bitmap_words(n) - 1], 0xFFFFFFFFu);
    ASSERT_EQ(bitmap_first(a), i);
    ASSERT_EQ(bitmap_next(a, j + 1), 32 * (bitmap_words(n) - 1));  // nothing set after j
    free(a);
  }
}

// Setting a range keeps the bits already set around it.
TEST(Bitmap, SetRangeKeepsOtherBits) {
  uint32_t *a = bitmap_new(128);
  bitmap_set(a, 3);
  bitmap_set(a, 100);
  bitmap_set_range(a, 40, 70);
  std::vector<uint32_t> set;
  for (uint32_t i = bitmap_first(a); i < 128; i = bitmap_next(a, i + 1)) set.push_back(i);
  std::vector<uint32_t> expected = {3};
  for (uint32_t i = 40; i <= 70; i++) expected.push_back(i);
  expected.push_back(100);
  EXPECT_EQ(set, expected);
  free(a);
}

}  // namespace
