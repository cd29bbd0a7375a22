// Run settings and the run values several folders share, and the builder of
// the per-process file names. The option parser (options.cpp) fills the
// settings; the run flow and the work-file loop set the rest.
#include "base/settings.h"

#include <cstdio>

#include "base/output.h"

const char *input_file_name = "qvxdata.txt";
const char *uid = nullptr;
uint64_t pmin = 0;
uint64_t pmax = 0;
uint64_t range_start = 0;
uint64_t requested_start = 0;
uint32_t terms_read = 0;
uint32_t delete_k = 0;
int32_t delete_c = 0;
const char *create_sequences = nullptr;
uint32_t create_n0 = 0, create_n1 = 0;
bool force = false;
const char **factors_to_remove = nullptr;
uint32_t factors_to_remove_count = 0;
bool sieved_to_given = false;
uint64_t sieved_to_option = 0;
uint32_t export_k = 0;
int32_t export_c = 0;
bool newpgen_requested = false, abc_requested = false;
uint32_t export_n0 = 0, export_n1 = 4294967295u;
bool save_cache = false;
bool cache_file_given = false;
const char *cache_file_name = "qvxcache.bin";
code_path_t code_path = CODE_PATH_CHOOSE;
uint32_t l1_size_option = 0, l2_size_option = 0;
const char *baby_method_name = nullptr;
const char *giant_method_name = nullptr;
uint32_t hashtable_bytes = 0;
bool duplicates = false;
bool quiet = false;
bool small_primes = false;
bool idle_priority = true;
uint32_t thread_count = 1;
bool overview_requested = false;
const char *stop_rate_text = nullptr;
double stop_rate_seconds = 0;

char *checkpoint_file_name = nullptr;
char *factors_file_name = nullptr;
char *work_file_name = nullptr;

char *make_file_name(const char *base, const char *extension, const char *uid) {
  int length = uid ? snprintf(nullptr, 0, "%s-%s.%s", base, uid, extension)
                   : snprintf(nullptr, 0, "%s.%s", base, extension);
  char *name = (char *)checked_malloc(length + 1);
  if (uid)
    snprintf(name, length + 1, "%s-%s.%s", base, uid, extension);
  else
    snprintf(name, length + 1, "%s.%s", base, extension);
  return name;
}
