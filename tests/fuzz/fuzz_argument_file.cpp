// Fuzz target: the argument file. The input is the file; its first line is
// split into words (checked against a plain split written here) and the
// words go through the option parser as the program's arguments would.
#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"
#include "base/output.h"
#include "base/settings.h"
#include "fuzz_support.h"
#include "subseq/subseq.h"

// Words of text up to its first NUL, separated by blanks and line ends.
static std::vector<std::string> plain_split(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    if (ch == '\0') break;
    if (ch == ' ' || ch == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

static void check_words(int count, char **vector, const std::vector<std::string> &expected,
                        const char *what) {
  if (count != (int)expected.size())
    fuzz_fail("%s: %d words, expected %zu", what, count, expected.size());
  for (int i = 0; i < count; i++)
    if (expected[i] != vector[i]) fuzz_fail("%s: word %d is `%s'", what, i, vector[i]);
  if (count > 0 && vector[count] != nullptr) fuzz_fail("%s: vector not ended by null", what);
}

// The first line as the reader takes it: at most 1022 characters up to and
// including the line end, a CR LF ending dropped.
static std::string first_line(const uint8_t *data, size_t size) {
  std::string line;
  for (size_t i = 0; i < size && line.size() < 1022; i++) {
    line += (char)data[i];
    if (data[i] == '\n') break;
  }
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
    line.resize(line.size() - 2);
  return line;
}

// The parser's settings as the program starts, so that each input starts
// from the program's defaults.
struct parser_settings_t {
  file_names_t file_names;
  prime_range_t prime_range;
  file_actions_t file_actions;
  engine_tuning_t engine_tuning;
  report_settings_t report_settings;
};

static parser_settings_t defaults;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  defaults = {file_names, prime_range, file_actions, engine_tuning, report_settings};
  opterr = 0;  // the parser's own diagnostics are the platform's, not tested here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The splitter alone, on the whole input as one line.
  std::string text((const char *)data, size);
  char **words = nullptr;
  int count = 0;
  run_reader(
      [&] {
        count = split_argument_line(text.data(), &words);
        check_words(count, words, plain_split(std::string((const char *)data, size)), "split");
      },
      [&] { free(words); });

  // The file, and its words as the program's arguments.
  std::string path = write_scratch("quorvex-command-line.txt", data, size);
  char program[] = "quorvex";
  char *initial[] = {program, nullptr};
  int argc = 1;
  char **argv = initial;
  run_reader(
      [&] {
        read_argument_file(&argc, &argv, path.c_str());
        if (argv == initial) {
          if (!plain_split(first_line(data, size)).empty())
            fuzz_fail("words on the first line were not taken");
          return;
        }
        check_words(argc, argv, plain_split(first_line(data, size)), "argument file");
        std::vector<char *> arguments(argv, argv + argc + 1);
        bool help, version;
        int operand;
        optind = 0;  // a full restart of the parser for every input
        if (parse_options(argc, arguments.data(), &help, &version, &operand) &&
            (operand < 1 || operand > argc))
          fuzz_fail("first operand %d of %d arguments", operand, argc);
      },
      [&] {
        if (argv != initial) {
          release_block_containing(argv[0]);
          free(argv);
        }
        // The list of -r files grows with every -r; the program keeps it to its end.
        if (file_actions.factors_to_remove != defaults.file_actions.factors_to_remove)
          free(file_actions.factors_to_remove);
        file_names = defaults.file_names;
        prime_range = defaults.prime_range;
        file_actions = defaults.file_actions;
        engine_tuning = defaults.engine_tuning;
        report_settings = defaults.report_settings;
      });
  return 0;
}
