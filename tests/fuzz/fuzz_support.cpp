// The fuzz build's exit_program, which unwinds to run_reader, and the
// bookkeeping that lets run_reader release what a reader ended by a fatal
// error had open. The targets are linked with --wrap for malloc, calloc,
// realloc, free, fopen and fclose: the __wrap_ functions below see every
// such call of the program's code and record the blocks and streams made
// while a reader runs.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "base/exit_program.h"

namespace {

// Carries the status from exit_program to the catch in run_reader, the only handler here.
struct exit_request_t {
  int status;
};

// True from the start of the reader until reset has returned; only then are new blocks and streams
// recorded.
bool tracking = false;
bool in_wrapper = false;  // the maps' own allocations are not the reader's
// Start address to requested size, ordered so that release_block_containing can search by address.
std::map<char *, size_t> blocks;
std::set<FILE *> streams;
std::string scratch_folder;

void remove_scratch_folder() {
  // The error_code overload reports failure without throwing, which matters in an exit handler.
  std::error_code error;
  std::filesystem::remove_all(scratch_folder, error);
}

// Makes the folder on first use; later calls find the name set, so the exit handler is registered
// once.
const std::string &folder() {
  if (scratch_folder.empty()) {
    char pattern[] = "/tmp/quorvex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fuzz_fail("cannot create a scratch folder");
    scratch_folder = pattern;
    atexit(remove_scratch_folder);
  }
  return scratch_folder;
}

void record_block(void *block, size_t size) {
  if (!tracking || block == nullptr || in_wrapper) return;
  // A map insertion may allocate through __wrap_malloc; the flag makes that nested call return
  // early instead of changing the map halfway through an update.
  in_wrapper = true;
  blocks[(char *)block] = size;
  in_wrapper = false;
}

// Works with tracking off too: the release loops in run_reader end because each free erases its
// entry here.
void forget_block(void *block) {
  if (block == nullptr || in_wrapper) return;
  in_wrapper = true;
  blocks.erase((char *)block);
  in_wrapper = false;
}

}  // namespace

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
FILE *__real_fopen(const char *path, const char *mode);
int __real_fclose(FILE *stream);

void *__wrap_malloc(size_t size) {
  void *block = __real_malloc(size);
  record_block(block, size);
  return block;
}

void *__wrap_calloc(size_t count, size_t size) {
  void *block = __real_calloc(count, size);
  // The product cannot have wrapped for a recorded block: calloc returns null on overflow, and
  // null is not recorded.
  record_block(block, count * size);
  return block;
}

void *__wrap_realloc(void *block, size_t size) {
  void *moved = __real_realloc(block, size);
  // When growing fails, the old block is still allocated, so its record must stay.
  if (moved != nullptr) {
    forget_block(block);
    record_block(moved, size);
  }
  return moved;
}

void __wrap_free(void *block) {
  forget_block(block);
  __real_free(block);
}

FILE *__wrap_fopen(const char *path, const char *mode) {
  FILE *stream = __real_fopen(path, mode);
  if (tracking && stream != nullptr && !in_wrapper) {
    in_wrapper = true;
    streams.insert(stream);
    in_wrapper = false;
  }
  return stream;
}

int __wrap_fclose(FILE *stream) {
  if (!in_wrapper) {
    in_wrapper = true;
    streams.erase(stream);
    in_wrapper = false;
  }
  return __real_fclose(stream);
}
}

void exit_program(int status) {
  fflush(stdout);
  throw exit_request_t{status};
}

void fuzz_fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("FUZZ PROPERTY FAILED: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  abort();
}

std::string scratch_path(const char *name) { return folder() + "/" + name; }

std::string write_scratch(const char *name, const uint8_t *data, size_t size) {
  std::string path = scratch_path(name);
  // Bypasses the wrapper so that this stream never counts as one the reader left open.
  FILE *file = __real_fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(data, 1, size, file) != size || __real_fclose(file) != 0)
    fuzz_fail("cannot write the scratch file %s", path.c_str());
  return path;
}

void release_block_containing(const void *address) {
  const char *target = (const char *)address;
  // The block before the first one starting beyond target is the only candidate. With blocks at
  // 100 (size 50) and 200, target 120 picks 100 and passes, 160 picks 100 and fails.
  auto after = blocks.upper_bound((char *)target);
  if (after == blocks.begin()) fuzz_fail("no block holds %p", address);
  auto block = std::prev(after);
  if (target >= block->first + block->second && !(block->second == 0 && target == block->first))
    fuzz_fail("no block holds %p", address);
  free(block->first);
}

bool run_reader(const std::function<void()> &reader, const std::function<void()> &reset,
                bool release_all) {
  blocks.clear();
  streams.clear();
  tracking = true;
  bool returned = true;
  try {
    reader();
  } catch (const exit_request_t &request) {
    if (request.status != 1) fuzz_fail("the reader ended the run with status %d", request.status);
    returned = false;
  }
  // Must precede the release loops below: reset may free blocks itself, and would otherwise free
  // them twice.
  reset();
  tracking = false;
  if (returned && !streams.empty())
    fuzz_fail("the reader returned with %zu file(s) open", streams.size());
  // What the end of the process would release.
  while (!streams.empty()) fclose(*streams.begin());
  if (!returned || release_all)
    while (!blocks.empty()) free(blocks.begin()->first);
  // Drops the records of blocks left for the leak checker, since pointers kept in the map would
  // make them look reachable.
  blocks.clear();
  return returned;
}
