// The path-independent parts of the engine: the small power of 5 of a
// range, the tables of the stride search, and a worker's arrays and hash
// table.
#include "bsgs/engine/records.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"

// The kernels' batches overrun the last target by up to this many entries.
constexpr uint32_t TARGET_SPARES = 7;

void set_pow5_small(engine_t &e, uint64_t v) {
  const uint32_t q = e.split.q;
  e.pow5_small = 5;
  e.pow5_small_reps = q;
  const uint64_t limit = v / 5;
  uint64_t x = 5;
  for (uint32_t i = 2; i <= q && limit > x; i++) {
    x *= 5;
    if (q % i == 0) {
      e.pow5_small = x;
      e.pow5_small_reps = q / i;
    }
  }
}

// The largest l of the stronger power-residue test. Measured near 10^12 on
// 80 sequences with 2*10^6 <= n < 5*10^6, the sieve took 1.16 times less
// time per prime with l up to 13, 1.32 with 61 and 1.33 with 251, which
// also led near 10^15; the largest bound the tables allow.
static const uint32_t CHARACTER_BOUND = MAX_CHARACTER_BOUND;

void prepare_strides(engine_t &e, uint32_t R) {
  e.strides = !report_settings.duplicates;
  character_primes_init(CHARACTER_BOUND, e.split.q);
  const uint32_t targets = e.split.subseq_count;
  e.count_reciprocals = (float *)checked_malloc((targets + 1) * sizeof(float));
  e.count_reciprocals[0] = 0;
  for (uint32_t w = 1; w <= targets; w++) e.count_reciprocals[w] = e.baby_step_cost / (float)w;
  // A window is at most R exponents: M stays below sqrt(R*baby_step_cost) +
  // 2, or R/maxm + 2 where the table caps m.
  uint32_t count = (uint32_t)std::sqrt((double)R * e.baby_step_cost) + 3;
  if (R / e.maxm + 3 > count) count = R / e.maxm + 3;
  e.giant_reciprocal_count = count;
  e.giant_reciprocals = (double *)checked_malloc(count * sizeof(double));
  e.giant_reciprocals[0] = 0;
  for (uint32_t M = 1; M < count; M++) e.giant_reciprocals[M] = 1.0 / M;
}

// One pass counts the entries, the next one writes them. The lists of a
// class lie in one block, so that the few a prime reads share cache lines
// with each other rather than with every other class.
void prepare_class_lists(engine_t &e) {
  const subseq_t *const subseqs = e.split.subseqs;
  uint32_t starts = 0, entries = 0;
  for (int c = 0; c < DIVISOR_COUNT; c++) {
    e.class_base[c] = starts;
    starts += DIVISORS_720[c] * seq_count + 1;
  }
  for (uint32_t pass = 0; pass < 2; pass++) {
    entries = 0;
    for (int c = 0; c < DIVISOR_COUNT; c++) {
      const uint32_t D = DIVISORS_720[c];
      for (uint32_t i = 0; i < seq_count; i++)
        for (uint32_t j = 0; j < D; j++) {
          if (pass == 1) e.class_starts[e.class_base[c] + i * D + j] = entries;
          // Class 0 from the sequence's bounds: every subsequence it has.
          const uint16_t *list = seqs[i].residue_lists[c][j];
          const uint32_t first = c == 0 ? seqs[i].first_subseq : 0;
          const uint32_t last = c == 0 ? seqs[i].last_subseq + 1 : 0;
          for (uint32_t u = first; u < last; u++, entries++)
            if (pass == 1) e.class_entries[entries] = u | subseqs[u].d << 16;
          for (; c != 0 && list != nullptr && *list != RESIDUE_LIST_END; list++, entries++)
            if (pass == 1) e.class_entries[entries] = *list | subseqs[*list].d << 16;
        }
      if (pass == 1) e.class_starts[e.class_base[c] + D * seq_count] = entries;
    }
    if (pass == 0) {
      e.class_starts = (uint32_t *)checked_malloc(starts * sizeof(uint32_t));
      e.class_entries = (uint32_t *)checked_malloc((entries + 1) * sizeof(uint32_t));
    }
  }
}

void worker_arrays_init(worker_t &w, const engine_t &e) {
  const uint32_t count = e.split.subseq_count;
  w.engine = &e;
  w.split = e.split;
  const size_t target_bytes = (count + TARGET_SPARES) * sizeof(uint64_t);
  w.targets = (uint64_t *)aligned_malloc(64, target_bytes);
  memset(w.targets, 0, target_bytes);
  w.target_subseq = (uint32_t *)checked_malloc(count * sizeof(uint32_t));
  w.runs = (target_run_t *)checked_malloc(seq_count * sizeof(target_run_t));
  w.legendre_residues = (uint32_t *)checked_malloc(legendre_group_count * sizeof(uint32_t));
  // One more entry for 5, room for a batch in lanes of four and for the
  // Legendre kernels' lanes.
  const size_t residues = (seq_count + 1 + LEGENDRE_LANES - 1) / LEGENDRE_LANES * LEGENDRE_LANES;
  w.residue_seqs = (uint32_t *)checked_malloc(residues * sizeof(uint32_t));
  w.residue_bases = (uint64_t *)checked_malloc(residues * sizeof(uint64_t));
  w.residue_powers = (uint64_t *)checked_malloc(residues * sizeof(uint64_t));
  w.hits = nullptr;
  w.stride = 1;
  w.sequence_offset = (uint16_t *)checked_malloc(seq_count * sizeof(uint16_t));
  w.stride_factors = (uint64_t *)aligned_malloc(64, (2 * e.split.q + 2) * sizeof(uint64_t));
  w.characters = (prime_characters_t *)checked_malloc(sizeof(prime_characters_t));
  w.character_residues = (uint8_t *)checked_malloc(residues * MAX_STRIDE_PRIMES);
  w.character_powers = (uint64_t *)checked_malloc(3 * residues * sizeof(uint64_t));
}

void worker_init(worker_t &w, const engine_t &e, bool announce) {
  worker_arrays_init(w, e);
  hashtable_init(w.table, e.maxm, announce);
}

void worker_arrays_free(worker_t &w) {
  free(w.character_powers);
  free(w.character_residues);
  free(w.characters);
  aligned_free(w.stride_factors);
  free(w.sequence_offset);
  w.stride_factors = nullptr;
  w.character_powers = nullptr;
  w.character_residues = nullptr;
  w.characters = nullptr;
  w.sequence_offset = nullptr;
  free(w.residue_powers);
  free(w.residue_bases);
  free(w.residue_seqs);
  free(w.legendre_residues);
  free(w.runs);
  free(w.target_subseq);
  aligned_free(w.targets);
  w.residue_powers = nullptr;
  w.residue_bases = nullptr;
  w.residue_seqs = nullptr;
  w.legendre_residues = nullptr;
  w.target_subseq = nullptr;
  w.runs = nullptr;
  w.targets = nullptr;
}

void worker_free(worker_t &w) {
  hashtable_free(w.table);
  worker_arrays_free(w);
}
