// The split of every sequence k*5^n+c into subsequences (k*5^d)*(5^Q)^m+c,
// the exponent bounds, the residue lists and the divisor tables of 720.
// split_sequences runs once, from the run flow, after the sieve file is read;
// everything here is read-only afterwards except the subsequence bit arrays,
// whose bits the factor report clears.
#pragma once
#include <cstdint>

constexpr uint16_t RESIDUE_LIST_END = 0xFFFF;
// Subsequence indices go into 16-bit list entries; 0xFFFF ends a list.
constexpr uint32_t MAX_SUBSEQ_COUNT = 65534;

struct subseq_t {
  uint32_t seq;    // index into seqs
  uint32_t d;      // 0 <= d < Q
  uint32_t *bits;  // bit t set: n = (mmin + t)*Q + d is a remaining term
};

extern subseq_t *subseqs;
extern uint32_t subseq_count;
extern uint32_t subseq_q;          // -Q on entry (0 = automatic), then the chosen Q
extern uint32_t mmin, mmax;        // nmin/Q, nmax/Q
extern uint32_t kmax, nmin, nmax;
extern uint8_t divisor_index[721]; // position of each divisor of 720 among the 30
extern int16_t divisor_code[360];  // power-residue test per ((p-1)/2) mod 360
// The 30 divisors of 720 in increasing order: DIVISORS_720[divisor_index[D]] == D.
extern const uint16_t DIVISORS_720[30];

void split_sequences();
// Bytes of the bit arrays and Legendre tables that split_sequences would
// keep for the sequences read, after the same checks; sets kmax, nmin and
// nmax, and leaves the sequences as they are.
uint64_t sieve_memory_bytes();
uint32_t choose_subseq_q(uint32_t *count);

// Parts of the split, in residue_lists.cpp.
void build_residue_lists(uint32_t s);
void build_divisor_tables();
