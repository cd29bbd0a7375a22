// Applying factors files (-r): every line is read back and confirmed by the
// factors file reader, the terms the good lines name leave the sequence
// table, and the sieve file is rewritten as the delete action writes it.
// All files are read before the sieve file is touched, so that a file that
// cannot be opened ends the run with the sieve file as it was.
#include "sieve_file/remove_factors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/factors_file.h"
#include "sieve_file/sequences.h"

struct removal_t {
  uint32_t *order;      // sequence indices sorted by (k, c)
  uint8_t **removed;    // per sequence, one flag per term
  uint32_t removed_count, gone_count;
};

// The order of the lookup: by k, then by c.
static bool key_less(uint32_t k, int32_t c, uint32_t other_k, int32_t other_c) {
  return k != other_k ? k < other_k : c < other_c;
}

// Marks the term a line names; a term that is not in the table, or that
// an earlier line removed, counts as gone. A file may list one sequence
// under two headers, and an exponent twice: every copy goes.
static void remove_term(const factor_line_t &line, void *context) {
  removal_t &removal = *(removal_t *)context;
  uint32_t *first = std::lower_bound(removal.order, removal.order + seq_count, line,
                                     [](uint32_t s, const factor_line_t &l) {
                                       return key_less(seqs[s].k, seqs[s].c, l.k, l.c);
                                     });
  bool removed = false;
  for (uint32_t *s = first;
       s != removal.order + seq_count && seqs[*s].k == line.k && seqs[*s].c == line.c; s++) {
    const seq_t &seq = seqs[*s];
    uint32_t t = (uint32_t)(std::lower_bound(seq.terms, seq.terms + seq.term_count, line.n) -
                            seq.terms);
    for (; t < seq.term_count && seq.terms[t] == line.n; t++)
      if (!removal.removed[*s][t]) {
        removal.removed[*s][t] = 1;
        removed = true;
      }
  }
  if (removed)
    removal.removed_count++;
  else
    removal.gone_count++;
}

static const char *plural(uint32_t count) { return count == 1 ? "" : "s"; }

void remove_factors(const char *const *factors_files, uint32_t file_count, uint64_t sieved_to,
                    const char *file_name) {
  removal_t removal = {(uint32_t *)checked_malloc(seq_count * sizeof(uint32_t)),
                       (uint8_t **)checked_malloc(seq_count * sizeof(uint8_t *)), 0, 0};
  for (uint32_t s = 0; s < seq_count; s++) {
    seq_t &seq = seqs[s];
    // The reader keeps the file's order, ascending in a well-formed file;
    // the lookup needs it ascending.
    if (!std::is_sorted(seq.terms, seq.terms + seq.term_count))
      std::sort(seq.terms, seq.terms + seq.term_count);
    removal.order[s] = s;
    removal.removed[s] = (uint8_t *)checked_malloc(seq.term_count);
    memset(removal.removed[s], 0, seq.term_count);
  }
  std::sort(removal.order, removal.order + seq_count, [](uint32_t a, uint32_t b) {
    return key_less(seqs[a].k, seqs[a].c, seqs[b].k, seqs[b].c);
  });

  for (uint32_t f = 0; f < file_count; f++)
    read_factors_file(factors_files[f], fatal_error, remove_term, &removal);

  for (uint32_t s = 0; s < seq_count; s++) {
    seq_t &seq = seqs[s];
    uint32_t kept = 0;
    for (uint32_t t = 0; t < seq.term_count; t++)
      if (!removal.removed[s][t]) seq.terms[kept++] = seq.terms[t];
    if (kept == 0 && seq.term_count != 0)
      console_print(true, "Removed all %u terms for sequence %s from the sieve.", seq.term_count,
                    sequence_name(s));
    seq.term_count = kept;
    free(removal.removed[s]);
  }
  free(removal.removed);
  free(removal.order);
  console_print(true, "Removed %u term%s with a factor from the sieve.", removal.removed_count,
                plural(removal.removed_count));
  console_print(true, "%u factor line%s named terms no longer in the sieve.", removal.gone_count,
                plural(removal.gone_count));
  write_abcd_file(sieved_to, file_name, 0, 0);
}
