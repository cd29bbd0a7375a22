// Fuzz target: the Legendre cache reader. The input is the cache file; the
// sequences are those of corpus/abcd/cache_sequences.txt, read and split at
// start, and every one of them is looked up as the table builder would.
// corpus/cache/valid.bin is the cache the program writes for them:
//   quorvex -c -i corpus/abcd/cache_sequences.txt -p 2000000 -P 2000001
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/sequences.h"
#include "subseq/cache_file.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"

static std::vector<uint32_t> table_lengths;
static split_t split;  // kept for the whole run

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  read_abcd_file(FUZZ_CORPUS_DIR "/abcd/cache_sequences.txt");
  split = split_sequences(0);
  for (uint32_t s = 0; s < seq_count; s++)
    table_lengths.push_back(legendre_length(seqs[s].c, square_free_part(seqs[s].k), seqs[s].parity));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = write_scratch("qvxcache.bin", data, size);
  std::string missing = scratch_path("missing.bin");
  run_reader(
      [&] {
        if (!cache_open(path.c_str())) fuzz_fail("the cache file was not opened");
        for (uint32_t s = 0; s < seq_count; s++) {
          free(cache_find(s, table_lengths[s]));
        }
        cache_close();
      },
      // An open that finds no file first drops what an earlier open left.
      [&] { cache_open(missing.c_str()); });
  return 0;
}
