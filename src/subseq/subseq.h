// The split of every sequence k*5^n+c into subsequences (k*5^d)*(5^Q)^m+c,
// the exponent bounds and the residue lists, as one record: split_sequences
// makes it once, from the run flow, after the sieve file is read, and the
// run flow hands it to the engine's set-up and the factor report. Only the
// subsequence bit arrays change afterwards, as the factor report clears
// their bits.
#pragma once
#include <cstdint>

constexpr uint16_t RESIDUE_LIST_END = 0xFFFF;
// Subsequence indices go into 16-bit list entries; 0xFFFF ends a list.
constexpr uint32_t MAX_SUBSEQ_COUNT = 65534;
// The largest base exponent Q: every Q divides 720.
constexpr uint32_t MAX_SUBSEQ_Q = 720;

struct subseq_t {
  uint32_t seq;    // index into seqs
  uint32_t d;      // 0 <= d < Q
  uint32_t *bits;  // bit t set: n = (mmin + t)*Q + d is a remaining term
};

struct split_t {
  uint32_t q = 0;               // the base exponent Q
  subseq_t *subseqs = nullptr;  // each sequence's in increasing order of d
  uint32_t subseq_count = 0;
  uint32_t mmin = 0, mmax = 0;  // nmin/Q, nmax/Q: the exponents m of the bit arrays
  uint32_t kmax = 0, nmin = 0, nmax = 0;  // over every sequence and term
};

// q_option is -Q: a Q that wins the choice whenever it is possible, or 0.
// The residue lists go into the sequences (seq_t), the rest into the record.
split_t split_sequences(uint32_t q_option);
// Bytes of the bit arrays and Legendre tables that split_sequences would
// keep for the sequences read, after the same checks; sets *kmax to the
// largest k and leaves the sequences as they are.
uint64_t sieve_memory_bytes(uint32_t q_option, uint32_t *kmax);
// The Q of the least estimated cost for the split's n bounds, and in *count
// the subsequences it makes.
uint32_t choose_subseq_q(const split_t &split, uint32_t q_option, uint32_t *count);

// The residue lists of sequence s, in residue_lists.cpp.
void build_residue_lists(const split_t &split, uint32_t s);
