// Unsigned decimal numbers read from outside files, exactly: every digit is
// taken, and a value that does not fit its type is told apart from a value
// that does, instead of wrapping as the scanf conversions do.
#pragma once
#include <cstdint>

enum decimal_t {
  DECIMAL_NONE,      // no digit at the start
  DECIMAL_FITS,      // *value holds the number, at stands after its digits
  DECIMAL_TOO_LARGE  // more than max
};

// The digits at at (no sign, no blanks) as a value not above max.
inline decimal_t take_decimal(const char *&at, const char *end, uint64_t max, uint64_t *value) {
  if (at == end || *at < '0' || *at > '9') return DECIMAL_NONE;
  uint64_t x = 0;
  for (; at != end && *at >= '0' && *at <= '9'; at++) {
    uint64_t digit = (uint64_t)(*at - '0');
    if (x > (max - digit) / 10) return DECIMAL_TOO_LARGE;
    x = x * 10 + digit;
  }
  *value = x;
  return DECIMAL_FITS;
}
