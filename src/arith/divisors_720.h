// The divisors of 720 and the two small tables through which the per-prime
// test picks its power-residue class: fixed facts of 720, made at compile
// time.
#pragma once
#include <cstdint>

#include "arith/small_mod.h"

constexpr int DIVISOR_COUNT = 30;  // divisors of 720

struct divisor_tables_t {
  uint16_t divisors[DIVISOR_COUNT];  // in increasing order
  uint8_t index[721];                // position of each divisor among them
  // Per ((p-1)/2) mod 360, with e = gcd(p-1, 720): e when e has an odd
  // part above 1, else -j for e = 2^j with j >= 2, else 0.
  int16_t code[360];
};

constexpr divisor_tables_t make_divisor_tables() {
  divisor_tables_t t{};
  uint8_t position = 0;
  for (uint32_t D = 1; D <= 720; D++)
    if (720 % D == 0) {
      t.divisors[position] = (uint16_t)D;
      t.index[D] = position++;
    }
  for (uint32_t i = 0; i < 360; i++) {
    const uint32_t e = gcd32(2 * i, 720);
    uint32_t a = e;
    int16_t j = 0;
    while (a % 2 == 0) {
      a /= 2;
      j++;
    }
    t.code[i] = a > 1 ? (int16_t)e : j >= 2 ? (int16_t)-j : 0;
  }
  return t;
}

inline constexpr divisor_tables_t DIVISOR_TABLES = make_divisor_tables();
// DIVISORS_720[DIVISOR_INDEX[D]] == D for every divisor D of 720.
inline constexpr const uint16_t (&DIVISORS_720)[DIVISOR_COUNT] = DIVISOR_TABLES.divisors;
inline constexpr const uint8_t (&DIVISOR_INDEX)[721] = DIVISOR_TABLES.index;
inline constexpr const int16_t (&DIVISOR_CODE)[360] = DIVISOR_TABLES.code;
