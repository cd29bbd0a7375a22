// CPU clock, cycle counter, cache sizes and priority. The instruction-set
// features the kernels may need are read in cpu_features.h.
#pragma once
#include <cstdint>

// Used when detection finds nothing plausible; also the upper limits
// accepted from the options, since larger sizes buy the sieve nothing.
constexpr uint32_t DEFAULT_L1_KB = 16;
constexpr uint32_t DEFAULT_L2_KB = 256;
constexpr uint32_t MAX_L1_KB = 1024;
constexpr uint32_t MAX_L2_KB = 8192;

// Set by detect_cache_sizes at start-up; read by the hash table sizing and
// the prime sieve's segment size.
extern uint32_t l1_cache_kb, l2_cache_kb;

// CPU milliseconds of the process (all its threads) since it started; 64
// bits wide, so that it never wraps.
uint64_t cpu_millis_wide();
// Milliseconds of elapsed time from some fixed moment, never set back.
uint64_t elapsed_millis();
// CPU seconds of the current range.
double cpu_seconds();
void set_cpu_seconds(double x);
// CPUID (serialising), then RDTSC.
uint64_t read_cycle_counter();
// CPUs this process may run on (its affinity mask); 1 when it cannot be read.
uint32_t available_cpus();
// Sizes in Kb given with -l and -L, 0 = none.
void detect_cache_sizes(uint32_t l1_supplied, uint32_t l2_supplied);
void set_idle_priority();

// One CPUID query: regs receives EAX, EBX, ECX, EDX. Detection goes through
// such a function so that it can be run on the register values of any
// processor, not only the one at hand.
typedef void (*cpuid_reader_t)(uint32_t leaf, uint32_t regs[4]);
void cpuid_native(uint32_t leaf, uint32_t regs[4]);
// Cache sizes in Kb that the processor reports, after the plausibility
// limits; 0 = no usable information.
void read_cache_sizes(cpuid_reader_t cpuid, uint32_t *l1, uint32_t *l2);
// Combines detected and supplied sizes (0 = none) into l1_cache_kb and
// l2_cache_kb, and prints the cache-size line at verbosity 1 and above.
void set_cache_sizes(uint32_t l1_detected, uint32_t l2_detected,
                     uint32_t l1_supplied, uint32_t l2_supplied);
