// The plain kernel of the characters' logarithms (character_log_kernels.h),
// four characters at a time so that their compares overlap, and the choice
// of the kernel.
#include "subseq/character_log_kernels.h"

void character_logs_plain(const uint64_t *P, uint32_t l, const uint64_t *chi, uint32_t n,
                          uint8_t *logs) {
  uint32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32_t e0 = l, e1 = l, e2 = l, e3 = l;
    for (uint32_t e = 0; e < l; e++) {
      const uint64_t v = P[e];
      e0 = v == chi[x] ? e : e0;
      e1 = v == chi[x + 1] ? e : e1;
      e2 = v == chi[x + 2] ? e : e2;
      e3 = v == chi[x + 3] ? e : e3;
    }
    logs[x] = (uint8_t)e0;
    logs[x + 1] = (uint8_t)e1;
    logs[x + 2] = (uint8_t)e2;
    logs[x + 3] = (uint8_t)e3;
  }
  for (; x < n; x++) {
    uint32_t found = l;
    for (uint32_t e = 0; e < l; e++) found = P[e] == chi[x] ? e : found;
    logs[x] = (uint8_t)found;
  }
}

character_log_kernel_t *character_log_kernel() {
  static character_log_kernel_t *const chosen = [] {
    for (const character_log_kernel_entry_t &k : CHARACTER_LOG_KERNELS)
      if (cpu_has(k.features)) return k.function;
    return character_logs_plain;
  }();
  return chosen;
}
