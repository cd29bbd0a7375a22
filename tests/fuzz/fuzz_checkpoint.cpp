// Fuzz target: the checkpoint resume. The input is the checkpoint file; the
// range is fixed. A resume must start inside the range and take over the
// checkpoint's factor count only when it takes its prime.
#include <cstdio>
#include <cstdlib>

#include "base/settings.h"
#include "base/cpu.h"
#include "env/report.h"
#include "fuzz_support.h"
#include "commit/commit.h"

static const uint64_t RANGE_START = 1000000000000;
static const uint64_t RANGE_END = 1001000000000;
static const uint32_t NO_COUNT = 0xdeadbeef;
// No sequences: the factors file, if any, removes nothing.
static split_t split;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = write_scratch("checkpoint.txt", data, size);
  file_names.checkpoint = path.data();
  prime_range.start = prime_range.requested_start = RANGE_START;
  prime_range.pmax = RANGE_END;
  run_reader(
      [&] {
        factor_count = NO_COUNT;
        uint64_t start = resume_checkpoint(split, RANGE_START, RANGE_END);
        if (start == RANGE_START) {
          if (factor_count != NO_COUNT) fuzz_fail("factor count taken from an unused checkpoint");
        } else if (!(RANGE_START < start && start < RANGE_END)) {
          fuzz_fail("resumed at %llu, outside the range", (unsigned long long)start);
        }
        // The restored values go into the progress line and the next
        // checkpoint, which must read back the same.
        uint64_t count = factor_count;
        report_progress(start, 0, 0);
        report_progress(start, 12345, 12345);
        if (start == RANGE_START) return;
        std::string again = scratch_path("checkpoint-again.txt");
        file_names.checkpoint = again.data();
        write_checkpoint(start);
        factor_count = NO_COUNT;
        if (resume_checkpoint(split, RANGE_START, RANGE_END) != start || factor_count != count)
          fuzz_fail("a rewritten checkpoint reads back differently");
        remove(again.c_str());
      },
      [] {
        file_names.checkpoint = nullptr;
        factor_count = 0;
        set_cpu_seconds(0);
      });
  return 0;
}
