// Applying factors files to the sieve file (-r), through the program: the
// terms named leave the file, which is rewritten as the delete action
// writes it; a bad line changes nothing; applying twice removes nothing the
// second time; a run killed while it rewrites leaves a whole sieve file,
// and its temporary file goes with the next rewrite.
#include <gtest/gtest.h>

#include <cinttypes>

#include "reference.h"
#include "run_quorvex.h"
#include "sieve_file/sequences.h"

namespace {

const char BANNER[] = "quorvex 1.5.20 -- A sieve for the Veldane projects.\n";

// 2*5^n-1 for n = 10, 12, 14 (sieved to 10^5), 2*5^n+1 for n = 5, 7,
// 4*5^n+1 for n = 3, 4.
const char SIEVE[] =
    "ABCD 2*5^$a-1 [10] // Sieved to 100000\n"
    "2\n"
    "# a comment\n"
    "2\n"
    "ABCD 2*5^$a+1 [5]\n"
    "2\n"
    "ABCD 4*5^$a+1 [3]\n"
    "1\n";
const char READ[] = "Reading `qvxdata.txt' ...\nRead 7 terms for 3 sequences from ABCD format file "
                    "`qvxdata.txt'.\n";

std::string line(uint64_t p, uint32_t k, uint32_t n, int32_t c) {
  EXPECT_TRUE(is_prime(p) && divides_exact(k, c, n, p)) << p << " " << k << " " << n;
  char text[64];
  snprintf(text, sizeof text, "%" PRIu64 " | %u*5^%u%+d\n", p, k, n, c);
  return text;
}

// 2*5^10-1 = 17*79*14543, 2*5^5+1 = 7*19*47, 2*5^7+1 = 37*41*103,
// 4*5^3+1 = 3*167, 4*5^4+1 = 41*61.
TEST(RemoveFactors, TermsLeaveAndTheFileIsRewritten) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  // The first term of 2*5^n-1 (its header moves to n = 12), every term of
  // 2*5^n+1 (the sequence goes), a term again and a term never in the file.
  scratch.write("a.txt", line(14543, 2, 10, -1) + line(7, 2, 5, 1) + line(79, 2, 10, -1));
  scratch.write("b.txt", line(41, 2, 7, 1) + "\n" + line(3, 4, 7, 1) + line(19, 2, 5, 1));
  run_result_t run = scratch.run({"-r", "a.txt", "--remove-factors", "b.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(BANNER) + READ +
                         "Removed all 2 terms for sequence 2*5^n+1 from the sieve.\n"
                         "Removed 3 terms with a factor from the sieve.\n"
                         "3 factor lines named terms no longer in the sieve.\n"
                         "Wrote 4 terms for 2 sequences to ABCD format file `qvxdata.txt'.\n");
  // The depth stays, on the first header only.
  const char after[] =
      "ABCD 2*5^$a-1 [12] // Sieved to 100000 with brindle\n"
      "2\n"
      "ABCD 4*5^$a+1 [3]\n"
      "1\n";
  EXPECT_EQ(scratch.read("qvxdata.txt"), after);
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"a.txt", "b.txt", "qvxdata.txt"}));

  // Applied again, the same lines remove nothing; --sieved-to sets the depth.
  run = scratch.run({"-r", "b.txt", "-r", "a.txt", "--sieved-to", "2e6"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with_text(run.out,
                             "Removed 0 terms with a factor from the sieve.\n"
                             "6 factor lines named terms no longer in the sieve.\n"
                             "Wrote 4 terms for 2 sequences to ABCD format file `qvxdata.txt'.\n"))
      << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt"),
            "ABCD 2*5^$a-1 [12] // Sieved to 2000000 with brindle\n"
            "2\n"
            "ABCD 4*5^$a+1 [3]\n"
            "1\n");

  // The last terms go: an empty file.
  scratch.write("c.txt", line(61, 4, 4, 1) + line(3, 4, 3, 1) + line(113, 2, 12, -1) +
                             line(7, 2, 14, -1));
  run = scratch.run({"-r", "c.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with_text(run.out,
                             "Removed 4 terms with a factor from the sieve.\n"
                             "0 factor lines named terms no longer in the sieve.\n"
                             "Wrote 0 terms for 0 sequences to ABCD format file `qvxdata.txt'.\n"))
      << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt"), "");
}

TEST(RemoveFactors, ABadLineIsReportedAndChangesNothing) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  scratch.write("f.txt",
                "13 | 2*5^10-1\n"          // wrong prime
                "14543 | 2*5^12-1\n"       // wrong term
                "14543 | 2*5^10-\n"        // cut line
                "1454" +
                    line(47, 2, 5, 1) +    // a cut line glued to a whole one: 145447
                    "251 | 2*5^3+1\n"      // the prime term itself
                    "14543 | 2*5^10-1 x\n" +
                    line(167, 4, 3, 1));
  run_result_t run = scratch.run({"-r", "f.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            std::string(BANNER) + READ +
                "WARNING: Line 1: Factor does not divide its term in factors file `f.txt'.\n"
                "WARNING: Line 2: Factor does not divide its term in factors file `f.txt'.\n"
                "WARNING: Line 3: Malformed line in factors file `f.txt'.\n"
                "WARNING: Line 4: Factor not below its term in factors file `f.txt'.\n"
                "WARNING: Line 5: Factor not below its term in factors file `f.txt'.\n"
                "WARNING: Line 6: Malformed line in factors file `f.txt'.\n"
                "Removed 1 term with a factor from the sieve.\n"
                "0 factor lines named terms no longer in the sieve.\n"
                "Wrote 6 terms for 3 sequences to ABCD format file `qvxdata.txt'.\n");
  EXPECT_EQ(scratch.read("qvxdata.txt"),
            "ABCD 2*5^$a-1 [10] // Sieved to 100000 with brindle\n"
            "2\n"
            "2\n"
            "ABCD 2*5^$a+1 [5]\n"
            "2\n"
            "ABCD 4*5^$a+1 [4]\n");
  // The warnings are logged.
  EXPECT_NE(scratch.read("quorvex.log").find("WARNING: Line 3: Malformed line in factors file"),
            std::string::npos);
}

// A block of zeros, as a crash leaves it, costs only the line it stands
// in: every line after it is applied.
TEST(RemoveFactors, AZeroBlockHidesNoLaterLine) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  scratch.write("f.txt", line(14543, 2, 10, -1) + "7 | 2*5^" + std::string(4096, '\0') + "\n" +
                             line(41, 2, 7, 1) + line(61, 4, 4, 1));
  run_result_t run = scratch.run({"-r", "f.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("WARNING: Line 2: NUL byte in factors file `f.txt', 1 line skipped.\n"
                         "Removed 3 terms with a factor from the sieve.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt"),
            "ABCD 2*5^$a-1 [12] // Sieved to 100000 with brindle\n"
            "2\n"
            "ABCD 2*5^$a+1 [5]\n"
            "ABCD 4*5^$a+1 [3]\n");
}

TEST(RemoveFactors, AMissingFileLeavesTheSieveFileAlone) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  scratch.write("a.txt", line(14543, 2, 10, -1));
  run_result_t run = scratch.run({"-r", "a.txt", "-r", "missing.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(BANNER) + READ + "ERROR: Failed to open input file `missing.txt'.\n");
  EXPECT_EQ(scratch.read("qvxdata.txt"), SIEVE);
}

// --sieved-to records where the next range starts. A checkpoint of the
// same sequences in the folder shows how far their range has come: a depth
// above it would leave the primes between unsieved, and is refused. A depth
// below the file's own is recorded with a warning.
TEST(RemoveFactors, SievedToNeverPassesACheckpointOfTheSequences) {
  seq_count = 0;
  add_sequence(2, -1);
  add_sequence(2, +1);
  add_sequence(4, +1);
  char checkpoint[256];
  snprintf(checkpoint, sizeof checkpoint,
           "pmin=1000300000,factor_count=0,cpu_secs=1.000,frac_done=0.000300,"
           "range_start=1000000000,range_end=2000000000,sequences=%016" PRIx64
           ",sieve_start=1000000000\n",
           sequence_set_hash());
  const std::string other_sequences =
      "pmin=1000300000,factor_count=0,cpu_secs=1.000,frac_done=0.000300,"
      "range_start=1000000000,range_end=2000000000,sequences=0123456789abcdef,"
      "sieve_start=1000000000\n";
  const std::string refusal =
      "ERROR: --sieved-to 3000000000000 lies above pmin=1000300000 of checkpoint "
      "`checkpoint.txt': the primes between are not sieved yet.\n";
  struct case_t {
    std::string checkpoint;
    std::vector<std::string> args;
    std::string message;  // the error, or the end of the output
    const char *depth;    // the depth recorded, or null: the file unchanged
  } cases[] = {
      {checkpoint, {"--sieved-to", "3e12"}, refusal, nullptr},
      // With -u the checkpoint of that name is the one that tells.
      {checkpoint, {"--sieved-to", "3e12", "-u", "7"}, "", "3000000000000"},
      {checkpoint, {"--sieved-to", "1000300000"}, "", "1000300000"},
      {other_sequences, {"--sieved-to", "3e12"}, "", "3000000000000"},
      {"", {"--sieved-to", "50000"},
       "WARNING: --sieved-to 50000 is below the depth 100000 that `qvxdata.txt' records.\n",
       "50000"},
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", SIEVE);
    scratch.write("a.txt", "");
    if (!c.checkpoint.empty()) scratch.write("checkpoint.txt", c.checkpoint);
    std::vector<std::string> args = {"-r", "a.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result_t run = scratch.run(args);
    const std::string what = c.args[1] + " " + c.checkpoint;
    if (c.depth == nullptr) {
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(run.out, std::string(BANNER) + READ + c.message) << what;
      EXPECT_EQ(scratch.read("qvxdata.txt"), SIEVE) << what;
    } else {
      EXPECT_EQ(run.status, 0) << what << run.out;
      if (c.message.empty()) {
        EXPECT_EQ(run.out.find("WARNING: "), std::string::npos) << what << run.out;
      } else {
        EXPECT_NE(run.out.find(c.message), std::string::npos) << what << run.out;
      }
      EXPECT_EQ(scratch.read("qvxdata.txt").rfind(std::string("ABCD 2*5^$a-1 [10] // Sieved to ") +
                                                       c.depth + " with brindle\n", 0),
                0u)
          << what;
    }
    if (!c.checkpoint.empty()) {
      EXPECT_EQ(scratch.read("checkpoint.txt"), c.checkpoint);
    }
  }
}

// A large file, so that the rewrite takes a while: the program is killed
// the moment its new file shows up in the folder, and at times after.
// Whatever the moment, the sieve file is the old one or the new one, whole.
TEST(RemoveFactors, KilledWhileRewritingLeavesAWholeFile) {
  const uint32_t COUNT = 300000;
  std::string old_file = "ABCD 2*5^$a+1 [1] // Sieved to 3\n", new_file, factors;
  for (uint32_t n = 2; n <= COUNT; n++) old_file += "1\n";
  // 3 divides 2*5^n+1 for every even n: the odd exponents remain.
  new_file = "ABCD 2*5^$a+1 [1] // Sieved to 3 with brindle\n";
  for (uint32_t n = 3; n <= COUNT; n += 2) new_file += "2\n";
  for (uint32_t n = 2; n <= COUNT; n += 2) factors += "3 | 2*5^" + std::to_string(n) + "+1\n";

  bool killed_during = false;
  for (int delay_us : {0, 0, 200, 1000, 5000, 20000}) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", old_file);
    scratch.write("f.txt", factors);
    const std::vector<std::string> before = scratch.files();
    pid_t child = scratch.start({"-r", "f.txt"});
    bool ended = false;
    for (;;) {
      if (waitpid(child, nullptr, WNOHANG) == child) {
        ended = true;
        break;
      }
      if (scratch.files().size() > before.size()) break;  // the new file has begun
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      kill(child, SIGKILL);
      scratch.finish(child);
    }
    std::string sieve = scratch.read("qvxdata.txt");
    EXPECT_TRUE(sieve == old_file || sieve == new_file) << "delay " << delay_us;
    if (sieve == old_file) killed_during = true;
    // The next rewrite of the file removes what the killed one left.
    EXPECT_EQ(scratch.run({"-d", "4"}).status, 0);
    EXPECT_EQ(scratch.files(), before) << "delay " << delay_us;
  }
  EXPECT_TRUE(killed_during) << "no kill landed before the new file replaced the old";
}

}  // namespace
