// CPUID and XGETBV reading for cpu_has_avx2_fma.
#include "arith/cpu_features.h"

#include <cpuid.h>

#include <cstdint>

static bool read_avx2_fma() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool fma = ecx >> 12 & 1, osxsave = ecx >> 27 & 1, avx = ecx >> 28 & 1;
  if (!fma || !osxsave || !avx) return false;
  // XCR0 bits 1 and 2: the system saves the SSE and the upper AVX state.
  uint32_t xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return ebx >> 5 & 1;
}

bool cpu_has_avx2_fma() {
  static const bool supported = read_avx2_fma();
  return supported;
}
