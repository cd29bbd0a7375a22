// Scalar batch routines of the native code path (contract in
// vmulmod_native.h): Shoup products, native_mulmod_shoup inline, and the
// scalar target routine; and the choice of the batch powers, inversions
// and target routines.
#include "arith/vmulmod_native.h"

#include <iterator>

void vmulmod_shoup_1(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                     uint64_t *dst, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) dst[i] = native_mulmod_shoup(m, src[i], b);
}

// Four independent products per step: their multiplies overlap.
void vmulmod_shoup_4(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                     uint64_t *dst, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint64_t x0 = src[i], x1 = src[i + 1], x2 = src[i + 2], x3 = src[i + 3];
    dst[i] = native_mulmod_shoup(m, x0, b);
    dst[i + 1] = native_mulmod_shoup(m, x1, b);
    dst[i + 2] = native_mulmod_shoup(m, x2, b);
    dst[i + 3] = native_mulmod_shoup(m, x3, b);
  }
  for (; i < n; i++) dst[i] = native_mulmod_shoup(m, src[i], b);
}

uint32_t native_targets(const native_mod_t &m, const target_run_t *runs, uint32_t run_count,
                        const uint32_t *entries, const target_rule_t &rule, const uint64_t *W,
                        uint64_t *T, uint32_t *owner) {
  uint32_t t = 0;
  for (uint32_t r = 0; r < run_count; r++) {
    const uint32_t *const list = entries + runs[r].list;
    const uint32_t A = runs[r].offset;
    const uint64_t v = runs[r].v;
    for (uint32_t i = 0; i < runs[r].count; i++, t++) {
      const uint32_t e = list[i], d = e >> 16, n = d * rule.g;
      const uint32_t w = (uint32_t)(((double)n + 0.5) * rule.inverse_L);
      const uint32_t carry = A < n - rule.L * w;
      const int32_t index = (int32_t)d * rule.step - (int32_t)(rule.q * (w + carry));
      const uint64_t x = native_mont_mul(m, W[index], v);
      T[t] = x >= m.p ? x - m.p : x;
      owner[t] = e & 0xFFFF;
    }
  }
  return t;
}

namespace {

// The choice among the rows of a registry of batch routines for every range
// between two limits of its rows (in increasing order, the last
// MODULUS_LIMIT), as for the range's largest p: the first row whose
// features this processor has and whose domain holds it, else none.
template <class Entry, size_t ROWS> struct choices_t {
  struct {
    uint64_t below;
    const Entry *row;
  } range[ROWS + 1];
  uint32_t count;
};

template <class Entry, size_t ROWS>
choices_t<Entry, ROWS> make_choices(const Entry (&rows)[ROWS]) {
  choices_t<Entry, ROWS> c{};
  uint64_t from = 0;
  for (;;) {
    uint64_t below = MODULUS_LIMIT;
    for (const Entry &row : rows)
      if (row.p_limit > from && row.p_limit < below) below = row.p_limit;
    const Entry *chosen = nullptr;
    for (const Entry &row : rows)
      if (below - 1 < row.p_limit && cpu_has(row.features)) {
        chosen = &row;
        break;
      }
    c.range[c.count++] = {below, chosen};
    if (below == MODULUS_LIMIT) return c;
    from = below;
  }
}

template <class Entry, size_t ROWS>
const Entry *choice_for(const choices_t<Entry, ROWS> &c, uint64_t p) {
  uint32_t i = 0;
  while (i + 1 < c.count && p >= c.range[i].below) i++;
  return c.range[i].row;
}

}  // namespace

native_power_routine_t *native_power_routine(uint64_t p) {
  static const auto choices = make_choices(NATIVE_POWER_ROUTINES);
  const native_power_entry_t *row = choice_for(choices, p);
  return row != nullptr ? row->function : native_powmod_batch;
}

native_power2_routine_t *native_power2_routine(uint64_t p) {
  static const auto choices = make_choices(NATIVE_POWER2_ROUTINES);
  const native_power2_entry_t *row = choice_for(choices, p);
  return row != nullptr ? row->function : nullptr;
}

native_inverse_routine_t *native_inverse_routine(uint64_t p) {
  static const auto choices = make_choices(NATIVE_INVERSE_ROUTINES);
  const native_inverse_entry_t *row = choice_for(choices, p);
  return row != nullptr ? row->function : native_inverse_batch;
}

// The scalar row, last, serves every p on every processor.
const native_target_entry_t &native_target_row(uint64_t p) {
  static const auto choices = make_choices(NATIVE_TARGET_ROUTINES);
  return *choice_for(choices, p);
}
