// The discrete logarithms of the stronger power-residue test as kernels:
// for the l powers P[e] = g^e of a character g of order l, the exponent of
// each sequence's character among them, with AVX-512
// (character_log_avx512.cpp). The native path takes the first row of
// CHARACTER_LOG_KERNELS this processor serves; without one, and on the
// seed paths, the hash of the powers (power_characters.h) serves, which
// costs less than the comparisons without vectors (a plain loop of them
// took about 1.4 times the hash's cycles per prime near 10^12). The tests
// iterate the list.
#pragma once
#include <cstdint>

#include "base/cpu_features.h"

// logs[x] = the e < l with P[e] = chi[x], or l where chi[x] is none of
// them, for x < n. Contract: 2 <= l <= 255, the P[e] distinct. No table
// and no branch on the values: every power is compared with every
// character, eight at a time, which costs less than filling and probing a
// hash, and whose work follows l and n alone.
typedef void character_log_kernel_t(const uint64_t *P, uint32_t l, const uint64_t *chi,
                                    uint32_t n, uint8_t *logs);

character_log_kernel_t character_logs_avx512;

using character_log_kernel_entry_t = kernel_entry_t<character_log_kernel_t>;

inline constexpr character_log_kernel_entry_t CHARACTER_LOG_KERNELS[] = {
    {character_logs_avx512, "avx512", CPU_AVX512},
};

// The first row of CHARACTER_LOG_KERNELS this processor serves, chosen
// once; null when none does.
character_log_kernel_t *character_log_kernel();
