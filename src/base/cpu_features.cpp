// CPUID and XGETBV reading for cpu_has_avx2_fma, and the feature sets of
// the method registries.
#include "base/cpu_features.h"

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

bool cpu_has(uint32_t features) { return cpu_missing_feature(features) == nullptr; }

const char *cpu_missing_feature(uint32_t features) {
  if ((features & CPU_AVX2_FMA) != 0 && !cpu_has_avx2_fma()) return "AVX2 and FMA";
  return nullptr;
}
