// Residue lists and divisor tables of the split: for every sequence, divisor
// D of 720 and residue r mod D, the subsequences holding a term n = r mod D;
// and the two small tables through which the per-prime test picks its
// power-residue class. Built once by split_sequences.
#include <cstring>

#include "arith/mulmod.h"
#include "cli/output.h"
#include "primes/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

uint8_t divisor_index[721];
int16_t divisor_code[360];
const uint16_t DIVISORS_720[30] = {1,  2,  3,  4,  5,  6,  8,   9,   10,  12,  15,  16,  18,  20,  24,
                                   30, 36, 40, 45, 48, 60, 72, 80, 90, 120, 144, 180, 240, 360, 720};

// Sum of the divisors of 720: list references per sequence.
static const uint32_t DIVISOR_SUM_720 = 2418;

// A subsequence's terms fall into at most 720/Q classes mod 720, all = d mod Q.
static const uint32_t MAX_CLASSES = 720 / 60;

// Classes mod 720 of the terms of subsequence u, at most MAX_CLASSES of them.
static uint32_t term_classes(uint32_t u, uint16_t *classes) {
  const subseq_t &sub = subseqs[u];
  uint32_t seen[720 / 32 + 1] = {0};
  uint32_t count = 0;
  uint32_t last = mmax - mmin;
  for (uint32_t t = bitmap_first(sub.bits); t <= last; t = bitmap_next(sub.bits, t + 1)) {
    uint32_t r = ((mmin + t) * subseq_q + sub.d) % 720;
    if (!bitmap_test(seen, r)) {
      bitmap_set(seen, r);
      classes[count++] = (uint16_t)r;
      if (count == 720 / subseq_q)
        break;
    }
  }
  return count;
}

// A subsequence holds a term n = r mod D exactly when one of its classes
// mod 720 reduces to r, since D divides 720. Each list is built from those
// classes instead of rescanning the bit array per residue.
void build_residue_lists(uint32_t s) {
  seq_t &q = seqs[s];
  uint32_t first = q.first_subseq;
  uint32_t width = q.last_subseq - first + 1;  // at most Q <= 720

  uint16_t *classes = (uint16_t *)checked_malloc(width * MAX_CLASSES * sizeof(uint16_t));
  uint32_t *class_count = (uint32_t *)checked_malloc(width * sizeof(uint32_t));
  for (uint32_t i = 0; i < width; i++)
    class_count[i] = term_classes(first + i, classes + i * MAX_CLASSES);

  // members[r * width + j]: the j-th subsequence listed for residue r.
  uint16_t *members = (uint16_t *)checked_malloc(720 * width * sizeof(uint16_t));
  uint32_t length[720];
  uint32_t last_added[720];
  uint16_t **refs = (uint16_t **)checked_malloc(DIVISOR_SUM_720 * sizeof(uint16_t *));

  for (int x = 0; x < 30; x++) {
    uint32_t D = DIVISORS_720[x];
    for (uint32_t r = 0; r < D; r++) {
      length[r] = 0;
      last_added[r] = UINT32_MAX;
    }
    for (uint32_t i = 0; i < width; i++)
      for (uint32_t j = 0; j < class_count[i]; j++) {
        uint32_t r = classes[i * MAX_CLASSES + j] % D;
        if (last_added[r] != i) {
          last_added[r] = i;
          members[r * width + length[r]++] = (uint16_t)(first + i);
        }
      }

    uint32_t entries = 0;
    for (uint32_t r = 0; r < D; r++)
      if (length[r] != 0)
        entries += length[r] + 1;
    uint16_t *pool = entries ? (uint16_t *)checked_malloc(entries * sizeof(uint16_t)) : nullptr;
    for (uint32_t r = 0; r < D; r++) {
      if (length[r] == 0) {
        refs[r] = nullptr;
        continue;
      }
      refs[r] = pool;
      memcpy(pool, members + r * width, length[r] * sizeof(uint16_t));
      pool += length[r];
      *pool++ = RESIDUE_LIST_END;
    }
    q.residue_lists[x] = refs;
    refs += D;
  }

  free(members);
  free(class_count);
  free(classes);
}

void build_divisor_tables() {
  for (uint32_t i = 0; i < 360; i++) {
    uint32_t a = gcd32(2 * i, 720);
    int16_t j = 0;
    while (a % 2 == 0) {
      a /= 2;
      j++;
    }
    divisor_code[i] = a > 1 ? (int16_t)gcd32(2 * i, 720) : j >= 2 ? (int16_t)-j : 0;
  }
  uint8_t position = 0;
  for (uint32_t D = 1; D <= 720; D++)
    if (720 % D == 0)
      divisor_index[D] = position++;
}
