// The work generation of a BOINC project (examples/boinc/make_work.sh): the
// units tile the range, each argument file names its range for the program,
// and the commands printed stage and create each unit; the factors files
// of the units, applied with one -r each, leave the sieve file that the
// whole range's factors leave; bad arguments end the script with an error
// and write nothing, and an existing argument file is never overwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_quorvex.h"

namespace {

const std::string SCRIPT = std::string(QUORVEX_EXAMPLES) + "/boinc/make_work.sh";

std::string create_line(const std::string &sieve, const std::string &start) {
  const std::string name = "qvx_wu_" + start;
  return "bin/stage_file --copy ./" + name + ".txt && bin/create_work --appname quorvex --wu_name " +
         name + " --wu_template templates/quorvex_in.xml --result_template " +
         "templates/quorvex_out.xml " + sieve + " " + name + ".txt\n";
}

// The range of the example work unit in four units, the last one shorter;
// each unit run as the client runs it (without arguments, from the argument
// file), and their factors files together are the example's result.
TEST(WorkUnits, TileTheRangeAndGiveTheWholeRangesFactors) {
  scratch_t work;
  run_result_t made =
      work.run({"qvx_sieve_7.txt", "999000001", "1e9", "3e5", "."}, 60, SCRIPT.c_str());
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const std::vector<std::pair<std::string, std::string>> units = {
      {"999000001", "999300000"},
      {"999300001", "999600000"},
      {"999600001", "999900000"},
      {"999900001", "1000000000"}};
  std::string expected = "bin/stage_file --copy qvx_sieve_7.txt\n";
  std::vector<std::string> names;
  for (const auto &[a, b] : units) {
    expected += create_line("qvx_sieve_7.txt", a);
    names.push_back("qvx_wu_" + a + ".txt");
    EXPECT_EQ(work.read(names.back()), "quorvex -p " + a + " -P " + b + "\n");
  }
  EXPECT_EQ(made.out, expected);
  EXPECT_EQ(work.files(), names);

  const std::string sieve = read_text(std::string(QUORVEX_EXAMPLES) + "/qvxdata.txt");
  std::string factors;
  std::vector<std::string> apply = {"-i", "units.txt"};
  scratch_t results;
  for (size_t i = 0; i < units.size(); i++) {
    scratch_t slot;
    slot.write("qvxdata.txt", sieve);
    slot.write("quorvex-command-line.txt", work.read(names[i]));
    run_result_t run = slot.run({});
    ASSERT_EQ(run.status, 0) << run.out;
    factors += slot.read("factors.txt");
    results.write("result" + std::to_string(i), slot.read("factors.txt"));
    apply.insert(apply.end(), {"-r", "result" + std::to_string(i)});
  }
  EXPECT_EQ(factors, read_text(std::string(QUORVEX_EXAMPLES) + "/boinc/factors.txt"));

  results.write("units.txt", sieve);
  results.write("whole.txt", sieve);
  results.write("whole", factors);
  ASSERT_EQ(results.run(apply).status, 0);
  ASSERT_EQ(results.run({"-i", "whole.txt", "-r", "whole"}).status, 0);
  EXPECT_EQ(results.read("units.txt"), results.read("whole.txt"));
  EXPECT_NE(results.read("units.txt"), sieve);
}

TEST(WorkUnits, OneUnitWhenTheWidthCoversTheRange) {
  scratch_t work;
  run_result_t made = work.run({"s.txt", "3", "4611686018427387903", "4611686018427387903"}, 60,
                               SCRIPT.c_str());
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "bin/stage_file --copy s.txt\n" + create_line("s.txt", "3"));
  EXPECT_EQ(work.read("qvx_wu_3.txt"), "quorvex -p 3 -P 4611686018427387903\n");
}

struct refusal_t {
  const char *name;
  std::vector<std::string> args;
  const char *message;
};
void PrintTo(const refusal_t &r, std::ostream *out) { *out << r.name; }

class WorkUnitsRefuse : public testing::TestWithParam<refusal_t> {};

TEST_P(WorkUnitsRefuse, WithAnErrorAndNoFile) {
  scratch_t work;
  run_result_t made = work.run(GetParam().args, 60, SCRIPT.c_str());
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, std::string(GetParam().message) + "\n");
  EXPECT_TRUE(work.files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WorkUnitsRefuse,
    testing::Values(
        refusal_t{"TooFew", {"s", "3", "5"}, "Usage: make_work.sh SIEVE P0 P1 WIDTH [FOLDER]"},
        refusal_t{"NotANumber", {"s", "3x", "5", "1"}, "make_work.sh: P0 `3x' is not a number."},
        refusal_t{"AboveTwoTo62", {"s", "3", "4611686018427387904", "1"},
                  "make_work.sh: P1 `4611686018427387904' is not below 2^62."},
        refusal_t{"ExponentAboveTwoTo62", {"s", "3", "5e18", "1"},
                  "make_work.sh: P1 `5e18' is not below 2^62."},
        refusal_t{"TwentyDigits", {"s", "3", "5", "18446744073709551617"},
                  "make_work.sh: WIDTH `18446744073709551617' is not below 2^62."},
        refusal_t{"BelowThree", {"s", "2", "5", "1"}, "make_work.sh: the range needs 3 <= P0 <= P1."},
        refusal_t{"Reversed", {"s", "9", "5", "1"}, "make_work.sh: the range needs 3 <= P0 <= P1."},
        refusal_t{"NoWidth", {"s", "3", "5", "0"}, "make_work.sh: WIDTH must be at least 1."},
        refusal_t{"NoFolder", {"s", "3", "5", "1", "none"}, "make_work.sh: no folder `none'."}),
    [](const testing::TestParamInfo<refusal_t> &info) { return std::string(info.param.name); });

// A run over a range that overlaps earlier units writes nothing: the file
// that exists keeps what it held, and no other unit is made.
TEST(WorkUnits, ExistingArgumentFileIsKept) {
  scratch_t work;
  work.write("qvx_wu_20.txt", "quorvex -p 20 -P 29\n");
  run_result_t made = work.run({"s", "10", "39", "10"}, 60, SCRIPT.c_str());
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err, "make_work.sh: `./qvx_wu_20.txt' exists already.\n");
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(work.read("qvx_wu_20.txt"), "quorvex -p 20 -P 29\n");
  EXPECT_EQ(work.files(), std::vector<std::string>{"qvx_wu_20.txt"});
}

}  // namespace
