// The BSGS hash table: 16-bit slots addressed by the low bits of a value,
// collision chains in 16-bit links indexed by baby-step number, and the
// baby-step array of 64-bit values (also the per-prime scratch space).
// Each worker owns one, sized by the engine's first set-up (hashtable.cpp);
// filled per prime by the baby-step kernels, read by the per-prime test and
// the giant steps.
//
// Slot: HASH_EMPTY, or a baby-step index j in bits 0-14; HASH_FLAG set means
// more indices follow, starting at chain[j]. Link
// chain[j]: the next index in bits 0-14; HASH_FLAG set marks that
// next index as the last of the chain. The newest index of a slot is found
// first. Only the low 32 bits of a value choose its slot; the full 64 bits
// are compared only on an occupied slot.
#pragma once
#include <cstdint>

constexpr uint16_t HASH_EMPTY = 0x7fff;
constexpr uint16_t HASH_FLAG = 0x8000;
constexpr uint32_t HASH_NONE = 0xFFFFFFFF;   // lookup result for an absent value
constexpr uint32_t SMALL_TABLE_MASK = 1023;  // the power-residue test's table
constexpr uint32_t SMALL_TABLE_SLOTS = SMALL_TABLE_MASK + 1;
constexpr uint32_t LADDER_OFFSET = 727;      // ladder array inside the baby-step array

struct hashtable_t {
  uint32_t size;          // slots
  uint32_t mask;
  uint16_t *slots;
  uint16_t *chain;
  uint64_t *baby_steps;   // 64-byte aligned
};

// Sizes the table for at most maxm baby steps and allocates it; with
// announce, the size line goes to the console at verbosity 1 (the set-up's
// worker says it once for all workers, whose tables are alike).
void hashtable_init(hashtable_t &h, uint32_t maxm, bool announce = true);
// Elements of the baby-step array for at most maxm baby steps: the
// power-residue powers, the ladder from LADDER_OFFSET and the kernels'
// overrun included.
uint32_t baby_step_entries(uint32_t maxm);
void hashtable_free(hashtable_t &h);

// Two slots per store: the clear writes 0x7fff7fff over slots/2 words.
typedef uint32_t __attribute__((may_alias)) hash_slot_pair_t;

inline void hash_clear(const hashtable_t &h, uint32_t slots) {
  hash_slot_pair_t *pairs = (hash_slot_pair_t *)h.slots;
  for (uint32_t i = 0; i < slots / 2; i++) pairs[i] = 0x7fff7fffu;
}

// Enters index j under v; baby_steps[j] must already hold v.
inline void hash_insert(const hashtable_t &h, uint32_t mask, uint32_t j, uint64_t v) {
  uint16_t *slot = h.slots + ((uint32_t)v & mask);
  uint16_t head = *slot;
  if (head == HASH_EMPTY) {
    *slot = (uint16_t)j;
  } else {
    h.chain[j] = head ^ HASH_FLAG;
    *slot = (uint16_t)(j | HASH_FLAG);
  }
}

// The index j with baby_steps[j] == v, or HASH_NONE, which fails every
// unsigned comparison with a count.
inline uint32_t hash_lookup(const hashtable_t &h, uint32_t mask, uint64_t v) {
  uint32_t e = h.slots[(uint32_t)v & mask];
  if (e == HASH_EMPTY) return HASH_NONE;
  uint32_t j = e & 0x7fff;
  if (h.baby_steps[j] == v) return j;
  if ((e & HASH_FLAG) == 0) return HASH_NONE;
  for (;;) {
    e = h.chain[j];
    j = e & 0x7fff;
    if (h.baby_steps[j] == v) return j;
    if ((e & HASH_FLAG) != 0) return HASH_NONE;
  }
}

// The engine's table: all size slots under mask.
inline void hashtable_clear(const hashtable_t &h) { hash_clear(h, h.size); }
inline void hashtable_insert(const hashtable_t &h, uint32_t j, uint64_t v) { hash_insert(h, h.mask, j, v); }
inline uint32_t hashtable_lookup(const hashtable_t &h, uint64_t v) { return hash_lookup(h, h.mask, v); }

// The power-residue test's small table: the first 1024 slots, the same
// chains, values from baby-step element 0 on.
inline void small_table_clear(const hashtable_t &h) { hash_clear(h, SMALL_TABLE_SLOTS); }
inline void small_table_insert(const hashtable_t &h, uint32_t j, uint64_t v) {
  hash_insert(h, SMALL_TABLE_MASK, j, v);
}
inline uint32_t small_table_lookup(const hashtable_t &h, uint64_t v) {
  return hash_lookup(h, SMALL_TABLE_MASK, v);
}
