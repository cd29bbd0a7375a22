// Exact arithmetic and primality for the tests: the one reference that every
// kernel, batch routine and end-to-end search is checked against. Plain
// unsigned __int128 products and remainders, with no shortcut that could
// share a fault with the code under test.
#pragma once
#include <cstdint>
#include <initializer_list>

__extension__ typedef unsigned __int128 u128;

// a*b mod p, any 64-bit a, b and p >= 1.
// Below 2^32 the product of the reduced operands fits 64 bits, which keeps
// brute-force searches over many small primes quick.
inline uint64_t mulmod_exact(uint64_t a, uint64_t b, uint64_t p) {
  if (p < (UINT64_C(1) << 32)) return a % p * (b % p) % p;
  return (uint64_t)((u128)a * b % p);
}

// b^e mod p, p >= 1.
inline uint64_t powmod_exact(uint64_t b, uint64_t e, uint64_t p) {
  uint64_t r = 1 % p;
  for (b %= p; e != 0; e >>= 1, b = mulmod_exact(b, b, p))
    if (e & 1) r = mulmod_exact(r, b, p);
  return r;
}

// a^-1 mod a prime p that does not divide a.
inline uint64_t inverse_exact(uint64_t a, uint64_t p) { return powmod_exact(a, p - 2, p); }

// Deterministic Miller-Rabin for every 64-bit n: the first twelve prime
// bases suffice below 3.3*10^24.
inline bool is_prime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t q : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37})
    if (n % q == 0) return n == q;
  uint64_t d = n - 1;
  int s = 0;
  for (; d % 2 == 0; d /= 2) s++;
  for (uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    uint64_t x = powmod_exact(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; r++) {
      x = mulmod_exact(x, x, n);
      composite = x != n - 1;
    }
    if (composite) return false;
  }
  return true;
}

// The smallest prime >= n, and the largest prime <= n (n >= 2).
inline uint64_t next_prime(uint64_t n) {
  while (!is_prime(n)) n++;
  return n;
}
inline uint64_t previous_prime(uint64_t n) {
  while (!is_prime(n)) n--;
  return n;
}

// p divides k*5^n + c, for any exponent of up to 64 bits and c = +1 or -1.
inline bool divides_exact(uint64_t k, int32_t c, uint64_t n, uint64_t p) {
  uint64_t y = mulmod_exact(k % p, powmod_exact(5, n, p), p);
  return (y + (c > 0 ? 1 : p - 1)) % p == 0;
}
