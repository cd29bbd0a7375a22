// Sizing, allocation and release of the BSGS hash table and the baby-step
// array. The engine's first set-up calls hashtable_init once per worker with
// its largest baby-step count; the teardown calls hashtable_free.
#include "bsgs/tables/hashtable.h"

#include <cstdlib>

#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "subseq/subseq.h"

// 16-bit slots: 32768 of them keep every index below HASH_EMPTY.
constexpr uint32_t MAX_SLOTS = 32768;
// The power-residue test writes its powers 0 ... 720 at the bottom of the
// baby-step array and needs at least as many links.
constexpr uint32_t MIN_ENTRIES = 720;
// Batched baby-step kernels overrun their count by a few elements.
constexpr uint32_t OVERRUN_ENTRIES = 7;

// The smallest power of two from 256 up that holds N entries at a load of
// at most 0.6; doubled (twice at most) while the table stays well inside the
// L1 data cache and holds no more than five slots per entry, which lowers
// the number of occupied slots the giant-step lookups must compare.
static uint32_t automatic_slots(uint32_t maxm) {
  uint32_t n = maxm > 8 ? maxm : 8;
  uint32_t s = 256;
  while (0.6 * s < n) s *= 2;
  uint32_t l1_bytes = l1_cache_kb * 1024;
  if (2 * s < l1_bytes && s <= 5.0 * n) s *= 2;
  if (4 * s < l1_bytes && s <= 5.0 * n) s *= 2;
  if (s < SMALL_TABLE_SLOTS) s = SMALL_TABLE_SLOTS;
  if (s > MAX_SLOTS) s = MAX_SLOTS;
  return s;
}

uint32_t baby_step_entries(uint32_t maxm) {
  const uint32_t entries = maxm > MIN_ENTRIES ? maxm : MIN_ENTRIES;
  // The ladder T[0 ... Q] lives from element LADDER_OFFSET on, for any Q.
  const uint32_t ladder_end = LADDER_OFFSET + 2 + MAX_SUBSEQ_Q;
  return (ladder_end > entries ? ladder_end : entries) + OVERRUN_ENTRIES;
}

void hashtable_init(hashtable_t &h, uint32_t maxm, bool announce) {
  uint32_t slots;
  if (engine_tuning.hashtable_bytes != 0) {
    slots = engine_tuning.hashtable_bytes / 2;
    if (slots > MAX_SLOTS)
      fatal_error("Hashtable size %u Kb is too large, the limit is %u Kb.",
                  engine_tuning.hashtable_bytes / 1024, MAX_SLOTS * 2 / 1024);
    // The power-residue test always uses the first 1024 slots.
    if (slots < SMALL_TABLE_SLOTS) slots = SMALL_TABLE_SLOTS;
  } else {
    slots = automatic_slots(maxm);
  }
  h.size = slots;
  h.mask = slots - 1;

  uint32_t entries = maxm > MIN_ENTRIES ? maxm : MIN_ENTRIES;
  h.slots = (uint16_t *)checked_malloc(slots * sizeof(uint16_t));
  h.chain = (uint16_t *)checked_malloc(entries * sizeof(uint16_t));
  h.baby_steps = (uint64_t *)aligned_malloc(64, baby_step_entries(maxm) * sizeof(uint64_t));

  if (announce && report_settings.verbosity >= 1)
    console_print(true, "Using %u Kb for the baby-steps giant-steps hashtable, maximum density %.2f.",
                  2 * slots / 1024, (double)entries / slots);
}

void hashtable_free(hashtable_t &h) {
  aligned_free(h.baby_steps);
  free(h.chain);
  free(h.slots);
  h.baby_steps = nullptr;
  h.chain = nullptr;
  h.slots = nullptr;
}
