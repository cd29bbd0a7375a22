// The BSGS engine's values, method types and code paths. The engine (driver,
// per-prime test, method selection) and the gen/add kernels are written once
// as templates over a code path; x87_path and sse2_path are the two
// instances, each with its own copy of the engine values, its own method
// tables and its own named copy of every engine function.
#pragma once
#include <cstdint>

#include "arith/mulmod.h"
#include "bsgs/sieve.h"

struct bsgs_range_t {
  uint32_t baby_steps;
  uint32_t giant_steps;
};

typedef uint32_t (*baby_fn_t)(uint64_t p);                        // period or 0
typedef void (*giant_fn_t)(uint64_t p, uint32_t count);
typedef uint64_t (*ladder_fn_t)(uint64_t *t, uint64_t b, uint64_t p);  // t[Q]

struct baby_method_t {
  baby_fn_t function;
  const char *name;
  uint32_t width;
};
template <class F> struct method_t {
  F function;
  const char *name;
};
typedef method_t<giant_fn_t> giant_method_t;
typedef method_t<ladder_fn_t> ladder_method_t;

// Engine values of one code path: set up by the first range of a process,
// rewritten per prime by the per-prime test, freed by the teardown.
struct engine_t {
  bool engine_ready;
  bsgs_range_t *bsgs_ranges;      // subseq_count + 1 entries, indexed by target count
  uint32_t mmin;                  // floor(nmin/Q)
  uint64_t pow5_small;            // 5^i with i | Q
  uint32_t pow5_small_reps;       // Q/i
  uint64_t *targets;              // subseq_count + 7 entries, 64-byte aligned
  uint32_t *target_subseq;        // subseq_count entries
  uint32_t *legendre_residues;    // legendre_group_count entries
  uint32_t *residue_seqs;         // seq_count entries each: the power-residue
  uint64_t *residue_bases;        // test's sequences, their -c*k and its
  uint64_t *residue_powers;       // power, for the current prime
  uint64_t giant_base;            // 5^-Q mod p
  uint32_t baby_count;            // m for the current prime
  uint32_t giant_count;           // M for the current prime
  uint32_t *addition_chain;       // zero-terminated increments, or null
  baby_fn_t baby_method;
  giant_fn_t giant_method;
  ladder_fn_t ladder_method;
};

extern engine_t engine_x87, engine_sse2;

// The per-prime test of each code path (the prime generator's callback),
// and its target builder: returns the number of targets w and, for w >= 1,
// sets baby_count and giant_count. Both need the path's modulus context
// open for p; check_prime opens it itself.
void check_prime(uint64_t p);
void check_prime_sse2(uint64_t p);
uint32_t build_targets(uint64_t p);
uint32_t build_targets_sse2(uint64_t p);
// Method selection: sets the path's baby_method, giant_method,
// ladder_method and addition_chain; returns the chosen baby-step width.
uint32_t choose_methods(int v);
uint32_t choose_methods_sse2(int v);

// What the engine templates need of a code path. The method tables and
// their sizes are defined with the named instances (engine_x87.cpp,
// engine_sse2.cpp), where the kernels' tables are in sight.
struct x87_path {
  static engine_t &engine() { return engine_x87; }
  static uint16_t init(uint64_t p) { return mulmod_init(p); }
  static uint64_t powmod(uint64_t b, uint64_t e, uint64_t p) { return powmod64(b, e, p); }
  static constexpr auto check_prime = ::check_prime;
  static constexpr auto build_targets = ::build_targets;
  static constexpr auto choose_methods = ::choose_methods;
  static constexpr auto set_pow5_small = ::set_pow5_small;
  static constexpr auto prepare_engine = ::prepare_engine;
  static const baby_method_t *const baby_methods;
  static const uint32_t baby_method_count;
  static const giant_method_t *const giant_methods;
  static const uint32_t giant_method_count;
  static const ladder_method_t *const ladder_methods;
  static const uint32_t ladder_method_count;
};

struct sse2_path {
  static engine_t &engine() { return engine_sse2; }
  static uint16_t init(uint64_t p) { return mulmod_init_sse2(p); }
  static uint64_t powmod(uint64_t b, uint64_t e, uint64_t p) { return powmod64_sse2(b, e, p); }
  static constexpr auto check_prime = ::check_prime_sse2;
  static constexpr auto build_targets = ::build_targets_sse2;
  static constexpr auto choose_methods = ::choose_methods_sse2;
  static constexpr auto set_pow5_small = ::set_pow5_small_sse2;
  static constexpr auto prepare_engine = ::prepare_engine_sse2;
  static const baby_method_t *const baby_methods;
  static const uint32_t baby_method_count;
  static const giant_method_t *const giant_methods;
  static const uint32_t giant_method_count;
  static const ladder_method_t *const ladder_methods;
  static const uint32_t ladder_method_count;
};
