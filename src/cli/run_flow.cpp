// The program's entry: argument file, options, banner and usage, the checks
// of the settings in their fixed order, and then one of the actions
// (create, export, delete, remove factors, one range, the work file).
#include "cli/run_flow.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "arith/modulus_limit.h"
#include "driver/sieve_range.h"
#include "cli/options.h"
#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"
#include "bsgs/engine/engine_ops.h"
#include "cli/summary.h"
#include "cli/usage.h"
#include "cli/work_file.h"
#include "env/client.h"
#include "env/events.h"
#include "base/cpu.h"
#include "env/report.h"
#include "env/run_lock.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/exports.h"
#include "sieve_file/new_file.h"
#include "sieve_file/remove_factors.h"
#include "sieve_file/sequences.h"
#include "subseq/cache_file.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"

static const char ARGUMENT_FILE[] = "quorvex-command-line.txt";

static void check_subseq_q() {
  const uint32_t q = engine_tuning.subseq_q_option;
  if (q % 60 != 0) fatal_error("Subsequence base exponent Q=%u is not a multiple of %u.", q, 60);
  if (q != 0 && MAX_SUBSEQ_Q % q != 0)
    fatal_error("Subsequence base exponent Q=%u is not a divisor of %u.", q, MAX_SUBSEQ_Q);
}

// The native path is the default: it is built for x86-64, which every
// processor this program runs on is; --sse2 and --no-sse2 choose the
// others. Methods named with -B or -G that the native path lacks are the
// older paths' names, and run where they always ran: on SSE2, which every
// x86-64 processor has.
static void choose_code_path() {
  if (engine_tuning.code_path == CODE_PATH_CHOOSE)
    engine_tuning.code_path =
        native_has_methods(engine_tuning.baby_method_name, engine_tuning.giant_method_name)
            ? CODE_PATH_NATIVE
            : CODE_PATH_SSE2;
  if (report_settings.verbosity >= 1 && engine_tuning.code_path != CODE_PATH_X87) {
    // the cache-size line completes it
    printf(engine_tuning.code_path == CODE_PATH_SSE2 ? "Using SSE2 code path, "
                                                     : "Using native code path, ");
    fflush(stdout);
  }
}

// -t 0 takes every CPU the process may run on; more threads than that are
// allowed, with a warning.
static void choose_thread_count() {
  const uint32_t cpus = available_cpus();
  if (engine_tuning.thread_count == 0)
    engine_tuning.thread_count = cpus;
  else if (engine_tuning.thread_count > cpus)
    print_warning("%u threads requested, %u CPUs available.", engine_tuning.thread_count, cpus);
}

// -n creates the sieve file and -r rewrites it; --overview only reads it,
// but ends the run. None of them goes with another action, and --sieved-to
// belongs to -r. -d with -g or -a is no conflict: the export ends the run
// before the delete is reached.
static void check_actions_alone() {
  const struct {
    bool given;
    bool alone;
    const char *name;
  } actions[] = {{file_actions.create_sequences != nullptr, true, "-n"},
                 {file_actions.delete_k != 0, false, "-d"},
                 {file_actions.factors_to_remove_count != 0, true, "-r"},
                 {file_actions.newpgen_requested, false, "-g"},
                 {file_actions.abc_requested, false, "-a"},
                 {file_actions.overview_requested, true, "--overview"}};
  const char *first = nullptr;
  bool first_alone = false;
  for (const auto &action : actions) {
    if (!action.given) continue;
    if (first != nullptr && (first_alone || action.alone))
      fatal_error("Switches %s and %s are mutually exclusive.", first, action.name);
    if (first == nullptr) {
      first = action.name;
      first_alone = action.alone;
    }
  }
  if (file_actions.sieved_to_given && file_actions.factors_to_remove_count == 0)
    fatal_error("--sieved-to P goes with -r --remove-factors FILE.");
  if (prime_range.stop_rate_text != nullptr && prime_range.pmin == 0 && prime_range.pmax == 0)
    fatal_error("--stop-rate S goes with a range given by -p --pmin P0 and -P --pmax P1.");
}

// N0 or N1 of -n: every exponent is below 2^32, and N1 is one above the
// last, so both fit 32 bits.
static uint32_t create_operand(const char *text) {
  uint64_t value = 0;
  switch (parse_decimal_arg(text, UINT32_MAX, &value)) {
    case DECIMAL_NONE: fatal_error("-n --create needs whole numbers N0 and N1, not `%s'.", text);
    case DECIMAL_TOO_LARGE:
      fatal_error("-n --create needs N0 and N1 below 2^32, not %s.", text);
    case DECIMAL_FITS: break;
  }
  return (uint32_t)value;
}

// N0 and N1 follow K (or the sequences of -n) among the non-option
// arguments; whatever is left over is an error.
static void take_operands(int argc, char **argv, int operand) {
  if (file_actions.export_k != 0) {
    if (operand < argc) file_actions.export_n0 = parse_u32_arg(argv[operand++]);
    if (operand < argc) file_actions.export_n1 = parse_u32_arg(argv[operand++]);
  }
  if (file_actions.create_sequences != nullptr) {
    if (operand + 2 > argc) fatal_error("-n --create needs N0 and N1 after the sequences.");
    file_actions.create_n0 = create_operand(argv[operand++]);
    file_actions.create_n1 = create_operand(argv[operand++]);
  }
  if (operand < argc) fatal_error("Unhandled argument %s.", argv[operand]);
}

static void export_sequence() {
  uint32_t seq;
  if (file_actions.export_c != 0) {
    seq = find_signed_sequence(file_actions.export_k, file_actions.export_c);
    if (seq == seq_count)
      fatal_error("%u*%u^n%+d not found in %s.", file_actions.export_k, BASE, file_actions.export_c,
                  file_names.input);
  } else {
    seq = find_sequence(file_actions.export_k);
    if (seq == seq_count)
      fatal_error("%u*%u^n+/-1 not found in %s.", file_actions.export_k, BASE, file_names.input);
  }
  if (file_actions.newpgen_requested)
    write_newpgen_file(seq, file_actions.export_n0, file_actions.export_n1,
                       file_actions.export_c != 0);
  else
    write_abc_file(seq, file_actions.export_n0, file_actions.export_n1, file_actions.export_c != 0);
}

// The depth --sieved-to records is where the next range starts: one above
// the point a range of these sequences has reached, as its checkpoint
// here shows, would leave the primes between unsieved for good.
static void check_sieved_to(uint64_t depth) {
  const char *name = file_names.checkpoint;
  checkpoint_t checkpoint;
  if (read_checkpoint_file(name, &checkpoint) >= CHECKPOINT_RANGE_FIELD &&
      checkpoint.sequences == sequence_set_hash() && depth > checkpoint.pmin)
    fatal_error("--sieved-to %" PRIu64 " lies above pmin=%" PRIu64
                " of checkpoint `%s': the primes between are not sieved yet.",
                depth, checkpoint.pmin, name);
  if (depth < file_sieved_to)
    print_warning("--sieved-to %" PRIu64 " is below the depth %" PRIu64 " that `%s' records.",
                  depth, file_sieved_to, file_names.input);
}

static void prepare_legendre_tables() {
  if (file_names.save_cache) {
    build_legendre_tables(nullptr);
    cache_write(file_names.cache);
    return;
  }
  build_legendre_tables(file_names.cache);
  if (file_names.cache_given) {
    // An existing cache file is never rewritten.
    FILE *file = fopen(resolved_file_name(file_names.cache).c_str(), "rb");
    if (file)
      fclose(file);
    else
      cache_write(file_names.cache);
  }
}

// A client's task runs one range of the project's sieve file: the actions
// that write other files, and the work-file loop, are for the plain program.
static void check_client_action() {
  if (file_actions.create_sequences != nullptr)
    fatal_error("-n --create does not run in a BOINC application: it writes a sieve file.");
  if (file_actions.delete_k != 0)
    fatal_error("-d --delete does not run in a BOINC application: the sieve file is only read.");
  if (file_actions.factors_to_remove_count != 0)
    fatal_error("-r --remove-factors does not run in a BOINC application: the sieve file is "
                "only read.");
  if (file_actions.export_k != 0)
    fatal_error("-g --newpgen and -a --abc do not run in a BOINC application.");
  if (prime_range.stop_rate_text != nullptr)
    fatal_error("--stop-rate does not run in a BOINC application: a task sieves its whole "
                "range.");
  if (prime_range.pmin == 0 && prime_range.pmax == 0)
    fatal_error("No work file in a BOINC application: the range comes from `-p --pmin P0' "
                "and `-P --pmax P1'.");
}

// The client counts a missing output file as a failed task: a range with
// no factor leaves an empty factors file.
static void create_factors_file() {
  close_stream(open_stream(file_names.factors, "a", fatal_error), file_names.factors);
}

// Without -s a range starts above the largest k; with it from 3 on, the
// engine then reducing each k modulo the small primes.
static void sieve_command_line_range(split_t &split) {
  if (prime_range.small_primes && prime_range.pmin < FIRST_SIEVE_PRIME)
    prime_range.pmin = FIRST_SIEVE_PRIME;
  prime_range.start = prime_range.requested_start = prime_range.pmin;
  const uint32_t lowest = prime_range.small_primes ? (uint32_t)(FIRST_SIEVE_PRIME - 1) : split.kmax;
  if (!(lowest < prime_range.pmin && prime_range.pmin < prime_range.pmax &&
        prime_range.pmax < MODULUS_LIMIT))
    fatal_error("`-p --pmin P0' and `-P --pmax P1' must satisfy %u < P0 < P1 < 2^%u.", lowest,
                MODULUS_LIMIT_BITS);
  file_names.factors = make_file_name("factors", "txt", file_names.uid);
  prime_range.pmin = resume_checkpoint(split, prime_range.pmin, prime_range.pmax);
  if (client_application) create_factors_file();
  sieve_range(split);
  finish_sieve();
}

int run_main(int argc, char **argv) {
  if (argc == 1) read_argument_file(&argc, &argv, ARGUMENT_FILE);
  bool help, version;
  int operand;
  if (!parse_options(argc, argv, &help, &version, &operand)) return 1;

  print_banner();
  if (version) return 0;
  if (help) {
    print_usage();
    return 0;
  }
  log_file_name = make_file_name("quorvex", "log", file_names.uid);
  check_subseq_q();
  if (file_names.save_cache && file_names.cache_given)
    fatal_error("-c --cache and -C --cache-file switches are mutually exclusive.");
  choose_code_path();
  detect_cache_sizes(engine_tuning.l1_size_option, engine_tuning.l2_size_option);
  if (engine_tuning.idle_priority) set_idle_priority();
  choose_thread_count();
  if (file_actions.newpgen_requested && file_actions.abc_requested)
    fatal_error("Switches -g and -a are mutually exclusive.");
  check_actions_alone();
  take_operands(argc, argv, operand);
  if (client_application) check_client_action();
  if (file_actions.create_sequences != nullptr) {
    // A stop while the file is written leaves nothing of it behind.
    catch_stop_signals();
    if (!create_abcd_file(file_actions.create_sequences, file_actions.create_n0,
                          file_actions.create_n1, file_names.input, file_actions.force,
                          stop_signal_received))
      end_by_stop_signal();
    return 0;
  }
  prime_range.start = prime_range.pmin;
  // A second run on the same checkpoint ends before it reads, builds or
  // writes anything.
  file_names.checkpoint = make_file_name("checkpoint", "txt", file_names.uid);
  if (file_actions.export_k == 0 && file_actions.delete_k == 0 &&
      file_actions.factors_to_remove_count == 0)
    lock_checkpoint_name();

  console_print(false, "Reading `%s' ...", file_names.input);
  prime_range.terms_read = read_abcd_file(file_names.input);
  if (prime_range.terms_read == 0)
    fatal_error("Invalid or unrecognised file `%s'.", file_names.input);
  if (file_actions.overview_requested) {
    print_summary();
    return 0;
  }
  if (file_actions.export_k != 0) {
    export_sequence();
    return 0;
  }
  if (file_actions.delete_k != 0) {
    write_abcd_file(prime_range.pmin, file_names.input, file_actions.delete_k,
                    file_actions.delete_c);
    return 0;
  }
  if (file_actions.factors_to_remove_count != 0) {
    if (file_actions.sieved_to_given) check_sieved_to(file_actions.sieved_to_option);
    remove_factors(file_actions.factors_to_remove, file_actions.factors_to_remove_count,
                   file_actions.sieved_to_given ? file_actions.sieved_to_option : prime_range.pmin,
                   file_names.input);
    return 0;
  }

  split_t split = split_sequences(engine_tuning.subseq_q_option);
  prepare_legendre_tables();
  if (prime_range.start != 0 || prime_range.pmax != 0)
    sieve_command_line_range(split);
  else
    run_work_file(split);
  return 0;
}
