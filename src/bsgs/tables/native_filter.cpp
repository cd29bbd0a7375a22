// Sizing, allocation, set-up per prime and release of the native path's bit filter
// of the baby steps (native_filter.h).
#include "bsgs/tables/native_filter.h"

#include <cstdlib>

#include "base/cpu.h"
#include "bsgs/tables/table_sizing.h"
#include "base/output.h"

static uint32_t clamp_words(uint32_t w) {
  return w < NATIVE_FILTER_MIN_WORDS   ? NATIVE_FILTER_MIN_WORDS
         : w > NATIVE_FILTER_MAX_WORDS ? NATIVE_FILTER_MAX_WORDS
                                       : w;
}

// 64 to 128 bits per entry where a quarter of the L2 cache holds them
// (f.word_cap), else as many as it holds.
static uint32_t words_for(const native_filter_t &f, uint32_t entries) {
  const uint32_t w = power_of_two_at_least(2 * entries);
  return clamp_words(w < f.word_cap ? w : f.word_cap);
}

void native_filter_init(native_filter_t *f, uint32_t max_entries, uint32_t forced_bytes,
                        const uint64_t *values) {
  f->word_cap = quarter_l2_entries(NATIVE_FILTER_MAX_WORDS);
  f->forced_words = forced_bytes != 0 ? clamp_words(forced_bytes / sizeof(uint32_t)) : 0;
  f->max_words = f->forced_words != 0 ? f->forced_words : words_for(*f, max_entries);
  f->words = (uint32_t *)aligned_malloc(64, (size_t)f->max_words * sizeof(uint32_t));
  f->values = values;
  f->mask = 0;
  f->count = 0;
}

void native_filter_free(native_filter_t *f) {
  aligned_free(f->words);
  f->words = nullptr;
}

uint32_t native_filter_bytes(const native_filter_t &f, uint32_t entries) {
  const uint32_t w = f.forced_words != 0 ? f.forced_words : words_for(f, entries);
  return w * (uint32_t)sizeof(uint32_t);
}

void native_filter_start(native_filter_t *f, uint32_t entries) {
  const uint32_t w = f->forced_words != 0 ? f->forced_words : words_for(*f, entries);
  f->mask = w - 1;
  f->count = 0;
}
