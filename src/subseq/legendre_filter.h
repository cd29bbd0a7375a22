// The Legendre test of every sequence for one prime, as kernels over the
// test's lanes (legendre.h): plain C++, and AVX-512 (legendre_avx512.cpp)
// where the processor has it. The native path takes the first row of
// LEGENDRE_KERNELS this processor serves, the seed paths the plain one; the
// tests iterate the list.
#pragma once
#include <cstdint>

#include "arith/small_mod.h"
#include "base/bitmap.h"
#include "base/cpu_features.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"

// For a prime p above every k with every sequence given a table: residues[g]
// = ((p-1)/2) mod legendre_moduli[g] and r20 = ((p-1)/2) mod 20. Writes the
// indices of the sequences that p may divide to passed, in increasing
// order, and their k to ks; returns their count. Both arrays have room for
// legendre_lanes.count entries, which a kernel may fill past the count.
typedef uint32_t legendre_kernel_t(const uint32_t *residues, uint32_t r20, uint32_t *passed,
                                   uint64_t *ks);

// Sequence i, with a table, passes for these residues.
inline bool passes_table(const legendre_lanes_t &l, uint32_t i, const uint32_t *residues) {
  const seq_t &q = seqs[i];
  return bitmap_test(q.legendre_bits,
                     mod_by_reciprocal(residues[l.group[i]], q.legendre_len, l.reciprocal[i]));
}

legendre_kernel_t legendre_filter_plain, legendre_filter_avx512;

using legendre_kernel_entry_t = kernel_entry_t<legendre_kernel_t>;

inline constexpr legendre_kernel_entry_t LEGENDRE_KERNELS[] = {
    {legendre_filter_avx512, "avx512", CPU_AVX512},
    {legendre_filter_plain, "plain", 0},
};
