// Run settings filled by the option parser, and the run values that several
// folders share. All are defined in settings.cpp and set by the run flow
// (run_flow.cpp) or, per range, by the work-file loop (work_file.cpp).
#pragma once
#include <cstdint>

// The base of every sequence k*5^n+c.
constexpr uint32_t BASE = 5;
// The smallest prime a sieve can take: 2 divides no term (k even, c odd).
constexpr uint64_t FIRST_SIEVE_PRIME = 3;

extern const char *input_file_name;     // -i, default "qvxdata.txt"
extern const char *uid;                 // -u, or null
extern uint64_t pmin;                   // -p, the sieve file's sieved-to prime, or 0
extern uint64_t pmax;                   // -P
extern uint64_t range_start;            // first prime of the range before any resume
// The range's first prime as asked for, the -p value or A*10^9, before a
// start at or below kmax is raised; the checkpoint names its range by it.
extern uint64_t requested_start;
extern uint32_t terms_read;             // terms read from the sieve file
extern uint32_t delete_k;               // -d, 0 = none
extern int32_t delete_c;                // the sign when -d named a sequence, else 0
extern const char *create_sequences;    // -n: sequence names, or null
extern uint32_t create_n0, create_n1;   // N0 and N1 after -n
extern bool force;                      // --force: -n may replace a file
extern const char **factors_to_remove;  // -r, in the order given
extern uint32_t factors_to_remove_count;
extern bool sieved_to_given;            // --sieved-to
extern uint64_t sieved_to_option;
extern uint32_t export_k;               // -g / -a, 0 = none
extern int32_t export_c;                // the sign when -g / -a named a sequence, else 0
extern bool newpgen_requested, abc_requested;
extern uint32_t export_n0, export_n1;   // default 0 and 4294967295
extern bool save_cache;                 // -c
extern bool cache_file_given;           // -C
extern const char *cache_file_name;     // default "qvxcache.bin"
// The code path of the run: chosen by --no-sse2, --sse2 or --native, else
// by the run flow from the methods named with -B and -G.
enum code_path_t { CODE_PATH_CHOOSE, CODE_PATH_X87, CODE_PATH_SSE2, CODE_PATH_NATIVE };
extern code_path_t code_path;
extern uint32_t l1_size_option, l2_size_option;  // -l, -L in Kb, 0 = detect
extern const char *baby_method_name;    // -B, or null
extern const char *giant_method_name;   // -G, or null
extern uint32_t hashtable_bytes;        // -H rounded to a power of two, 0 = automatic
extern bool duplicates;                 // -D
extern bool quiet;                      // -q: factor lines to the factors file only
extern bool small_primes;               // -s: ranges may start at or below the largest k
extern bool idle_priority;              // -z / -Z, default on
extern uint32_t thread_count;           // -t, default 1; 0 (every CPU) is resolved by the run flow
extern bool overview_requested;         // --overview
// --stop-rate S: the argument as given (null = none) and its value, above 0.
extern const char *stop_rate_text;
extern double stop_rate_seconds;        // 0 = none

extern char *checkpoint_file_name;      // set by the run flow before the first range
extern char *factors_file_name;         // per range
extern char *work_file_name;            // set by the work-file loop

// "%s-%s.%s" (base, uid, extension) with a uid, "%s.%s" without; caller owns it.
char *make_file_name(const char *base, const char *extension, const char *uid);
