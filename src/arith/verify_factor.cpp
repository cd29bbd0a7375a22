// The independent confirmation of a factor by a modular power of its own.
#include "arith/verify_factor.h"

#include "arith/mulmod.h"
#include "base/settings.h"

// A context of its own, whatever the code path: one the caller holds for p
// stays as it is, and the mode this one leaves is the caller's.
bool verify_factor(uint32_t k, int32_t c, uint64_t n, uint64_t p) {
  mulmod_t ctx;
  mulmod_init(&ctx, p);
  uint64_t y = mulmod64(ctx, k % p, powmod64(ctx, BASE % p, n));
  mulmod_fini(&ctx);
  return c > 0 ? y == p - 1 : y == 1;
}

// value = k*5^i grows only while value <= (p+1)/5: beyond that value*5 is
// above p+1, so the term is above p whatever follows, and below it
// value*5 <= p+1 < 2^63 cannot overflow. With k = 0 the term is c whatever
// n is (a factors file may claim such a term with an exponent near 2^32).
bool factor_below_term(uint64_t p, uint32_t k, int32_t c, uint64_t n) {
  uint64_t value = k;
  for (uint64_t i = 0; i < n && value != 0; i++) {
    if (value > (p + 1) / BASE) return true;
    value *= BASE;
  }
  return c > 0 ? p < value + 1 : p + 1 < value;
}
