// The modulus context (x87 control word, reciprocal), modular powers on the
// x87 code path and the 32-bit gcd. The products themselves are inline in
// mulmod.h.
#include "arith/mulmod.h"

uint64_t mulmod_p;
long double mulmod_inv;
uint16_t mulmod_mode;

// Precision control 64-bit significand (bits 8-9) and rounding toward zero
// (bits 10-11).
static const uint16_t CONTEXT_MODE_BITS = 0x0F00;

static uint16_t read_control_word() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

uint16_t mulmod_init(uint64_t p) {
  mulmod_p = p;
  uint16_t saved = read_control_word();
  uint16_t word = saved | CONTEXT_MODE_BITS;
  // p passes through the asm, so the division below cannot be scheduled
  // before the new mode is in force.
  __asm__ volatile("fldcw %1" : "+r"(p) : "m"(word));
  mulmod_inv = 1.0L / to_long_double(p);
  return saved;
}

void mulmod_fini(uint16_t mode) {
  uint16_t word = (uint16_t)((read_control_word() & ~CONTEXT_MODE_BITS) |
                             (mode & CONTEXT_MODE_BITS));
  __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

// The square uses the scaled multiplier of the current b as well, so each
// iteration costs one scaling for both products.
uint64_t powmod64(uint64_t b, uint64_t e, [[maybe_unused]] uint64_t p) {
  uint64_t r = 1;
  while (e != 0) {
    long double s = mulmod_scale(b);
    if (e & 1) r = mulmod64_pre(r, b, s);
    b = mulmod64_pre(b, b, s);
    e >>= 1;
  }
  return r;
}

uint32_t gcd32(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}
