// Segmented Sieve of Eratosthenes over odd numbers: hands every odd prime of
// a range, in increasing order, to a sink that also acts on pending events
// and polls its timers between chunks. The sieve driver calls init, loop and
// fini once per range.
#pragma once
#include <atomic>
#include <cstdint>

typedef void (*prime_callback)(uint64_t p);
// False ends the loop before p is handed over.
typedef bool (*pending_callback)(uint64_t p);

// Where the primes go. pending is read before every prime; while it is set,
// on_pending runs with the prime about to be handed over (it may print,
// write a checkpoint for it, end the range there by returning false, or end
// the process). on_chunk runs after every chunk of primes: reading a clock
// there costs nothing per prime.
struct prime_sink_t {
  prime_callback prime;
  const std::atomic<bool> *pending;
  pending_callback on_pending;
  void (*on_chunk)();
};

// Bits of a segment (one per odd number), fixed from l2_cache_kb by the first
// prime_sieve_init of the process and kept for every later range.
extern uint32_t sieve_bits;

// At least the number of odd primes below x, for every x up to 2^31 + 1.
uint32_t pi_bound(double x);
// Fixes the table limit floor(sqrt(pmax)) + 1 for the range; pmax < 2^62.
void prime_sieve_init(uint64_t pmax);
// Bytes that a range up to pmax takes in the generator at most: every
// sieving prime waiting for its next multiple, the trial primes, a segment.
uint64_t prime_sieve_bytes(uint64_t pmax);
// Hands every odd prime pmin <= p <= pmax to sink.prime, in increasing
// order, unless sink.on_pending ends it sooner; pmax must not exceed the
// pmax given to prime_sieve_init.
void prime_sieve_loop(uint64_t pmin, uint64_t pmax, const prime_sink_t &sink);
// Frees what init made; sieve_bits stays.
void prime_sieve_fini();
