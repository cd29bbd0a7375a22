// Instruction-set extensions the native code path may use. Read once from
// CPUID, together with XGETBV, which tells whether the operating system
// saves the 256-bit registers: a processor with AVX2 under a system that
// does not would fault on the first such instruction.
#pragma once

// AVX2 and FMA both present and enabled; the native batch routines that use
// 256-bit registers run only when this holds.
bool cpu_has_avx2_fma();
