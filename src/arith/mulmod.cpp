// The modulus context of the x87 code path (control word, reciprocal),
// its modular powers and the 32-bit gcd. The products themselves are inline
// in mulmod.h.
#include "arith/mulmod.h"

// Precision control 64-bit significand (bits 8-9) and rounding toward zero
// (bits 10-11).
static const uint16_t CONTEXT_MODE_BITS = 0x0F00;

static uint16_t read_control_word() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void mulmod_init(mulmod_t *ctx, uint64_t p) {
  ctx->p = p;
  ctx->mode = read_control_word();
  uint16_t word = ctx->mode | CONTEXT_MODE_BITS;
  // p passes through the asm, so the division below cannot be scheduled
  // before the new mode is in force.
  __asm__ volatile("fldcw %1" : "+r"(p) : "m"(word));
  ctx->inv = 1.0L / to_long_double(p);
}

void mulmod_fini(const mulmod_t *ctx) {
  uint16_t word = (uint16_t)((read_control_word() & ~CONTEXT_MODE_BITS) |
                             (ctx->mode & CONTEXT_MODE_BITS));
  __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

// The square uses the scaled multiplier of the current b as well, so each
// iteration costs one scaling for both products.
uint64_t powmod64(const mulmod_t &ctx, uint64_t b, uint64_t e) {
  uint64_t r = 1;
  while (e != 0) {
    const mulmod_pre_t m = mulmod_scale(ctx, b);
    if (e & 1) r = mulmod64_pre(ctx, r, m);
    b = mulmod64_pre(ctx, b, m);
    e >>= 1;
  }
  return r;
}

// One chain is a run of dependent products; side by side their latencies
// overlap, which makes the power-residue powers of the per-prime test about
// 2.5 times cheaper (measured near 10^12 with 60 sequences).
void powmod64_batch(const mulmod_t &ctx, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
  for (uint32_t i = 0; i < n; i++) r[i] = 1;
  for (; e != 0; e >>= 1) {
    if (e & 1) {
      for (uint32_t i = 0; i < n; i++) {
        const mulmod_pre_t m = mulmod_scale(ctx, b[i]);
        r[i] = mulmod64_pre(ctx, r[i], m);
        b[i] = mulmod64_pre(ctx, b[i], m);
      }
    } else {
      for (uint32_t i = 0; i < n; i++) b[i] = mulmod64_pre(ctx, b[i], mulmod_scale(ctx, b[i]));
    }
  }
}
