// The range table of the engine's set-up and its width adjustment.
#include "bsgs/engine/range_table.h"

#include <cmath>

// ceil(R*(1/x)): the product in extended precision, rounded to a double
// before the ceiling, so that a product just above an integer by the
// rounding of 1/x (R = 1000, x = 10) does not gain a step.
static uint32_t ceil_ratio(uint32_t R, uint32_t x) {
  long double product = (long double)R * (1.0L / x);
  return (uint32_t)std::ceil((double)product);
}

// x to the nearest integer, ties to even, whatever the rounding mode.
static uint32_t round_half_even(long double x) {
  long double whole = std::floor(x);
  long double rest = x - whole;
  uint32_t n = (uint32_t)whole;
  if (rest > 0.5L || (rest == 0.5L && n % 2 == 1)) n++;
  return n;
}

uint32_t fill_range_table(bsgs_range_t *ranges, uint32_t count, uint32_t R, uint32_t cap,
                          float baby_cost) {
  uint32_t maxm = 0;
  for (uint32_t w = 1; w <= count; w++) {
    uint32_t M = round_half_even(std::sqrt((long double)R * ((long double)baby_cost / w)));
    if (M < 1) M = 1;
    uint32_t m = ceil_ratio(R, M);
    if (m > R) m = R;
    if (m > cap) {
      M = ceil_ratio(R, cap);
      m = ceil_ratio(R, M);
    }
    ranges[w] = {m, M};
    if (m > maxm) maxm = m;
  }
  return maxm;
}

void adjust_range_table(bsgs_range_t *ranges, uint32_t count, uint32_t R, uint32_t W,
                        uint32_t maxm) {
  for (uint32_t w = 1; w <= count; w++) {
    uint32_t m = ranges[w].baby_steps, M = ranges[w].giant_steps;
    if ((m & (W - 1)) == 0) continue;
    uint32_t wide = (m | (W - 1)) + 1;
    while (M > 1 && (M - 1) * wide >= R) M--;
    // Fewer baby steps may now cover the window; this can take the count
    // back below the multiple of W.
    while ((wide - 1) * M >= R) wide--;
    if (wide <= maxm) ranges[w] = {wide, M};
  }
}
