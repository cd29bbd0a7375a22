// Batch routines of the native code path: dst[i] = src[i]*b mod p for
// 0 <= i < n with one fixed multiplier b (native_multiplier), residues
// src[i] < p. Exactly n elements are read and written (n = 0 does
// nothing): whole chunks of the routine's width W while they fit, then the
// rest one at a time. All reads of a chunk precede its writes, so dst may be
// src (in place, the giant steps) or lie at least W elements past src
// (dst = src + W extends a geometric progression, as the baby steps and
// ladders use it); any other overlap is outside the contract. No alignment
// is needed.
//
//   vmulmod_shoup_1, _4       scalar Shoup products (mulmod_native.h), one
//                             or four independent ones per step
//   vmulmod_avx2_8, _16       Shoup products in 64-bit AVX2 lanes
//   vmulmod_mix_12            four scalar and eight AVX2 products per
//                             chunk, so that the scalar multiplier and the
//                             vector unit work at once
//   vmulmod_fma_8, _16, _32   double-precision products, p < 2^50 only
//   vmulmod_ifma_32           Shoup products in 52-bit AVX-512 integer
//                             multiply-add lanes, p < 2^51 only
//   vmulmod_fma512_32         the double-precision products in AVX-512
//                             lanes, p < 2^50 only
//   vmulmod_avx512_16, _32, _64
//                             Shoup products in 64-bit AVX-512 lanes, the
//                             quotient from three 32-bit products
// Wider chunks pay where each chunk waits for the one before it (dst = src
// + W); in place all widths of one kind run at about the same speed.
//
// The AVX2 and FMA routines need cpu_has_avx2_fma() (base/cpu_features.h),
// the AVX-512 ones also the AVX-512 features of their rows.
//
// VMULMOD_NATIVE_ROUTINES lists every routine once; the native method
// registry (bsgs) makes its kernels from it and the tests and benchmarks
// iterate it. A new routine is its definition and one row there.
#pragma once
#include <cstdint>

#include "base/cpu_features.h"
#include "arith/modulus_limit.h"
#include "arith/mulmod_native.h"
#include "arith/target_run.h"

// Every routine has this signature, declared once;
// VMULMOD_NATIVE_ROUTINES holds pointers to them.
typedef void vmulmod_native_routine_t(const native_mod_t &m, const native_mul_t &b,
                                      const uint64_t *src, uint64_t *dst, uint32_t n);
typedef vmulmod_native_routine_t *vmulmod_native_fn_t;

vmulmod_native_routine_t vmulmod_shoup_1, vmulmod_shoup_4, vmulmod_avx2_8, vmulmod_avx2_16,
    vmulmod_mix_12, vmulmod_fma_8, vmulmod_fma_16, vmulmod_fma_32, vmulmod_ifma_32,
    vmulmod_fma512_32, vmulmod_avx512_16, vmulmod_avx512_32, vmulmod_avx512_64;

struct vmulmod_native_entry_t {
  vmulmod_native_fn_t function;
  const char *name;   // the name of the method its kernels make
  uint32_t width;     // the chunk: dst = src + width is allowed
  uint32_t features;  // cpu_feature_t bits it needs
  uint64_t p_limit;   // it serves the primes below this
};

// In the order method selection times the kernels, where within the timing
// noise the earlier entry stands: the kernels expected fastest where they
// run come first (double precision, then AVX2, then mixed and scalar; the
// wider before the narrower), so that a busy machine, which shifts their
// relative times by a few percent, does not trade them for another on one
// start and back on the next. Where they run, the AVX-512 routines come
// before the AVX2 ones of their kind, and the 52-bit products before the
// double ones.
inline constexpr vmulmod_native_entry_t VMULMOD_NATIVE_ROUTINES[] = {
    {vmulmod_ifma_32, "ifma/32", 32, CPU_AVX2_FMA | CPU_AVX512_IFMA, NATIVE_IFMA_LIMIT},
    {vmulmod_fma512_32, "fma512/32", 32, CPU_AVX2_FMA | CPU_AVX512, NATIVE_FMA_LIMIT},
    {vmulmod_fma_32, "fma/32", 32, CPU_AVX2_FMA, NATIVE_FMA_LIMIT},
    {vmulmod_fma_16, "fma/16", 16, CPU_AVX2_FMA, NATIVE_FMA_LIMIT},
    {vmulmod_fma_8, "fma/8", 8, CPU_AVX2_FMA, NATIVE_FMA_LIMIT},
    {vmulmod_avx512_64, "avx512/64", 64, CPU_AVX2_FMA | CPU_AVX512, MODULUS_LIMIT},
    {vmulmod_avx512_32, "avx512/32", 32, CPU_AVX2_FMA | CPU_AVX512, MODULUS_LIMIT},
    {vmulmod_avx512_16, "avx512/16", 16, CPU_AVX2_FMA | CPU_AVX512, MODULUS_LIMIT},
    {vmulmod_avx2_16, "avx2/16", 16, CPU_AVX2_FMA, MODULUS_LIMIT},
    {vmulmod_mix_12, "mix/12", 12, CPU_AVX2_FMA, MODULUS_LIMIT},
    {vmulmod_avx2_8, "avx2/8", 8, CPU_AVX2_FMA, MODULUS_LIMIT},
    {vmulmod_shoup_4, "shoup/4", 4, 0, MODULUS_LIMIT},
    {vmulmod_shoup_1, "shoup/1", 1, 0, MODULUS_LIMIT},
};

// Batch powers r[i] = b[i]^e mod p for i < n, residues b[i] < p, as
// native_powmod_batch: both arrays have room for n rounded up to a
// multiple of 4, and b may be overwritten (r may not be b).
//
//   native_powmod_batch_ifma    Montgomery products in 52-bit AVX-512
//                               integer multiply-add lanes, p < 2^51 only
//   native_powmod_batch_fma     double-precision products in AVX2 lanes,
//                               p < 2^50 only
//   native_powmod_batch_avx512  Montgomery products in 64-bit AVX-512 lanes,
//                               whole vectors beside scalar chains for the
//                               last few bases
//   native_powmod_batch_avx2    Montgomery products in 64-bit AVX2 lanes
//                               from 32-bit lane products, beside scalar
//                               chains: the primes from 2^50 up where a
//                               processor has no AVX-512
//
// The native path raises its batches with the first row of
// NATIVE_POWER_ROUTINES whose features this processor has and whose
// domain holds p, else with native_powmod_batch (native_power_routine);
// the tests iterate it.
typedef void native_power_routine_t(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                                    uint64_t e);

native_power_routine_t native_powmod_batch_ifma, native_powmod_batch_fma,
    native_powmod_batch_avx512, native_powmod_batch_avx2;

// A row of the routine tables below that hold nothing but the routine,
// its name and its domain.
template <class Routine> struct native_routine_entry_t {
  Routine *function;
  const char *name;
  uint32_t features;  // cpu_feature_t bits it needs
  uint64_t p_limit;   // it serves the primes below this
};

using native_power_entry_t = native_routine_entry_t<native_power_routine_t>;

inline constexpr native_power_entry_t NATIVE_POWER_ROUTINES[] = {
    {native_powmod_batch_ifma, "ifma", CPU_AVX2_FMA | CPU_AVX512_IFMA, NATIVE_IFMA_LIMIT},
    {native_powmod_batch_fma, "fma", CPU_AVX2_FMA, NATIVE_FMA_LIMIT},
    {native_powmod_batch_avx512, "avx512", CPU_AVX512, MODULUS_LIMIT},
    {native_powmod_batch_avx2, "avx2", CPU_AVX2_FMA, MODULUS_LIMIT},
};

// The batch powers for p < 2^62 on this processor, as the list above
// chooses them: the choice for each range between the rows' limits is made
// once, so that a prime pays two or three comparisons for it.
native_power_routine_t *native_power_routine(uint64_t p);

// Pairs of batch powers r1[i] = b[i]^e1 and r2[i] = b[i]^e2 for i < n in
// one pass over the longer exponent, the squarings shared, b left as it is
// (both result arrays have room for n rounded up to a multiple of 4, and
// neither may be b):
//
//   native_powmod2_batch_ifma   Montgomery products in 52-bit AVX-512
//                               integer multiply-add lanes, p < 2^51 only
//
// The native path raises its pairs with the first row of
// NATIVE_POWER2_ROUTINES whose features this processor has and whose
// domain holds p, else as two batch powers (native_power2_routine, null
// then, chosen as the powers are); the tests iterate it.
typedef void native_power2_routine_t(const native_mod_t &m, const uint64_t *b, uint64_t *r1,
                                     uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t n);

native_power2_routine_t native_powmod2_batch_ifma;

using native_power2_entry_t = native_routine_entry_t<native_power2_routine_t>;

inline constexpr native_power2_entry_t NATIVE_POWER2_ROUTINES[] = {
    {native_powmod2_batch_ifma, "ifma", CPU_AVX2_FMA | CPU_AVX512_IFMA, NATIVE_IFMA_LIMIT},
};

native_power2_routine_t *native_power2_routine(uint64_t p);

// The targets of a prime's runs (target_run.h) with their products, in one
// pass: for each run in order and each entry e = u | d << 16 of its list
// (entries + list, count of them), with its offset A and its multiplier v
// in the routine's form v*R mod p (R = 2^r_bits),
//   T[t] = W[index]*v mod p,  owner[t] = u,
// with index by the rule (target_rule_t, d below 720, A and L below 2^16,
// every index within W's room); t counts on from 0 over the runs. Returns
// the count of targets. W holds residues below p.
//
//   native_targets_ifma    52-bit AVX-512 integer multiply-add lanes,
//                          R = 2^52, p < 2^51 only
//   native_targets_avx512  64-bit AVX-512 lanes, R = 2^64
//   native_targets         scalar, R = 2^64
//
// The native path makes its targets with the first row of
// NATIVE_TARGET_ROUTINES whose features this processor has and whose
// domain holds p (native_target_row, chosen as the powers are); the tests
// iterate it.
typedef uint32_t native_target_routine_t(const native_mod_t &m, const target_run_t *runs,
                                         uint32_t run_count, const uint32_t *entries,
                                         const target_rule_t &rule, const uint64_t *W,
                                         uint64_t *T, uint32_t *owner);

native_target_routine_t native_targets_ifma, native_targets_avx512, native_targets;

struct native_target_entry_t {
  native_target_routine_t *function;
  const char *name;
  uint32_t features;  // cpu_feature_t bits it needs
  uint64_t p_limit;   // it serves the primes below this
  uint32_t r_bits;    // its R is 2^r_bits
};

inline constexpr native_target_entry_t NATIVE_TARGET_ROUTINES[] = {
    {native_targets_ifma, "ifma", CPU_AVX2_FMA | CPU_AVX512_IFMA, NATIVE_IFMA_LIMIT, 52},
    {native_targets_avx512, "avx512", CPU_AVX2_FMA | CPU_AVX512, MODULUS_LIMIT, 64},
    {native_targets, "scalar", 0, MODULUS_LIMIT, 64},
};

const native_target_entry_t &native_target_row(uint64_t p);

// Simultaneous inversions inv[i] = a[i]^-1 mod p for i < n, residues 0 <
// a[i] < p, as native_inverse_batch (inv may not be a; exactly n elements
// are written):
//
//   native_inverse_batch_ifma   eight chains in the 52-bit AVX-512 integer
//                               multiply-add lanes, p < 2^51 only
//
// The native path inverts with the first row of NATIVE_INVERSE_ROUTINES
// whose features this processor has and whose domain holds p, else with
// native_inverse_batch (native_inverse_routine, chosen as the powers are);
// the tests iterate it.
typedef void native_inverse_routine_t(const native_mod_t &m, const uint64_t *a, uint64_t *inv,
                                      uint32_t n);

native_inverse_routine_t native_inverse_batch_ifma;

using native_inverse_entry_t = native_routine_entry_t<native_inverse_routine_t>;

inline constexpr native_inverse_entry_t NATIVE_INVERSE_ROUTINES[] = {
    {native_inverse_batch_ifma, "ifma", CPU_AVX2_FMA | CPU_AVX512_IFMA, NATIVE_IFMA_LIMIT},
    {native_inverse_batch, "scalar", 0, MODULUS_LIMIT},
};

native_inverse_routine_t *native_inverse_routine(uint64_t p);
