// The table of sequences k*5^n+c and the names by which they are printed.
#include "sieve_file/sequences.h"

#include <cstdio>
#include <cstring>

#include "base/output.h"

seq_t *seqs = nullptr;
uint32_t seq_count = 0, seq_alloc = 0;

constexpr uint32_t SEQ_GROWTH = 64;
constexpr uint32_t TERM_GROWTH = 4096;

// Longest name: 4294967295*5^4294967295-1, 25 characters.
static char name_buffer[32];

uint32_t add_sequence(uint32_t k, int32_t c) {
  if (seq_count == seq_alloc) {
    seq_alloc += SEQ_GROWTH;
    seqs = (seq_t *)checked_realloc(seqs, seq_alloc * sizeof(seq_t));
  }
  seq_t *s = &seqs[seq_count];
  memset(s, 0, sizeof *s);
  s->k = k;
  s->c = c;
  return seq_count++;
}

void add_term(uint32_t index, uint32_t n) {
  seq_t *s = &seqs[index];
  if (s->term_count == s->term_alloc) {
    s->term_alloc = s->term_count + TERM_GROWTH;
    s->terms = (uint32_t *)checked_realloc(s->terms, (size_t)s->term_alloc * sizeof(uint32_t));
  }
  s->terms[s->term_count++] = n;
}

const char *sequence_name(uint32_t index) {
  snprintf(name_buffer, sizeof name_buffer, "%u*%u^n%+d", seqs[index].k, BASE, seqs[index].c);
  return name_buffer;
}

const char *term_name(uint32_t k, uint32_t n, int32_t c) {
  snprintf(name_buffer, sizeof name_buffer, "%u*%u^%u%+d", k, BASE, n, c);
  return name_buffer;
}

uint32_t find_sequence(uint32_t k) {
  uint32_t i = 0;
  while (i < seq_count && seqs[i].k != k) i++;
  return i;
}
