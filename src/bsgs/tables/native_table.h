// The chained hash table of the native code path, one record per owner (a
// worker holds its own): the baby steps of its kernels without AVX2 (those
// with AVX2 enter the bit filter of native_filter.h) and the power-residue
// test's table. It indexes an array of 64-bit values by their position
// j < 32768.
//
// A value v picks its slot by its low bits and an 8-bit tag by bits 24-31
// (baby steps and targets are residues spread evenly below p). A slot is
// 32 bits: the generation that wrote it (bits 24-31), a chain flag (23),
// the tag (15-22) and the index of the newest entry (0-14). The chain flag
// says that the slot holds more than one entry; link[index] holds the slot
// as it was before that entry came, so the entries of a slot form a chain
// through the links up to the first link of another generation. A lookup
// that misses, nearly all of them during the giant steps, reads one slot:
// another generation means empty, and a tag that differs with no chain
// behind it ends the search; only a tag match reads the value array (one in
// 256 occupied slots by chance).
//
// Each prime starts a new generation (native_table_start), which empties
// every slot at once; the table is wiped only when the 8-bit generation
// wraps, once in 255 primes. The slot count follows the prime's baby-step
// count (12 to 24 slots per entry within a quarter of the L2 cache, 3 to 6
// at least), or the size forced with -H.
#pragma once
#include <cstdint>

#include "bsgs/tables/hashtable.h"

constexpr uint32_t NATIVE_MIN_SLOTS = 256;      // 1 Kb
constexpr uint32_t NATIVE_MAX_SLOTS = 65536;    // 256 Kb
constexpr uint32_t NATIVE_CHAINED = 0x800000;
constexpr uint32_t NATIVE_INDEX_MASK = 0x7FFF;

struct native_table_t {
  uint32_t *slots;           // max_slots entries
  uint32_t *links;           // one per index
  const uint64_t *values;    // value j of every inserted index j
  uint32_t max_slots;
  uint32_t forced_slots;     // 0 = sized per prime
  uint32_t slot_cap;         // slots a quarter of the L2 cache holds, for the sizing
  uint32_t mask;             // slots of the current generation - 1
  uint32_t generation;       // 1 ... 255, in bits 24-31
};

// Allocates room for max_entries (at most 32768) and, with forced_bytes
// from -H (0 = none), fixes the slot count at forced_bytes/4 within
// NATIVE_MIN_SLOTS ... NATIVE_MAX_SLOTS, raised to max_entries at least.
// values is the array the indices refer to.
void native_table_init(native_table_t *t, uint32_t max_entries, uint32_t forced_bytes,
                       const uint64_t *values);
void native_table_free(native_table_t *t);
// Bytes of slots used for a prime with `entries` entries.
uint32_t native_table_bytes(const native_table_t &t, uint32_t entries);

// Empties the table for up to `entries` insertions (at most the init's
// max_entries): a new generation, and the slot count for that many.
void native_table_start(native_table_t *t, uint32_t entries);

inline uint32_t native_slot(const native_table_t &t, uint64_t v) { return (uint32_t)v & t.mask; }
inline uint32_t native_tag(uint64_t v) { return (uint32_t)(v >> 24) & 0xFF; }

// The slot that enters index j under v in this generation, its chain flag
// aside.
inline uint32_t native_entry(const native_table_t &t, uint32_t j, uint64_t v) {
  return t.generation | ((uint32_t)(v >> 9) & 0x7F8000) | j;
}

// Enters index j under v; values[j] must hold v. No branch: the old slot
// goes to link[j] whatever it holds, and the new slot's chain flag is set
// only when the old one belongs to this generation, that is when old ^
// generation is below 2^24: then its 64-bit difference with 2^24 is
// negative, and bit 23 of that shifted right by 40 is the sign.
inline void native_table_insert(native_table_t &t, uint32_t j, uint64_t v) {
  const uint32_t generation = t.generation;
  uint32_t *const slot = t.slots + native_slot(t, v);
  const uint32_t old = *slot;
  t.links[j] = old;
  const uint32_t chained =
      (uint32_t)(((uint64_t)(old ^ generation) - 0x1000000) >> 40) & NATIVE_CHAINED;
  *slot = native_entry(t, j, v) | chained;
}

// The slot of v against this generation and v's tag: 0 in bits 15-31 when
// the slot holds v's tag in this generation, 1 in bits 23-31 alone when it
// holds another tag of this generation with a chain behind it.
inline uint32_t native_probe(const native_table_t &t, uint64_t v) {
  return t.slots[native_slot(t, v)] ^ (t.generation | ((uint32_t)(v >> 9) & 0x7F8000));
}

// The index j with values[j] == v, or HASH_NONE. The usual miss reads one
// slot and takes two branches that go the same way nearly always.
inline uint32_t native_table_lookup(const native_table_t &t, uint64_t v) {
  const uint32_t x = native_probe(t, v);
  if (__builtin_expect(x >= 0x8000, 1) && __builtin_expect(x >> 23 != 1, 1)) return HASH_NONE;
  const uint32_t tag = native_tag(v) << 15;
  for (uint32_t e = t.slots[native_slot(t, v)];;) {
    const uint32_t j = e & NATIVE_INDEX_MASK;
    if ((e & 0x007F8000) == tag && t.values[j] == v) return j;
    if ((e & NATIVE_CHAINED) == 0) return HASH_NONE;
    e = t.links[j];
  }
}
