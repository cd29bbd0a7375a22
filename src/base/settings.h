// Run settings filled by the option parser, and the run values that several
// folders share, as one record per concern. Each record is defined once in
// settings.cpp; its note says who sets it and when.
#pragma once
#include <cstdint>

// The base of every sequence k*5^n+c.
constexpr uint32_t BASE = 5;
// The smallest prime a sieve can take: 2 divides no term (k even, c odd).
constexpr uint64_t FIRST_SIEVE_PRIME = 3;

// The code path of the run: chosen by --no-sse2, --sse2 or --native, else
// by the run flow from the methods named with -B and -G.
enum code_path_t { CODE_PATH_CHOOSE, CODE_PATH_X87, CODE_PATH_SSE2, CODE_PATH_NATIVE };

// The default names of the files: the sieve file, the Legendre cache and the
// work file, whose base a uid joins as for every name make_file_name makes.
constexpr char DEFAULT_SIEVE_FILE[] = "qvxdata.txt";
constexpr char DEFAULT_CACHE_FILE[] = "qvxcache.bin";
constexpr char WORK_FILE_BASE[] = "qvxwork", WORK_FILE_EXTENSION[] = "txt";

// The files the run reads and writes. The option parser sets the input, the
// uid and the cache; the run flow builds the checkpoint's name before the first
// range, the factors file's name per range, and the work-file loop the work
// file's name.
struct file_names_t {
  const char *input = DEFAULT_SIEVE_FILE;  // -i
  const char *uid = nullptr;               // -u, or null
  const char *cache = DEFAULT_CACHE_FILE;  // -C
  bool cache_given = false;                // -C
  bool save_cache = false;                 // -c
  char *checkpoint = nullptr;
  char *factors = nullptr;
  char *work = nullptr;
};
extern file_names_t file_names;

// The range of primes sieved and when it ends. The option parser sets -p, -P,
// -s and --stop-rate; the run flow and, per range, the work-file loop set the
// range's start, and the run flow the terms read from the sieve file.
struct prime_range_t {
  uint64_t pmin = 0;   // -p, the sieve file's sieved-to prime, or 0
  uint64_t pmax = 0;   // -P
  uint64_t start = 0;  // first prime of the range before any resume
  // The range's first prime as asked for, the -p value or A*10^9, before a
  // start at or below kmax is raised; the checkpoint names its range by it.
  uint64_t requested_start = 0;
  uint32_t terms_read = 0;    // terms read from the sieve file
  bool small_primes = false;  // -s: ranges may start at or below the largest k
  // --stop-rate S: the argument as given (null = none) and its value, above 0.
  const char *stop_rate_text = nullptr;
  double stop_rate_seconds = 0;  // 0 = none
};
extern prime_range_t prime_range;

// What the options ask of the sieve file in place of sieving: set by the
// option parser only.
struct file_actions_t {
  uint32_t delete_k = 0;                     // -d, 0 = none
  int32_t delete_c = 0;                      // the sign when -d named a sequence, else 0
  const char *create_sequences = nullptr;    // -n: sequence names, or null
  uint32_t create_n0 = 0, create_n1 = 0;     // N0 and N1 after -n
  bool force = false;                        // --force: -n may replace a file
  const char **factors_to_remove = nullptr;  // -r, in the order given
  uint32_t factors_to_remove_count = 0;
  bool sieved_to_given = false;              // --sieved-to
  uint64_t sieved_to_option = 0;
  uint32_t export_k = 0;                     // -g / -a, 0 = none
  int32_t export_c = 0;                      // the sign when -g / -a named a sequence, else 0
  bool newpgen_requested = false, abc_requested = false;
  uint32_t export_n0 = 0, export_n1 = 4294967295u;
  bool overview_requested = false;           // --overview
};
extern file_actions_t file_actions;

// How the engine runs: set by the option parser; the run flow resolves the
// code path left to choose and a thread count of 0.
struct engine_tuning_t {
  code_path_t code_path = CODE_PATH_CHOOSE;
  uint32_t l1_size_option = 0, l2_size_option = 0;  // -l, -L in Kb, 0 = detect
  const char *baby_method_name = nullptr;           // -B, or null
  const char *giant_method_name = nullptr;          // -G, or null
  uint32_t hashtable_bytes = 0;                     // -H rounded to a power of two, 0 = automatic
  uint32_t subseq_q_option = 0;                     // -Q, 0 = chosen by the split
  uint32_t thread_count = 1;                        // -t, 0 = every CPU
  bool idle_priority = true;                        // -z / -Z
};
extern engine_tuning_t engine_tuning;

// What the console and the factors file report: set by the option parser.
struct report_settings_t {
  bool quiet = false;       // -q: factor lines to the factors file only
  bool duplicates = false;  // -D
  int verbosity = 0;        // one more per -v
};
extern report_settings_t report_settings;

// "%s-%s.%s" (base, uid, extension) with a uid, "%s.%s" without; caller owns it.
char *make_file_name(const char *base, const char *extension, const char *uid);
