// What the tests that run the program over a range check in its factors
// file: every line whole ("P | K*5^N+C") and a true factor, checked with a
// modular power of the test's own; and a sieve file that gives a range of
// a few seconds a few hundred factors.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"

struct factor_t {
  uint64_t p;
  std::string term;
  bool operator<(const factor_t &other) const {
    return p != other.p ? p < other.p : term < other.term;
  }
  bool operator==(const factor_t &other) const { return p == other.p && term == other.term; }
};

// The lines of a factors file, each checked to be whole ("P | K*5^N+C")
// and true: K*5^N = -C (mod P).
inline std::vector<factor_t> checked_factors(const std::string &text, const std::string &what) {
  static const std::regex LINE("([0-9]+) \\| (([0-9]+)\\*5\\^([0-9]+)([+-]1))");
  std::vector<factor_t> factors;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << what << " ends inside a line";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch field;
    if (!std::regex_match(line, field, LINE)) {
      ADD_FAILURE() << what << " holds the line `" << line << "'";
      continue;
    }
    uint64_t p = std::stoull(field[1]), k = std::stoull(field[3]), n = std::stoull(field[4]);
    uint64_t residue = (uint64_t)((u128)(k % p) * powmod_exact(5, n, p) % p);
    uint64_t expected = field[5] == "+1" ? p - 1 : 1;
    EXPECT_EQ(residue, expected) << what << ": " << line << " is no factor";
    factors.push_back({p, field[2]});
  }
  return factors;
}

// Sequences of mixed signs with scattered exponents: with 1500 exponents
// each, a range of a few seconds finds a few hundred factors.
inline std::string sieve_file(size_t exponent_count, uint32_t extra_k = 0) {
  std::mt19937 random(20240601);
  std::ostringstream text;
  const std::pair<uint32_t, int> sequences[] = {{2, -1}, {4, 1}, {6, -1}, {8, 1}, {14, -1}, {22, 1}};
  for (auto [k, c] : sequences) {
    std::set<uint32_t> exponents;
    while (exponents.size() < exponent_count) exponents.insert(1000 + random() % 29000);
    uint32_t previous = *exponents.begin();
    text << "ABCD " << k << "*5^$a" << (c > 0 ? "+1" : "-1") << " [" << previous << "]\n";
    for (auto n = std::next(exponents.begin()); n != exponents.end(); previous = *n++)
      text << *n - previous << "\n";
  }
  if (extra_k != 0) text << "ABCD " << extra_k << "*5^$a-1 [5]\n7\n";
  return text.str();
}
