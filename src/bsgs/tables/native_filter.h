// The bit filter into which the native path's AVX2 kernels enter their baby
// steps, one record per owner (a worker holds its own), in place of the
// chained table of native_table.h.
//
// A baby step v sets four bits of one 32-bit word: the word by bits 15-30
// of v, the bits by bits 0-4, 5-9, 10-14 and 27-31 (baby steps and targets
// are residues spread evenly below p; the last field is apart from the
// word's bits up to 4096 words, and where it shares some with them it only
// passes more targets). A target is absent when one of its four bits is
// clear, which a giant step learns from one gathered word, in the L1 cache
// at 64 bits per entry; the rare target with all four set (about one in
// 3000 to 4000 when it is absent, where three bits passed one in 1800) is
// looked for in the baby steps themselves.
// An insertion is an OR into a word, which waits for no read of a slot, and
// nothing links the entries: the array of baby steps is the table.
//
// Each prime clears the words it uses, at the start of its insertion run
// (by vector stores: memset took about 1.6 times as long for 8 Kb). The word
// count follows the prime's baby-step count (64 bits per entry within a
// quarter of the L2 cache), or the size forced with -H.
#pragma once
#include <cstdint>

#include "bsgs/tables/hashtable.h"

constexpr uint32_t NATIVE_FILTER_MIN_WORDS = 64;      // 256 bytes
constexpr uint32_t NATIVE_FILTER_MAX_WORDS = 65536;   // 256 Kb, bits 15-30

struct native_filter_t {
  uint32_t *words;           // max_words entries
  const uint64_t *values;    // value j of every entered index j
  uint32_t max_words;
  uint32_t forced_words;     // 0 = sized per prime
  uint32_t word_cap;         // words a quarter of the L2 cache holds, for the sizing
  uint32_t mask;             // words of the current prime - 1
  uint32_t count;            // indices entered for the current prime
};

// Allocates the words for up to max_entries entries (at most 32768) and,
// with forced_bytes from -H (0 = none), fixes the word count at
// forced_bytes/4 within NATIVE_FILTER_MIN_WORDS ... NATIVE_FILTER_MAX_WORDS.
// values is the array the indices refer to.
void native_filter_init(native_filter_t *f, uint32_t max_entries, uint32_t forced_bytes,
                        const uint64_t *values);
void native_filter_free(native_filter_t *f);
// Bytes of words used for a prime with `entries` entries.
uint32_t native_filter_bytes(const native_filter_t &f, uint32_t entries);

// Sets the filter up for up to `entries` entries (at most the init's
// max_entries): the word count for that many, a multiple of 16, whose words
// the insertion run that follows clears before it enters any.
void native_filter_start(native_filter_t *f, uint32_t entries);

inline uint32_t native_filter_word(const native_filter_t &f, uint64_t v) {
  return (uint32_t)(v >> 15) & f.mask;
}
inline uint32_t native_filter_bits(uint64_t v) {
  return 1u << (v & 31) | 1u << (v >> 5 & 31) | 1u << (v >> 10 & 31) | 1u << ((uint32_t)v >> 27);
}

// 1 when the four bits of v are set, else 0 and v was not entered.
inline uint32_t native_filter_may_hold(const native_filter_t &f, uint64_t v) {
  const uint32_t bits = native_filter_bits(v);
  return (uint32_t)((f.words[native_filter_word(f, v)] & bits) == bits);
}

// The tail of one block of the vector insertion runs, entries b ... b +
// size - 1 of the values with their words and bits made up to entry b + i:
// the rest made one at a time while the end mark (values[0] again, after
// index 0) has not come, that is while n == size; then the block's n
// entries before the mark entered, each an OR of its bits into its word.
// Returns n.
inline uint32_t native_filter_enter_block(const native_filter_t &c, uint32_t b, uint32_t i,
                                          uint32_t size, uint32_t n, uint32_t *word,
                                          uint32_t *bits) {
  const uint64_t *const v = c.values;
  for (; i < size && n == size; i++) {
    word[i] = native_filter_word(c, v[b + i]);
    bits[i] = native_filter_bits(v[b + i]);
    if (b + i != 0 && v[b + i] == v[0]) n = i;
  }
#pragma GCC unroll 4
  for (uint32_t k = 0; k < n; k++) c.words[word[k]] |= bits[k];
  return n;
}

// Clears the prime's words, then enters values[0], values[1], ... as
// indices 0, 1, ... up to the first
// j >= 1 with values[j] == values[0], which must come by j = m, and returns
// that j (also left in f.count). AVX2 only (cpu_has_avx2_fma()).
uint32_t native_filter_insert_run_avx2(native_filter_t &f, uint32_t m);

// The positions c < n, in increasing order, whose v[c] the filter may hold
// (native_filter_may_hold), written to out; returns their count. Nearly all
// giant-step lookups end here. AVX2 only.
uint32_t native_filter_pass_avx2(const native_filter_t &f, const uint64_t *v, uint32_t n,
                                 uint32_t *out);

// The same two with AVX-512 (cpu_has(CPU_AVX2_FMA | CPU_AVX512)), sixteen
// values at a time: alone, an insertion about 1.1 times and a lookup about
// 1.05-1.08 times cheaper than with AVX2.
uint32_t native_filter_insert_run_avx512(native_filter_t &f, uint32_t m);
uint32_t native_filter_pass_avx512(const native_filter_t &f, const uint64_t *v, uint32_t n,
                                   uint32_t *out);

// The index j < f.count with values[j] == v, or HASH_NONE: the values read
// four at a time. AVX2 only.
uint32_t native_filter_find_avx2(const native_filter_t &f, uint64_t v);
