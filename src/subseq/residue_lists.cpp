// Residue lists of the split: for every sequence, divisor D of 720 and
// residue r mod D, the subsequences holding a term n = r mod D. Built once by
// split_sequences.
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

// Sum of the divisors of 720: list references per sequence.
static const uint32_t DIVISOR_SUM_720 = 2418;

// A subsequence's terms fall into at most 720/Q classes mod 720, all = d mod Q.
static const uint32_t MAX_CLASSES = 720 / 60;

// Classes mod 720 of the terms of subsequence u, at most MAX_CLASSES of them.
static uint32_t term_classes(const split_t &split, uint32_t u, uint16_t *classes) {
  const subseq_t &sub = split.subseqs[u];
  uint32_t seen[720 / 32 + 1] = {0};
  uint32_t count = 0;
  uint32_t last = split.mmax - split.mmin;
  for (uint32_t t = bitmap_first(sub.bits); t <= last; t = bitmap_next(sub.bits, t + 1)) {
    uint32_t r = ((split.mmin + t) * split.q + sub.d) % 720;
    if (!bitmap_test(seen, r)) {
      bitmap_set(seen, r);
      classes[count++] = (uint16_t)r;
      if (count == 720 / split.q)
        break;
    }
  }
  return count;
}

// Classes mod 720 of the terms of each subsequence of one sequence, and the
// lists being formed from them.
struct list_work_t {
  uint32_t first, width;  // the sequence's subsequences
  uint16_t *classes;      // MAX_CLASSES per subsequence
  uint32_t *class_count;
  uint16_t *members;      // members[r * width + j]: j-th subsequence listed for r
  uint32_t length[720];
};

// A subsequence holds a term n = r mod D exactly when one of its classes
// mod 720 reduces to r, since D divides 720. Returns the entries the lists
// for D need, terminators included.
static uint32_t collect_lists(list_work_t &work, uint32_t D) {
  uint32_t last_added[720];
  for (uint32_t r = 0; r < D; r++) {
    work.length[r] = 0;
    last_added[r] = UINT32_MAX;
  }
  for (uint32_t i = 0; i < work.width; i++)
    for (uint32_t j = 0; j < work.class_count[i]; j++) {
      uint32_t r = work.classes[i * MAX_CLASSES + j] % D;
      if (last_added[r] != i) {
        last_added[r] = i;
        work.members[r * work.width + work.length[r]++] = (uint16_t)(work.first + i);
      }
    }
  uint32_t entries = 0;
  for (uint32_t r = 0; r < D; r++)
    if (work.length[r] != 0)
      entries += work.length[r] + 1;
  return entries;
}

// The lists come from the classes of the terms rather than from a scan of
// the bit arrays per residue. A sequence's list references share one block,
// its lists another, which starts with the list for D = 1.
void build_residue_lists(const split_t &split, uint32_t s) {
  seq_t &q = seqs[s];
  list_work_t work;
  work.first = q.first_subseq;
  work.width = q.last_subseq - work.first + 1;  // at most Q <= 720
  work.classes = (uint16_t *)checked_malloc(work.width * MAX_CLASSES * sizeof(uint16_t));
  work.class_count = (uint32_t *)checked_malloc(work.width * sizeof(uint32_t));
  work.members = (uint16_t *)checked_malloc(720 * work.width * sizeof(uint16_t));
  for (uint32_t i = 0; i < work.width; i++)
    work.class_count[i] = term_classes(split, work.first + i, work.classes + i * MAX_CLASSES);

  uint32_t total = 0;
  for (int x = 0; x < DIVISOR_COUNT; x++)
    total += collect_lists(work, DIVISORS_720[x]);
  uint16_t *entry = (uint16_t *)checked_malloc(total * sizeof(uint16_t));
  uint16_t **refs = (uint16_t **)checked_malloc(DIVISOR_SUM_720 * sizeof(uint16_t *));
  for (int x = 0; x < DIVISOR_COUNT; x++) {
    uint32_t D = DIVISORS_720[x];
    collect_lists(work, D);
    q.residue_lists[x] = refs;
    for (uint32_t r = 0; r < D; r++, refs++) {
      if (work.length[r] == 0) {
        *refs = nullptr;
        continue;
      }
      *refs = entry;
      memcpy(entry, work.members + r * work.width, work.length[r] * sizeof(uint16_t));
      entry += work.length[r];
      *entry++ = RESIDUE_LIST_END;
    }
  }

  free(work.members);
  free(work.class_count);
  free(work.classes);
}
