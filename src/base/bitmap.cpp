// Bit arrays with an all-ones sentinel word after the last word.
#include "base/bitmap.h"

#include <cstring>

#include "base/output.h"

// Builds zeroed bit arrays whose all-ones last word stops the forward scans, so a scan that meets
// no set bit returns n rounded up to a multiple of 32.
uint32_t *bitmap_new(uint32_t n) {
  uint32_t words = bitmap_words(n);
  uint32_t *a = (uint32_t *)checked_malloc((size_t)words * sizeof(uint32_t));
  memset(a, 0, (size_t)(words - 1) * sizeof(uint32_t));
  a[words - 1] = 0xFFFFFFFF;
  return a;
}

uint32_t bitmap_first(const uint32_t *a) {
  uint32_t w = 0;
  while (a[w] == 0) w++;
  return w * 32 + (uint32_t)__builtin_ctz(a[w]);
}

uint32_t bitmap_next(const uint32_t *a, uint32_t i) {
  uint32_t w = i / 32;
  // Drops the bits below i but keeps i itself: i = 35 gives word 1, mask 0xFFFFFFF8.
  uint32_t x = a[w] & (0xFFFFFFFFu << (i % 32));
  while (x == 0) x = a[++w];
  return w * 32 + (uint32_t)__builtin_ctz(x);
}

void bitmap_set_range(uint32_t *a, uint32_t i, uint32_t j) {
  uint32_t first = i / 32, last = j / 32;
  uint32_t low_mask = 0xFFFFFFFFu << (i % 32);
  // j is inclusive: j = 35 shifts by 28, keeping bits 0 to 3.
  uint32_t high_mask = 0xFFFFFFFFu >> (31 - j % 32);
  // Within one word the masks must be intersected, or bits outside i..j would be set.
  if (first == last) {
    a[first] |= low_mask & high_mask;
    return;
  }
  a[first] |= low_mask;
  for (uint32_t w = first + 1; w < last; w++) a[w] = 0xFFFFFFFF;
  a[last] |= high_mask;
}
