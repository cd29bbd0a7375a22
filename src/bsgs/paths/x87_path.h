// The x87 code path: products with quotient estimates from the x87
// reciprocal (arith/mulmod.h), the x87 batch routines, and the gen and add
// kernels over them (x87_methods.cpp).
#pragma once
#include <cstdint>
#include <span>

#include "arith/mulmod.h"
#include "arith/vmulmod.h"
#include "bsgs/engine/path_contract.h"

// Adapts the x87 modular arithmetic to the static interface that the engine templates call, with
// the modulus held in a context. A context must go through open before any other operation uses
// it, and close ends that use. A multiplier is tied to the modulus of the context it was made
// with; mul_pre and batch both take it, so the scaling of a fixed factor is done once.
struct x87_path : path_defaults_t<x87_path> {
  typedef mulmod_t context_t;
  typedef mulmod_pre_t multiplier_t;

  static void open(context_t &ctx, uint64_t p) { mulmod_init(&ctx, p); }
  static void close(const context_t &ctx) { mulmod_fini(&ctx); }
  static uint64_t modulus(const context_t &ctx) { return ctx.p; }
  static multiplier_t multiplier(const context_t &ctx, uint64_t b) { return mulmod_scale(ctx, b); }
  static uint64_t mul_pre(const context_t &ctx, uint64_t a, const multiplier_t &m) {
    return mulmod64_pre(ctx, a, m);
  }
  static uint64_t mul(const context_t &ctx, uint64_t a, uint64_t b) { return mulmod64(ctx, a, b); }
  static uint64_t sqr(const context_t &ctx, uint64_t a) { return sqrmod64(ctx, a); }
  static uint64_t pow(const context_t &ctx, uint64_t b, uint64_t e) { return powmod64(ctx, b, e); }
  // Stored values are plain residues on this path, so one is 1 and mul_stored is an ordinary
  // product.
  static uint64_t stored_one(const context_t &) { return 1; }
  static uint64_t mul_stored(const context_t &ctx, uint64_t a, uint64_t s) { return mul(ctx, a, s); }
  // One exponent serves all n bases; b is writable, so callers must not rely on its contents
  // afterwards.
  static void pow_batch(const context_t &ctx, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
    powmod64_batch(ctx, b, r, n, e);
  }
  template <uint32_t W>
  static void batch(const context_t &ctx, const multiplier_t &m, const uint64_t *src, uint64_t *dst,
                    int32_t n) {
    // Without this check a width such as 6 would match no branch below and leave dst unwritten.
    static_assert(W == 2 || W == 4 || W == 8);
    if constexpr (W == 2) vmulmod_2(ctx, m, src, dst, n);
    if constexpr (W == 4) vmulmod_4(ctx, m, src, dst, n);
    if constexpr (W == 8) vmulmod_8(ctx, m, src, dst, n);
  }

  // Its registry (x87_methods.cpp).
  static const std::span<const method_t<x87_path>> methods;
};
