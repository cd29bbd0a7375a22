// Fuzz target: the ABCD sieve file reader on a file holding the input.
// Besides ending in the program's own message, a file that is read must
// account for every term it reported.
#include <cstdlib>

#include "base/settings.h"
#include "fuzz_support.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/sequences.h"

static void reset_sequences() {
  for (uint32_t i = 0; i < seq_count; i++) free(seqs[i].terms);
  free(seqs);
  seqs = nullptr;
  seq_count = seq_alloc = 0;
  prime_range.pmin = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = write_scratch("sieve.txt", data, size);
  run_reader(
      [&] {
        uint32_t terms = read_abcd_file(path.c_str());
        uint64_t total = 0;
        for (uint32_t i = 0; i < seq_count; i++) {
          if (seqs[i].term_count == 0) fuzz_fail("sequence %u holds no term", i);
          total += seqs[i].term_count;
        }
        if (total != terms)
          fuzz_fail("%u terms reported, %llu in the table", terms, (unsigned long long)total);
      },
      reset_sequences);
  return 0;
}
