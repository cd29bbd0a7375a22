// The sequence table and its names, the ABCD sieve file reader (in process
// and through the program, for its errors) and the delete action.
#include <gtest/gtest.h>

#include <cinttypes>

#include "base/output.h"
#include "base/settings.h"
#include "run_quorvex.h"
#include "small_disk.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/sequences.h"

namespace {

using namespace std::string_literals;

// Checks the sequence table, the ABCD reader and the delete action at two levels. The
// SequencesTest cases call the table and reader functions in this process and look at the global
// seqs, seq_count and prime_range, so those globals have to be reset around each test. The
// AbcdReader and DeleteAction cases run the program in a scratch folder instead, because a reader
// error ends the process. They compare its exit status, its console text and the files it leaves
// behind; where the console text is compared whole, it starts with this banner.
const char BANNER[] = "quorvex 1.5.20 -- A sieve for the Veldane projects.\n";

// The sequence table only grows: each test starts it afresh.
class SequencesTest : public testing::Test {
 protected:
  // Frees the term arrays before the count goes to zero, since the count bounds the loop. The seqs
  // array and seq_alloc stay as they are, so capacity carries over to the next test and the slots
  // hold stale pointers until add_sequence fills them again.
  static void clear_table() {
    for (uint32_t i = 0; i < seq_count; i++) free(seqs[i].terms);
    seq_count = 0;
  }
  void SetUp() override {
    clear_table();
    // With pmin at 0 the reader takes the value of the first "Sieved to" it meets. A value left by
    // an earlier test would bring up the override warning instead.
    prime_range.pmin = 0;
    transient_length = 0;
  }
  void TearDown() override { clear_table(); }
};

TEST_F(SequencesTest, TableGrowsAndKeepsIndices) {
  // 130 lies past two multiples of 64, so the smallest seq_alloc that passes the checks below is
  // 192. The entries are read back after the last add, to catch a growth step that loses or moves
  // earlier ones.
  for (uint32_t i = 0; i < 130; i++) EXPECT_EQ(add_sequence(2 * i + 2, i % 2 ? -1 : 1), i);
  EXPECT_EQ(seq_count, 130u);
  EXPECT_GE(seq_alloc, 130u);
  EXPECT_EQ(seq_alloc % 64, 0u);
  for (uint32_t i = 0; i < 130; i++) {
    EXPECT_EQ(seqs[i].k, 2 * i + 2);
    EXPECT_EQ(seqs[i].c, i % 2 ? -1 : 1);
    EXPECT_EQ(seqs[i].term_count, 0u);
    EXPECT_EQ(seqs[i].terms, nullptr);
  }
}

TEST_F(SequencesTest, TermsKeepTheirOrderAcrossGrowth) {
  uint32_t a = add_sequence(10, 1), b = add_sequence(12, -1);
  // The adds alternate between the two sequences, so their arrays grow in turn and a mix-up
  // between them would show.
  for (uint32_t n = 0; n < 10000; n++) {
    add_term(a, 3 * n);
    if (n % 3 == 0) add_term(b, 10000 - n);  // stored as given, unsorted
  }
  ASSERT_EQ(seqs[a].term_count, 10000u);
  EXPECT_GE(seqs[a].term_alloc, 10000u);
  for (uint32_t n = 0; n < 10000; n++) ASSERT_EQ(seqs[a].terms[n], 3 * n);
  // b gets a term at n = 0, 3, ..., 9999, which makes 9999 / 3 + 1 = 3334 terms. Term i was added
  // at n = 3i, hence 10000 - 3i: it runs down from 10000 to 1.
  ASSERT_EQ(seqs[b].term_count, 3334u);
  for (uint32_t i = 0; i < 3334; i++) ASSERT_EQ(seqs[b].terms[i], 10000 - 3 * i);
}

TEST_F(SequencesTest, NamesShareOneBuffer) {
  // 4294967294 is above the signed 32-bit range, so a k printed as signed would come out negative.
  uint32_t plus = add_sequence(1234, 1), minus = add_sequence(4294967294u, -1);
  EXPECT_STREQ(sequence_name(plus), "1234*5^n+1");
  const char *name = sequence_name(minus);
  EXPECT_STREQ(name, "4294967294*5^n-1");
  // EXPECT_EQ on two char pointers compares addresses, not text. A name is therefore good only
  // until the next call of sequence_name or term_name; a caller that needs two names at once has
  // to copy the first.
  EXPECT_EQ(term_name(1234, 100, -1), name);  // same buffer, overwritten
  EXPECT_STREQ(name, "1234*5^100-1");
  // The longest name there is: two ten-digit numbers, "*5^" and the sign with its 1 make 25
  // characters, and the shared buffer must also hold the closing NUL.
  EXPECT_STREQ(term_name(4294967295u, 4294967295u, -1), "4294967295*5^4294967295-1");
  EXPECT_STREQ(term_name(2, 0, 1), "2*5^0+1");
}

TEST_F(SequencesTest, FindSequenceReturnsTheFirst) {
  add_sequence(6, 1);
  add_sequence(1234, 1);
  add_sequence(1234, -1);
  // The lookup goes by k alone, so of the two signs of 1234 the one added first, at index 1, is
  // returned. A missing k gives seq_count, which is one past the last valid index and must be
  // checked before it is used.
  EXPECT_EQ(find_sequence(1234), 1u);
  EXPECT_EQ(find_sequence(6), 0u);
  EXPECT_EQ(find_sequence(8), seq_count);
}

// Returns what the reader printed and passes its term count out through terms. Neither the table
// nor pmin is reset here, so a test that reads twice calls clear_table in between. It suits only
// input that the reader accepts or leaves unrecognised: a malformed line would end the test
// program itself.
std::string read_in_process(const scratch_t &scratch, const std::string &text,
                            uint32_t *terms) {
  scratch.write("sieve.txt", text);
  std::string name = scratch.path("sieve.txt");
  testing::internal::CaptureStdout();
  *terms = read_abcd_file(name.c_str());
  return testing::internal::GetCapturedStdout();
}

TEST_F(SequencesTest, ReaderAccumulatesDifferences) {
  scratch_t scratch;
  uint32_t terms;
  std::string out = read_in_process(scratch,
                                    "# a comment\n"
                                    "\n"
                                    "ABCD 1234*5^$a+1 [100] // Sieved to 1000000000 more text\n"
                                    "4\n"
                                    "  # between exponents\n"
                                    "\t12 trailing text\n"
                                    "ABCD 5678*5^$a-1 [7]\n"
                                    "   ABCD6*5^$a+1[4294967294]\n"
                                    "1\n"
                                    "0\n",
                                    &terms);
  // 3 + 1 + 3 terms: the exponent in a header's brackets counts as a term, and so does each
  // difference below it.
  EXPECT_EQ(terms, 7u);
  EXPECT_EQ(out, "Read 7 terms for 3 sequences from ABCD format file `" +
                     scratch.path("sieve.txt") + "'.\n");
  // The number ends at the space; the words after it are ignored.
  EXPECT_EQ(prime_range.pmin, 1000000000u);
  ASSERT_EQ(seq_count, 3u);
  EXPECT_EQ(seqs[0].k, 1234u);
  EXPECT_EQ(seqs[0].c, 1);
  // The header gives 100, then the differences 4 and 12 give 104 and 116. The comment between them
  // and the text after the 12 do not disturb the running sum.
  ASSERT_EQ(seqs[0].term_count, 3u);
  EXPECT_EQ(seqs[0].terms[0], 100u);
  EXPECT_EQ(seqs[0].terms[1], 104u);
  EXPECT_EQ(seqs[0].terms[2], 116u);
  EXPECT_EQ(seqs[1].k, 5678u);
  EXPECT_EQ(seqs[1].c, -1);
  ASSERT_EQ(seqs[1].term_count, 1u);
  EXPECT_EQ(seqs[1].terms[0], 7u);
  ASSERT_EQ(seqs[2].term_count, 3u);
  EXPECT_EQ(seqs[2].terms[1], 4294967295u);  // the largest exponent
  EXPECT_EQ(seqs[2].terms[2], 4294967295u);  // a zero difference repeats it
}

TEST_F(SequencesTest, SievedToAndPmin) {
  scratch_t scratch;
  uint32_t terms;
  // No "Sieved to": pmin stays.
  std::string out = read_in_process(scratch, "ABCD 2*5^$a+1 [1]\n", &terms);
  EXPECT_EQ(prime_range.pmin, 0u);
  EXPECT_EQ(out, "Read 1 term for 1 sequence from ABCD format file `" +
                     scratch.path("sieve.txt") + "'.\n");
  // An equal pmin gives no warning, a different one keeps pmin with a warning.
  clear_table();
  prime_range.pmin = 500;
  out = read_in_process(scratch, "ABCD 2*5^$a+1 [1] // Sieved to 500\n", &terms);
  EXPECT_EQ(prime_range.pmin, 500u);
  EXPECT_EQ(out.find("WARNING"), std::string::npos);
  clear_table();
  prime_range.pmin = 0;
  // The first S sets pmin; a later, different S warns.
  out = read_in_process(scratch,
                        "ABCD 2*5^$a+1 [1] // Sieved to 500\n"
                        "ABCD 4*5^$a+1 [1] // Sieved to 600\n"
                        "ABCD 8*5^$a+1 [1] // Sieved to 500\n",
                        &terms);
  EXPECT_EQ(prime_range.pmin, 500u);
  // Exactly one warning, printed before the count line: 600 differs from the 500 already set,
  // while the third header's 500 agrees with it.
  EXPECT_EQ(out, "WARNING: --pmin=500 from command line overrides pmin=600 from `" +
                     scratch.path("sieve.txt") + "'\nRead 3 terms for 3 sequences from ABCD " +
                     "format file `" + scratch.path("sieve.txt") + "'.\n");
}

TEST_F(SequencesTest, UnrecognisedFilesReadNothing) {
  scratch_t scratch;
  // Two outcomes that both return 0. A file of blank lines and comments is read to its end and
  // gets its count line; one whose first other line is no header is given up silently. The same
  // bad lines after an accepted header are errors, see ErrorsNameTheLine. The s suffix on the
  // texts with a NUL keeps the bytes after it, which a plain literal would lose on conversion to a
  // string.
  struct case_t {
    std::string text;
    bool read_line;  // the count line is printed
  } cases[] = {
      {"", true},
      {"\n  \n# only a comment\n", true},
      {"12\nABCD 2*5^$a+1 [1]\n", false},
      {"hello\n", false},
      {"ABC 2*5^$a+1\n1\n", false},
      {"ABCD 2*5^$a+1\n", false},  // no first exponent
      {"4294967296\nABCD 2*5^$a+1 [1]\n", false},
      {"-4\nABCD 2*5^$a+1 [1]\n", false},
      {"\0\nABCD 2*5^$a+1 [1]\n"s, false},
      {"ABCD 2*5^$a+1 [1]\0\n"s, false},
  };
  for (const case_t &c : cases) {
    clear_table();
    // Starts at a wrong value, so that the 0 expected below must come from the reader.
    uint32_t terms = 1;
    std::string out = read_in_process(scratch, c.text, &terms);
    EXPECT_EQ(terms, 0u) << c.text;
    EXPECT_EQ(out, c.read_line ? "Read 0 terms for 0 sequences from ABCD format file `" +
                                     scratch.path("sieve.txt") + "'.\n"
                               : "")
        << c.text;
  }
}

// Reader errors end the program with the line number of the piece read.
TEST(AbcdReader, ErrorsNameTheLine) {
  struct case_t {
    std::string text;
    std::string message;
  } cases[] = {
      {"ABCD 1234*5^$a+1 [100]\n# c\n\n4\nxyz\n", "Line 5: Malformed line"},
      {"# c\nABCD 1234*7^$a+1 [100]\n", "Line 2: Invalid base"},
      {"ABCD 1234*5^$a+1 [100]\n1\nABCD 6*7^$a-1 [1]\n", "Line 3: Invalid base"},
      {"ABCD 1234*5^$a+1 [100]\nABCD 6*5^$a-1\n", "Line 2: Malformed line"},
      {"ABCD 1234*5^$a+1 [100]\nABCD 6*5^n-1 [3]\n", "Line 2: Malformed line"},
      // Lines are read in pieces of 255 characters, each counted: the rest of
      // a long comment is a line of its own.
      {"ABCD 1234*5^$a+1 [100]\n#" + std::string(300, 'x') + "\n", "Line 3: Malformed line"},
      {"ABCD 1234*5^$a+1 [100]\n#" + std::string(253, 'x') + "\n2\nz\n",
       "Line 4: Malformed line"},
      {"ABCD 1234*5^$a+1 [100]\n#" + std::string(254, 'x') + "\n2\nz\n",
       "Line 5: Malformed line"},
      // A number that does not fit its type, in a header wherever it stands,
      // or an exponent taken past 2^32-1, never wraps.
      {"ABCD 4294968678*5^$a+1 [100]\n", "Line 1: Malformed line"},
      {"ABCD -2*5^$a+1 [100]\n", "Line 1: Malformed line"},
      {"# c\nABCD 2*5^$a+1 [4294967299]\n", "Line 2: Malformed line"},
      {"ABCD 2*5^$a+4294967297 [1]\n", "Line 1: Malformed line"},
      {"ABCD 2*5^$a-2147483649 [1]\n", "Line 1: Malformed line"},
      {"ABCD 2*4294967301^$a+1 [1]\n", "Line 1: Malformed line"},
      {"ABCD 2*5^$a+1 [1] // Sieved to 18446744073709551616\n", "Line 1: Malformed line"},
      {"ABCD 2*5^$a+1 [1] // Sieved to -1\n", "Line 1: Malformed line"},
      {"ABCD 2*5^$a+1 [1]\n2\nABCD 4*5^$a+1 [99999999999]\n", "Line 3: Malformed line"},
      {"ABCD 2*5^$a+1 [1]\n4294967296\n", "Line 2: Malformed line"},
      {"ABCD 2*5^$a+1 [4294967290]\n5\n1\n", "Line 3: Malformed line"},
      {"ABCD 2*5^$a+1 [1]\n4294967295\n", "Line 2: Malformed line"},
      // Differences are unsigned: a sign makes the line malformed.
      {"ABCD 2*5^$a+1 [10]\n-4\n", "Line 2: Malformed line"},
      {"ABCD 2*5^$a+1 [10]\n3\n  +4\n", "Line 3: Malformed line"},
      // A line holding a NUL byte, whatever else it holds.
      {"ABCD 2*5^$a+1 [10]\n4\0\n"s, "Line 2: Malformed line"},
      {"ABCD 2*5^$a+1 [10]\n# comment \0 more\n"s, "Line 2: Malformed line"},
      {"ABCD 2*5^$a+1 [10]\n\n\0\n"s, "Line 3: Malformed line"},
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", c.text);
    // No -i is given, so the program reads qvxdata.txt by default. The delete action is just a way
    // to have the file read without sieving; the error comes before anything is deleted.
    run_result_t run = scratch.run({"-d", "2"});
    EXPECT_EQ(run.status, 1) << c.message;
    std::string message = "ERROR: " + c.message + " in ABCD format file `qvxdata.txt'.\n";
    // Comparing the whole output also shows that no count line and no delete message follow the
    // error.
    EXPECT_EQ(run.out, std::string(BANNER) + "Reading `qvxdata.txt' ...\n" + message);
    EXPECT_EQ(scratch.read("qvxdata.txt"), c.text);  // never rewritten
  }
}

TEST(AbcdReader, ReadErrorOnAFolder) {
  scratch_t scratch;
  mkdir(scratch.path("sieve").c_str(), 0755);
  run_result_t run = scratch.run({"-i", "sieve", "-d", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(BANNER) + "Reading `sieve' ...\n" +
                         "ERROR: Line 0: Read error in ABCD format file `sieve'.\n");
}

// NUL bytes make no lines: a file of them is no sieve file, read at once.
TEST(AbcdReader, EndlessZerosEndAtOnce) {
  scratch_t scratch;
  // This device gives neither a newline nor an end of file, so a reader waiting for one of them
  // would not return. With no header before the NUL bytes the outcome is an unrecognised file, not
  // a malformed line.
  run_result_t run = scratch.run({"-i", "/dev/zero", "-d", "2"}, 30);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(BANNER) + "Reading `/dev/zero' ...\n" +
                         "ERROR: Invalid or unrecognised file `/dev/zero'.\n");
}

TEST(AbcdReader, UnrecognisedFileEndsTheRun) {
  scratch_t scratch;
  scratch.write("empty.txt", "# nothing\n");
  run_result_t run = scratch.run({"-i", "empty.txt", "-d", "2"});
  EXPECT_EQ(run.status, 1);
  // The reader gets to the end and prints its count line; its result of 0 terms then makes the
  // program end with the error.
  EXPECT_EQ(run.out, std::string(BANNER) + "Reading `empty.txt' ...\n" +
                         "Read 0 terms for 0 sequences from ABCD format file `empty.txt'.\n" +
                         "ERROR: Invalid or unrecognised file `empty.txt'.\n");
}

// Holds 3 + 2 + 2 + 1 = 8 terms. The two signs of 1234 are not neighbours, so a delete by k has to
// go on past its first match. The comments and the blank line are there to show that a rewrite
// does not keep them.
const char DELETE_SIEVE[] =
    "# a comment\n"
    "ABCD 1234*5^$a+1 [100] // Sieved to 1000000000\n"
    "4\n"
    "\n"
    "12\n"
    "ABCD 5678*5^$a-1 [7]\n"
    "# between\n"
    "3\n"
    "ABCD 1234*5^$a-1 [9]\n"
    "1\n"
    "ABCD 42*5^$a+1 [2]\n";
const char DELETE_READ[] =
    "Reading `qvxdata.txt' ...\nRead 8 terms for 4 sequences from ABCD format file "
    "`qvxdata.txt'.\n";

TEST(DeleteAction, RemovesBothSignsAndRewritesTheFile) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", DELETE_SIEVE);
  run_result_t run = scratch.run({"-d", "1234"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(BANNER) + DELETE_READ +
                         "Removed all 3 terms for sequence 1234*5^n+1 from the sieve.\n"
                         "Removed all 2 terms for sequence 1234*5^n-1 from the sieve.\n"
                         "Wrote 3 terms for 2 sequences to ABCD format file `qvxdata.txt'.\n");
  // The "Sieved to" text stood on a deleted header. It is written from pmin onto whichever
  // sequence now comes first, and onto no other.
  EXPECT_EQ(scratch.read("qvxdata.txt"),
            "ABCD 5678*5^$a-1 [7] // Sieved to 1000000000 with brindle\n"
            "3\n"
            "ABCD 42*5^$a+1 [2]\n");
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"qvxdata.txt"});  // no log, no leftovers
}

TEST(DeleteAction, UnmatchedKRewritesEverySequenceWithPmin) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", DELETE_SIEVE);
  // The value is given in exponent form and is beyond 32 bits; it must come back in full digits in
  // the warning and in the file.
  run_result_t run = scratch.run({"--delete", "999", "-p", "5e9"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(screen_lines(run.out),
            std::string(BANNER) + "Reading `qvxdata.txt' ...\n" +
                "WARNING: --pmin=5000000000 from command line overrides pmin=1000000000 from "
                "`qvxdata.txt'\n" +
                "Read 8 terms for 4 sequences from ABCD format file `qvxdata.txt'.\n" +
                "Wrote 8 terms for 4 sequences to ABCD format file `qvxdata.txt'.\n");
  std::string rewritten =
      "ABCD 1234*5^$a+1 [100] // Sieved to 5000000000 with brindle\n"
      "4\n"
      "12\n"
      "ABCD 5678*5^$a-1 [7]\n"
      "3\n"
      "ABCD 1234*5^$a-1 [9]\n"
      "1\n"
      "ABCD 42*5^$a+1 [2]\n";
  EXPECT_EQ(scratch.read("qvxdata.txt"), rewritten);
  // The warning reached the log file.
  EXPECT_NE(scratch.read("quorvex.log").find("WARNING: --pmin=5000000000"), std::string::npos);
  // The rewritten file reads back to the same table.
  run = scratch.run({"-d", "999"});
  EXPECT_EQ(run.status, 0);
  // This run has no -p, so pmin comes from the rewritten header. The same bytes again show that
  // the words after the number are skipped on reading and not added twice.
  EXPECT_EQ(scratch.read("qvxdata.txt"), rewritten);
}

TEST(DeleteAction, NoSievedToWithoutPmin) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 6*5^$a+1 [3]\n5\nABCD 8*5^$a+1 [4]\n");
  run_result_t run = scratch.run({"-d", "8"});
  EXPECT_EQ(run.status, 0);
  // pmin is still 0 here, and then the first header is written without a "Sieved to".
  EXPECT_EQ(scratch.read("qvxdata.txt"), "ABCD 6*5^$a+1 [3]\n5\n");
  EXPECT_EQ(run.out, std::string(BANNER) + "Reading `qvxdata.txt' ...\n" +
                         "Read 3 terms for 2 sequences from ABCD format file `qvxdata.txt'.\n" +
                         "Removed all 1 terms for sequence 8*5^n+1 from the sieve.\n" +
                         "Wrote 2 terms for 1 sequence to ABCD format file `qvxdata.txt'.\n");
}

// A sequence's name deletes that sign alone, as -g and -a take it; a name
// that matches nothing rewrites every sequence, as an unmatched K does.
TEST(DeleteAction, ANameDeletesOneSign) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", DELETE_SIEVE);
  run_result_t run = scratch.run({"-d", "1234*5^n-1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(BANNER) + DELETE_READ +
                         "Removed all 2 terms for sequence 1234*5^n-1 from the sieve.\n"
                         "Wrote 6 terms for 3 sequences to ABCD format file `qvxdata.txt'.\n");
  const std::string kept =
      "ABCD 1234*5^$a+1 [100] // Sieved to 1000000000 with brindle\n"
      "4\n"
      "12\n"
      "ABCD 5678*5^$a-1 [7]\n"
      "3\n"
      "ABCD 42*5^$a+1 [2]\n";
  EXPECT_EQ(scratch.read("qvxdata.txt"), kept);
  // Only the minus sign of 5678 is in the file, so this name matches nothing and the file must
  // come out unchanged.
  run = scratch.run({"--delete", "5678*5^n+1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.read("qvxdata.txt"), kept);
}

// An empty file is no sieve file (the program would not read it back): a
// delete that would leave no sequence is refused and changes nothing.
TEST(DeleteAction, LeavingNoSequenceIsRefused) {
  // Two sequences with one k: deleting by k would empty the file, deleting by name leaves the
  // other sign.
  const std::string one_k = "ABCD 6*5^$a+1 [3] // Sieved to 99\nABCD 6*5^$a-1 [4]\n";
  struct case_t {
    std::string text;
    const char *argument, *message;
  } cases[] = {
      {"ABCD 6*5^$a+1 [3] // Sieved to 99\n", "6", "-d --delete 6 would leave the sieve file empty."},
      {"ABCD 6*5^$a+1 [3] // Sieved to 99\n", "6*5^n+1",
       "-d --delete 6*5^n+1 would leave the sieve file empty."},
      {one_k, "6", "-d --delete 6 would leave the sieve file empty."},
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", c.text);
    run_result_t run = scratch.run({"-d", c.argument});
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_TRUE(ends_with_text(run.out, std::string("ERROR: ") + c.message + "\n")) << run.out;
    EXPECT_EQ(scratch.read("qvxdata.txt"), c.text);
    // The log is there because the error is logged; a delete without warnings leaves none, as
    // RemovesBothSignsAndRewritesTheFile checks. No partly written output may remain.
    EXPECT_EQ(scratch.files(), (std::vector<std::string>{"quorvex.log", "qvxdata.txt"}));
  }
  // One sign of the two goes.
  scratch_t scratch;
  scratch.write("qvxdata.txt", one_k);
  run_result_t run = scratch.run({"-d", "6*5^n+1"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt"), "ABCD 6*5^$a-1 [4] // Sieved to 99 with brindle\n");
}

// The sieve file is rewritten where its name finally points: a link stays a
// link, the file keeps its permission bits.
TEST(DeleteAction, RewritesThroughTheLinkWithTheModeKept) {
  // Neither mode is the 0644 that a new file gets under the common umask 022, so a rewrite that
  // did not carry the mode over would fail at least one round.
  for (mode_t mode : {0600, 0664}) {
    scratch_t scratch;
    mkdir(scratch.path("shared").c_str(), 0755);
    scratch.write("shared/sieve.txt", DELETE_SIEVE);
    chmod(scratch.path("shared/sieve.txt").c_str(), mode);
    // The relative target is resolved from the folder holding the link, not from the program's
    // working folder.
    ASSERT_EQ(symlink("shared/sieve.txt", scratch.path("qvxdata.txt").c_str()), 0);
    run_result_t run = scratch.run({"-d", "1234"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(scratch.read("shared/sieve.txt"),
              "ABCD 5678*5^$a-1 [7] // Sieved to 1000000000 with brindle\n3\nABCD 42*5^$a+1 [2]\n");
    struct stat info;
    // lstat looks at the link itself, where stat would follow it and miss a link replaced by a
    // plain file.
    ASSERT_EQ(lstat(scratch.path("qvxdata.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(scratch.path("shared/sieve.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    // The list names the folder but not what is in it, so it shows that nothing was left beside
    // the link.
    EXPECT_EQ(scratch.files(), (std::vector<std::string>{"qvxdata.txt", "shared"}));
  }
}

// Where the folder of the file cannot be written, nothing is written, not
// even beside the link, and the run ends with status 1.
TEST(DeleteAction, FailureLeavesTheFileAsItWas) {
  scratch_t scratch;
  read_only_folder_t locked(scratch.path("locked"));
  if (!locked.usable()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The file has to be in place before lock(), after which the folder takes no more writes.
  scratch.write("locked/sieve.txt", DELETE_SIEVE);
  ASSERT_TRUE(locked.lock());
  ASSERT_EQ(symlink("locked/sieve.txt", scratch.path("qvxdata.txt").c_str()), 0);
  run_result_t run = scratch.run({"-d", "1234"});
  EXPECT_EQ(run.status, 1);
  // No "Removed" line appears: the output file must open before any removal is reported. The
  // message gives the name the program was started with, not the link's target.
  EXPECT_EQ(run.out, std::string(BANNER) + DELETE_READ +
                         "ERROR: Failed to open output file `qvxdata.txt'.\n");
  EXPECT_EQ(scratch.read("qvxdata.txt"), DELETE_SIEVE);
  // The scratch folder itself stays writable, so the error reaches the log there, while no new
  // sieve file may appear next to the link.
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"locked", "quorvex.log", "qvxdata.txt"}));
}

}  // namespace
