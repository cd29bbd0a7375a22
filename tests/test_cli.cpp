// The program's command line and run flow, run as a user runs it: banner and
// usage, option-argument errors, the checks of the run flow in their order,
// the argument file and the per-process file names.
#include <gtest/gtest.h>

#include "run_quorvex.h"

namespace {

// Output is compared with this text character by character. The same version line is spelled out
// again in the cases of WordsAndLineEnds, where ends_with(expected, BANNER) decides whether
// NO_SIEVE is appended, so a new version number has to go into both places.
const char BANNER[] = "quorvex 1.5.20 -- A sieve for the Veldane projects.\n";

// The help tests compare the whole output with BANNER followed by this text, so blanks, line
// breaks and the order of the options all count. A change to the program's help has to be made
// here too.
const char USAGE[] =
    "Usage: quorvex [OPTION ...]\n"
    " -n --create S N0 N1   Create `qvxdata.txt' with every n, N0 <= n < N1, of the\n"
    "                        sequences S, such as 1382*5^n+1,24518*5^n-1.\n"
    "    --force            Let -n replace an existing file.\n"
    " -d --delete K         Delete the sequence K*5^n+/-1 from `qvxdata.txt'.\n"
    "                        K may name one sign: 1382*5^n-1 deletes that one.\n"
    " -r --remove-factors F Remove the terms with a factor in factors file F from the\n"
    "                        sieve (repeatable).\n"
    "    --sieved-to P      With -r, record that the sieve is sieved to P.\n"
    " -g --newpgen K N0 N1  Generate a NewPGen file for K*5^n+/-1 with N0 <= n < N1.\n"
    " -a --abc K N0 N1      Generate an ABC file for K*5^n+/-1 with N0 <= n < N1.\n"
    "                        K may name one sign: 1382*5^n-1 writes `1382-1.txt'.\n"
    "    --overview         Print the sieve file's sequences and depth, the memory\n"
    "                        sieving needs and the terms sieving to P1 would remove.\n"
    " -i --input FILE       Read sieve from FILE instead of `qvxdata.txt'.\n"
    " -p --pmin P0          Sieve for factors p in the range P0 <= p <= P1 instead\n"
    " -P --pmax P1           of reading ranges from work file `qvxwork.txt'.\n"
    " -s --small-primes     Let ranges start at or below the largest k, down to 3.\n"
    "    --stop-rate S      End the range early once removing a term takes more CPU\n"
    "                        seconds than S, the time of one primality test.\n"
    " -u --uid STRING       Append -STRING to base of per-process file names.\n"
    " -c --cache            Save Legendre symbol tables to `qvxcache.bin'.\n"
    " -C --cache-file FILE  Load (or save) Legendre symbol tables from (or to) FILE.\n"
    "    --sse2             Use SSE2 vector optimisations.\n"
    "    --no-sse2          Don't use SSE2 vector optimisations.\n"
    "    --native           Use native 64-bit integer arithmetic. (Default)\n"
    " -l --L1-cache SIZE    Assume L1 data cache is SIZE Kb.\n"
    " -L --L2-cache SIZE    Assume L2 cache is SIZE Kb.\n"
    " -B --baby METHOD      Use METHOD for baby step mulmods.\n"
    " -G --giant METHOD     Use METHOD for giant step mulmods.\n"
    " -H --hashtable SIZE   Force use of a SIZE Kb hashtable.\n"
    " -Q --subseq Q         Force sieving k*5^n+c as subsequences (k*5^d)*(5^Q)^m+c.\n"
    " -D --duplicates       Report factors that don't eliminate any composite.\n"
    " -t --threads N        Sieve with N worker threads (0: every CPU).\n"
    " -q --quiet            Write factors to the factors file only, not the console.\n"
    " -z --idle             Run at idle priority. (Default)\n"
    " -Z --no-idle          Don't adjust priority.\n"
    " -v --verbose          Print some extra messages. -vv prints more.\n"
    " -h --help             Print this help.\n"
    "    --version          Print the version.\n"
    "\n"
    "Without arguments (normal usage), read sieve from `qvxdata.txt', read ranges\n"
    "A,B from `qvxwork.txt', sieve for factors p in the range A*10^9 <= p <= B*10^9.\n";

// A small sieve file: kmax = 5678, sieved to 10^9.
const char SIEVE[] =
    "ABCD 1234*5^$a+1 [100] // Sieved to 1000000000\n"
    "4\n"
    "12\n"
    "ABCD 5678*5^$a-1 [7]\n";
const char SIEVE_READ[] = "Read 4 terms for 2 sequences from ABCD format file `qvxdata.txt'.\n";
// The status line shown while the file is read, a line of its own where
// the console is no terminal.
const char READING[] = "Reading `qvxdata.txt' ...\n";
// The landing point of runs in a folder without a sieve file: seeing it proves that the options
// and the checks before the sieve is opened were passed. It already holds the reading line, so it
// follows BANNER directly, without READING.
const char NO_SIEVE[] =
    "Reading `qvxdata.txt' ...\nERROR: Failed to open input file `qvxdata.txt'.\n";

// Adds 8 characters to the message, 7 for the prefix and 1 for the line end. RangeCheck counts on
// that 8 when it cuts the last line off the screen text.
std::string error_line(const std::string &message) { return "ERROR: " + message + "\n"; }

// compare() clamps the count to the length of text, so a text shorter than start compares as
// different and needs no length check of its own.
bool starts_with(const std::string &text, const std::string &start) {
  return text.compare(0, start.size(), start) == 0;
}
// The length is tested first because the subtraction is unsigned: with a shorter text it would
// wrap to a huge position and compare() would throw instead of giving false.
bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}


// Compares the raw output, not one passed through screen_lines, and wants standard error empty:
// help that was asked for goes to standard output.
TEST(Usage, HelpPrintsBannerAndUsageLineForLine) {
  scratch_t scratch;
  run_result_t run = scratch.run({"-h"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(BANNER) + USAGE);
  EXPECT_EQ(run.err, "");
  // Help ends before the log file name exists: nothing is written.
  EXPECT_TRUE(scratch.files().empty());
}

// Each row carries something that would end the run with an error if -h were not there: -c with
// -C, a bad Q together with -g, -a and a stray word, or an input file that does not exist. Status
// 0 and the plain help text show that none of it was looked at.
TEST(Usage, HelpComesBeforeEveryLaterCheck) {
  scratch_t scratch;
  // Only the first element is spelled out as a vector. It fixes the element type of the list; the
  // bare braces after it have no type of their own to deduce one from.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-c", "-C", "x.bin", "--help"},
        {"-Q", "90", "-g", "5", "-a", "5", "-h", "extra"},
        {"-u", "7", "-i", "missing.txt", "-h"}}) {
    run_result_t run = scratch.run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(BANNER) + USAGE) << args[0];
  }
  EXPECT_TRUE(scratch.files().empty());
}

// A message quotes the option by its full long name even when it was abbreviated or joined with an
// equals sign, so --pmi 12x is reported as --pmin 12x, while a short option stays short. The large
// values sit on limits: 18446744073709551616 is 2^64 and no longer fits 64 bits,
// 4611686018427387904 is 2^62, and 4294967296 is 2^32, which would turn into 0 if it were cut to
// 32 bits. The thread rows list forms that strtoul would accept, such as a leading blank, a sign
// or trailing letters.
TEST(Options, ArgumentErrorsNameTheFormUsed) {
  struct case_t {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-p", "1.5e9"}, "-p 1.5e9: argument is malformed."},
      {{"--pmin", "1.5e9"}, "--pmin 1.5e9: argument is malformed."},
      {{"--pmin=1.5e9"}, "--pmin 1.5e9: argument is malformed."},
      {{"--pmi", "12x"}, "--pmin 12x: argument is malformed."},
      {{"-p", "12x"}, "-p 12x: argument is malformed."},
      {{"-P", "2e19"}, "-P 2e19: argument is out of range."},
      {{"--pmax", "18446744073709551616"},
       "--pmax 18446744073709551616: argument is out of range."},
      {{"-P", "1e9x"}, "-P 1e9x: argument is malformed."},
      // A short option after a long one is still reported in its short form.
      {{"--pmax", "5", "-p", "1e99"}, "-p 1e99: argument is out of range."},
      {{"-H", "2097153"}, "-H 2097153: argument is above the limit of 2097152 Kb."},
      {{"--hashtable", "4294967296"},
       "--hashtable 4294967296: argument is above the limit of 2097152 Kb."},
      {{"-t", "1025"}, "-t 1025: argument is above the limit of 1024."},
      {{"-t", "99999999999999999999999"},
       "-t 99999999999999999999999: argument is above the limit of 1024."},
      // A thread count is decimal digits and nothing else.
      {{"--threads", "-1"}, "--threads -1: argument is malformed."},
      {{"-t", "abc"}, "-t abc: argument is malformed."},
      {{"-t", ""}, "-t : argument is malformed."},
      {{"-t", "2x"}, "-t 2x: argument is malformed."},
      {{"-t", " 2"}, "-t  2: argument is malformed."},
      {{"-t", "+2"}, "-t +2: argument is malformed."},
      {{"--threads=0x10"}, "--threads 0x10: argument is malformed."},
      {{"--sieved-to", "1.5e9"}, "--sieved-to 1.5e9: argument is malformed."},
      {{"--sieved-to=4611686018427387904"},
       "--sieved-to 4611686018427387904: argument is out of range."},
  };
  // One folder serves all cases, so the check after the loop covers every run at once: no log file
  // may appear, since these errors come before the log has a name.
  scratch_t scratch;
  for (const case_t &c : cases) {
    run_result_t run = scratch.run(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    // Before the banner, to the console only.
    EXPECT_EQ(run.out, error_line(c.message));
  }
  EXPECT_TRUE(scratch.files().empty());
}

// The parser's own diagnostic is followed by a pointer to -h on the same
// stream; -A ends silently.
TEST(Options, ParserFailuresExitWithoutErrorMessage) {
  // Shared by all runs, so a single file left by one of them fails the check at the end.
  scratch_t scratch;
  const std::string TRY = "Try `quorvex -h' for help.\n";
  // The rows cover unknown options, options whose argument is missing, and --ca, which is the
  // start of both --cache and --cache-file and so names neither. With -A3 -h the run fails at -A
  // before the -h behind it can print the help.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-x"}, {"--no-such-option"}, {"-p"}, {"--pmin"},
        {"-A", "3"}, {"-A3", "-h"}, {"--ca"}}) {
    run_result_t run = scratch.run(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    // The second character of the first argument tells the -A rows, which must leave both streams
    // empty, from the others.
    if (args[0][1] != 'A') {
      // Three checks work together: something must stand before the pointer, it must end with its
      // own line break, and the first place where the pointer is found must also be the last
      // possible one, so it is printed exactly once.
      EXPECT_GT(run.err.size(), TRY.size()) << args[0];
      EXPECT_TRUE(ends_with(run.err, "\n" + TRY)) << run.err;
      EXPECT_EQ(run.err.find(TRY), run.err.size() - TRY.size()) << run.err;
    } else {
      EXPECT_EQ(run.err, "") << args[0];
    }
  }
  EXPECT_TRUE(scratch.files().empty());
}

// --version prints the banner alone, before any check; --v, --ve, --ver and
// --verb still mean --verbose, and --vers --version.
TEST(Options, VersionPrintsTheBanner) {
  // The first group of runs needs an empty folder and the second needs a sieve file, so the order
  // of the two loops matters.
  scratch_t scratch;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--version"}, {"--vers"}, {"-c", "-C", "x", "--version", "-h"},
        {"--version", "extra", "-i", "missing.txt"}}) {
    run_result_t run = scratch.run(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out, BANNER) << args[0];
    EXPECT_EQ(run.err, "");
  }
  // Has to stay ahead of the write that follows, which puts a file into the folder.
  EXPECT_TRUE(scratch.files().empty());
  scratch.write("qvxdata.txt", SIEVE);
  for (const char *verbose : {"--v", "--ve", "--ver", "--verb"}) {
    // The action -d 1 lets the run end with status 0. If one of these abbreviations were taken for
    // --version, the output would be the banner and nothing more, which the last check rules out.
    run_result_t run = scratch.run({verbose, "-d", "1"});
    EXPECT_EQ(run.status, 0) << verbose;
    EXPECT_EQ(run.err, "") << verbose;
    EXPECT_NE(run.out, BANNER) << verbose;
  }
}

TEST(Options, ZeroWithAnyExponentIsZero) {
  // 0e-1 has the exponent 4294967295: it must end at once, like -p 0.
  scratch_t plain, exponent, long_form;
  // The plain zero is the yardstick: it passes the parser and the run stops only at the missing
  // sieve file. The other two forms must match its raw output byte for byte, and each run has a
  // folder of its own so that all three start from the same empty state.
  run_result_t a = plain.run({"-p", "0"});
  run_result_t b = exponent.run({"-p", "0e-1"}, 20);
  run_result_t c = long_form.run({"--pmin", "0e5"}, 20);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(screen_lines(a.out), std::string(BANNER) + NO_SIEVE);
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(c.status, a.status);
  EXPECT_EQ(c.out, a.out);
}

// Each check of the run flow, and that an earlier one wins over a later one.
TEST(RunFlow, ChecksInTheirOrder) {
  // Rows with two mistakes fix the order: Q=7 is reported before -c with -C, that pair before -g
  // with -a, and that pair before a stray word. Q=90 divides 720, so only the test for a multiple
  // of 60 catches it; Q=480 is 8 times 60, so only the test for a divisor of 720 does. For -g and
  // -a the two words after K are N0 and N1, so the third one, 30, is the first unhandled argument.
  struct case_t {
    std::vector<std::string> args;
    bool with_sieve;
    const char *message;
  } cases[] = {
      {{"-Q", "90"}, true, "Subsequence base exponent Q=90 is not a multiple of 60."},
      {{"-Q", "480"}, true, "Subsequence base exponent Q=480 is not a divisor of 720."},
      // --su still abbreviates --subseq alone.
      {{"--su", "90"}, true, "Subsequence base exponent Q=90 is not a multiple of 60."},
      {{"--subseq=7", "-c", "-C", "c.bin"}, true,
       "Subsequence base exponent Q=7 is not a multiple of 60."},
      {{"-c", "-C", "c.bin"}, false,
       "-c --cache and -C --cache-file switches are mutually exclusive."},
      {{"-c", "-C", "c.bin", "-g", "1", "-a", "2"}, false,
       "-c --cache and -C --cache-file switches are mutually exclusive."},
      {{"-g", "1234", "-a", "1234"}, false, "Switches -g and -a are mutually exclusive."},
      {{"-g", "1234", "-a", "1234", "x"}, false, "Switches -g and -a are mutually exclusive."},
      {{"stray"}, false, "Unhandled argument stray."},
      {{"-p", "5", "one", "two"}, false, "Unhandled argument one."},
      {{"-g", "1234", "10", "20", "30"}, false, "Unhandled argument 30."},
      {{"-a", "1234", "10", "20", "30", "40"}, false, "Unhandled argument 30."},
      // The actions that write the sieve file go alone, and with no export.
      {{"-n", "2*5^n+1", "1", "9", "-g", "2"}, false, "Switches -n and -g are mutually exclusive."},
      {{"-a", "2", "-n", "2*5^n+1", "1", "9"}, false, "Switches -n and -a are mutually exclusive."},
      {{"-n", "2*5^n+1", "-d", "2", "1", "9"}, false, "Switches -n and -d are mutually exclusive."},
      {{"--create=2*5^n+1", "-r", "f.txt", "1", "9"}, false,
       "Switches -n and -r are mutually exclusive."},
      {{"-d", "2", "-r", "f.txt"}, false, "Switches -d and -r are mutually exclusive."},
      {{"-r", "f.txt", "-g", "2*5^n+1"}, false, "Switches -r and -g are mutually exclusive."},
      {{"--sieved-to", "1e9"}, false, "--sieved-to P goes with -r --remove-factors FILE."},
      {{"-n", "2*5^n+1", "1"}, false, "-n --create needs N0 and N1 after the sequences."},
      {{"-n", "2*5^n+1", "1", "9", "10"}, false, "Unhandled argument 10."},
  };
  for (const case_t &c : cases) {
    // A new folder for each case, so the log read below holds the message of this run and not that
    // of an earlier row.
    scratch_t scratch;
    if (c.with_sieve) scratch.write("qvxdata.txt", SIEVE);
    run_result_t run = scratch.run(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    // The expected text has no reading line, so these checks must end the run before the sieve
    // file is opened, whether there is one or not.
    EXPECT_EQ(screen_lines(run.out), std::string(BANNER) + error_line(c.message));
    // From the log file name on, errors are also logged.
    std::string log = scratch.read("quorvex.log");
    EXPECT_NE(log.find(std::string("ERROR: ") + c.message + "\n"), std::string::npos)
        << c.message;
  }
}

TEST(RunFlow, AcceptedSubsequenceExponents) {
  // Besides 0, these are the multiples of 60 that divide 720: 720 / 60 = 12, and the divisors 1,
  // 2, 3, 4, 6 and 12 of that give 60, 120, 180, 240, 360 and 720. Reaching the missing sieve file
  // shows that the value was accepted.
  for (const char *q : {"0", "60", "120", "180", "240", "360", "720"}) {
    scratch_t scratch;
    run_result_t run = scratch.run({"-Q", q});
    EXPECT_EQ(screen_lines(run.out), std::string(BANNER) + NO_SIEVE) << q;
  }
}

TEST(RunFlow, CodePathAndCacheSizesWithVerbose) {
  scratch_t scratch;
  // Sizes are reported as powers of two, not as given: 24 becomes 32 and 10000 becomes 8192.
  run_result_t sse2 = scratch.run({"--sse2", "-v", "-l", "24", "-L", "10000"});
  EXPECT_EQ(screen_lines(sse2.out),
            std::string(BANNER) +
                "Using SSE2 code path, L1 data cache 32Kb (supplied), L2 cache 8192Kb "
                "(supplied).\n" +
                NO_SIEVE);
  // Sizes that are powers of two already come back unchanged, and without SSE2 the line names no
  // code path.
  run_result_t x87 = scratch.run({"--no-sse2", "--verbose", "-l", "8", "-L", "512"});
  EXPECT_EQ(screen_lines(x87.out),
            std::string(BANNER) + "L1 data cache 8Kb (supplied), L2 cache 512Kb (supplied).\n" +
                NO_SIEVE);
  // Without -v the line is absent even though a size was supplied.
  run_result_t quiet = scratch.run({"--sse2", "-l", "8"});
  EXPECT_EQ(screen_lines(quiet.out), std::string(BANNER) + NO_SIEVE);
}

// With the console in a file or a pipe, each status line is a line of its
// own: no carriage return, no message run into the one before.
TEST(RunFlow, ConsoleOffATerminalHasOneMessageALine) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  // The start equals the depth recorded in SIEVE, so no override warning comes between the reading
  // line and the summary that are matched below. The range is short enough to be sieved to its
  // end, hence status 0.
  run_result_t run = scratch.run({"-p", "1e9", "-P", "1001e6", "-Z"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
  // The 4 subsequences are the different remainders of the exponents modulo 60: 100, 104 and 116
  // give 40, 44 and 56 for the first sequence, and 7 gives 7 for the second.
  EXPECT_TRUE(starts_with(run.out, std::string(BANNER) + READING + SIEVE_READ +
                                       "Split 2 base 5 sequences into 4 base 5^60 subsequences.\n"
                                       "Building Legendre symbol lookup table for 1234*5^n+1 ...\n"
                                       "Building Legendre symbol lookup table for 5678*5^n-1 ...\n"))
      << run.out;
  // Only the tail is matched because the figures before it depend on the machine.
  EXPECT_TRUE(ends_with(run.out, " cpu sec. (expected about 0.00)\n")) << run.out;
}

TEST(RunFlow, UnrecognisedSieveFile) {
  scratch_t scratch;
  // The first line is no header, and the valid header after it must not rescue the file.
  scratch.write("qvxdata.txt", "1234\nABCD 1234*5^$a+1 [100]\n");
  run_result_t run = scratch.run({"-p", "5000", "-P", "6000"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(BANNER) + "Reading `qvxdata.txt' ...\n" +
                         error_line("Invalid or unrecognised file `qvxdata.txt'."));
}

TEST(RunFlow, ExportOfMissingSequence) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  // A start of 7 differs from the recorded depth, which brings up the warning between the reading
  // line and the summary. In range mode a start of 7 without -P would be refused, yet the error
  // here is about the sequence.
  run_result_t run = scratch.run({"-a", "999", "-p", "7"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(screen_lines(run.out),
            std::string(BANNER) + READING +
                "WARNING: --pmin=7 from command line overrides pmin=1000000000 from "
                "`qvxdata.txt'\n" +
                SIEVE_READ + error_line("999*5^n+/-1 not found in qvxdata.txt."));
  // The lookup fails before an export file is created.
  EXPECT_FALSE(scratch.exists("999.txt"));
}

// The range check of range mode, and how pmin comes from -p or the file. An
// empty checkpoint file stops the run right after the check has passed.
TEST(RunFlow, RangeCheck) {
  // 5678 is the largest k in SIEVE, so this text has to change along with that sequence.
  const std::string range_error =
      "`-p --pmin P0' and `-P --pmax P1' must satisfy 5678 < P0 < P1 < 2^62.";
  const std::string checkpoint_error = "Cannot read checkpoint from `checkpoint.txt'.";
  // With -s a range may start anywhere from 3 on; a lower -p starts at 3.
  const std::string small_primes_error =
      "`-p --pmin P0' and `-P --pmax P1' must satisfy 2 < P0 < P1 < 2^62.";
  // The rows sit on both sides of the limits. Without -s, 5678 is refused and 5679 passes; 2^62 is
  // refused and 2^62 - 1 passes, in decimal as well as in hexadecimal. With -s, a start of 0 is
  // raised to 3, so -P 4 passes as 3 < 4, while -P 3 fails since 3 < 3 does not hold. The failure
  // text of the loop prints args[1], so a row needs at least two arguments.
  struct case_t {
    std::vector<std::string> args;
    bool sieved_to;  // the file's first header carries "Sieved to"
    std::string message;
  } cases[] = {
      {{"-p", "1e9"}, true, range_error},                    // pmax is 0
      {{"-P", "2e9"}, false, range_error},                   // pmin is 0
      {{"-P", "2e9"}, true, checkpoint_error},               // pmin from the file
      {{"-P", "1e9"}, true, range_error},                    // pmin = pmax
      {{"-p", "5678", "-P", "2e9"}, false, range_error},     // pmin = kmax
      {{"-p", "5679", "-P", "2e9"}, false, checkpoint_error},
      {{"-p", "5e9", "-P", "4611686018427387904"}, false, range_error},  // 2^62
      {{"-p", "5e9", "-P", "4611686018427387903"}, false, checkpoint_error},
      {{"-p", "5e9", "-P", "0x3fffffffffffffff"}, false, checkpoint_error},
      {{"-s", "-p", "5678", "-P", "2e9"}, false, checkpoint_error},
      {{"-s", "-p", "3", "-P", "2e9"}, false, checkpoint_error},
      {{"-s", "-p", "0", "-P", "4"}, false, checkpoint_error},   // starts at 3
      {{"-s", "-P", "3"}, false, small_primes_error},             // 3 = pmax
      {{"-s", "-p", "2", "-P", "3"}, false, small_primes_error},
      {{"--small-primes", "-p", "7", "-P", "4611686018427387904"}, false, small_primes_error},
      {{"-s", "-p", "1e9"}, true, small_primes_error},           // pmax is 0
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    std::string sieve = SIEVE;
    // 24 is the length of the text searched for. If the depth in SIEVE changes, find() returns
    // npos and replace() throws, so both have to be edited together.
    if (!c.sieved_to) sieve.replace(sieve.find(" // Sieved to 1000000000"), 24, "");
    scratch.write("qvxdata.txt", sieve);
    scratch.write("checkpoint.txt", "");
    run_result_t run = scratch.run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    std::string screen = screen_lines(run.out);
    // Guards the substr() below, whose unsigned start would wrap if the screen were shorter than
    // the message. The 8 is what error_line adds.
    ASSERT_GE(screen.size(), c.message.size() + 8);
    // Comparing the cut-off tail with EXPECT_EQ, rather than asking ends_with, prints the text
    // that was really there when a row fails.
    EXPECT_EQ(screen.substr(screen.size() - c.message.size() - 8), error_line(c.message))
        << c.args[0] << " " << c.args[1];
  }
}

// The x87 and SSE2 hash tables have 16-bit slots, 64 Kb at most; the native
// path's table has no such limit.
TEST(RunFlow, ForcedHashtableSize) {
  // The size is rounded up to a power of two before it is compared with the limit: 65 becomes 128,
  // which is above 64. It is far below the 2097152 Kb that the option parser allows, so the
  // refusal comes later, in the run itself.
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  for (const char *path : {"--sse2", "--no-sse2"}) {
    run_result_t run = scratch.run({path, "-H", "65", "-p", "1e6", "-P", "2e6"});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_TRUE(
        ends_with(run.out, error_line("Hashtable size 128 Kb is too large, the limit is 64 Kb.")))
        << run.out;
  }
  // Neither path option is given, so this takes the default native path, and the same size must
  // let the range be sieved to its end.
  run_result_t native = scratch.run({"-H", "65", "-p", "1e6", "-P", "2e6"});
  EXPECT_EQ(native.status, 0) << native.out;
}

TEST(RunFlow, UidNamesPerProcessFilesOnly) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  scratch.write("checkpoint-7.txt", "");
  // The start comes from the sieve file, 10^9, so the range check passes and the run goes on to
  // the checkpoint. The empty file that stops it carries the suffix, so the run ends there only if
  // -u was applied to the name.
  run_result_t run = scratch.run({"-u", "7", "-c", "-P", "3e9"});
  EXPECT_EQ(run.status, 1);
  std::string screen = screen_lines(run.out);
  EXPECT_NE(screen.find(error_line("Cannot read checkpoint from `checkpoint-7.txt'.")),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(SIEVE_READ), std::string::npos);  // the sieve file keeps its name
  EXPECT_NE(scratch.read("quorvex-7.log").find("ERROR: Cannot read checkpoint"),
            std::string::npos);
  EXPECT_FALSE(scratch.exists("quorvex.log"));
  // The tables are saved before the checkpoint is read, so the cache file exists although the run
  // ended with an error.
  EXPECT_TRUE(scratch.exists("qvxcache.bin"));  // so does the cache file
}

TEST(ArgumentFile, FirstLineStandsForTheCommandLine) {
  // The count of 4 leaves out the program name. The second line would end the run with an error
  // about Q=90 if it were read, and the notice about the file comes ahead of the banner.
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  scratch.write("checkpoint.txt", "");
  scratch.write("quorvex-command-line.txt", "quorvex -p 1e9 -P 2e9\nignored -Q 90\n");
  // The argument file is looked at only when the command line is empty, so this run must pass no
  // option.
  run_result_t run = scratch.run({});
  EXPECT_EQ(run.status, 1);
  std::string screen = screen_lines(run.out);
  EXPECT_TRUE(starts_with(
      screen, "(Read 4 command line arguments from file `quorvex-command-line.txt').\n" +
                  std::string(BANNER) + READING + SIEVE_READ))
      << screen;
  // -p equals the file's sieved-to value: no override warning.
  EXPECT_EQ(screen.find("WARNING"), std::string::npos) << screen;
  EXPECT_TRUE(ends_with(screen, error_line("Cannot read checkpoint from `checkpoint.txt'.")))
      << screen;
}

// The word -p is taken for the program name and dropped, which leaves 1e9 as the only argument,
// and a stray one.
TEST(ArgumentFile, FirstWordIsTheProgramName) {
  scratch_t scratch;
  scratch.write("quorvex-command-line.txt", "-p 1e9");
  run_result_t run = scratch.run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "(Read 1 command line arguments from file `quorvex-command-line.txt').\n" +
                         std::string(BANNER) + error_line("Unhandled argument 1e9."));
}

TEST(ArgumentFile, WordsAndLineEnds) {
  // The line is a std::string and not a C string because some rows hold NUL bytes; those give
  // their length explicitly, 18 for the one with text. In the tab row, -Z, the tab and -v form one
  // word and x the second. The parser stops at the tab as an unknown option letter, so no banner
  // follows the notice.
  struct case_t {
    std::string line;
    const char *expected;
  } cases[] = {
      // Only blanks and line ends separate words; a tab belongs to its word.
      {"quorvex   -Z\t-v  x\n", "(Read 2 command line arguments from file "
                                "`quorvex-command-line.txt').\n"},
      // A line ended by CR LF reads as one ended by LF.
      {"quorvex -Q 90\r\n", "(Read 2 command line arguments from file "
                            "`quorvex-command-line.txt').\n"
                            "quorvex 1.5.20 -- A sieve for the Veldane projects.\n"
                            "ERROR: Subsequence base exponent Q=90 is not a multiple of 60.\n"},
      // A file without words leaves the defaults.
      {"", "quorvex 1.5.20 -- A sieve for the Veldane projects.\n"},
      {"   \n-Q 90\n", "quorvex 1.5.20 -- A sieve for the Veldane projects.\n"},
      // The file ends at its first NUL byte.
      {std::string("quorvex -Z\0 -Q 90\n", 18), "(Read 1 command line arguments from file "
                                                 "`quorvex-command-line.txt').\n"
                                                 "quorvex 1.5.20 -- A sieve for the Veldane "
                                                 "projects.\n"},
      {std::string(4096, '\0'), "quorvex 1.5.20 -- A sieve for the Veldane projects.\n"},
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    scratch.write("quorvex-command-line.txt", c.line);
    run_result_t run = scratch.run({});
    // c_str() ends the failure text at the first NUL, so the row of 4096 NUL bytes prints as an
    // empty string.
    EXPECT_EQ(run.status, 1) << c.line.c_str();
    std::string expected = c.expected;
    // Runs that get past the options stop at the missing sieve file.
    if (ends_with(expected, BANNER)) expected += NO_SIEVE;
    EXPECT_EQ(screen_lines(run.out), expected) << c.line.c_str();
  }
}

TEST(ArgumentFile, IgnoredWhenArgumentsAreGiven) {
  // If the file were read, its notice would come before the banner and Q=90 would end the run;
  // instead the run gets as far as the missing sieve file.
  scratch_t scratch;
  scratch.write("quorvex-command-line.txt", "quorvex -Q 90\n");
  run_result_t run = scratch.run({"-Z"});
  EXPECT_EQ(screen_lines(run.out), std::string(BANNER) + NO_SIEVE);
}

TEST(ArgumentFile, LongLineIsCut) {
  // Only the first 1022 characters are read: the word cut there stands.
  scratch_t scratch;
  // Cut and uncut lines give different errors: 900 is a multiple of 60 but no divisor of 720,
  // while the 9 left by the cut already fails the test for a multiple of 60.
  std::string line = "quorvex" + std::string(1011, ' ') + "-Q 900";  // "-Q 9" at 1018..1021
  scratch.write("quorvex-command-line.txt", line + "\n");
  run_result_t run = scratch.run({});
  EXPECT_EQ(run.out, "(Read 2 command line arguments from file `quorvex-command-line.txt').\n" +
                         std::string(BANNER) +
                         error_line("Subsequence base exponent Q=9 is not a multiple of 60."));
}

}  // namespace
