// CPUID and XGETBV reading for cpu_has_avx2_fma, and the feature sets of
// the method registries.
#include "base/cpu_features.h"

#include <cpuid.h>

#include <cstdint>

// The cpu_feature_t bits this processor has and its system enables.
static uint32_t read_features() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const bool fma = ecx >> 12 & 1, osxsave = ecx >> 27 & 1, avx = ecx >> 28 & 1;
  if (!fma || !osxsave || !avx) return 0;
  // XCR0 bits 1 and 2: the system saves the SSE and the upper AVX state;
  // bits 5, 6 and 7: the opmask registers, the upper halves of ZMM0-15
  // and ZMM16-31.
  uint32_t xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return 0;
  if (__get_cpuid_max(0, nullptr) < 7) return 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if ((ebx >> 5 & 1) == 0) return 0;
  uint32_t features = CPU_AVX2_FMA;
  const bool avx512f = ebx >> 16 & 1, avx512dq = ebx >> 17 & 1, avx512ifma = ebx >> 21 & 1;
  if (avx512f && avx512dq && (xcr0_low & 0xE6) == 0xE6) {
    features |= CPU_AVX512;
    if (avx512ifma) features |= CPU_AVX512_IFMA;
  }
  return features;
}

static uint32_t cpu_features() {
  static const uint32_t features = read_features();
  return features;
}

bool cpu_has_avx2_fma() { return (cpu_features() & CPU_AVX2_FMA) != 0; }

bool cpu_has(uint32_t features) { return cpu_missing_feature(features) == nullptr; }

const char *cpu_missing_feature(uint32_t features) {
  const uint32_t missing = features & ~cpu_features();
  if ((missing & CPU_AVX2_FMA) != 0) return "AVX2 and FMA";
  if ((missing & CPU_AVX512) != 0) return "AVX-512";
  if ((missing & CPU_AVX512_IFMA) != 0) return "AVX-512 IFMA";
  return nullptr;
}
