// The memory the process may use, so that a sieve too large for the machine
// ends at once with its figures instead of getting past every allocation by
// overcommit and being killed by the kernel later without a word.
#pragma once
#include <cstdint>

// Bytes the process may still take: the smallest of the machine's physical
// memory, the limits of its memory cgroup (version 2 memory.max, version 1
// memory.limit_in_bytes, along the path up to the hierarchy's root), and
// what its address-space limit leaves beside what it has mapped now.
// Limits that cannot be read are taken as absent.
uint64_t memory_available();

// Ends the run with "Sieve needs %I64u Mb of memory, %I64u Mb available."
// and "malloc failed." when bytes exceed memory_available().
void check_memory_need(uint64_t bytes);
