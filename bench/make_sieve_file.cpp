// Generates a realistic sieve file for the whole-program benchmark
// (sieve_bench.sh), and counts the primes of a range for its figures.
//
//   make_sieve_file FILE [SEQUENCES [SEED]]   write the sieve file
//   make_sieve_file --count-primes A B        print the number of primes in [A, B]
//
// The file holds SEQUENCES (default 80) sequences k*5^n+c with even k below
// 200000, half with c = +1, and 2*10^6 <= n < 5*10^6. Every term with a
// prime factor below PRESIEVE_LIMIT is removed exactly, by discrete
// logarithms modulo each such prime. The sequences a search still sieves
// are those without a prime so far, which are mostly of low weight: of
// CANDIDATES times as many random k per sign, those with the fewest
// survivors among their first WEIGHT_WINDOW terms are kept. The survivors are then thinned at
// random to the density that sieving on to SIEVED_TO would leave
// (Mertens: the survivors of sieving to x fall as 1/ln x), and the file
// says "Sieved to" SIEVED_TO. Standalone: built by the benchmark script.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

static const uint32_t N_LOW = 2000000, N_HIGH = 4999999;
static const uint32_t PRESIEVE_LIMIT = 100000;
static const uint64_t SIEVED_TO = 1000000000000;
static const uint32_t CANDIDATES = 8;
static const uint32_t WEIGHT_WINDOW = 100000;  // the n from N_LOW that weigh a candidate

static std::vector<uint32_t> odd_primes_below(uint32_t limit) {
  std::vector<bool> composite(limit, false);
  std::vector<uint32_t> primes;
  for (uint32_t i = 3; i < limit; i += 2) {
    if (composite[i]) continue;
    primes.push_back(i);
    for (uint64_t j = (uint64_t)i * i; j < limit; j += 2 * i) composite[j] = true;
  }
  return primes;
}

static uint64_t powmod(uint64_t b, uint64_t e, uint64_t p) {
  uint64_t r = 1 % p;
  for (b %= p; e; e >>= 1, b = b * b % p)
    if (e & 1) r = r * b % p;
  return r;
}

struct sequence_t {
  uint32_t k;
  int32_t c;
  std::vector<bool> alive;  // index n - N_LOW, up to N_HIGH or a shorter window
};

// Removes every term divisible by p: k*5^n = -c has the solutions
// n = log(-c/k) (mod the order of 5), read from a table of discrete logs.
static void presieve(std::vector<sequence_t> &seqs, uint32_t p, std::vector<int32_t> &log5) {
  if (p == 5) return;  // k*5^n+c = c (mod 5) for n > 0
  log5.assign(p, -1);
  uint32_t order = 0;
  for (uint64_t x = 1; log5[x] < 0; x = x * 5 % p) log5[x] = (int32_t)order++;
  for (sequence_t &s : seqs) {
    if (s.k % p == 0) continue;
    uint64_t target = (uint64_t)(s.c < 0 ? 1 : p - 1) * powmod(s.k, p - 2, p) % p;
    if (log5[target] < 0) continue;
    uint32_t n = (uint32_t)log5[target];
    if (n < N_LOW) n += (N_LOW - n + order - 1) / order * order;
    for (; n - N_LOW < s.alive.size(); n += order) s.alive[n - N_LOW] = false;
  }
}

static int count_primes(uint64_t a, uint64_t b) {
  std::vector<uint32_t> small = odd_primes_below((uint32_t)std::sqrt((double)b) + 2);
  uint64_t count = a <= 2 && b >= 2;
  const uint64_t segment = 1 << 24;
  std::vector<bool> composite;
  for (uint64_t low = a; low <= b; low += segment) {
    uint64_t high = std::min(b, low + segment - 1);
    composite.assign(high - low + 1, false);
    for (uint32_t q : small) {
      if ((uint64_t)q * q > high) break;
      uint64_t first = std::max((uint64_t)q * q, (low + q - 1) / q * q);
      for (uint64_t j = first; j <= high; j += q) composite[j - low] = true;
    }
    for (uint64_t n = low | 1; n <= high; n += 2)
      if (n > 1 && !composite[n - low]) count++;
  }
  printf("%" PRIu64 "\n", count);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--count-primes") == 0)
    return count_primes(strtoull(argv[2], nullptr, 0), strtoull(argv[3], nullptr, 0));
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s FILE [SEQUENCES [SEED]]\n       %s --count-primes A B\n",
            argv[0], argv[0]);
    return 1;
  }
  const uint32_t count = argc > 2 ? (uint32_t)atoi(argv[2]) : 80;
  std::mt19937_64 rng(argc > 3 ? strtoull(argv[3], nullptr, 0) : 1);

  std::vector<sequence_t> candidates;
  std::vector<uint32_t> used;
  while (candidates.size() < CANDIDATES * count) {
    uint32_t k = 2 * (1 + rng() % 99999);
    bool repeated = false;
    for (uint32_t u : used) repeated |= u == k;
    if (repeated) continue;
    used.push_back(k);
    candidates.push_back(
        {k, candidates.size() % 2 ? +1 : -1, std::vector<bool>(WEIGHT_WINDOW, true)});
  }
  const std::vector<uint32_t> presieve_primes = odd_primes_below(PRESIEVE_LIMIT);
  std::vector<int32_t> log5;
  for (uint32_t p : presieve_primes) presieve(candidates, p, log5);

  // The lightest count/2 of each sign (the odd one of an odd count a -1).
  std::vector<std::pair<uint64_t, uint32_t>> weights;
  for (uint32_t i = 0; i < candidates.size(); i++) {
    uint64_t alive = 0;
    for (bool a : candidates[i].alive) alive += a;
    weights.push_back({alive, i});
  }
  std::stable_sort(weights.begin(), weights.end());
  std::vector<sequence_t> seqs;
  uint32_t taken[2] = {0, 0};
  for (const auto &w : weights) {
    sequence_t &s = candidates[w.second];
    const uint32_t sign = s.c > 0;
    if (taken[sign] >= (count + 1 - sign) / 2) continue;
    taken[sign]++;
    seqs.push_back({s.k, s.c, std::vector<bool>(N_HIGH - N_LOW + 1, true)});
  }
  for (uint32_t p : presieve_primes) presieve(seqs, p, log5);

  const double keep = std::log((double)PRESIEVE_LIMIT) / std::log((double)SIEVED_TO);
  std::bernoulli_distribution survives(keep);
  FILE *out = fopen(argv[1], "w");
  if (out == nullptr) {
    perror(argv[1]);
    return 1;
  }
  uint64_t terms = 0;
  uint32_t written = 0;
  bool first_header = true;
  for (const sequence_t &s : seqs) {
    uint32_t previous = 0;
    bool started = false;
    for (uint32_t i = 0; i < s.alive.size(); i++) {
      if (!s.alive[i] || !survives(rng)) continue;
      uint32_t n = N_LOW + i;
      if (!started) {
        fprintf(out, "ABCD %u*5^$a%+d [%u]", s.k, s.c, n);
        if (first_header) fprintf(out, " // Sieved to %" PRIu64, SIEVED_TO);
        fprintf(out, "\n");
        first_header = false;
        started = true;
        written++;
      } else {
        fprintf(out, "%u\n", n - previous);
      }
      previous = n;
      terms++;
    }
  }
  if (fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  fprintf(stderr, "%" PRIu64 " terms for %u sequences in %s\n", terms, written, argv[1]);
  return 0;
}
