// The choice of the kernel of the characters' logarithms
// (character_log_kernels.h).
#include "subseq/character_log_kernels.h"

character_log_kernel_t *character_log_kernel() {
  static character_log_kernel_t *const chosen = []() -> character_log_kernel_t * {
    for (const character_log_kernel_entry_t &k : CHARACTER_LOG_KERNELS)
      if (cpu_has(k.features)) return k.function;
    return nullptr;
  }();
  return chosen;
}
