// The BSGS hash table: 16-bit slots addressed by the low bits of a value,
// collision chains in 16-bit links indexed by baby-step number, and the
// baby-step array of 64-bit values (also the per-prime scratch space).
#pragma once
#include <cstdint>

constexpr uint16_t HASH_EMPTY = 0x7fff;
constexpr uint16_t HASH_FLAG = 0x8000;
constexpr uint32_t HASH_NONE = 0xFFFFFFFF;   // lookup result for an absent value
constexpr uint32_t SMALL_TABLE_MASK = 1023;  // the power-residue test's table
constexpr uint32_t LADDER_OFFSET = 727;      // ladder array inside the baby-step array

extern uint32_t hashtable_size;   // slots
extern uint32_t hashtable_mask;
extern uint16_t *hashtable_slots;
extern uint16_t *hashtable_chain;
extern uint64_t *baby_steps;      // 64-byte aligned

void hashtable_init(uint32_t maxm);
void hashtable_free();
