// Reading and writing the Legendre cache file: a header of six words, one
// record of seven words per table, then the tables' bit arrays as held in
// memory, sentinel word included. Words are in the writer's byte order.
// The file is outside input: every count, length and offset read from it is
// checked against the file's size before anything is allocated for it.
#include "subseq/cache_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_replace.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"

// Index record fields, in file order.
enum { REC_K, REC_C, REC_LENGTH, REC_PARITY, REC_WORDS, REC_OFFSET, REC_CHECKSUM };

static FILE *cache_stream = nullptr;
static char *cache_name = nullptr;
static uint32_t *cache_index = nullptr;
static uint32_t cache_records = 0;
static uint64_t cache_data_start = 0;  // bytes
static uint64_t cache_size = 0;        // bytes
static uint32_t cache_taken = 0;

static void read_words(uint32_t *words, size_t count) {
  if (fread(words, sizeof(uint32_t), count, cache_stream) != count)
    fatal_error("Failed read from cache file `%s'.", cache_name);
}

static uint32_t read_word() {
  uint32_t word;
  read_words(&word, 1);
  return word;
}

static uint32_t checksum(const uint32_t *words, uint32_t count) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; i++)
    sum += words[i];
  return sum;
}

static void check_field(uint32_t value, uint32_t expected, const char *what) {
  if (value != expected)
    fatal_error("Incompatible (%s) cache file `%s'.", what, cache_name);
}

static uint64_t file_size() {
  if (fseeko(cache_stream, 0, SEEK_END) != 0)
    fatal_error("Seek failed in cache file `%s'.", cache_name);
  off_t end = ftello(cache_stream);
  if (end < 0)
    fatal_error("Seek failed in cache file `%s'.", cache_name);
  return (uint64_t)end;
}

static void seek_to(uint64_t position) {
  if (fseeko(cache_stream, (off_t)position, SEEK_SET) != 0)
    fatal_error("Seek failed in cache file `%s'.", cache_name);
}

// Drops what an earlier open left behind: a fuzzing build unwinds from a
// fatal error instead of ending the process.
static void cache_release() {
  if (cache_stream)
    fclose(cache_stream);
  cache_stream = nullptr;
  free(cache_index);
  cache_index = nullptr;
  cache_records = 0;
  free(cache_name);
  cache_name = nullptr;
}

bool cache_open(const char *path) {
  cache_release();
  cache_stream = open_stream(path, "rb", nullptr);
  if (!cache_stream)
    return false;
  size_t length = strlen(path) + 1;
  cache_name = (char *)checked_malloc(length);
  memcpy(cache_name, path, length);

  uint32_t magic = read_word();
  if (magic == 0x11223344 || magic == 0x22114433 || magic == 0x33441122)
    fatal_error("Incompatible (%s) cache file `%s'.", "wrong byte order", cache_name);
  if (magic != CACHE_MAGIC)
    fatal_error("Unrecognised cache file `%s'.", cache_name);
  check_field(read_word(), CACHE_VERSION, "wrong version");
  check_field(read_word(), BASE, "wrong base");
  check_field(read_word(), sizeof(uint32_t), "wrong width");
  check_field(read_word(), CACHE_RECORD_WORDS * sizeof(uint32_t), "wrong alignment");
  console_print(false, "Opening version %u cache file `%s'...", CACHE_VERSION, cache_name);

  cache_records = read_word();
  cache_size = file_size();
  cache_data_start = 4 * (CACHE_HEADER_WORDS + (uint64_t)CACHE_RECORD_WORDS * cache_records);
  if (cache_data_start > cache_size)
    fatal_error("Failed read from cache file `%s'.", cache_name);
  seek_to(4 * CACHE_HEADER_WORDS);
  cache_index = (uint32_t *)checked_malloc(
      ((size_t)cache_records * CACHE_RECORD_WORDS + 1) * sizeof(uint32_t));
  read_words(cache_index, (size_t)cache_records * CACHE_RECORD_WORDS);
  cache_taken = 0;
  return true;
}

uint32_t *cache_find(uint32_t s, uint32_t m) {
  if (!cache_stream)
    return nullptr;
  const seq_t &q = seqs[s];
  for (uint32_t i = 0; i < cache_records; i++) {
    const uint32_t *record = cache_index + (size_t)i * CACHE_RECORD_WORDS;
    if (record[REC_K] != q.k || (int32_t)record[REC_C] != q.c || record[REC_PARITY] != q.parity)
      continue;
    uint32_t words = bitmap_words(m);
    if (record[REC_LENGTH] != m || record[REC_WORDS] != words)
      fatal_error("Invalid record for %s in `%s'.", sequence_name(s), cache_name);
    uint64_t position = cache_data_start + 4 * (uint64_t)record[REC_OFFSET];
    if (position + 4 * (uint64_t)words > cache_size)
      fatal_error("Failed read from cache file `%s'.", cache_name);
    seek_to(position);
    uint32_t *table = (uint32_t *)checked_malloc((size_t)words * sizeof(uint32_t));
    if (fread(table, sizeof(uint32_t), words, cache_stream) != words) {
      free(table);
      fatal_error("Failed read from cache file `%s'.", cache_name);
    }
    if (checksum(table, words) != record[REC_CHECKSUM]) {
      free(table);
      fatal_error("Bad checksum for %s in `%s'.", sequence_name(s), cache_name);
    }
    cache_taken++;
    return table;
  }
  return nullptr;
}

void cache_close() {
  close_stream(cache_stream, cache_name);
  cache_stream = nullptr;
  console_print(true, "Loaded Legendre symbol lookup tables for %u sequences from `%s'.",
                cache_taken, cache_name);
  cache_release();
}

// The file being written, which takes the cache file's place once complete,
// so that a run stopped while it writes never leaves a short cache that
// every later start would refuse.
static file_replacement_t cache_replacement;

[[noreturn]] static void write_failed(const char *path) {
  replacement_abandon(&cache_replacement);
  fatal_error("Failed write to cache file `%s'.", path);
}

static void write_words(FILE *stream, const char *path, const uint32_t *words, size_t count) {
  if (fwrite(words, sizeof(uint32_t), count, stream) != count)
    write_failed(path);
}

// Offsets are 32-bit word counts, which the tables' budget keeps them.
static_assert(LEGENDRE_TABLE_BYTES / sizeof(uint32_t) <= UINT32_MAX);

// Sequences without a table have no record.
void cache_write(const char *path) {
  // No cache file can be made in place of a folder or in a folder that
  // cannot be written.
  FILE *stream = replacement_open(&cache_replacement, path, "wb");
  if (!stream) {
    print_warning("Cannot create cache file `%s'.", path);
    return;
  }
  uint32_t tables = 0;
  for (uint32_t s = 0; s < seq_count; s++)
    tables += seqs[s].legendre_len != 0;
  const uint32_t header[CACHE_HEADER_WORDS] = {
      CACHE_MAGIC, CACHE_VERSION, BASE, sizeof(uint32_t), CACHE_RECORD_WORDS * sizeof(uint32_t),
      tables};
  write_words(stream, path, header, CACHE_HEADER_WORDS);

  uint32_t offset = 0;
  for (uint32_t s = 0; s < seq_count; s++) {
    const seq_t &q = seqs[s];
    if (q.legendre_len == 0)
      continue;
    uint32_t words = bitmap_words(q.legendre_len);
    const uint32_t record[CACHE_RECORD_WORDS] = {
        q.k, (uint32_t)q.c, q.legendre_len, q.parity, words, offset,
        checksum(q.legendre_bits, words)};
    write_words(stream, path, record, CACHE_RECORD_WORDS);
    offset += words;
  }
  for (uint32_t s = 0; s < seq_count; s++)
    if (seqs[s].legendre_len != 0)
      write_words(stream, path, seqs[s].legendre_bits, bitmap_words(seqs[s].legendre_len));

  // Buffered words reach the file here: a failure is a failed write.
  if (fflush(stream) != 0)
    write_failed(path);
  switch (replacement_commit(&cache_replacement)) {
    case REPLACE_DONE:
      console_print(true, "Wrote %u Legendre symbol lookup tables to version %u cache file `%s'.",
                    tables, CACHE_VERSION, path);
      break;
    case REPLACE_WRITE_FAILED: print_warning("Problem closing cache file `%s'.", path); break;
    case REPLACE_RENAME_FAILED: print_warning("Cannot create cache file `%s'.", path); break;
  }
}
