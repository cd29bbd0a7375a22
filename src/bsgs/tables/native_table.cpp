// Sizing, allocation, generations and release of the native hash table
// (native_table.h).
#include "bsgs/tables/native_table.h"

#include <cstdlib>
#include <cstring>

#include "base/cpu.h"
#include "bsgs/tables/table_sizing.h"
#include "base/output.h"

constexpr uint32_t GENERATION_STEP = 1u << 24;

static uint32_t clamp_slots(uint32_t s) {
  return s < NATIVE_MIN_SLOTS ? NATIVE_MIN_SLOTS : s > NATIVE_MAX_SLOTS ? NATIVE_MAX_SLOTS : s;
}

// 12 to 24 slots per entry where a quarter of the L2 cache holds them
// (t.slot_cap), else as many as it holds, and never fewer than 3 to 6: few
// slots hold a chain, so a miss rarely looks further than its slot.
static uint32_t slots_for(const native_table_t &t, uint32_t entries) {
  uint32_t s = power_of_two_at_least(12 * entries);
  if (s > t.slot_cap) s = t.slot_cap;
  const uint32_t least = power_of_two_at_least(3 * entries);
  return clamp_slots(s > least ? s : least);
}

void native_table_init(native_table_t *t, uint32_t max_entries, uint32_t forced_bytes,
                       const uint64_t *values) {
  t->slot_cap = quarter_l2_entries(NATIVE_MAX_SLOTS);
  uint32_t most = slots_for(*t, max_entries);
  t->forced_slots = 0;
  if (forced_bytes != 0) {
    uint32_t forced = clamp_slots(forced_bytes / sizeof(uint32_t));
    const uint32_t least = clamp_slots(power_of_two_at_least(max_entries));
    if (forced < least) forced = least;
    t->forced_slots = forced;
    most = forced;
  }
  t->max_slots = most;
  t->slots = (uint32_t *)aligned_malloc(64, (size_t)most * sizeof(uint32_t));
  t->links = (uint32_t *)checked_malloc((size_t)(max_entries > 0 ? max_entries : 1) * sizeof(uint32_t));
  memset(t->slots, 0, (size_t)most * sizeof(uint32_t));
  t->values = values;
  t->generation = 0;
  t->mask = 0;
}

void native_table_free(native_table_t *t) {
  free(t->links);
  aligned_free(t->slots);
  t->links = nullptr;
  t->slots = nullptr;
}

uint32_t native_table_bytes(const native_table_t &t, uint32_t entries) {
  const uint32_t s = t.forced_slots != 0 ? t.forced_slots : slots_for(t, entries);
  return s * (uint32_t)sizeof(uint32_t);
}

// Generation 0 never marks a slot of a started table: after 255 the slots
// are wiped and the count starts at 1 again.
void native_table_start(native_table_t *t, uint32_t entries) {
  t->generation += GENERATION_STEP;
  if (t->generation == 0) {
    memset(t->slots, 0, (size_t)t->max_slots * sizeof(uint32_t));
    t->generation = GENERATION_STEP;
  }
  const uint32_t s = t->forced_slots != 0 ? t->forced_slots : slots_for(*t, entries);
  t->mask = s - 1;
}
