// The SSE2 code path: the x87 quotient estimates with the integer work in
// SSE2 lanes (arith/mulmod_sse2.h, arith/vmulmod.h). Its scalar products,
// the power-residue powers and the batch routines of its gen kernels are
// those of the x87 path, on the context's x87 member; its powers and its
// own kernels (sse2_methods.cpp) use the lanes. Both paths give the same
// results.
#pragma once
#include <cstdint>
#include <span>

#include "arith/mulmod.h"
#include "arith/mulmod_sse2.h"
#include "arith/vmulmod.h"
#include "bsgs/engine/path_contract.h"

struct sse2_path : path_defaults_t<sse2_path> {
  typedef mulmod_sse2_t context_t;
  typedef mulmod_pre_t multiplier_t;

  static void open(context_t &ctx, uint64_t p) { mulmod_init_sse2(&ctx, p); }
  static void close(const context_t &ctx) { mulmod_fini(&ctx.x87); }
  static uint64_t modulus(const context_t &ctx) { return ctx.x87.p; }
  static multiplier_t multiplier(const context_t &ctx, uint64_t b) { return mulmod_scale(ctx.x87, b); }
  static uint64_t mul_pre(const context_t &ctx, uint64_t a, const multiplier_t &m) {
    return mulmod64_pre(ctx.x87, a, m);
  }
  static uint64_t mul(const context_t &ctx, uint64_t a, uint64_t b) { return mulmod64(ctx.x87, a, b); }
  static uint64_t sqr(const context_t &ctx, uint64_t a) { return sqrmod64(ctx.x87, a); }
  static uint64_t pow(const context_t &ctx, uint64_t b, uint64_t e) { return powmod64_sse2(ctx, b, e); }
  static uint64_t stored_one(const context_t &) { return 1; }
  static uint64_t mul_stored(const context_t &ctx, uint64_t a, uint64_t s) { return mul(ctx, a, s); }
  static void pow_batch(const context_t &ctx, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
    powmod64_batch(ctx.x87, b, r, n, e);
  }
  template <uint32_t W>
  static void batch(const context_t &ctx, const multiplier_t &m, const uint64_t *src, uint64_t *dst,
                    int32_t n) {
    static_assert(W == 2 || W == 4 || W == 8);
    if constexpr (W == 2) vmulmod_2(ctx.x87, m, src, dst, n);
    if constexpr (W == 4) vmulmod_4(ctx.x87, m, src, dst, n);
    if constexpr (W == 8) vmulmod_8(ctx.x87, m, src, dst, n);
  }

  // Its registry (sse2_methods.cpp).
  static const std::span<const method_t<sse2_path>> methods;
};
