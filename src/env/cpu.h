// CPU clock, cycle counter, processor features, cache sizes and priority.
#pragma once
#include <cstdint>

extern uint32_t l1_cache_kb, l2_cache_kb;

uint32_t cpu_millis();
uint32_t cpu_whole_seconds();
// CPU seconds of the current range.
double cpu_seconds();
void set_cpu_seconds(double x);
// CPUID (serialising), then RDTSC.
uint64_t read_cycle_counter();
bool has_sse2();
// Sizes in Kb given with -l and -L, 0 = none.
void detect_cache_sizes(uint32_t l1_supplied, uint32_t l2_supplied);
void set_idle_priority();
