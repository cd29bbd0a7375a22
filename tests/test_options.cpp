// Option-argument conversions, the hash-table size, per-process file names
// and the argument-line splitter, called directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cli/options.h"
#include "base/settings.h"

namespace {

// Each row is parsed with the largest possible limit, so only the conversion itself decides the
// result. The mantissa follows C's base prefixes and is then multiplied by the power of ten:
// "010e2" is octal 8 times 100, which is 800.
TEST(ParseU64Arg, Values) {
  struct case_t {
    const char *text;
    uint64_t value;
  } cases[] = {
      {"0", 0},
      {"", 0},
      {"1e9", 1000000000},
      {"25E8", 2500000000},
      {"3e9", 3000000000},
      {"1e0", 1},
      {"1e", 1},  // nothing after the E reads as exponent 0
      {"1e19", UINT64_C(10000000000000000000)},
      {"18446744073709551615", UINT64_MAX},
      {"1844674407370955161e1", UINT64_C(18446744073709551610)},
      {"0x10", 16},
      {"0x1e9", 0x1e9},  // hexadecimal digits, no exponent
      {"010", 8},
      {"010e2", 800},
      {"1e0x2", 100},  // the exponent is read with base 0 too
      {"  42", 42},
      {"1e 9", 1000000000},  // strtoul skips blanks before the exponent
      {"+7", 7},
      {"-1", UINT64_MAX},  // a minus sign negates modulo 2^64
      {"0e-1", 0},         // exponent 4294967295, ended at once
      {"0e5", 0},
      {"0e4294967295", 0},
      {"4611686018427387903", (UINT64_C(1) << 62) - 1},
  };
  for (const case_t &c : cases)
    EXPECT_EQ(parse_u64_arg(c.text, UINT64_MAX, 'p', nullptr), c.value) << c.text;
  // The limit is inclusive: 1e3 equals the maximum of 1000 and is accepted, while 1001 and 2e3 are
  // refused under the same maximum in the death test below.
  EXPECT_EQ(parse_u64_arg("1e3", 1000, 'p', nullptr), 1000u);
}

// The error path ends the process; its message goes to the console
// (standard output), sent here to standard error for the death test.
void parse_to_stderr(const char *text, uint64_t max, int option, const char *long_name) {
  // A death test matches its pattern against standard error only, so descriptor 1 has to be
  // redirected before the parser prints its message.
  dup2(2, 1);
  parse_u64_arg(text, max, option, long_name);
  // Reached only if the parser accepts the text; status 0 then fails the expected exit code of 1.
  exit(0);
}

// The anchors make each pattern cover the whole output, so an extra line fails too. "1e4294967296"
// guards the width of the exponent: cut to 32 bits it would become 0 and the text would pass as 1.
// "0e99999999999" is refused although its mantissa is 0, unlike "0e4294967295" above.
TEST(ParseU64ArgDeathTest, Errors) {
  struct case_t {
    const char *text;
    uint64_t max;
    const char *message;
  } cases[] = {
      {"2e19", UINT64_MAX, "^ERROR: -p 2e19: argument is out of range\\.\n$"},
      {"1e20", UINT64_MAX, "^ERROR: -p 1e20: argument is out of range\\.\n$"},
      {"18446744073709551616", UINT64_MAX,
       "^ERROR: -p 18446744073709551616: argument is out of range\\.\n$"},
      {"1e-1", UINT64_MAX, "^ERROR: -p 1e-1: argument is out of range\\.\n$"},
      {"1e4294967296", UINT64_MAX, "^ERROR: -p 1e4294967296: argument is out of range\\.\n$"},
      {"0e99999999999", UINT64_MAX, "^ERROR: -p 0e99999999999: argument is out of range\\.\n$"},
      {"12x", UINT64_MAX, "^ERROR: -p 12x: argument is malformed\\.\n$"},
      {"1.5e9", UINT64_MAX, "^ERROR: -p 1\\.5e9: argument is malformed\\.\n$"},
      {"1e9x", UINT64_MAX, "^ERROR: -p 1e9x: argument is malformed\\.\n$"},
      {"x", UINT64_MAX, "^ERROR: -p x: argument is malformed\\.\n$"},
      {"1001", 1000, "^ERROR: -p 1001: argument is out of range\\.\n$"},
      {"2e3", 1000, "^ERROR: -p 2e3: argument is out of range\\.\n$"},
  };
  // EXPECT_EXIT runs the call in a child process, so neither the exit nor the redirected output
  // reaches the next row.
  for (const case_t &c : cases)
    EXPECT_EXIT(parse_to_stderr(c.text, c.max, 'p', nullptr), testing::ExitedWithCode(1),
                c.message)
        << c.text;
  // With a long name given, the message shows --pmax in place of the letter.
  EXPECT_EXIT(parse_to_stderr("1.5e9", UINT64_MAX, 'P', "pmax"), testing::ExitedWithCode(1),
              "^ERROR: --pmax 1\\.5e9: argument is malformed\\.\n$");
}

// Nothing here is an error: trailing text is ignored, text without digits gives 0, and values too
// large saturate at 4294967295. A minus negates modulo 2^32, so -4294967295 gives 1, but
// -4294967296 is already out of range and saturates.
TEST(ParseU32Arg, StrtoulWithThirtyTwoBits) {
  struct case_t {
    const char *text;
    uint32_t value;
  } cases[] = {
      {"1234", 1234},        {"0x10", 16},         {"017", 15},
      {"12abc", 12},         {"abc", 0},           {"", 0},
      {" 9", 9},             {"+9", 9},            {"- 9", 0},
      {"-1", 4294967295u},   {"-4294967295", 1},   {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},                 {"99999999999999999999999", 4294967295u},
      {"-4294967296", 4294967295u},                {"0x", 0},
  };
  for (const case_t &c : cases) EXPECT_EQ(parse_u32_arg(c.text), c.value) << c.text;
}

// Sizes round up to a power of two: 5 Kb becomes 8192 bytes, and 1048577 Kb becomes 2^31, the
// largest power of two a uint32_t holds.
TEST(HashtableSize, PowerOfTwoAtLeastOneKb) {
  struct case_t {
    uint32_t kb, bytes;
  } cases[] = {
      {0, 1024},       {1, 1024},        {2, 2048},         {3, 4096},
      {4, 4096},       {5, 8192},        {1000, 1048576},   {1024, 1048576},
      {1025, 2097152}, {1048577, 1u << 31}, {HASHTABLE_KB_LIMIT, 1u << 31},
  };
  for (const case_t &c : cases) EXPECT_EQ(forced_hashtable_bytes(c.kb), c.bytes) << c.kb;
}

// A null uid drops the hyphen, whereas an empty one keeps it. The caller releases the name with
// free.
TEST(MakeFileName, WithAndWithoutUid) {
  struct case_t {
    const char *base, *extension, *uid, *name;
  } cases[] = {
      {"quorvex", "log", nullptr, "quorvex.log"},
      {"quorvex", "log", "7", "quorvex-7.log"},
      {"checkpoint", "txt", "box-2", "checkpoint-box-2.txt"},
      {"factors1000", "txt", nullptr, "factors1000.txt"},
      {"qvxwork", "txt", "", "qvxwork-.txt"},
  };
  for (const case_t &c : cases) {
    char *name = make_file_name(c.base, c.extension, c.uid);
    EXPECT_STREQ(name, c.name);
    free(name);
  }
  // Any length: the buffer is sized to the result.
  std::string long_uid(5000, 'u');
  char *name = make_file_name("factors", "txt", long_uid.c_str());
  EXPECT_EQ(std::string(name), "factors-" + long_uid + ".txt");
  free(name);
}

TEST(SplitArgumentLine, BlanksAndLineEndsOnly) {
  struct case_t {
    const char *line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   \n  ", {}},
      {"quorvex", {"quorvex"}},
      {"quorvex -p 1e9 -P 2e9\n", {"quorvex", "-p", "1e9", "-P", "2e9"}},
      {"  a  b\n", {"a", "b"}},
      {"a\tb c\rd", {"a\tb", "c\rd"}},
      {"a\nb", {"a", "b"}},
  };
  for (const case_t &c : cases) {
    std::string buffer = c.line;
    char **vector;
    int count = split_argument_line(buffer.data(), &vector);
    // A wrong count must stop the test here, since the loop below indexes both lists by it.
    ASSERT_EQ(count, (int)c.words.size()) << c.line;
    for (int i = 0; i < count; i++) EXPECT_EQ(vector[i], c.words[i]) << c.line;
    if (count > 0) {
      EXPECT_EQ(vector[count], nullptr);
    }
    // Also runs for a line without words, so the vector must be valid to free even then.
    free(vector);
  }
}

TEST(SplitArgumentLine, ManyWordsGrowTheVector) {
  std::string line;
  // The blank after the last word must not count as a 101st word.
  for (int i = 0; i < 100; i++) line.append("w").append(std::to_string(i)).append(" ");
  char **vector;
  ASSERT_EQ(split_argument_line(line.data(), &vector), 100);
  for (int i = 0; i < 100; i++) EXPECT_EQ(vector[i], std::string("w").append(std::to_string(i)));
  EXPECT_EQ(vector[100], nullptr);
  free(vector);
}

}  // namespace
