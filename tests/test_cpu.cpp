// CPU clock, cycle counter, SSE2 and cache-size detection: the detection is
// run on register values of made-up processors and on the one at hand.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"

namespace {

// The same clock is held to two bounds: it must advance while the thread spins and must stay
// nearly still while the thread sleeps.
TEST(CpuClock, CountsCpuTimeNotWallTime) {
  uint64_t start = cpu_millis_wide();
  // The wall-clock deadline ends the spin after ten seconds, so a CPU clock that stands still
  // fails the check below instead of hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Volatile keeps the compiler from removing the loop's work.
  volatile uint64_t sink = 0;
  while (cpu_millis_wide() - start < 30 && std::chrono::steady_clock::now() < deadline)
    sink = sink + 1;
  EXPECT_GE(cpu_millis_wide() - start, 30u) << "spinning consumed no CPU time";

  uint64_t before = cpu_millis_wide();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A wall clock would show at least 300 ms here; the bound of 150 leaves room for CPU time the
  // process spends around the sleep.
  EXPECT_LT(cpu_millis_wide() - before, 150u) << "sleeping was counted as CPU time";
}

// Every thread's time counts: two threads spinning side by side add up.
TEST(CpuClock, CountsEveryThread) {
  // Measuring begins only once started is set, so the other thread is already running when the
  // first clock value is taken.
  std::atomic<bool> stop{false}, started{false};
  std::thread other([&] {
    volatile uint64_t sink = 0;
    started = true;
    while (!stop) sink = sink + 1;
  });
  while (!started) std::this_thread::yield();
  // The process clock is read before this thread's own clock here, and after it at the end, so the
  // process interval encloses the thread's interval.
  uint64_t start = cpu_millis_wide();
  timespec t0;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  volatile uint64_t sink = 0;
  timespec t1;
  // The loop runs until this thread alone has used 200 ms of CPU time, however the two threads are
  // scheduled, or until the deadline passes.
  do {
    sink = sink + 1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  } while ((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000 < 200 &&
           std::chrono::steady_clock::now() < deadline);
  uint64_t process = cpu_millis_wide() - start;
  // The other thread spins until it sees this flag, so it must be set before the join, which would
  // otherwise never return.
  stop = true;
  other.join();
  // The nanosecond difference may be negative and the sum still comes out right: from 1.9 s to 2.1
  // s it is 1 * 1000 - 800 = 200 ms.
  uint64_t own = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
  EXPECT_GT(process, own) << "the other thread's time is missing";
}

// The mask is narrowed to a single CPU and the count must follow. That CPU is the first one in the
// saved mask, because CPU 0 need not be allowed here.
TEST(CpuClock, AvailableCpusFollowTheAffinityMask) {
  cpu_set_t saved, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(available_cpus(), (uint32_t)CPU_COUNT(&saved));
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(available_cpus(), 1u);
  // The old mask is put back because it would otherwise stay in force for the tests that follow in
  // this process.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// After a rebase to x the clock must go on from x: for 12.5 a reading from 12.4985 up to, but not
// including, 13.0 passes. The largest base is 60 days, 5184000 seconds.
TEST(CpuClock, SetCpuSecondsRebasesTheRangeClock) {
  for (double x : {0.0, 12.5, 86400.0 * 60}) {
    set_cpu_seconds(x);
    double now = cpu_seconds();
    EXPECT_GE(now, x - 0.0015);
    EXPECT_LT(now, x + 0.5);
  }
  // The clock is shared by the whole process, so the 60-day base is not left behind for later
  // tests.
  set_cpu_seconds(0);
}

TEST(CycleCounter, Advances) {
  uint64_t a = read_cycle_counter();
  volatile uint64_t sink = 0;
  for (int i = 0; i < 100000; i++) sink = sink + i;
  uint64_t b = read_cycle_counter();
  EXPECT_GT(b, a);
}

// A made-up processor: fixed answers per leaf, and a list of successive
// answers for leaf 2, whose last answer repeats.
struct fake_cpu_t {
  std::map<uint32_t, std::vector<uint32_t>> leaves;
  // While this list is empty, a query for leaf 2 is answered from leaves like any other and is not
  // counted.
  std::vector<std::vector<uint32_t>> leaf2 = {};
  size_t leaf2_queries = 0;
};
// fake_cpuid receives only a leaf and a register array, so the processor it plays has to be set
// here before each detection.
fake_cpu_t fake;

void fake_cpuid(uint32_t leaf, uint32_t regs[4]) {
  // A leaf that the processor does not list answers with four zeros.
  std::vector<uint32_t> answer(4, 0);
  if (leaf == 2 && !fake.leaf2.empty()) {
    // The index stops at the last answer: with two answers, queries 0, 1, 2 and 3 get answers 0,
    // 1, 1 and 1.
    answer = fake.leaf2[std::min(fake.leaf2_queries, fake.leaf2.size() - 1)];
    fake.leaf2_queries++;
  } else if (fake.leaves.count(leaf)) {
    answer = fake.leaves[leaf];
  }
  for (int i = 0; i < 4; i++) regs[i] = answer[i];
}

// Leaf 0 answer: highest leaf and the vendor text in EBX, EDX, ECX.
std::vector<uint32_t> vendor_leaf(uint32_t highest, const char *vendor) {
  uint32_t words[3];
  // Exactly 12 bytes are copied, without a terminator, so vendor must have at least 12 characters.
  // "GenuineIntel" splits into "Genu", "ineI" and "ntel"; the last two swap places below because
  // registers are listed as EAX, EBX, ECX, EDX.
  memcpy(words, vendor, 12);
  return {highest, words[0], words[2], words[1]};
}

struct cache_case_t {
  const char *name;
  fake_cpu_t cpu;
  // Sizes are in Kb, and 0 means that no usable size was found.
  uint32_t l1, l2;             // expected detection
  // Where leaf 2 is used, this is one query to learn the count plus as many as the count byte
  // announces: 2 for a count of 1, 11 for 0x0A, 1 for 0.
  size_t leaf2_queries;        // expected number of leaf-2 queries
};

// Answers to leaf 0x80000000, naming the highest extended leaf. The fake still answers leaves
// above it, so a detection that ignored this limit would pick up a wrong size.
const uint32_t EXT_MAX_6 = 0x80000006, EXT_MAX_5 = 0x80000005, EXT_MAX_4 = 0x80000004;

std::vector<cache_case_t> cache_cases() {
  std::vector<cache_case_t> cases;
  // Descriptors 2C (L1 32 Kb) and 7D (L2 2048 Kb); byte 0 of EAX is the count.
  cases.push_back({"intel leaf 2",
                   {{{0, vendor_leaf(2, "GenuineIntel")}}, {{0x2C7D0001, 0, 0, 0}}},
                   32, 2048, 2});
  // A later descriptor overrides an earlier one; 0x01 in bytes 1.. is no cache.
  cases.push_back({"intel later descriptor wins",
                   {{{0, vendor_leaf(2, "GenuineIntel")}}, {{0x0C0A3C01, 0x2C, 0x7B, 0}}},
                   32, 512, 2});
  // The count byte itself (0x0A here, ten queries) is no descriptor; bit 31
  // hides all of EBX.
  cases.push_back({"intel count byte and bit 31",
                   {{{0, vendor_leaf(2, "GenuineIntel")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000006, {0, 0, 256u << 16, 0}}},
                    {{0x0000000A, 0x80006644, 0x42000000, 0}}},
                   0, 256, 11});
  // Two queries announced: the second answer is scanned as well.
  cases.push_back({"intel two leaf-2 queries",
                   {{{0, vendor_leaf(4, "GenuineIntel")}},
                    {{0x00000C02, 0, 0, 0}, {0x00004502, 0, 0, 0}}},
                   16, 2048, 3});
  // No L2 descriptor (FF: use leaf 4): the L2 size comes from 0x80000006.
  cases.push_back({"intel descriptor FF",
                   {{{0, vendor_leaf(0x16, "GenuineIntel")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000006, {0, 0, 1280u << 16, 0}}},
                    {{0x00FEFF01, 0, 0, 0}}},
                   0, 1280, 2});
  // Count 0: leaf 2 says nothing.
  cases.push_back({"intel count zero",
                   {{{0, vendor_leaf(2, "GenuineIntel")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000006, {0, 0, 512u << 16, 0}}},
                    {{0x2C7D0000, 0, 0, 0}}},
                   0, 512, 1});
  // Intel with extended leaves only up to 0x80000005: no L2 either.
  cases.push_back({"intel without leaf 0x80000006",
                   {{{0, vendor_leaf(2, "GenuineIntel")}, {0x80000000, {EXT_MAX_5}},
                     {0x80000006, {0, 0, 512u << 16, 0}}},
                    {{0x00000001, 0, 0, 0}}},
                   0, 0, 2});
  // Highest leaf 1: the extended leaves, even on Intel.
  cases.push_back({"intel without leaf 2",
                   {{{0, vendor_leaf(1, "GenuineIntel")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000005, {0, 0, 32u << 24, 0}}, {0x80000006, {0, 0, 512u << 16, 0}}},
                    {{0x2C7D0001, 0, 0, 0}}},
                   32, 512, 0});
  // L1 is the top byte of ECX and L2 the upper half: 0x40000040 >> 24 = 64 and 0x02006140 >> 16 =
  // 512. The low bits must not leak into either size.
  cases.push_back({"amd",
                   {{{0, vendor_leaf(0x10, "AuthenticAMD")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000005, {0, 0, 64u << 24 | 0x40, 0}},
                     {0x80000006, {0, 0, 512u << 16 | 0x6140, 0}}}},
                   64, 512, 0});
  cases.push_back({"amd without leaf 0x80000006",
                   {{{0, vendor_leaf(0x10, "AuthenticAMD")}, {0x80000000, {EXT_MAX_5}},
                     {0x80000005, {0, 0, 64u << 24, 0}},
                     {0x80000006, {0, 0, 512u << 16, 0}}}},
                   64, 0, 0});
  cases.push_back({"amd without leaf 0x80000005",
                   {{{0, vendor_leaf(0x10, "AuthenticAMD")}, {0x80000000, {EXT_MAX_4}},
                     {0x80000005, {0, 0, 64u << 24, 0}},
                     {0x80000006, {0, 0, 512u << 16, 0}}}},
                   0, 0, 0});
  // Implausible sizes are dropped: L1 outside 8..1024, L2 outside 64..8192.
  cases.push_back({"implausible large",
                   {{{0, vendor_leaf(0x10, "AuthenticAMD")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000005, {0, 0, 4u << 24, 0}},
                     {0x80000006, {0, 0, 16384u << 16, 0}}}},
                   0, 0, 0});
  // Both limits are inclusive: 8 and 8192 are kept, where 4 and 16384 were dropped above.
  cases.push_back({"plausible limits",
                   {{{0, vendor_leaf(0x10, "AuthenticAMD")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000005, {0, 0, 8u << 24, 0}},
                     {0x80000006, {0, 0, 8192u << 16, 0}}}},
                   8, 8192, 0});
  // Each size is judged by itself: L2 is dropped for being under 64 while L1 stays. 255 is the
  // most the eight-bit L1 field can hold.
  cases.push_back({"implausible small L2",
                   {{{0, vendor_leaf(0x10, "AuthenticAMD")}, {0x80000000, {EXT_MAX_6}},
                     {0x80000005, {0, 0, 255u << 24, 0}},
                     {0x80000006, {0, 0, 32u << 16, 0}}}},
                   255, 0, 0});
  cases.push_back({"no information", {}, 0, 0, 0});
  return cases;
}

TEST(CacheDetection, FromRegisterValues) {
  for (const cache_case_t &c : cache_cases()) {
    // The copy also sets leaf2_queries back to 0, so every case counts its own queries.
    fake = c.cpu;
    // No case expects 99, so a size that the detection leaves unwritten shows up as a failure.
    uint32_t l1 = 99, l2 = 99;
    read_cache_sizes(fake_cpuid, &l1, &l2);
    EXPECT_EQ(l1, c.l1) << c.name;
    EXPECT_EQ(l2, c.l2) << c.name;
    EXPECT_EQ(fake.leaf2_queries, c.leaf2_queries) << c.name;
  }
}

// In the four inputs 0 stands for not known or not given; l1 and l2 are the sizes that must end up
// in force.
struct size_case_t {
  uint32_t l1_detected, l2_detected, l1_supplied, l2_supplied;
  uint32_t l1, l2;
  const char *line;
};

// A supplied size wins over a detected one, and a detected one over the default. Supplied sizes go
// up to a power of two within a limit: 24 becomes 32, 300 becomes 512, 10000 becomes 8192.
// Detected sizes stay as they are, such as 1280. The two huge values have no higher power of two
// in 32 bits and must still end at the limits.
TEST(CacheSizes, SuppliedDetectedDefault) {
  const size_case_t cases[] = {
      {0, 0, 0, 0, 16, 256, "L1 data cache 16Kb (default), L2 cache 256Kb (default).\n"},
      {0, 0, 24, 0, 32, 256, "L1 data cache 32Kb (supplied), L2 cache 256Kb (default).\n"},
      {0, 0, 0, 10000, 16, 8192, "L1 data cache 16Kb (default), L2 cache 8192Kb (supplied).\n"},
      {32, 1280, 0, 0, 32, 1280, "L1 data cache 32Kb (detected), L2 cache 1280Kb (detected).\n"},
      {32, 1280, 1, 300, 1, 512, "L1 data cache 1Kb (supplied), L2 cache 512Kb (supplied).\n"},
      {0, 0, 4096, 8192, 1024, 8192, "L1 data cache 1024Kb (supplied), L2 cache 8192Kb (supplied).\n"},
      {0, 0, 3000000000u, 4294967295u, 1024, 8192,
       "L1 data cache 1024Kb (supplied), L2 cache 8192Kb (supplied).\n"},
  };
  for (const size_case_t &c : cases) {
    report_settings.verbosity = 1;
    testing::internal::CaptureStdout();
    set_cache_sizes(c.l1_detected, c.l2_detected, c.l1_supplied, c.l2_supplied);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(l1_cache_kb, c.l1) << c.line;
    EXPECT_EQ(l2_cache_kb, c.l2) << c.line;
    EXPECT_EQ(out, c.line);

    // The same call at verbosity 0 must print nothing.
    report_settings.verbosity = 0;
    testing::internal::CaptureStdout();
    set_cache_sizes(c.l1_detected, c.l2_detected, c.l1_supplied, c.l2_supplied);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(CacheSizes, NoInformationGivesDefaults) {
  fake = {};
  // Left unset on purpose of the check: the detection has to write both, with 0 for unknown, which
  // set_cache_sizes then turns into the defaults.
  uint32_t l1, l2;
  read_cache_sizes(fake_cpuid, &l1, &l2);
  set_cache_sizes(l1, l2, 0, 0);
  EXPECT_EQ(l1_cache_kb, 16u);
  EXPECT_EQ(l2_cache_kb, 256u);
}

// Size in Kb of the first cache the kernel lists with this level and type.
uint32_t sysfs_cache_kb(int level, const char *type) {
  for (int i = 0; i < 8; i++) {
    std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
    std::ifstream level_file(dir + "level"), type_file(dir + "type"), size_file(dir + "size");
    int l;
    std::string t, size;
    // An index that does not exist or cannot be read is skipped, and the search goes on.
    if (!(level_file >> l) || !(type_file >> t) || !(size_file >> size)) continue;
    // The size reads like "48K"; stoul stops at the letter and gives 48. An entry in another unit
    // is passed over.
    if (l == level && t == type && !size.empty() && size.back() == 'K') return std::stoul(size);
  }
  return 0;
}

TEST(CacheDetection, ThisMachine) {
  uint32_t l1, l2;
  read_cache_sizes(cpuid_native, &l1, &l2);
  EXPECT_TRUE(l1 == 0 || (l1 >= 8 && l1 <= 1024)) << l1;
  EXPECT_TRUE(l2 == 0 || (l2 >= 64 && l2 <= 8192)) << l2;

  uint32_t regs[4];
  cpuid_native(0, regs);
  // EBX holds the first four letters of the vendor text, which are enough to tell Intel here.
  bool intel = memcmp(&regs[1], "Genu", 4) == 0;
  uint32_t sys_l1 = sysfs_cache_kb(1, "Data"), sys_l2 = sysfs_cache_kb(2, "Unified");
  // Modern Intel processors list their caches in leaf 4, not leaf 2, so
  // their L1 is not found; the extended leaves agree with the kernel's view.
  if (!intel && sys_l1 != 0) {
    EXPECT_EQ(l1, sys_l1);
  }
  // The comparison needs both views; a 0 on either side means that one of them has no L2 size.
  if (sys_l2 != 0 && l2 != 0) {
    EXPECT_EQ(l2, sys_l2);
  }

  report_settings.verbosity = 1;
  testing::internal::CaptureStdout();
  // With nothing supplied, each size in force must be the detected one, or the default where
  // detection gave 0.
  detect_cache_sizes(0, 0);
  std::string out = testing::internal::GetCapturedStdout();
  report_settings.verbosity = 0;
  EXPECT_EQ(l1_cache_kb, l1 ? l1 : 16u);
  EXPECT_EQ(l2_cache_kb, l2 ? l2 : 256u);
  EXPECT_NE(out.find("L1 data cache "), std::string::npos) << out;
  std::printf("this machine: %s", out.c_str());
}

// The child exits with 0 only if both the policy and the nice value are as expected, and the empty
// pattern accepts whatever it prints to stderr.
TEST(Priority, IdleIsLowestNiceAndIdlePolicy) {
  // In a child, so that the test process keeps its priority.
  EXPECT_EXIT(
      {
        set_idle_priority();
        bool idle = sched_getscheduler(0) == SCHED_IDLE;
        errno = 0;
        int nice_value = getpriority(PRIO_PROCESS, 0);
        exit(idle && nice_value == 19 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
