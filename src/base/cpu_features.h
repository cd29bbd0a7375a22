// Instruction-set extensions the kernels may use, the one place that reads
// them. Read once from CPUID, together with XGETBV, which tells whether the
// operating system saves the wider registers: a processor with AVX2 or
// AVX-512 under a system that does not would fault on the first such
// instruction.
#pragma once
#include <cstddef>
#include <cstdint>

// Features a kernel may need, as bits of a set; the method registries
// (bsgs) list them per method.
enum cpu_feature_t : uint32_t {
  CPU_AVX2_FMA = 1u << 0,     // AVX2 and FMA, with the 256-bit state saved
  CPU_AVX512 = 1u << 1,       // AVX-512 F and DQ, with the opmask and 512-bit state saved
  CPU_AVX512_IFMA = 1u << 2,  // CPU_AVX512 and the 52-bit integer multiply-adds
};

// AVX2 and FMA both present and enabled; the native batch routines that use
// 256-bit registers run only when this holds.
bool cpu_has_avx2_fma();
// Whether the processor has every feature of the set.
bool cpu_has(uint32_t features);
// The first feature of the set that this processor lacks, as the messages
// name it ("AVX2 and FMA"); null when it has them all.
const char *cpu_missing_feature(uint32_t features);

// A row of a table of kernels for one task: the kernel, its name and the
// features it needs.
template <class Kernel> struct kernel_entry_t {
  Kernel *function;
  const char *name;
  uint32_t features;  // cpu_feature_t bits it needs
};

// The first row of rows that this processor serves, or null.
template <class Kernel, std::size_t N>
Kernel *first_served(const kernel_entry_t<Kernel> (&rows)[N]) {
  for (const kernel_entry_t<Kernel> &k : rows)
    if (cpu_has(k.features)) return k.function;
  return nullptr;
}
