// The process's CPU clock, CPUID and the cycle counter, SSE2 and cache-size
// detection and the idle priority, for x86-64 Linux. The run flow sets the
// cache sizes and the priority once at start-up; the clock serves every
// deadline, speed and CPU-seconds figure of the reports.
#include "base/cpu.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/resource.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/output.h"
#include "base/settings.h"

uint32_t l1_cache_kb = DEFAULT_L1_KB, l2_cache_kb = DEFAULT_L2_KB;

// Makes cpu_seconds count the CPU seconds of the current range.
static double cpu_seconds_base = 0;

static timespec cpu_clock() {
  timespec t;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
    fatal_error("Cannot read the CPU time of the process.");
  return t;
}

// 64 bits wide so that the CPU seconds of a range never wrap, as a 32-bit
// millisecond count does after 49.7 days.
uint64_t cpu_millis_wide() {
  timespec t = cpu_clock();
  return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

uint64_t elapsed_millis() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

double cpu_seconds() { return (double)cpu_millis_wide() * 0.001 + cpu_seconds_base; }

void set_cpu_seconds(double x) { cpu_seconds_base = x - (double)cpu_millis_wide() * 0.001; }

void cpuid_native(uint32_t leaf, uint32_t regs[4]) {
  __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
}

// CPUID keeps RDTSC from starting before the code timed ahead of it ends.
uint64_t read_cycle_counter() {
  uint32_t regs[4];
  cpuid_native(0, regs);
  return __rdtsc();
}

uint32_t available_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? (uint32_t)count : 1;
}

struct cache_descriptor_t {
  uint8_t descriptor;
  uint8_t level;   // 1 = L1 data, 2 = L2
  uint16_t kb;
};

// The leaf-2 descriptors of L1 data and L2 caches; all others are ignored.
static const cache_descriptor_t CACHE_DESCRIPTORS[] = {
    {0x0A, 1, 8},    {0x66, 1, 8},    {0x0C, 1, 16},   {0x60, 1, 16},
    {0x67, 1, 16},   {0x2C, 1, 32},   {0x68, 1, 32},   {0x39, 2, 128},
    {0x3B, 2, 128},  {0x41, 2, 128},  {0x79, 2, 128},  {0x3A, 2, 192},
    {0x3C, 2, 256},  {0x42, 2, 256},  {0x7A, 2, 256},  {0x82, 2, 256},
    {0x3D, 2, 384},  {0x3E, 2, 512},  {0x43, 2, 512},  {0x7B, 2, 512},
    {0x7F, 2, 512},  {0x83, 2, 512},  {0x86, 2, 512},  {0x44, 2, 1024},
    {0x78, 2, 1024}, {0x7C, 2, 1024}, {0x84, 2, 1024}, {0x87, 2, 1024},
    {0x45, 2, 2048}, {0x7D, 2, 2048}, {0x85, 2, 2048}, {0x49, 2, 4096},
};

// One leaf-2 answer: 15 descriptor bytes (byte 0 is the query count); a
// register with bit 31 set holds none. A later descriptor overrides.
static void scan_descriptors(const uint32_t regs[4], uint32_t *l1, uint32_t *l2) {
  for (int r = 0; r < 4; r++) {
    if (regs[r] >> 31) continue;
    for (int b = r == 0 ? 1 : 0; b < 4; b++) {
      uint8_t descriptor = regs[r] >> (8 * b) & 0xFF;
      for (const cache_descriptor_t &entry : CACHE_DESCRIPTORS)
        if (entry.descriptor == descriptor) *(entry.level == 1 ? l1 : l2) = entry.kb;
    }
  }
}

void read_cache_sizes(cpuid_reader_t cpuid, uint32_t *l1, uint32_t *l2) {
  uint32_t regs[4];
  *l1 = 0;
  *l2 = 0;
  cpuid(0, regs);
  char vendor[12];
  memcpy(vendor, &regs[1], 4);
  memcpy(vendor + 4, &regs[3], 4);
  memcpy(vendor + 8, &regs[2], 4);
  if (regs[0] >= 2 && memcmp(vendor, "GenuineIntel", 12) == 0) {
    cpuid(2, regs);
    if ((regs[0] & 0xFF) != 0) {
      for (uint32_t done = 0;;) {
        scan_descriptors(regs, l1, l2);
        done++;
        cpuid(2, regs);
        if ((regs[0] & 0xFF) <= done) break;
      }
    }
    if (*l2 == 0) {
      cpuid(0x80000000, regs);
      if (regs[0] > 0x80000005) {
        cpuid(0x80000006, regs);
        *l2 = regs[2] >> 16;
      }
    }
  } else {
    cpuid(0x80000000, regs);
    uint32_t highest = regs[0];
    if (highest > 0x80000004) {
      cpuid(0x80000005, regs);
      *l1 = regs[2] >> 24;
    }
    if (highest > 0x80000005) {
      cpuid(0x80000006, regs);
      *l2 = regs[2] >> 16;
    }
  }
  if (*l1 < 8 || *l1 > MAX_L1_KB) *l1 = 0;
  if (*l2 < 64 || *l2 > MAX_L2_KB) *l2 = 0;
}

// 64 bits wide: sizes above 2^31 Kb round up past the 32-bit range and are
// then capped like any other large size.
static uint64_t round_up_power_of_two(uint32_t x) {
  uint64_t r = 1;
  while (r < x) r <<= 1;
  return r;
}

static uint32_t choose_cache_size(uint32_t detected, uint32_t supplied,
                                  uint32_t fallback, uint32_t cap) {
  uint64_t kb = supplied != 0 ? round_up_power_of_two(supplied) : detected;
  if (kb == 0) return fallback;
  return kb > cap ? cap : (uint32_t)kb;
}

static const char *size_source(uint32_t detected, uint32_t supplied) {
  return supplied != 0 ? "supplied" : detected != 0 ? "detected" : "default";
}

void set_cache_sizes(uint32_t l1_detected, uint32_t l2_detected,
                     uint32_t l1_supplied, uint32_t l2_supplied) {
  l1_cache_kb = choose_cache_size(l1_detected, l1_supplied, DEFAULT_L1_KB, MAX_L1_KB);
  l2_cache_kb = choose_cache_size(l2_detected, l2_supplied, DEFAULT_L2_KB, MAX_L2_KB);
  if (report_settings.verbosity >= 1)
    printf("L1 data cache %uKb (%s), L2 cache %uKb (%s).\n", l1_cache_kb,
           size_source(l1_detected, l1_supplied), l2_cache_kb,
           size_source(l2_detected, l2_supplied));
}

void detect_cache_sizes(uint32_t l1_supplied, uint32_t l2_supplied) {
  uint32_t l1, l2;
  read_cache_sizes(cpuid_native, &l1, &l2);
  set_cache_sizes(l1, l2, l1_supplied, l2_supplied);
}

// SCHED_IDLE runs the process only when nothing else wants the processor;
// nice 19 still lowers it where that policy is refused.
void set_idle_priority() {
  sched_param param = {};
  (void)sched_setscheduler(0, SCHED_IDLE, &param);
  (void)setpriority(PRIO_PROCESS, 0, 19);
}
