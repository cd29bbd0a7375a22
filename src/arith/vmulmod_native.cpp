// Scalar batch routines of the native code path (contract in
// vmulmod_native.h): Shoup products, native_mulmod_shoup inline.
#include "arith/vmulmod_native.h"

void vmulmod_shoup_1(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                     uint64_t *dst, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) dst[i] = native_mulmod_shoup(m, src[i], b);
}

// Four independent products per step: their multiplies overlap.
void vmulmod_shoup_4(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                     uint64_t *dst, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint64_t x0 = src[i], x1 = src[i + 1], x2 = src[i + 2], x3 = src[i + 3];
    dst[i] = native_mulmod_shoup(m, x0, b);
    dst[i + 1] = native_mulmod_shoup(m, x1, b);
    dst[i + 2] = native_mulmod_shoup(m, x2, b);
    dst[i + 3] = native_mulmod_shoup(m, x3, b);
  }
  for (; i < n; i++) dst[i] = native_mulmod_shoup(m, src[i], b);
}
