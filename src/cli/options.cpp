// The option table and the conversion of option arguments into the run
// settings. Called by the run flow before the banner; errors here reach the
// console only, since the log file name is not yet known.
#include "cli/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arith/modulus_limit.h"
#include "base/decimal.h"
#include "base/output.h"
#include "base/settings.h"
#include "cli/usage.h"
#include "sieve_file/sequences.h"

static const char SHORT_OPTIONS[] = "n:d:r:g:a:i:p:P:su:cC:A:l:L:B:G:H:Q:Dt:qzZvh";
// Values of the options that have a long name only, beyond every character.
static const int FORCE_OPTION = 0x100;
static const int SIEVED_TO_OPTION = 0x101;
static const int OVERVIEW_OPTION = 0x102;
static const int STOP_RATE_OPTION = 0x103;

// The deepest "Sieved to" value: every prime sieved is below 2^62.
static const uint64_t SIEVED_TO_MAX = MODULUS_LIMIT - 1;

static const struct option LONG_OPTIONS[] = {
    {"create", required_argument, nullptr, 'n'},
    {"force", no_argument, nullptr, FORCE_OPTION},
    {"delete", required_argument, nullptr, 'd'},
    {"remove-factors", required_argument, nullptr, 'r'},
    {"sieved-to", required_argument, nullptr, SIEVED_TO_OPTION},
    {"newpgen", required_argument, nullptr, 'g'},
    {"abc", required_argument, nullptr, 'a'},
    {"input", required_argument, nullptr, 'i'},
    {"pmin", required_argument, nullptr, 'p'},
    {"pmax", required_argument, nullptr, 'P'},
    {"small-primes", no_argument, nullptr, 's'},
    {"uid", required_argument, nullptr, 'u'},
    {"cache", no_argument, nullptr, 'c'},
    {"cache-file", required_argument, nullptr, 'C'},
    {"no-sse2", no_argument, nullptr, '1'},
    {"sse2", no_argument, nullptr, '2'},
    {"native", no_argument, nullptr, '3'},
    {"L1-cache", required_argument, nullptr, 'l'},
    {"L2-cache", required_argument, nullptr, 'L'},
    {"baby", required_argument, nullptr, 'B'},
    {"giant", required_argument, nullptr, 'G'},
    {"hashtable", required_argument, nullptr, 'H'},
    {"subseq", required_argument, nullptr, 'Q'},
    {"duplicates", no_argument, nullptr, 'D'},
    {"threads", required_argument, nullptr, 't'},
    {"quiet", no_argument, nullptr, 'q'},
    {"idle", no_argument, nullptr, 'z'},
    {"no-idle", no_argument, nullptr, 'Z'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    // --version returns -v's value, so that --v, --ve and --ver still
    // abbreviate --verbose as they did before it came: of several prefix
    // matches that return the same value the parser takes the first, and
    // the index it matched tells the two apart.
    {"version", no_argument, nullptr, 'v'},
    {"overview", no_argument, nullptr, OVERVIEW_OPTION},
    {"stop-rate", required_argument, nullptr, STOP_RATE_OPTION},
    {nullptr, 0, nullptr, 0}};
static const int LONG_OPTION_COUNT = sizeof LONG_OPTIONS / sizeof LONG_OPTIONS[0] - 1;

// strtoul as it behaves where unsigned long has 32 bits: overflow saturates
// at 2^32-1 and is flagged, a minus sign negates modulo 2^32. Option values
// thus come out the same whatever the width of unsigned long.
static uint32_t strtoul32(const char *text, char **end, bool *overflow) {
  const char *s = text;
  while (isspace((unsigned char)*s)) s++;
  bool negative = *s == '-';
  if (*s == '+' || *s == '-') s++;
  *overflow = false;
  if (!isdigit((unsigned char)*s)) {  // nothing converted
    *end = (char *)text;
    return 0;
  }
  errno = 0;
  unsigned long long magnitude = strtoull(s, end, 0);
  if (errno == ERANGE || magnitude > UINT32_MAX) {
    *overflow = true;
    return UINT32_MAX;
  }
  return negative ? 0u - (uint32_t)magnitude : (uint32_t)magnitude;
}

uint32_t parse_u32_arg(const char *text) {
  char *end;
  bool overflow;
  return strtoul32(text, &end, &overflow);
}

[[noreturn]] static void argument_error(const char *text, int option,
                                        const char *long_name, const char *reason) {
  if (long_name)
    fatal_error("--%s %s: argument %s.", long_name, text, reason);
  fatal_error("-%c %s: argument %s.", option, text, reason);
}

uint64_t parse_u64_arg(const char *text, uint64_t max, int option, const char *long_name) {
  char *end;
  errno = 0;
  uint64_t value = strtoull(text, &end, 0);
  if (errno == ERANGE || value > max)
    argument_error(text, option, long_name, "is out of range");
  if (*end == '\0') return value;
  if (*end != 'E' && *end != 'e') argument_error(text, option, long_name, "is malformed");

  char *exponent_end;
  bool overflow;
  uint32_t exponent = strtoul32(end + 1, &exponent_end, &overflow);
  if (overflow) argument_error(text, option, long_name, "is out of range");
  if (*exponent_end != '\0') argument_error(text, option, long_name, "is malformed");
  // A zero stays zero: stopping here keeps a huge exponent (a negative one
  // read as unsigned) from spinning through billions of multiplications.
  for (; exponent > 0 && value != 0; exponent--) {
    if (value > max / 10) argument_error(text, option, long_name, "is out of range");
    value *= 10;
  }
  return value;
}

// K (*c = 0: both signs), or the name of a sequence, which then also gives
// its sign.
static void take_sequence_argument(const char *text, uint32_t *k, int32_t *c) {
  uint64_t named_k;
  if (parse_sequence_name(text, strlen(text), &named_k, c) && named_k <= UINT32_MAX) {
    *k = (uint32_t)named_k;
  } else {
    *k = parse_u32_arg(text);
    *c = 0;
  }
}

decimal_t parse_decimal_arg(const char *text, uint64_t max, uint64_t *value) {
  const size_t length = strlen(text);
  if (length == 0 || strspn(text, "0123456789") != length) return DECIMAL_NONE;
  const char *at = text;
  return take_decimal(at, text + length, max, value);
}

static uint32_t parse_thread_count(const char *text, const char *long_name) {
  uint64_t value = 0;
  switch (parse_decimal_arg(text, THREAD_COUNT_LIMIT, &value)) {
    case DECIMAL_NONE: argument_error(text, 't', long_name, "is malformed");
    case DECIMAL_TOO_LARGE: argument_error(text, 't', long_name, "is above the limit of 1024");
    case DECIMAL_FITS: break;
  }
  return (uint32_t)value;
}

double parse_seconds_arg(const char *text, const char *long_name) {
  // A decimal number, as strtod reads one, and nothing else: no blanks,
  // hexadecimal or names such as inf.
  char *end;
  errno = 0;
  double seconds = strtod(text, &end);
  if (end == text || *end != '\0' || strspn(text, "0123456789.eE+-") != strlen(text))
    argument_error(text, 0, long_name, "is malformed");
  if (errno == ERANGE || !(seconds > 0) || !std::isfinite(seconds))
    argument_error(text, 0, long_name, "is out of range");
  return seconds;
}

uint32_t forced_hashtable_bytes(uint32_t size_kb) {
  uint32_t wanted = size_kb * 1024;
  uint32_t bytes = 1024;
  while (bytes < wanted) bytes *= 2;
  return bytes;
}

// The long name to quote in an argument error: the parser reports the last
// long option it matched, which need not be the option being handled.
static const char *long_name_for(int option, int long_index) {
  if (long_index >= 0 && long_index < LONG_OPTION_COUNT &&
      LONG_OPTIONS[long_index].val == option)
    return LONG_OPTIONS[long_index].name;
  return nullptr;
}

bool parse_options(int argc, char **argv, bool *help, bool *version, int *first_operand) {
  int long_index = -1;
  *help = false;
  *version = false;
  for (;;) {
    int matched = -1;
    int option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, &matched);
    if (option == -1) break;
    if (matched >= 0) long_index = matched;
    switch (option) {
      case 'n': file_actions.create_sequences = optarg; break;
      case FORCE_OPTION: file_actions.force = true; break;
      case 'd':
        take_sequence_argument(optarg, &file_actions.delete_k, &file_actions.delete_c);
        break;
      case 'r':
        file_actions.factors_to_remove = (const char **)checked_realloc(
            file_actions.factors_to_remove,
            (file_actions.factors_to_remove_count + 1) * sizeof *file_actions.factors_to_remove);
        file_actions.factors_to_remove[file_actions.factors_to_remove_count++] = optarg;
        break;
      case SIEVED_TO_OPTION:
        file_actions.sieved_to_given = true;
        file_actions.sieved_to_option = parse_u64_arg(optarg, SIEVED_TO_MAX, SIEVED_TO_OPTION,
                                                      long_name_for(SIEVED_TO_OPTION, long_index));
        break;
      case 'g':
        take_sequence_argument(optarg, &file_actions.export_k, &file_actions.export_c);
        file_actions.newpgen_requested = true;
        break;
      case 'a':
        take_sequence_argument(optarg, &file_actions.export_k, &file_actions.export_c);
        file_actions.abc_requested = true;
        break;
      case 'i': file_names.input = optarg; break;
      case 'p':
        prime_range.pmin = parse_u64_arg(optarg, UINT64_MAX, 'p', long_name_for('p', long_index));
        break;
      case 'P':
        prime_range.pmax = parse_u64_arg(optarg, UINT64_MAX, 'P', long_name_for('P', long_index));
        break;
      case 'u': file_names.uid = optarg; break;
      case 'c': file_names.save_cache = true; break;
      case 'C':
        file_names.cache_given = true;
        file_names.cache = optarg;
        break;
      case '1': engine_tuning.code_path = CODE_PATH_X87; break;
      case '2': engine_tuning.code_path = CODE_PATH_SSE2; break;
      case '3': engine_tuning.code_path = CODE_PATH_NATIVE; break;
      case 'l': engine_tuning.l1_size_option = parse_u32_arg(optarg); break;
      case 'L': engine_tuning.l2_size_option = parse_u32_arg(optarg); break;
      case 'B': engine_tuning.baby_method_name = optarg; break;
      case 'G': engine_tuning.giant_method_name = optarg; break;
      case 'H': {
        uint32_t size_kb = parse_u32_arg(optarg);
        // Above 2^31 bytes the doubling would overflow 32 bits.
        if (size_kb > HASHTABLE_KB_LIMIT)
          argument_error(optarg, 'H', long_name_for('H', long_index),
                         "is above the limit of 2097152 Kb");
        engine_tuning.hashtable_bytes = forced_hashtable_bytes(size_kb);
        break;
      }
      case 'Q': engine_tuning.subseq_q_option = parse_u32_arg(optarg); break;
      case 'D': report_settings.duplicates = true; break;
      case 't':
        engine_tuning.thread_count = parse_thread_count(optarg, long_name_for('t', long_index));
        break;
      case 'q': report_settings.quiet = true; break;
      case 's': prime_range.small_primes = true; break;
      case 'z': engine_tuning.idle_priority = true; break;
      case 'Z': engine_tuning.idle_priority = false; break;
      case 'v':
        if (matched >= 0 && strcmp(LONG_OPTIONS[matched].name, "version") == 0)
          *version = true;
        else
          report_settings.verbosity++;
        break;
      case 'h': *help = true; break;
      case OVERVIEW_OPTION: file_actions.overview_requested = true; break;
      case STOP_RATE_OPTION:
        prime_range.stop_rate_seconds = parse_seconds_arg(optarg, "stop-rate");
        prime_range.stop_rate_text = optarg;
        break;
      case '?':
        // The parser has printed its diagnostic (unless told not to).
        if (opterr) fprintf(stderr, "Try `%s -h' for help.\n", PROGRAM_NAME);
        return false;
      default: return false;  // -A
    }
  }
  *first_operand = optind;
  return true;
}
