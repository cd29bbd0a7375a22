// The baby-step, giant-step and ladder kernels of all code paths: every
// method of every registry that can run here, on the primes of its domain,
// each on its path's worker, against unsigned __int128 references and
// against each other: the same baby steps, hash table and period, the same
// targets and factor reports in the same order, the same ladder powers, and
// no write beyond the room the engine provides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <functional>
#include <type_traits>

#include "arith/modulus_limit.h"
#include "arith/vmulmod_native.h"
#include "bsgs/engine/records.h"
#include "bsgs/tables/hashtable.h"
#include "base/cpu_features.h"
#include "bsgs/paths/native_path.h"
#include "bsgs/paths/sse2_path.h"
#include "bsgs/paths/x87_path.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "commit/commit.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"
#include "reference.h"

namespace {

constexpr uint64_t CANARY = 0xC0FFEE0123456789ull;
constexpr uint32_t MAX_M = 2000;
constexpr uint32_t MAX_Q = 720;

// Primes from 2^14 to just below 2^62, the extremes included.
std::vector<uint64_t> test_primes(std::mt19937_64 &random, int per_size) {
  std::vector<uint64_t> primes = {(1ull << 62) - 57, 2250000000000023ull, 16411, 1000003};
  for (int bits = 14; bits <= 62; bits += 4)
    for (int k = 0; k < per_size; k++)
      primes.push_back(next_prime((1ull << (bits - 1)) + random() % (1ull << (bits - 1))) );
  primes.erase(std::remove_if(primes.begin(), primes.end(), [](uint64_t p) { return p >= 1ull << 62; }),
               primes.end());
  return primes;
}

// The engine values the kernels read, and one worker per code path, both
// on the same hash table and arrays.
engine_t engine;
path_worker_t<x87_path> x87_worker;
path_worker_t<sse2_path> sse2_worker;
path_worker_t<native_path> native_worker;
hashtable_t table;

// The same worker values on all code paths.
template <class F> void set_workers(F set) {
  set(static_cast<worker_t &>(x87_worker));
  set(static_cast<worker_t &>(sse2_worker));
  set(static_cast<worker_t &>(native_worker));
}

// The split the kernels and the commit read: each worker holds a copy.
split_t split;
void use_split() {
  set_workers([](worker_t &w) { w.split = split; });
  set_commit_split(&split);
}

template <class Path> path_worker_t<Path> &worker_of();
template <> path_worker_t<x87_path> &worker_of<x87_path>() { return x87_worker; }
template <> path_worker_t<sse2_path> &worker_of<sse2_path>() { return sse2_worker; }
template <> path_worker_t<native_path> &worker_of<native_path>() { return native_worker; }

// A kernel of a path's registry that can run on this processor, run on
// that path's worker with its context opened for p.
struct kernel_t {
  const char *path;
  const char *name;
  uint32_t width;
  uint64_t limit;                           // primes below it
  std::function<uint32_t(uint64_t)> lookup;  // in the table the kernel fills
  bool engine_table;                        // that table is the engine's
};
struct baby_kernel_t : kernel_t { std::function<uint32_t(uint64_t p)> run; };
struct giant_kernel_t : kernel_t { std::function<void(uint64_t p, uint32_t count)> run; };
struct ladder_kernel_t : kernel_t { std::function<uint64_t(uint64_t p, uint64_t *t, uint64_t b)> run; };

template <class Path, class F> auto in_context(uint64_t p, F f) {
  path_worker_t<Path> &w = worker_of<Path>();
  Path::open(w.ctx, p);
  auto result = f(w);
  Path::close(w.ctx);
  return result;
}

template <class Path> kernel_t kernel_of(const char *path, const method_t<Path> &m) {
  return {path, m.name, m.width, m.p_limit,
          [](uint64_t v) { return Path::lookup(worker_of<Path>(), v); },
          !std::is_same_v<Path, native_path>};
}

template <class Path> void add_kernel(const char *path, const method_t<Path> &m, std::vector<baby_kernel_t> &all) {
  if (m.baby != nullptr)
    all.push_back({kernel_of(path, m), [f = m.baby](uint64_t p) {
                     return in_context<Path>(p, [&](path_worker_t<Path> &w) { return f(w); });
                   }});
}
template <class Path> void add_kernel(const char *path, const method_t<Path> &m, std::vector<giant_kernel_t> &all) {
  if (m.giant != nullptr)
    all.push_back({kernel_of(path, m), [f = m.giant](uint64_t p, uint32_t count) {
                     in_context<Path>(p, [&](path_worker_t<Path> &w) { return f(w, count), 0; });
                   }});
}
template <class Path> void add_kernel(const char *path, const method_t<Path> &m, std::vector<ladder_kernel_t> &all) {
  if (m.ladder != nullptr)
    all.push_back({kernel_of(path, m), [f = m.ladder](uint64_t p, uint64_t *t, uint64_t b) {
                     return in_context<Path>(p, [&](path_worker_t<Path> &w) { return f(w, t, b); });
                   }});
}

template <class Path, class K> void add_kernels(const char *path, std::vector<K> &all) {
  for (const method_t<Path> &m : Path::methods)
    if (cpu_has(m.features)) add_kernel(path, m, all);
}

template <class K> std::vector<K> kernels() {
  std::vector<K> all;
  add_kernels<x87_path>("x87", all);
  add_kernels<sse2_path>("sse2", all);
  add_kernels<native_path>("native", all);
  return all;
}
std::vector<baby_kernel_t> baby_kernels() { return kernels<baby_kernel_t>(); }
std::vector<giant_kernel_t> giant_kernels() { return kernels<giant_kernel_t>(); }
std::vector<ladder_kernel_t> ladder_kernels() { return kernels<ladder_kernel_t>(); }

std::string label(const kernel_t &k) { return std::string(k.path) + " " + k.name; }

// Elements of the baby-step array as hashtable_init sized it.
uint32_t baby_array_length() {
  uint32_t entries = std::max(MAX_M, 720u);
  return std::max(MAX_Q + 729, entries) + 7;
}

class KernelTest : public testing::Test {
 protected:
  void SetUp() override {
    report_settings.verbosity = 0;
    l1_cache_kb = 32;
    engine_tuning.hashtable_bytes = 0;
    hashtable_init(table, MAX_M);
    split = {};
    split.q = 60;
    use_split();
    use_table();
  }
  void TearDown() override {
    free_native_tables();
    hashtable_free(table);
  }
  static void free_native_tables() {
    native_table_free(&native_worker.native_table);
    native_filter_free(&native_worker.native_filter);
  }
  // The native worker indexes the same baby-step array in a table and a
  // filter of its own, sized as the engine sizes them (-H included).
  static void use_table() {
    set_workers([](worker_t &w) {
      w.engine = &engine;
      w.table = table;
      w.hits = nullptr;  // hits go nowhere
    });
    native_table_init(&native_worker.native_table, MAX_M, engine_tuning.hashtable_bytes,
                      table.baby_steps);
    native_filter_init(&native_worker.native_filter, MAX_M, engine_tuning.hashtable_bytes,
                       table.baby_steps);
  }
  // A crowded table: 1024 slots for up to MAX_M baby steps.
  void use_small_table() {
    free_native_tables();
    hashtable_free(table);
    engine_tuning.hashtable_bytes = 2048;
    hashtable_init(table, MAX_M);
    use_table();
  }
};

// ---------------------------------------------------------------- registries

// What method selection and -B/-G rely on: names unique within a path,
// every row with a kernel, a width and a domain inside the products' one.
// The native registry has a method per batch routine, in the routines'
// order, then add/1. The strided factors take the ladder of the baby-step
// method's row where the ladder method is add/1, the one row without baby
// steps, whose ladder leaves powers out.
template <class Path> void check_registry(const char *path) {
  std::set<std::string> names;
  for (const method_t<Path> &m : Path::methods) {
    EXPECT_TRUE(names.insert(m.name).second) << path << " " << m.name;
    EXPECT_TRUE(m.baby != nullptr || m.giant != nullptr || m.ladder != nullptr) << path << " " << m.name;
    if (m.baby != nullptr) EXPECT_NE(m.ladder, nullptr) << path << " " << m.name;
    else EXPECT_STREQ(m.name, "add/1") << path;
    EXPECT_GE(m.width, 1u) << path << " " << m.name;
    EXPECT_LE(m.p_limit, MODULUS_LIMIT) << path << " " << m.name;
  }
}

TEST(KernelRegistry, RowsAreSound) {
  check_registry<x87_path>("x87");
  check_registry<sse2_path>("sse2");
  check_registry<native_path>("native");
  ASSERT_EQ(native_path::methods.size(), std::size(VMULMOD_NATIVE_ROUTINES) + 1);
  for (size_t i = 0; i < std::size(VMULMOD_NATIVE_ROUTINES); i++) {
    EXPECT_STREQ(native_path::methods[i].name, VMULMOD_NATIVE_ROUTINES[i].name);
    EXPECT_EQ(native_path::methods[i].width, VMULMOD_NATIVE_ROUTINES[i].width);
  }
  EXPECT_STREQ(native_path::methods.back().name, "add/1");
  EXPECT_EQ(native_path::methods.back().baby, nullptr);
}

// ---------------------------------------------------------------- baby steps

struct baby_setup_t {
  uint64_t p;
  uint64_t pow5_small;
  uint32_t reps;
  uint32_t e2;
};

struct baby_result_t {
  uint32_t period;
  std::vector<uint64_t> steps;
  std::vector<uint16_t> slots;
};

// Runs one kernel; checks that nothing past index max(m + 2, W + 3) changed.
baby_result_t run_baby(const baby_kernel_t &k, const baby_setup_t &s, uint32_t m) {
  engine.pow5_small = s.pow5_small;
  engine.pow5_small_reps = s.reps;
  split.mmin = s.e2;
  use_split();
  set_workers([&](worker_t &w) { w.baby_count = m; });
  uint64_t *const baby_steps = table.baby_steps;
  const uint32_t length = baby_array_length();
  std::fill(baby_steps, baby_steps + length, CANARY);
  baby_result_t r;
  r.period = k.run(s.p);
  const uint32_t last = std::max(m + 2, k.width + 3);
  for (uint32_t i = last + 1; i < length; i++) {
    if (baby_steps[i] != CANARY) ADD_FAILURE() << label(k) << ", m " << m << ": wrote L[" << i << "]";
  }
  r.steps.assign(baby_steps, baby_steps + m);
  r.slots.assign(table.slots, table.slots + table.size);
  return r;
}

// Checks one run against the references: L[j] = r2*r1^j, the period rule of
// the kernel's width, and the lookups of every held value and of values
// that are absent, also those that share a slot with a held one.
void check_baby(const baby_kernel_t &k, const baby_setup_t &s, uint32_t m, const baby_result_t &r,
                std::mt19937_64 &random) {
  const uint64_t p = s.p;
  const uint64_t r1 = powmod_exact(s.pow5_small, s.reps, p);
  const uint64_t r2 = powmod_exact(r1, s.e2, p);
  uint32_t order = 0;  // order of r1 if it is at most m
  uint64_t x = r2;
  for (uint32_t j = 0; j < m; j++) {
    // Width 1 stops at the first repeat; the batched kernels fill all m.
    if (k.width > 1 || order == 0) {
      ASSERT_EQ(r.steps[j], x) << label(k) << ", p " << p << ", m " << m << ", j " << j;
    }
    x = mulmod_exact(x, r1, p);
    if (order == 0 && x == r2) order = j + 1;
  }
  const uint32_t expected = k.width == 1 ? order : order < m ? order : 0;
  ASSERT_EQ(r.period, expected) << label(k) << ", p " << p << ", m " << m;
  const uint32_t held = order != 0 ? order : m;
  std::unordered_map<uint64_t, uint32_t> index;
  for (uint32_t j = 0; j < held; j++) {
    index.emplace(r.steps[j], j);
    ASSERT_EQ(k.lookup(r.steps[j]), j) << label(k) << ", p " << p << ", m " << m;
  }
  for (int t = 0; t < 64; t++) {
    uint64_t v = t % 2 ? random() % p : r.steps[random() % held] ^ (1ull << (32 + random() % 30));
    auto found = index.find(v);
    ASSERT_EQ(k.lookup(v), found == index.end() ? HASH_NONE : found->second)
        << label(k) << ", p " << p << ", m " << m;
  }
}

void check_all_babies(const baby_setup_t &s, uint32_t m, std::mt19937_64 &random) {
  std::vector<baby_result_t> results;
  for (const baby_kernel_t &k : baby_kernels()) {
    if (s.p >= k.limit) continue;
    results.push_back(run_baby(k, s, m));
    check_baby(k, s, m, results.back(), random);
    if (testing::Test::HasFatalFailure()) return;
    // Insertion order is the same in every kernel, so the engine's slots
    // are too.
    if (k.engine_table) {
      EXPECT_TRUE(results.back().slots == results.front().slots) << label(k) << ", p " << s.p << ", m " << m;
    }
  }
}

const uint32_t BABY_COUNTS[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 19, 31, 33, 63, 64, 65, 100, 129, 999, 1000, 1003};

TEST_F(KernelTest, BabyStepsAgreeOnRandomPrimes) {
  std::mt19937_64 random(1);
  for (uint64_t p : test_primes(random, 2)) {
    // 5 itself, or a power 5^i of 5 below p with Q/i repetitions.
    baby_setup_t s = {p, 5, 60, (uint32_t)(random() % (1u << 24))};
    if (random() % 2 && p > 244140625) s = {p, 244140625, 5, s.e2};  // 5^12
    for (uint32_t m : BABY_COUNTS) {
      check_all_babies(s, m, random);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(KernelTest, BabyStepsAgreeInACrowdedTable) {
  use_small_table();
  std::mt19937_64 random(2);
  for (uint64_t p : test_primes(random, 1)) {
    for (uint32_t m : {1000u, 2000u}) {
      check_all_babies({p, 5, 60, (uint32_t)random()}, m, random);
      if (HasFatalFailure()) return;
    }
  }
}

// 5^Q = 1: every kernel returns 1 and the table holds index 0 only.
TEST_F(KernelTest, BabyStepsWithRatioOne) {
  std::mt19937_64 random(3);
  const baby_setup_t setups[] = {
      {69566521, 5, 60, 12345},                       // divides 5^60 - 1
      {60081451169922001ull, 5, 180, 77},             // divides 5^180 - 1
      {909456847814334401ull, 390625, 30, 1u << 31},  // (5^8)^30 = 5^240
  };
  for (const baby_setup_t &s : setups) {
    ASSERT_EQ(powmod_exact(s.pow5_small, s.reps, s.p), 1u);
    for (uint32_t m : {2u, 5u, 16u, 1000u}) {
      check_all_babies(s, m, random);
      if (HasFatalFailure()) return;
      uint32_t used = 0;
      for (uint32_t i = 0; i < table.size; i++) used += table.slots[i] != HASH_EMPTY;
      EXPECT_EQ(used, 1u);
    }
  }
}

// Order of r1 exactly m (width 1 returns m, the batched kernels 0), one
// below and one above.
TEST_F(KernelTest, BabyStepsWithOrderNearTheCount) {
  std::mt19937_64 random(4);
  int found = 0;
  for (uint64_t p = 20011; found < 12 && p < 2000000; p = next_prime(p + 1 + random() % 5000)) {
    const uint64_t r1 = powmod_exact(5, 60, p);
    uint32_t order = 1;
    for (uint64_t x = r1; x != 1 && order <= MAX_M - 1; x = mulmod_exact(x, r1, p)) order++;
    if (order < 3 || order > MAX_M - 1) continue;
    found++;
    for (uint32_t m : {order - 1, order, order + 1}) {
      check_all_babies({p, 5, 60, (uint32_t)random()}, m, random);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(found, 12);
}

// ---------------------------------------------------------------- giant steps

struct giant_setup_t {
  uint64_t p;
  uint32_t m, steps, e2, count;
  uint64_t base;
  std::vector<uint64_t> targets;
  std::vector<uint32_t> owners;
};

uint64_t *target_array = nullptr;
uint32_t *owner_array = nullptr;
constexpr uint32_t MAX_TARGETS = 64;
// The native giant steps' list of the targets their table may hold.
uint32_t candidate_array[MAX_TARGETS];

void set_giant_engines(const giant_setup_t &s) {
  engine.pow5_small = 5;
  engine.pow5_small_reps = 60;
  split.mmin = s.e2;
  use_split();
  set_workers([&](worker_t &w) {
    w.baby_count = s.m;
    w.giant_count = s.steps;
    w.giant_base = s.base;
    w.targets = target_array;
    w.target_subseq = owner_array;
  });
  native_worker.candidates = candidate_array;
}

// The width-1 baby-step kernel of a path, wherever its registry lists it.
template <class Path> uint32_t baby_width_1(path_worker_t<Path> &w) {
  for (const method_t<Path> &m : Path::methods)
    if (m.width == 1 && m.baby != nullptr) return m.baby(w);
  ADD_FAILURE() << "no width-1 kernel";
  return 0;
}

// Fills the hash tables for the setup with the width-1 kernels: the
// engine's by the x87 one, the native worker's by its own.
void fill_baby_steps(const giant_setup_t &s) {
  set_giant_engines(s);
  in_context<x87_path>(s.p, baby_width_1<x87_path>);
  in_context<native_path>(s.p, baby_width_1<native_path>);
}

// Runs one giant-step kernel from the setup's targets; the up to 3 spares
// past the targets repeat target 0, so a kernel that looked one up would
// report twice. Checks that the 4 elements past the spares are untouched
// and returns what the kernel printed.
std::string run_giant(const giant_kernel_t &k, const giant_setup_t &s) {
  set_giant_engines(s);
  std::fill(target_array, target_array + MAX_TARGETS + 7, CANARY);
  for (uint32_t c = 0; c < s.count + 3; c++) {
    target_array[c] = c < s.count ? s.targets[c] : s.targets[0];
    owner_array[c] = c < s.count ? s.owners[c] : s.owners[0];
  }
  testing::internal::CaptureStdout();
  k.run(s.p, s.count);
  if (hit_buffer_t *hits = x87_worker.hits) {
    EXPECT_FALSE(hits->full) << label(k);
    commit_hits(hits->hits, hits->count);
    hits->count = 0;
  }
  std::string printed = testing::internal::GetCapturedStdout();
  const uint64_t g = powmod_exact(powmod_exact(s.base, s.m, s.p), s.steps - 1, s.p);
  for (uint32_t c = 0; c < s.count; c++)
    EXPECT_EQ(target_array[c], mulmod_exact(s.targets[c], g, s.p)) << label(k) << ", p " << s.p << ", c " << c;
  for (uint32_t c = s.count + 3; c < s.count + 7; c++)
    EXPECT_EQ(target_array[c], CANARY) << label(k) << ", count " << s.count << ": wrote D[" << c << "]";
  return printed;
}

class GiantStepTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    target_array = (uint64_t *)aligned_malloc(64, (MAX_TARGETS + 7) * sizeof(uint64_t));
    owner_array = (uint32_t *)checked_malloc((MAX_TARGETS + 3) * sizeof(uint32_t));
  }
  void TearDown() override {
    aligned_free(target_array);
    free(owner_array);
    KernelTest::TearDown();
  }
};

// Products on primes across the range; reports are inert here.
TEST_F(GiantStepTest, TargetsAgreeOnRandomPrimes) {
  std::mt19937_64 random(5);
  for (uint64_t p : test_primes(random, 1)) {
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 16u, 17u, 33u, 64u}) {
      giant_setup_t s = {p, 1 + (uint32_t)(random() % 600), 2 + (uint32_t)(random() % 6),
                         (uint32_t)random(), count, random() % p, {}, {}};
      for (uint32_t c = 0; c < count; c++) {
        s.targets.push_back(random() % p);
        s.owners.push_back(c);
      }
      fill_baby_steps(s);
      for (const giant_kernel_t &k : giant_kernels()) {
        if (p >= k.limit) continue;
        EXPECT_EQ(run_giant(k, s), "");
        if (HasFailure()) return;
      }
    }
  }
}

// Reports on small primes, where real hits are frequent: a sequence state
// whose terms are all gone already, so that every hit, recorded in the
// workers' hit buffer and replayed through report_factor, is verified and
// printed as a duplicate; the commit prints one prime's lines by sequence,
// then n, whatever order the kernel found them in.
class GiantReportTest : public GiantStepTest {
 protected:
  static constexpr uint32_t OFFSETS[5] = {0, 7, 13, 30, 59};
  std::vector<seq_t> seq_table;
  std::vector<subseq_t> subseq_table;
  std::vector<uint32_t> no_terms;
  hit_buffer_t hits;

  void SetUp() override {
    GiantStepTest::SetUp();
    seq_table.assign(8, seq_t{});
    for (uint32_t i = 0; i < 8; i++) {
      seq_table[i].k = 2 + 2 * i * i;
      seq_table[i].c = i % 2 ? 1 : -1;
      for (uint32_t d : OFFSETS) subseq_table.push_back({i, d, nullptr});
    }
    no_terms.assign(1000, 0);
    for (subseq_t &u : subseq_table) u.bits = no_terms.data();
    seqs = seq_table.data();
    seq_count = (uint32_t)seq_table.size();
    split.subseqs = subseq_table.data();
    split.subseq_count = (uint32_t)subseq_table.size();
    report_settings.duplicates = true;
    split.nmax = 0xFFFFFFFF;
    use_split();
    hit_buffer_init(&hits, 1 << 16);
    set_workers([this](worker_t &w) { w.hits = &hits; });
  }
  void TearDown() override {
    set_workers([](worker_t &w) { w.hits = nullptr; });
    hit_buffer_free(&hits);
    report_settings.duplicates = false;
    seqs = nullptr;
    split = {};
    seq_count = 0;
    GiantStepTest::TearDown();
  }

  // Targets -c/k * 5^-d of the first count subsequences, with base 5^-Q.
  giant_setup_t make_setup(uint64_t p, uint32_t m, uint32_t steps, uint32_t e2, uint32_t count) {
    const uint64_t inv5 = powmod_exact(5, p - 2, p);
    giant_setup_t s = {p, m, steps, e2, count, powmod_exact(inv5, 60, p), {}, {}};
    for (uint32_t u = 0; u < count; u++) {
      const seq_t &q = seqs[split.subseqs[u].seq];
      uint64_t t = mulmod_exact(powmod_exact(q.k, p - 2, p),
                                powmod_exact(inv5, split.subseqs[u].d, p), p);
      s.targets.push_back(q.c > 0 ? p - t : t);
      s.owners.push_back(u);
    }
    split.mmin = e2;
    split.mmax = e2 + 999 * 32;
    use_split();
    return s;
  }

  // The reports the giant steps must make, from the baby steps the table holds.
  static std::string expected_reports(const giant_setup_t &s) {
    std::unordered_map<uint64_t, uint32_t> index;
    const uint64_t r1 = powmod_exact(5, 60, s.p);
    uint64_t x = powmod_exact(r1, s.e2, s.p);
    for (uint32_t j = 0; j < s.m; j++, x = mulmod_exact(x, r1, s.p)) index.emplace(x, j);
    const uint64_t g = powmod_exact(s.base, s.m, s.p);
    std::vector<uint64_t> d = s.targets;
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> lines;  // sequence, n, line
    for (uint32_t i = 1; i < s.steps; i++) {
      for (uint32_t c = 0; c < s.count; c++) {
        d[c] = mulmod_exact(d[c], g, s.p);
        auto found = index.find(d[c]);
        if (found == index.end()) continue;
        const subseq_t &u = split.subseqs[s.owners[c]];
        const seq_t &q = seqs[u.seq];
        uint32_t n = (i * s.m + s.e2 + found->second) * 60 + u.d;
        char line[100];
        snprintf(line, sizeof line, "%" PRIu64 " | %s (duplicate)\n", s.p, term_name(q.k, n, q.c));
        lines.emplace_back(u.seq, n, line);
      }
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto &entry : lines) text += std::get<2>(entry);
    return text;
  }
};

constexpr uint32_t GiantReportTest::OFFSETS[5];

TEST_F(GiantReportTest, ReportsAgreeInOrder) {
  std::mt19937_64 random(6);
  uint32_t total = 0;
  for (int round = 0; round < 24; round++) {
    // Giant steps over about two periods of 5^Q, so every target in the
    // group it generates is hit.
    const uint64_t p = next_prime(1000 + random() % 30000);
    const uint32_t count = round < 4 ? 1 : 1 + (uint32_t)(random() % split.subseq_count);
    const uint32_t m = 20 + (uint32_t)(random() % 200);
    const uint32_t steps = 2 + (uint32_t)(2 * p / m);
    giant_setup_t s = make_setup(p, m, steps, (uint32_t)(random() % 1000), count);
    fill_baby_steps(s);
    const std::string expected = expected_reports(s);
    total += (uint32_t)std::count(expected.begin(), expected.end(), '\n');
    for (const giant_kernel_t &k : giant_kernels()) {
      EXPECT_EQ(run_giant(k, s), expected) << label(k) << ", p " << p << ", count " << count;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(total, 100u);  // the state must produce real hits to compare
}

// ---------------------------------------------------------------- ladder

// Chains for add/1: T[i + d] = T[i]*T[d] with d already computed.
std::vector<uint32_t> ones_chain(uint32_t q) {
  std::vector<uint32_t> chain(q - 2, 1);
  chain.push_back(0);
  return chain;
}

// Doubling to the largest power of two not above Q, then the rest as a sum
// of the powers of two already computed, largest first.
std::vector<uint32_t> doubling_chain(uint32_t q) {
  std::vector<uint32_t> chain;
  uint32_t i = 2;
  for (; 2 * i <= q; i *= 2) chain.push_back(i);
  for (uint32_t d = i; i < q; d /= 2)
    if (i + d <= q) {
      chain.push_back(d);
      i += d;
    }
  chain.push_back(0);
  return chain;
}

struct chain_case_t {
  uint32_t q;
  std::vector<uint32_t> chain;
};

std::vector<chain_case_t> chain_cases() {
  std::vector<chain_case_t> cases = {
      {60, {1, 1, 2, 1, 6, 1, 1, 14, 1, 29, 1, 0}},  // offsets 0, 7, 13, 30, 59
      {60, {1, 1, 3, 1, 7, 15, 30, 0}},              // offset 0 only
  };
  for (uint32_t q : {60u, 120u, 180u, 240u, 360u, 720u}) {
    cases.push_back({q, ones_chain(q)});
    cases.push_back({q, doubling_chain(q)});
  }
  return cases;
}

TEST_F(KernelTest, LaddersAgreeAndStayWithinT0ToTQ) {
  std::mt19937_64 random(7);
  uint64_t *t = table.baby_steps + LADDER_OFFSET;
  ASSERT_EQ((uintptr_t)(t + 1) % 16, 0u);
  for (uint64_t p : test_primes(random, 1)) {
    const uint64_t bases[] = {powmod_exact(5, p - 2, p), (p + 1) / 2, random() % p, p - 1};
    for (const chain_case_t &cc : chain_cases()) {
      const uint32_t q = cc.q;
      split.q = q;
      use_split();
      std::vector<bool> on_chain(q + 1, false);
      on_chain[0] = on_chain[1] = on_chain[2] = true;
      uint32_t i = 2;
      for (uint32_t k = 0; cc.chain[k] != 0; k++) on_chain[i += cc.chain[k]] = true;
      ASSERT_EQ(i, q);
      engine.addition_chain = (uint32_t *)cc.chain.data();
      for (uint64_t b : bases) {
        std::vector<uint64_t> power(q + 1, 1);
        for (uint32_t d = 1; d <= q; d++) power[d] = mulmod_exact(power[d - 1], b, p);
        for (const ladder_kernel_t &k : ladder_kernels()) {
          if (p >= k.limit) continue;
          const bool add = strcmp(k.name, "add/1") == 0;
          std::fill(t, t + q + 9, CANARY);
          uint64_t result = k.run(p, t, b);
          ASSERT_EQ(result, power[q]) << label(k) << ", p " << p << ", Q " << q;
          for (uint32_t d = 0; d <= q; d++) {
            if (add && !on_chain[d])
              ASSERT_EQ(t[d], CANARY) << label(k) << ": T[" << d << "] is off the chain";
            else
              ASSERT_EQ(t[d], power[d]) << label(k) << ", p " << p << ", Q " << q << ", d " << d;
          }
          for (uint32_t d = q + 1; d < q + 9; d++)
            ASSERT_EQ(t[d], CANARY) << label(k) << ", Q " << q << ": wrote T[" << d << "]";
        }
      }
    }
  }
}

}  // namespace
