// The path-independent parts of the engine: the small power of 5 of a
// range, and a worker's arrays and hash table.
#include "bsgs/engine/records.h"

#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"

// The kernels' batches overrun the last target by up to this many entries.
constexpr uint32_t TARGET_SPARES = 7;

void set_pow5_small(engine_t &e, uint64_t v) {
  const uint32_t q = subseq_q;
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

void worker_arrays_init(worker_t &w, const engine_t &e) {
  const uint32_t count = subseq_count;
  w.engine = &e;
  const size_t target_bytes = (count + TARGET_SPARES) * sizeof(uint64_t);
  w.targets = (uint64_t *)aligned_malloc(64, target_bytes);
  memset(w.targets, 0, target_bytes);
  w.target_subseq = (uint32_t *)checked_malloc(count * sizeof(uint32_t));
  w.legendre_residues = (uint32_t *)checked_malloc(legendre_group_count * sizeof(uint32_t));
  // One more entry for 5, and room for a batch in lanes of four.
  const size_t residues = (seq_count + 1 + 3) / 4 * 4;
  w.residue_seqs = (uint32_t *)checked_malloc(residues * sizeof(uint32_t));
  w.residue_bases = (uint64_t *)checked_malloc(residues * sizeof(uint64_t));
  w.residue_powers = (uint64_t *)checked_malloc(residues * sizeof(uint64_t));
  w.hits = nullptr;
}

void worker_init(worker_t &w, const engine_t &e, bool announce) {
  worker_arrays_init(w, e);
  hashtable_init(w.table, e.maxm, announce);
}

void worker_arrays_free(worker_t &w) {
  free(w.residue_powers);
  free(w.residue_bases);
  free(w.residue_seqs);
  free(w.legendre_residues);
  free(w.target_subseq);
  aligned_free(w.targets);
  w.residue_powers = nullptr;
  w.residue_bases = nullptr;
  w.residue_seqs = nullptr;
  w.legendre_residues = nullptr;
  w.target_subseq = nullptr;
  w.targets = nullptr;
}

void worker_free(worker_t &w) {
  hashtable_free(w.table);
  worker_arrays_free(w);
}
