// The user's whole job, run as the program: a new sieve file, sieved from
// p = 3, applied, sieved deeper, applied again, and the survivors exported.
// Every step is compared with a brute-force search over every prime up to
// the depth and every term: the survivors are exactly the terms with no
// prime factor below themselves up to the depth, and a term that is itself
// prime never leaves.
#include <gtest/gtest.h>

#include <cinttypes>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"
#include "run_quorvex.h"

namespace {

struct sequence_t {
  uint32_t k;
  int32_t c;
  std::string name() const {
    return std::to_string(k) + "*5^n" + (c > 0 ? "+1" : "-1");
  }
  std::string term(uint32_t n) const {
    return std::to_string(k) + "*5^" + std::to_string(n) + (c > 0 ? "+1" : "-1");
  }
};

// Both signs of one k, and k from 2 up to above the first depth's square
// root; small n make terms that are primes within reach.
const std::vector<sequence_t> SEQUENCES = {
    {2, 1}, {2, -1}, {1382, 1}, {1382, -1}, {24518, -1}, {88562, 1}};
const uint32_t N0 = 0, N1 = 700;
const uint64_t DEPTH1 = 100000, DEPTH2 = 400000;

// The exact term when it has at most 40 digits of base 5, else 0.
u128 exact_term(const sequence_t &s, uint32_t n) {
  if (n > 40) return 0;
  u128 term = s.k;
  for (uint32_t i = 0; i < n; i++) term *= 5;
  return term + s.c;
}

// Per sequence and n: the least prime p <= DEPTH2 that divides the term and
// is below it, or 0.
struct brute_force_t {
  std::vector<std::vector<uint64_t>> least;
  std::map<uint64_t, std::string> prime_terms;  // terms that are primes up to DEPTH2

  brute_force_t() : least(SEQUENCES.size(), std::vector<uint64_t>(N1 - N0, 0)) {
    for (uint64_t p = 3; p <= DEPTH2; p = next_prime(p + 1))
      for (size_t s = 0; s < SEQUENCES.size(); s++) {
        const sequence_t &seq = SEQUENCES[s];
        const uint64_t minus_c = seq.c > 0 ? p - 1 : 1;
        uint64_t x = mulmod_exact(seq.k, powmod_exact(5, N0, p), p);
        for (uint32_t n = N0; n < N1; n++, x = mulmod_exact(x, 5, p)) {
          if (x != minus_c || least[s][n - N0] != 0) continue;
          if (exact_term(seq, n) == p) {
            prime_terms[p] = seq.term(n);
            continue;
          }
          EXPECT_TRUE(divides_exact(seq.k, seq.c, n, p));
          least[s][n - N0] = p;
        }
      }
  }

  // The factor lines of primes in [low, high], as a set.
  std::set<std::string> lines(uint64_t low, uint64_t high) const {
    std::set<std::string> found;
    for (size_t s = 0; s < SEQUENCES.size(); s++)
      for (uint32_t n = N0; n < N1; n++) {
        uint64_t p = least[s][n - N0];
        if (p >= low && p <= high) found.insert(std::to_string(p) + " | " + SEQUENCES[s].term(n));
      }
    return found;
  }

  std::vector<uint32_t> survivors(size_t s, uint64_t depth) const {
    std::vector<uint32_t> ns;
    for (uint32_t n = N0; n < N1; n++)
      if (least[s][n - N0] == 0 || least[s][n - N0] > depth) ns.push_back(n);
    return ns;
  }

  // The sieve file as -r writes it after sieving to depth.
  std::string sieve_file(uint64_t depth) const {
    std::string text;
    bool first = true;
    for (size_t s = 0; s < SEQUENCES.size(); s++) {
      std::vector<uint32_t> ns = survivors(s, depth);
      if (ns.empty()) continue;
      text += "ABCD " + std::to_string(SEQUENCES[s].k) + "*5^$a" + (SEQUENCES[s].c > 0 ? "+1" : "-1") +
              " [" + std::to_string(ns[0]) + "]";
      text += first ? " // Sieved to " + std::to_string(depth) + " with brindle\n" : "\n";
      first = false;
      for (size_t i = 1; i < ns.size(); i++) text += std::to_string(ns[i] - ns[i - 1]) + "\n";
    }
    return text;
  }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string names() {
  std::string list;
  for (const sequence_t &s : SEQUENCES) list += (list.empty() ? "" : ",") + s.name();
  return list;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

TEST(WholeJob, NewFileSieveApplyDeeperApplyExport) {
  const brute_force_t expected;
  ASSERT_GE(expected.prime_terms.size(), 3u);  // the case of a prime term is met
  scratch_t scratch;

  // 1. Every n of the range for each sequence.
  run_result_t run = scratch.run({"-n", names(), std::to_string(N0), std::to_string(N1)});
  ASSERT_EQ(run.status, 0) << run.out;
  std::string all;
  for (const sequence_t &s : SEQUENCES) {
    all += "ABCD " + std::to_string(s.k) + "*5^$a" + (s.c > 0 ? "+1" : "-1") + " [" +
           std::to_string(N0) + "]\n";
    for (uint32_t n = N0 + 1; n < N1; n++) all += "1\n";
  }
  EXPECT_EQ(scratch.read("qvxdata.txt"), all);

  // 2. From p = 3, quietly, on both code paths and with two worker threads:
  // the same factors, each the least prime factor of its term; the prime
  // terms are said to be prime.
  std::set<std::string> first_lines = expected.lines(3, DEPTH1);
  std::string factors;
  for (const std::string path : {"--no-sse2", "--sse2", "-t2"}) {
    scratch_t folder;
    folder.write("qvxdata.txt", all);
    run = folder.run({"-s", "-q", "-Z", path, "-p", "3", "-P", std::to_string(DEPTH1)});
    ASSERT_EQ(run.status, 0) << path << "\n" << run.out;
    factors = folder.read("factors.txt");
    std::vector<std::string> found = lines_of(factors);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), first_lines) << path;
    EXPECT_EQ(found.size(), first_lines.size()) << path << ": a term is reported twice";
    EXPECT_EQ(count_of(run.out, " | "), 0u) << path << ": a factor line on the console";
    for (const auto &[p, term] : expected.prime_terms)
      EXPECT_EQ(count_of(screen_lines(run.out), "\n" + term + " is prime.\n"), p <= DEPTH1 ? 1u : 0u)
          << path << " " << term;
  }
  scratch.write("factors.txt", factors);

  // 3. The factors applied, with the depth.
  run = scratch.run({"-r", "factors.txt", "--sieved-to", std::to_string(DEPTH1)});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Removed " + std::to_string(first_lines.size()) +
                         " terms with a factor from the sieve.\n"
                         "0 factor lines named terms no longer in the sieve.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt"), expected.sieve_file(DEPTH1));

  // 4. Deeper, from the file's depth: the new factors are appended.
  run = scratch.run({"-q", "-Z", "-P", std::to_string(DEPTH2)});
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::string> all_lines = lines_of(scratch.read("factors.txt"));
  std::vector<std::string> deeper(all_lines.begin() + first_lines.size(), all_lines.end());
  std::set<std::string> second_lines = expected.lines(DEPTH1 + 1, DEPTH2);
  EXPECT_EQ(std::set<std::string>(deeper.begin(), deeper.end()), second_lines);
  EXPECT_EQ(deeper.size(), second_lines.size());
  for (const auto &[p, term] : expected.prime_terms)
    EXPECT_EQ(count_of(screen_lines(run.out), "\n" + term + " is prime.\n"), p > DEPTH1 ? 1u : 0u)
        << term;

  // 5. The whole factors file applied again: the lines of step 2 name
  // terms already gone.
  run = scratch.run({"-r", "factors.txt", "--sieved-to", std::to_string(DEPTH2)});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Removed " + std::to_string(second_lines.size()) +
                         " terms with a factor from the sieve.\n" +
                         std::to_string(first_lines.size()) +
                         " factor lines named terms no longer in the sieve.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt"), expected.sieve_file(DEPTH2));

  // 6. Each sequence exported by its name: exactly its survivors, and every
  // prime term among them.
  std::set<std::string> survivors;
  for (size_t s = 0; s < SEQUENCES.size(); s++) {
    const sequence_t &seq = SEQUENCES[s];
    run = scratch.run({"-a", seq.name()});
    ASSERT_EQ(run.status, 0) << run.out;
    std::string file = std::to_string(seq.k) + (seq.c > 0 ? "+1" : "-1") + ".txt";
    std::string text = "ABC " + std::to_string(seq.k) + "*5^$a" + (seq.c > 0 ? "+1" : "-1") + "\n";
    for (uint32_t n : expected.survivors(s, DEPTH2)) {
      text += std::to_string(n) + "\n";
      survivors.insert(seq.term(n));
    }
    EXPECT_EQ(scratch.read(file), text) << file;
  }
  for (const auto &[p, term] : expected.prime_terms) EXPECT_EQ(survivors.count(term), 1u) << term;
  run = scratch.run({"-g", "1382*5^n-1", "100", "200"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(lines_of(scratch.read("1382-1.txt"))[0], std::to_string(DEPTH2) + ":M:1:5:258");
}

}  // namespace
