// The ABCD sieve file: the reader that fills the sequence table at start
// (and may supply pmin from "Sieved to"), and the writer of the delete
// action, which replaces the file only once the new one is complete.
#include "sieve_file/abcd_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/decimal.h"
#include "base/file_replace.h"
#include "base/output.h"
#include "base/settings.h"
#include "sieve_file/sequences.h"

// Lines are taken in pieces of at most 255 characters, as a 256-byte line
// buffer would take them; each piece counts as a line.
static const size_t PIECE_MAX = 255;
// The file is read in blocks of this size, so that the pieces are cut from
// memory rather than read one by one.
static const size_t READ_BLOCK = 1 << 20;
static const char FORMAT_NAME[] = "ABCD";

uint64_t file_sieved_to = 0;

void line_error(const char *message, const char *format_name, const char *file_name) {
  fatal_error("Line %d: %s in %s format file `%s'.", line_number, message, format_name,
              file_name);
}

static const char *plural(uint32_t count) { return count == 1 ? "" : "s"; }

// The white space of the C locale, as scanf skips it.
static bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Block-wise reading of a stream, handed out in line pieces.
struct piece_reader_t {
  FILE *stream;
  char *buffer;  // READ_BLOCK + PIECE_MAX bytes
  size_t at, end;
  bool at_eof;
};

// The next piece in [*piece, *piece + *length); false at the end of the
// stream or on a read error (the stream's error flag tells which).
static bool next_piece(piece_reader_t &r, const char **piece, size_t *length) {
  if (r.end - r.at < PIECE_MAX && !r.at_eof) {
    memmove(r.buffer, r.buffer + r.at, r.end - r.at);
    r.end -= r.at;
    r.at = 0;
    size_t got = fread(r.buffer + r.end, 1, READ_BLOCK, r.stream);
    r.end += got;
    if (got < READ_BLOCK) r.at_eof = true;
  }
  size_t available = r.end - r.at;
  if (available == 0 || ferror(r.stream)) return false;
  if (available > PIECE_MAX) available = PIECE_MAX;
  const char *start = r.buffer + r.at;
  const char *line_end = (const char *)memchr(start, '\n', available);
  *piece = start;
  *length = line_end ? (size_t)(line_end - start) + 1 : available;
  r.at += *length;
  return true;
}

// A number of scanf's %u, %d and %llu conversions as the header pattern
// holds them: white space skipped, an optional sign, decimal digits.
enum field_t { FIELD_MISSING, FIELD_READ, FIELD_OUT_OF_RANGE };

static field_t take_unsigned(const char *&at, const char *end, uint64_t max, uint64_t *value) {
  while (at != end && is_space(*at)) at++;
  bool minus = at != end && *at == '-';
  if (at != end && (*at == '+' || *at == '-')) at++;
  switch (take_decimal(at, end, max, value)) {
    case DECIMAL_NONE: return FIELD_MISSING;
    case DECIMAL_TOO_LARGE: return FIELD_OUT_OF_RANGE;
    case DECIMAL_FITS: break;
  }
  // A minus sign would wrap the value modulo 2^32 or 2^64.
  return minus ? FIELD_OUT_OF_RANGE : FIELD_READ;
}

static field_t take_signed(const char *&at, const char *end, int32_t *value) {
  while (at != end && is_space(*at)) at++;
  bool minus = at != end && *at == '-';
  if (at != end && (*at == '+' || *at == '-')) at++;
  uint64_t magnitude;
  switch (take_decimal(at, end, (uint64_t)INT32_MAX + minus, &magnitude)) {
    case DECIMAL_NONE: return FIELD_MISSING;
    case DECIMAL_TOO_LARGE: return FIELD_OUT_OF_RANGE;
    case DECIMAL_FITS: break;
  }
  *value = minus ? (int32_t)(0 - magnitude) : (int32_t)magnitude;
  return FIELD_READ;
}

// Literal text of the pattern; a blank in it stands for any white space.
static bool take_text(const char *&at, const char *end, const char *text) {
  for (; *text != '\0'; text++) {
    if (*text == ' ') {
      while (at != end && is_space(*at)) at++;
    } else {
      if (at == end || *at != *text) return false;
      at++;
    }
  }
  return true;
}

struct header_t {
  uint32_t k, base, first_n;
  int32_t c;
  uint64_t sieved_to;
};

// Matches "ABCD %u*%u^$a%d [%u] // Sieved to %llu" as sscanf would and
// returns the number of fields read, or -1 when a field read does not fit
// its type.
static int match_header(const char *at, const char *end, header_t *h) {
  int fields = 0;
  auto read = [&](field_t f) {
    if (f == FIELD_OUT_OF_RANGE) fields = -1;
    if (f != FIELD_READ) return false;
    fields++;
    return true;
  };
  uint64_t k, base, first_n;
  if (take_text(at, end, "ABCD ") && read(take_unsigned(at, end, UINT32_MAX, &k)) &&
      take_text(at, end, "*") && read(take_unsigned(at, end, UINT32_MAX, &base)) &&
      take_text(at, end, "^$a") && read(take_signed(at, end, &h->c)) &&
      take_text(at, end, " [") && read(take_unsigned(at, end, UINT32_MAX, &first_n))) {
    h->k = (uint32_t)k;
    h->base = (uint32_t)base;
    h->first_n = (uint32_t)first_n;
    if (take_text(at, end, "] // Sieved to "))
      read(take_unsigned(at, end, UINT64_MAX, &h->sieved_to));
  }
  return fields;
}

uint32_t read_abcd_file(const char *file_name) {
  FILE *file = open_stream(file_name, "r", fatal_error);
  piece_reader_t reader = {file, (char *)checked_malloc(READ_BLOCK + PIECE_MAX), 0, 0, false};
  uint32_t n = 0, term_count = 0, sequence_count = 0;
  uint32_t current = 0;  // index of the sequence being read
  const char *piece;
  size_t length;
  // A line that is neither header nor exponent: malformed once a header has
  // been seen, else the file is not an ABCD file.
  auto malformed = [&]() -> uint32_t {
    if (sequence_count != 0) line_error("Malformed line", FORMAT_NAME, file_name);
    free(reader.buffer);
    fclose(file);
    return 0;
  };
  while (next_piece(reader, &piece, &length)) {
    line_number++;
    const char *at = piece, *end = piece + length;
    if (memchr(piece, '\0', length)) return malformed();
    while (at != end && is_space(*at)) at++;
    if (at == end || *at == '#') continue;

    uint64_t difference;
    switch (take_decimal(at, end, UINT32_MAX, &difference)) {
      case DECIMAL_FITS:
        if (sequence_count == 0) return malformed();
        // Exponents ascend within 32 bits: one that would pass 2^32-1 is no term.
        if (difference > UINT32_MAX - n) return malformed();
        n += (uint32_t)difference;
        add_term(current, n);
        term_count++;
        continue;
      case DECIMAL_TOO_LARGE: return malformed();
      case DECIMAL_NONE: break;  // a sign, or a header
    }

    header_t h;
    int fields = match_header(at, end, &h);
    if (fields < 0) {
      // A header whose numbers do not fit is malformed wherever it stands.
      line_error("Malformed line", FORMAT_NAME, file_name);
    } else if (fields == 5) {
      if (file_sieved_to == 0) file_sieved_to = h.sieved_to;
      if (prime_range.pmin == 0)
        prime_range.pmin = h.sieved_to;
      else if (prime_range.pmin != h.sieved_to)
        print_warning("--pmin=%" PRIu64 " from command line overrides pmin=%" PRIu64 " from `%s'",
                      prime_range.pmin, h.sieved_to, file_name);
    } else if (fields != 4) {
      return malformed();
    }
    if (h.base != BASE) line_error("Invalid base", FORMAT_NAME, file_name);
    current = add_sequence(h.k, h.c);
    n = h.first_n;
    add_term(current, n);
    sequence_count++;
    term_count++;
  }
  free(reader.buffer);
  if (ferror(file)) line_error("Read error", FORMAT_NAME, file_name);
  close_stream(file, file_name);
  console_print(true, "Read %u term%s for %u sequence%s from ABCD format file `%s'.",
                term_count, plural(term_count), sequence_count, plural(sequence_count),
                file_name);
  return term_count;
}

static bool deleted(const seq_t &seq, uint32_t delete_k, int32_t delete_c) {
  return delete_k != 0 && seq.k == delete_k && (delete_c == 0 || seq.c == delete_c);
}

// Writes the sequences to stream; returns the counts written.
static void write_sequences(FILE *stream, uint64_t sieved_to, uint32_t delete_k,
                            int32_t delete_c, uint32_t *term_total, uint32_t *sequence_total) {
  *term_total = 0;
  *sequence_total = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const seq_t &seq = seqs[i];
    if (seq.term_count == 0) continue;  // every term removed by -r
    if (deleted(seq, delete_k, delete_c)) {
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

// A rewrite that did not take the old file's place ends the run with status
// 1, so that a script never takes the old file for the new one; the counts
// are printed only once the new file is in place.
void write_abcd_file(uint64_t sieved_to, const char *file_name, uint32_t delete_k,
                     int32_t delete_c) {
  if (delete_k != 0) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < seq_count; i++)
      if (seqs[i].term_count != 0 && !deleted(seqs[i], delete_k, delete_c)) kept++;
    if (kept == 0) {
      if (delete_c != 0)
        fatal_error("-d --delete %u*%u^n%+d would leave the sieve file empty.", delete_k, BASE,
                    delete_c);
      fatal_error("-d --delete %u would leave the sieve file empty.", delete_k);
    }
  }
  file_replacement_t replacement;
  FILE *stream = replacement_open(&replacement, file_name, "w");
  if (!stream) fatal_error("Failed to open %sput file `%s'.", "out", file_name);
  uint32_t term_total, sequence_total;
  write_sequences(stream, sieved_to, delete_k, delete_c, &term_total, &sequence_total);
  switch (replacement_commit(&replacement)) {
    case REPLACE_DONE: break;
    case REPLACE_WRITE_FAILED: fatal_error("Failed to write `%s'.", file_name);
    case REPLACE_RENAME_FAILED: fatal_error("Failed to replace `%s'.", file_name);
  }
  console_print(true, "Wrote %u term%s for %u sequence%s to ABCD format file `%s'.", term_total,
                plural(term_total), sequence_total, plural(sequence_total), file_name);
}
