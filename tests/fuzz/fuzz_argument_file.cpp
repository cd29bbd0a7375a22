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

// Every setting the option parser writes, so that each input starts from the
// program's defaults.
struct settings_t {
  const char *input_file_name, *uid, *cache_file_name, *baby_method_name, *giant_method_name,
      *create_sequences;
  const char **factors_to_remove;
  uint64_t pmin, pmax, sieved_to_option;
  uint32_t delete_k, export_k, export_n0, export_n1, l1_size_option, l2_size_option,
      hashtable_bytes, subseq_q, create_n0, create_n1, factors_to_remove_count, thread_count;
  int32_t export_c;
  bool newpgen_requested, abc_requested, save_cache, cache_file_given, duplicates, idle_priority,
      force, sieved_to_given, quiet, small_primes;
  code_path_t code_path;
  int verbosity;
};

static settings_t take_settings() {
  return {input_file_name, uid, cache_file_name, baby_method_name, giant_method_name,
          create_sequences, factors_to_remove, pmin, pmax, sieved_to_option, delete_k,
          export_k, export_n0, export_n1, l1_size_option, l2_size_option, hashtable_bytes,
          subseq_q, create_n0, create_n1, factors_to_remove_count, thread_count, export_c,
          newpgen_requested, abc_requested, save_cache, cache_file_given, duplicates,
          idle_priority, force, sieved_to_given, quiet, small_primes, code_path, verbosity};
}

static void put_settings(const settings_t &s) {
  input_file_name = s.input_file_name, uid = s.uid, cache_file_name = s.cache_file_name;
  baby_method_name = s.baby_method_name, giant_method_name = s.giant_method_name;
  create_sequences = s.create_sequences, factors_to_remove = s.factors_to_remove;
  pmin = s.pmin, pmax = s.pmax, sieved_to_option = s.sieved_to_option;
  delete_k = s.delete_k, export_k = s.export_k, export_n0 = s.export_n0, export_n1 = s.export_n1;
  l1_size_option = s.l1_size_option, l2_size_option = s.l2_size_option;
  hashtable_bytes = s.hashtable_bytes, subseq_q = s.subseq_q;
  create_n0 = s.create_n0, create_n1 = s.create_n1;
  factors_to_remove_count = s.factors_to_remove_count, thread_count = s.thread_count;
  export_c = s.export_c;
  newpgen_requested = s.newpgen_requested, abc_requested = s.abc_requested;
  save_cache = s.save_cache, cache_file_given = s.cache_file_given;
  duplicates = s.duplicates, idle_priority = s.idle_priority;
  force = s.force, sieved_to_given = s.sieved_to_given, quiet = s.quiet;
  small_primes = s.small_primes;
  code_path = s.code_path, verbosity = s.verbosity;
}

static settings_t defaults;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  defaults = take_settings();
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
        if (factors_to_remove != defaults.factors_to_remove) free(factors_to_remove);
        put_settings(defaults);
      });
  return 0;
}
