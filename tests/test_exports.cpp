// NewPGen and ABC files written with -g and -a, through the program.
#include <gtest/gtest.h>

#include "run_quorvex.h"

namespace {

const char BANNER[] = "quorvex 1.5.20 -- A sieve for the Veldane projects.\n";

const char SIEVE[] =
    "ABCD 1234*5^$a+1 [100] // Sieved to 1000000000\n"
    "4\n"
    "12\n"
    "84\n"
    "ABCD 5678*5^$a-1 [7]\n"
    "3\n"
    "ABCD 1234*5^$a-1 [9]\n"
    "1\n";
const char READ[] =
    "Reading `qvxdata.txt' ...\nRead 8 terms for 3 sequences from ABCD format file "
    "`qvxdata.txt'.\n";

struct export_case_t {
  std::vector<std::string> args;
  const char *file;
  const char *content;
  const char *report;
};

TEST(Exports, WriteTheSelectedTerms) {
  export_case_t cases[] = {
      {{"-g", "1234"}, "1234.txt",
       "1000000000:P:1:5:257\n1234 100\n1234 104\n1234 116\n1234 200\n",
       "Wrote 4 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"-g", "1234", "104", "200"}, "1234.txt", "1000000000:P:1:5:257\n1234 104\n1234 116\n",
       "Wrote 2 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"--newpgen=1234", "101"}, "1234.txt",
       "1000000000:P:1:5:257\n1234 104\n1234 116\n1234 200\n",
       "Wrote 3 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"-a", "1234", "0", "101"}, "1234.txt", "ABC 1234*5^$a+1\n100\n",
       "Wrote 1 term for sequence 1234*5^n+1 to ABC format file `1234.txt'."},
      {{"--abc", "5678"}, "5678.txt", "ABC 5678*5^$a-1\n7\n10\n",
       "Wrote 2 terms for sequence 5678*5^n-1 to ABC format file `5678.txt'."},
      {{"-g", "5678", "-p", "1000000000"}, "5678.txt", "1000000000:M:1:5:258\n5678 7\n5678 10\n",
       "Wrote 2 terms for sequence 5678*5^n-1 to NewPGen format file `5678.txt'."},
      // N0 >= N1, or no term in the window: the header alone.
      {{"-g", "1234", "200", "200"}, "1234.txt", "1000000000:P:1:5:257\n",
       "Wrote 0 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"-a", "1234", "117", "199"}, "1234.txt", "ABC 1234*5^$a+1\n",
       "Wrote 0 terms for sequence 1234*5^n+1 to ABC format file `1234.txt'."},
      // The last of -g and -a names K; hexadecimal like every number argument.
      {{"-a", "0x162e", "8", "0x10"}, "5678.txt", "ABC 5678*5^$a-1\n10\n",
       "Wrote 1 term for sequence 5678*5^n-1 to ABC format file `5678.txt'."},
      // A sequence's name picks one sign and names the file after it, so
      // that both signs of one k can be exported.
      {{"-g", "1234*5^n-1"}, "1234-1.txt", "1000000000:M:1:5:258\n1234 9\n1234 10\n",
       "Wrote 2 terms for sequence 1234*5^n-1 to NewPGen format file `1234-1.txt'."},
      {{"-a", "1234*5^n+1", "101", "200"}, "1234+1.txt", "ABC 1234*5^$a+1\n104\n116\n",
       "Wrote 2 terms for sequence 1234*5^n+1 to ABC format file `1234+1.txt'."},
      {{"--abc=5678*5^n-1", "0", "10"}, "5678-1.txt", "ABC 5678*5^$a-1\n7\n",
       "Wrote 1 term for sequence 5678*5^n-1 to ABC format file `5678-1.txt'."},
      // An export ends the run before a delete is reached: the sieve file
      // stays as it was.
      {{"-g", "1234", "-d", "1234"}, "1234.txt",
       "1000000000:P:1:5:257\n1234 100\n1234 104\n1234 116\n1234 200\n",
       "Wrote 4 terms for sequence 1234*5^n+1 to NewPGen format file `1234.txt'."},
      {{"-d", "5678", "--abc", "5678"}, "5678.txt", "ABC 5678*5^$a-1\n7\n10\n",
       "Wrote 2 terms for sequence 5678*5^n-1 to ABC format file `5678.txt'."},
      // Text that is no sequence name keeps the bare K's meaning.
      {{"-a", "1234*5^n+2"}, "1234.txt", "ABC 1234*5^$a+1\n100\n104\n116\n200\n",
       "Wrote 4 terms for sequence 1234*5^n+1 to ABC format file `1234.txt'."},
  };
  for (const export_case_t &c : cases) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", SIEVE);
    scratch.write(c.file, "old content that is replaced\n");
    run_result_t run = scratch.run(c.args);
    EXPECT_EQ(run.status, 0) << c.report;
    EXPECT_EQ(run.out, std::string(BANNER) + READ + c.report + "\n");
    EXPECT_EQ(scratch.read(c.file), c.content) << c.report;
    // Only the first sequence with K is written, under no uid, and the
    // sieve file is only read.
    EXPECT_EQ(scratch.files(), (std::vector<std::string>{c.file, "qvxdata.txt"}));
    EXPECT_EQ(scratch.read("qvxdata.txt"), SIEVE) << c.report;
  }
}

TEST(Exports, NamedSequenceNotInTheFile) {
  for (const char *name : {"5678*5^n+1", "1235*5^n-1"}) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", SIEVE);
    run_result_t run = scratch.run({"-g", name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(BANNER) + READ + "ERROR: " + name + " not found in qvxdata.txt.\n");
  }
}

TEST(Exports, PminOfTheNewPGenHeader) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 6*5^$a+1 [3]\n5\n");
  run_result_t run = scratch.run({"-g", "6", "-u", "7"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.read("6.txt"), "0:P:1:5:257\n6 3\n6 8\n");  // no -p, no "Sieved to"
  run = scratch.run({"-P", "9", "-g", "6", "-p", "25e8"});
  EXPECT_EQ(scratch.read("6.txt"), "2500000000:P:1:5:257\n6 3\n6 8\n");
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"6.txt", "qvxdata.txt"}));
}

TEST(Exports, OutputFileCannotBeOpened) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  mkdir(scratch.path("1234.txt").c_str(), 0755);
  run_result_t run = scratch.run({"-a", "1234"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(BANNER) + READ + "ERROR: Failed to open output file `1234.txt'.\n");
  EXPECT_NE(scratch.read("quorvex.log").find("ERROR: Failed to open output file `1234.txt'."),
            std::string::npos);
}

}  // namespace
