// Shared by the split, Legendre and cache tests: a fresh sequence table per
// test, released afterwards so that leak checkers stay quiet, and helpers to
// match the console output of fatal errors in death tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/output.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"

// The split of the test's sequences, once split_sequences made it.
inline split_t split;

// Frees what the split and the tables allocated: a sequence's list
// references share one block at residue_lists[0], its lists another that
// starts with the list for D = 1.
inline void release_sequences() {
  for (uint32_t s = 0; s < seq_count; s++) {
    free(seqs[s].terms);  // the term list, or the Legendre table (if any) in its place
    if (seqs[s].residue_lists[0]) {
      free(seqs[s].residue_lists[0][0]);
      free(seqs[s].residue_lists[0]);
    }
  }
  free(seqs);
  seqs = nullptr;
  seq_count = seq_alloc = 0;
  for (uint32_t u = 0; u < split.subseq_count; u++)
    free(split.subseqs[u].bits);
  free(split.subseqs);
  split = {};
  free(legendre_moduli);
  legendre_moduli = nullptr;
  free(legendre_reciprocals);
  legendre_reciprocals = nullptr;
  legendre_group_count = 0;
  free(legendre_symbols);
  legendre_symbols = nullptr;
  legendre_symbol_count = 0;
  free(legendre_sign_words);
  legendre_sign_words = nullptr;
  legendre_lanes_t &l = legendre_lanes;
  for (uint32_t *a : {l.k, l.group, l.odd_part, l.signs, l.plus, l.minus}) aligned_free(a);
  aligned_free(l.reciprocal);
  aligned_free(l.inverse);
  l = {};
}

class sequence_test : public testing::Test {
 protected:
  void SetUp() override { release_sequences(); }
  void TearDown() override { release_sequences(); }
};

inline uint32_t add_sequence_terms(uint32_t k, int32_t c, const std::vector<uint32_t> &terms) {
  uint32_t s = add_sequence(k, c);
  for (uint32_t n : terms)
    add_term(s, n);
  return s;
}

// The program's console is standard output; death tests match standard error.
inline void console_to_stderr() {
  fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Text as a POSIX extended regular expression matching it literally.
inline std::string literal(const std::string &text) {
  std::string out;
  for (char ch : text) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos)
      out += '\\';
    out += ch;
  }
  return out;
}

inline std::string error_line(const std::string &message) { return literal("ERROR: " + message); }
