// Fuzz target: the sieve file as the run takes it, read and then split into
// subsequences with their residue lists, where the sequence checks meet
// what the reader let through.
#include <cstdlib>
#include <set>
#include <utility>

#include "base/settings.h"
#include "fuzz_support.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

// Bits of subsequence bit arrays beyond which an input is only read: a file
// spanning exponents 0 to 2^32 in many residue classes asks for more memory
// than the target has.
static const uint64_t SPLIT_BITS_LIMIT = UINT64_C(1) << 28;

static uint64_t split_bits() {
  uint32_t low = UINT32_MAX, high = 0;
  std::set<std::pair<uint32_t, uint32_t>> classes;
  for (uint32_t s = 0; s < seq_count; s++)
    for (uint32_t t = 0; t < seqs[s].term_count; t++) {
      uint32_t n = seqs[s].terms[t];
      low = n < low ? n : low;
      high = n > high ? n : high;
      classes.insert({s, n % 60});
    }
  return (uint64_t)(high / 60 - low / 60 + 1) * classes.size();
}

static split_t split;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = write_scratch("sieve.txt", data, size);
  run_reader(
      [&] {
        if (read_abcd_file(path.c_str()) == 0 || split_bits() > SPLIT_BITS_LIMIT) return;
        split = split_sequences(0);
        uint64_t bits = 0;
        for (uint32_t u = 0; u < split.subseq_count; u++) {
          const subseq_t &subseq = split.subseqs[u];
          if (subseq.seq >= seq_count || subseq.d >= split.q)
            fuzz_fail("subsequence %u: sequence %u, d = %u", u, subseq.seq, subseq.d);
          for (uint32_t t = 0; t <= split.mmax - split.mmin; t++)
            bits += subseq.bits[t / 32] >> (t % 32) & 1;
        }
        if (bits == 0) fuzz_fail("no term left after the split");
      },
      [] {
        seqs = nullptr;
        seq_count = seq_alloc = 0;
        split = {};
        prime_range.pmin = 0;
      },
      true);
  return 0;
}
