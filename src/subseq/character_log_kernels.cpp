// The choice of the kernel of the characters' logarithms
// (character_log_kernels.h).
#include "subseq/character_log_kernels.h"

character_log_kernel_t *character_log_kernel() {
  static character_log_kernel_t *const chosen = first_served(CHARACTER_LOG_KERNELS);
  return chosen;
}
