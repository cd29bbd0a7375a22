// The ABCD sieve file: the reader that fills the sequence table at start
// (and may supply pmin from "Sieved to"), and the writer of the delete
// action, which replaces the file only once the new one is complete.
#include "sieve_file/abcd_file.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "base/file_replace.h"
#include "base/output.h"
#include "base/settings.h"
#include "sieve_file/sequences.h"

static const int LINE_BUFFER_SIZE = 256;
static const char FORMAT_NAME[] = "ABCD";

void line_error(const char *message, const char *format_name, const char *file_name) {
  fatal_error("Line %d: %s in %s format file `%s'.", line_number, message, format_name,
              file_name);
}

static const char *plural(uint32_t count) { return count == 1 ? "" : "s"; }

uint32_t read_abcd_file(const char *file_name) {
  FILE *file = open_stream(file_name, "r", fatal_error);
  char line[LINE_BUFFER_SIZE];
  uint32_t n = 0, term_count = 0, sequence_count = 0;
  uint32_t current = 0;  // index of the sequence being read
  while (fgets(line, sizeof line, file)) {
    line_number++;
    const char *text = line;
    while (isspace((unsigned char)*text)) text++;
    if (*text == '\0' || *text == '#') continue;

    uint32_t difference;
    if (sscanf(text, "%u", &difference) == 1) {
      if (sequence_count == 0) {
        fclose(file);
        return 0;
      }
      n += difference;
      add_term(current, n);
      term_count++;
      continue;
    }

    uint32_t k, base, first_n;
    int32_t c;
    uint64_t sieved_to;
    int fields = sscanf(text, "ABCD %u*%u^$a%d [%u] // Sieved to %" SCNu64, &k, &base, &c,
                        &first_n, &sieved_to);
    if (fields == 5) {
      if (pmin == 0)
        pmin = sieved_to;
      else if (pmin != sieved_to)
        print_warning("--pmin=%" PRIu64 " from command line overrides pmin=%" PRIu64
                      " from `%s'",
                      pmin, sieved_to, file_name);
    } else if (fields != 4) {
      if (sequence_count != 0) line_error("Malformed line", FORMAT_NAME, file_name);
      fclose(file);
      return 0;
    }
    if (base != BASE) line_error("Invalid base", FORMAT_NAME, file_name);
    current = add_sequence(k, c);
    n = first_n;
    add_term(current, n);
    sequence_count++;
    term_count++;
  }
  if (ferror(file)) line_error("Read error", FORMAT_NAME, file_name);
  close_stream(file, file_name);
  console_print(true, "Read %u term%s for %u sequence%s from ABCD format file `%s'.",
                term_count, plural(term_count), sequence_count, plural(sequence_count),
                file_name);
  return term_count;
}

// Writes the sequences to stream; returns the counts written.
static void write_sequences(FILE *stream, uint64_t sieved_to, uint32_t delete_k,
                            uint32_t *term_total, uint32_t *sequence_total) {
  *term_total = 0;
  *sequence_total = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const seq_t &seq = seqs[i];
    if (seq.term_count == 0) continue;  // every term removed by -r
    if (seq.k == delete_k && delete_k != 0) {
      console_print(true, "Removed all %u terms for sequence %s from the sieve.",
                    seq.term_count, sequence_name(i));
      continue;
    }
    fprintf(stream, "ABCD %u*%u^$a%+d", seq.k, BASE, seq.c);
    if (sieved_to != 0)
      fprintf(stream, " [%u] // Sieved to %" PRIu64 " with brindle\n", seq.terms[0],
              sieved_to);
    else
      fprintf(stream, " [%u]\n", seq.terms[0]);
    for (uint32_t t = 1; t < seq.term_count; t++)
      fprintf(stream, "%u\n", seq.terms[t] - seq.terms[t - 1]);
    *term_total += seq.term_count;
    ++*sequence_total;
    sieved_to = 0;  // the first header written carries it
  }
}

void write_abcd_file(uint64_t sieved_to, const char *file_name, uint32_t delete_k) {
  file_replacement_t replacement;
  FILE *stream = replacement_open(&replacement, file_name, "w");
  if (!stream) {
    print_warning("Failed to open %sput file `%s'.", "out", file_name);
    return;
  }
  uint32_t term_total, sequence_total;
  write_sequences(stream, sieved_to, delete_k, &term_total, &sequence_total);
  console_print(true, "Wrote %u term%s for %u sequence%s to ABCD format file `%s'.", term_total,
                plural(term_total), sequence_total, plural(sequence_total), file_name);
  switch (replacement_commit(&replacement)) {
    case REPLACE_DONE: break;
    case REPLACE_WRITE_FAILED: print_warning("Problem closing file `%s'.", file_name); break;
    case REPLACE_RENAME_FAILED: print_warning("Failed to replace `%s'.", file_name); break;
  }
}
