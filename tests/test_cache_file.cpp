// The Legendre cache file: its byte layout, a write and read-back bit for
// bit, partial and outdated caches, and every fault of a damaged file.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/output.h"
#include "base/bitmap.h"
#include "subseq/cache_file.h"
#include "run_quorvex.h"
#include "small_disk.h"
#include "subseq_fixture.h"

struct seq_terms_t {
  uint32_t k;
  int32_t c;
  std::vector<uint32_t> terms;
};

class cache_test : public sequence_test {
 protected:
  std::filesystem::path folder;
  std::string path;

  void SetUp() override {
    sequence_test::SetUp();
    char name[] = "/tmp/quorvex_cache_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    path = (folder / "qvxcache.bin").string();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    sequence_test::TearDown();
  }

  // Fresh sequence table, split; the console output is dropped.
  static void prepare(const std::vector<seq_terms_t> &sequences) {
    release_sequences();
    for (const seq_terms_t &sequence : sequences)
      add_sequence_terms(sequence.k, sequence.c, sequence.terms);
    testing::internal::CaptureStdout();
    split = split_sequences(0);
    testing::internal::GetCapturedStdout();
  }

  // Captured output starts as if on a fresh console line.
  static std::string build(const char *cache_path) {
    transient_length = 0;
    testing::internal::CaptureStdout();
    build_legendre_tables(cache_path);
    return testing::internal::GetCapturedStdout();
  }

  std::string write(const std::string &target) {
    transient_length = 0;
    testing::internal::CaptureStdout();
    cache_write(target.c_str());
    return testing::internal::GetCapturedStdout();
  }

  // A cache file written for sequences.
  void write_cache(const std::vector<seq_terms_t> &sequences) {
    prepare(sequences);
    build(nullptr);
    write(path);
  }

  std::vector<uint32_t> words() const {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> result(bytes.size() / 4);
    memcpy(result.data(), bytes.data(), result.size() * 4);
    return result;
  }

  void put_words(const std::vector<uint32_t> &w) const { put_bytes(w.data(), w.size() * 4); }

  void put_bytes(const void *data, size_t size) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
  }

  // The run ends with message when the tables are built from the file.
  void expect_build_error(const std::string &message) {
    EXPECT_EXIT((console_to_stderr(), build_legendre_tables(path.c_str())),
                testing::ExitedWithCode(1), error_line(message))
        << message;
  }
};

using cache_death_test = cache_test;

static const std::vector<seq_terms_t> MIXED = {
    {2, -1, {2, 4, 10}},           // even, m = 4
    {1234, 1, {1, 3, 5, 7}},       // odd
    {6, -1, {0, 1, 2, 3}},         // mixed
    {2 * 999983, 1, {10, 11}},     // mixed, m = 19999660
    {4 * 9 * 7, -1, {20, 40, 60}}, // square factor
};

TEST_F(cache_test, one_table_of_4_bits_makes_a_60_byte_file) {
  prepare({{2, -1, {2, 4, 10}}});
  build(nullptr);
  EXPECT_EQ(write(path),
            "Wrote 1 Legendre symbol lookup tables to version 1 cache file `" + path + "'.\n");
  EXPECT_EQ(std::filesystem::file_size(path), 60u);
  const std::vector<uint32_t> expected = {
      0x44332211, 1, 5, 4, 28, 1,                       // header
      2, 0xFFFFFFFF, 4, 0, 2, 0, 9 + 0xFFFFFFFF,        // record (checksum mod 2^32)
      9, 0xFFFFFFFF};                                   // table and sentinel
  EXPECT_EQ(words(), expected);
  std::ifstream in(path, std::ios::binary);
  char magic[4];
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "\x11\x22\x33\x44");
}

TEST_F(cache_test, tables_read_back_bit_for_bit) {
  prepare(MIXED);
  build(nullptr);
  std::vector<std::vector<uint32_t>> tables;
  std::vector<uint32_t> groups;
  for (uint32_t s = 0; s < seq_count; s++) {
    tables.emplace_back(seqs[s].legendre_bits,
                        seqs[s].legendre_bits + bitmap_words(seqs[s].legendre_len));
    groups.push_back(seqs[s].legendre_group);
  }
  std::vector<uint32_t> moduli(legendre_moduli, legendre_moduli + legendre_group_count);
  write(path);

  prepare(MIXED);
  std::string output = build(path.c_str());
  EXPECT_NE(output.find("Opening version 1 cache file `" + path + "'...\n"), std::string::npos);
  EXPECT_NE(output.find("Loaded Legendre symbol lookup tables for 5 sequences from `" + path +
                        "'.\n"),
            std::string::npos);
  EXPECT_EQ(output.find("Building"), std::string::npos);
  for (uint32_t s = 0; s < seq_count; s++) {
    ASSERT_EQ(bitmap_words(seqs[s].legendre_len), tables[s].size());
    EXPECT_EQ(std::vector<uint32_t>(seqs[s].legendre_bits,
                                    seqs[s].legendre_bits + tables[s].size()),
              tables[s])
        << s;
    EXPECT_EQ(seqs[s].legendre_group, groups[s]);
  }
  EXPECT_EQ(std::vector<uint32_t>(legendre_moduli, legendre_moduli + legendre_group_count), moduli);
}

TEST_F(cache_test, sequences_missing_from_the_file_are_built) {
  write_cache({MIXED[0], MIXED[2]});
  prepare(MIXED);
  std::string output = build(path.c_str());
  EXPECT_NE(output.find("Loaded Legendre symbol lookup tables for 2 sequences from `" + path +
                        "'.\n"),
            std::string::npos);
  EXPECT_EQ(output.find("table for 2*5^n-1 ..."), std::string::npos);
  EXPECT_NE(output.find("Building Legendre symbol lookup table for 1234*5^n+1 ..."),
            std::string::npos);
  EXPECT_NE(output.find("Building Legendre symbol lookup table for 252*5^n-1 ..."),
            std::string::npos);
}

TEST_F(cache_test, record_of_another_parity_is_passed_over) {
  write_cache({{2, -1, {2, 4, 10}}});
  prepare({{2, -1, {3, 5}}});  // now odd exponents: another table
  std::string output = build(path.c_str());
  EXPECT_NE(output.find("Building Legendre symbol lookup table for 2*5^n-1 ..."),
            std::string::npos);
  EXPECT_NE(output.find("for 0 sequences from"), std::string::npos);
  EXPECT_EQ(seqs[0].legendre_len, 20u);
}

TEST_F(cache_test, damaged_table_goes_unnoticed_when_not_needed) {
  write_cache({MIXED[0], MIXED[1]});
  std::vector<uint32_t> w = words();
  w[w.size() - 2] ^= 1;  // a bit of the second table
  put_words(w);
  prepare({MIXED[0]});
  std::string output = build(path.c_str());
  EXPECT_NE(output.find("for 1 sequences from"), std::string::npos);
}

// Wherever no cache file can be written in its place (a missing folder, a
// folder in place of the file, a folder that cannot be written), the run
// goes on with the warning and nothing is left behind.
TEST_F(cache_test, uncreatable_file_is_a_warning) {
  prepare({MIXED[0]});
  build(nullptr);
  std::string target = (folder / "missing" / "qvxcache.bin").string();
  EXPECT_EQ(write(target), "WARNING: Cannot create cache file `" + target + "'.\n");
  std::filesystem::create_directory(path);
  EXPECT_EQ(write(path), "WARNING: Cannot create cache file `" + path + "'.\n");
  EXPECT_TRUE(std::filesystem::is_empty(path));
  std::filesystem::remove(path);

  read_only_folder_t locked((folder / "locked").string());
  if (!locked.usable()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(locked.lock());
  target = (folder / "locked" / "qvxcache.bin").string();
  EXPECT_EQ(write(target), "WARNING: Cannot create cache file `" + target + "'.\n");
  // Behind a link into that folder, not beside the link either.
  std::filesystem::create_symlink(target, path);
  EXPECT_EQ(write(path), "WARNING: Cannot create cache file `" + path + "'.\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

// A cache file behind a link is rewritten where the link points, with its
// permission bits.
TEST_F(cache_test, rewritten_through_the_link_with_the_mode_kept) {
  prepare({MIXED[0]});
  build(nullptr);
  std::filesystem::create_directory(folder / "shared");
  const std::string shared = (folder / "shared" / "tables.bin").string();
  std::filesystem::create_symlink("shared/tables.bin", path);
  for (mode_t mode : {0600, 0664}) {
    std::ofstream(shared) << "old";
    chmod(shared.c_str(), mode);
    EXPECT_EQ(write(path), "Wrote 1 Legendre symbol lookup tables to version 1 cache file `" +
                               path + "'.\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::file_size(shared), 60u);
    struct stat info;
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

// A sequence without a table has no record: the file holds the others, and
// a run of the same sequences takes them all from it.
TEST_F(cache_test, sequences_without_a_table_have_no_record) {
  const std::vector<seq_terms_t> sequences = {
      MIXED[0], {4294967294u, -1, {1, 2}}, MIXED[2], {1717986916, 1, {3}}};
  prepare(sequences);
  build(nullptr);
  EXPECT_EQ(write(path),
            "Wrote 2 Legendre symbol lookup tables to version 1 cache file `" + path + "'.\n");
  const std::vector<uint32_t> w = words();
  ASSERT_EQ(w.size(), 6u + 2 * 7 + 2 + 3);  // tables of 4 and 60 bits
  EXPECT_EQ(w[5], 2u);
  EXPECT_EQ(w[6], 2u);
  EXPECT_EQ(w[6 + 7], 6u);
  EXPECT_EQ(w[6 + 7 + 5], 2u);  // offset of the second table

  prepare(sequences);
  std::string output = build(path.c_str());
  EXPECT_NE(output.find("Loaded Legendre symbol lookup tables for 2 sequences from `" + path +
                        "'.\n"),
            std::string::npos);
  EXPECT_EQ(output.find("Building"), std::string::npos);
  EXPECT_EQ(seqs[1].legendre_len, 0u);
  EXPECT_EQ(seqs[3].legendre_len, 0u);
  EXPECT_EQ(seqs[2].legendre_len, 60u);
}

TEST_F(cache_death_test, header_faults_end_the_run) {
  prepare({MIXED[0]});
  const std::vector<uint32_t> good = {0x44332211, 1, 5, 4, 28, 0};
  struct case_t {
    uint32_t position, value;
    std::string fault;
  } const cases[] = {
      {0, 0x11223344, "Incompatible (wrong byte order) cache file `%'."},
      {0, 0x22114433, "Incompatible (wrong byte order) cache file `%'."},
      {0, 0x33441122, "Incompatible (wrong byte order) cache file `%'."},
      {0, 0x44332212, "Unrecognised cache file `%'."},
      {0, 0, "Unrecognised cache file `%'."},
      {1, 2, "Incompatible (wrong version) cache file `%'."},
      {2, 7, "Incompatible (wrong base) cache file `%'."},
      {3, 8, "Incompatible (wrong width) cache file `%'."},
      {4, 32, "Incompatible (wrong alignment) cache file `%'."},
  };
  for (const case_t &test_case : cases) {
    std::vector<uint32_t> w = good;
    w[test_case.position] = test_case.value;
    put_words(w);
    std::string message = test_case.fault;
    message.replace(message.find('%'), 1, path);
    expect_build_error(message);
  }
  // The fields are checked in order: version before base.
  put_words({0x44332211, 3, 7, 4, 28, 0});
  expect_build_error("Incompatible (wrong version) cache file `" + path + "'.");
}

TEST_F(cache_death_test, short_files_end_the_run) {
  prepare(MIXED);
  const std::string failed = "Failed read from cache file `" + path + "'.";
  put_bytes("", 0);
  expect_build_error(failed);
  put_bytes("\x11\x22\x33", 3);
  expect_build_error(failed);
  put_words({0x44332211, 1, 5, 4});
  expect_build_error(failed);

  write_cache(MIXED);
  std::vector<uint32_t> w = words();
  prepare(MIXED);
  put_words(std::vector<uint32_t>(w.begin(), w.begin() + 6 + 7 * 2 + 3));  // inside the index
  expect_build_error(failed);
  put_words(std::vector<uint32_t>(w.begin(), w.end() - 1));  // inside the last table
  expect_build_error(failed);
}

// Counts and offsets from the file are checked against its size before
// anything is allocated for them.
TEST_F(cache_death_test, counts_and_offsets_beyond_the_file_end_the_run) {
  prepare({MIXED[0]});
  const std::string failed = "Failed read from cache file `" + path + "'.";
  put_words({0x44332211, 1, 5, 4, 28, 0xFFFFFFFF});
  expect_build_error(failed);
  put_words({0x44332211, 1, 5, 4, 28, 0x10000000, 2, 0xFFFFFFFF, 4, 0, 2, 0, 8});
  expect_build_error(failed);

  write_cache({MIXED[0]});
  std::vector<uint32_t> w = words();
  prepare({MIXED[0]});
  for (uint32_t offset : {1u, 0x40000000u, 0xFFFFFFFFu}) {
    std::vector<uint32_t> bad = w;
    bad[6 + 5] = offset;
    put_words(bad);
    expect_build_error(failed);
  }
}

TEST_F(cache_death_test, record_of_another_length_is_invalid) {
  write_cache({MIXED[0]});
  std::vector<uint32_t> w = words();
  prepare({MIXED[0]});
  const std::string invalid = "Invalid record for 2*5^n-1 in `" + path + "'.";
  std::vector<uint32_t> bad = w;
  bad[6 + 2] = 8;  // length
  put_words(bad);
  expect_build_error(invalid);
  bad = w;
  bad[6 + 4] = 0x7FFFFFFF;  // words disagreeing with the length
  put_words(bad);
  expect_build_error(invalid);
}

TEST_F(cache_death_test, changed_bit_fails_the_checksum) {
  write_cache(MIXED);
  std::vector<uint32_t> w = words();
  prepare(MIXED);
  w[6 + 7 * 5 + 2] ^= 0x10;  // the second table's first word
  put_words(w);
  expect_build_error("Bad checksum for 1234*5^n+1 in `" + path + "'.");
}

// A disk that fills up while the cache is written: the run ends with the
// error, and the cache file that was there before stays as it was, with no
// temporary file left beside it.
TEST_F(cache_death_test, failed_write_ends_the_run_and_keeps_the_old_file) {
  const std::string disk_folder = (folder / "disk").string();
  std::filesystem::create_directory(disk_folder);
  small_disk_t disk(disk_folder, "8k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string cache = disk_folder + "/qvxcache.bin";
  std::ofstream(cache) << "old";
  fill_disk(disk_folder);
  prepare({MIXED[0]});
  build(nullptr);
  EXPECT_EXIT((console_to_stderr(), cache_write(cache.c_str())), testing::ExitedWithCode(1),
              error_line("Failed write to cache file `" + cache + "'."));
  std::ifstream old(cache);
  std::string content((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "old");
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(disk_folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "qvxcache.bin"}));
}

// The program itself with -C: the file is written when missing, read
// afterwards, and never rewritten, even when a table had to be built.
TEST_F(cache_test, program_writes_a_missing_cache_file_once) {
  auto run = [&](const std::string &sieve) {
    std::ofstream(folder / "qvxdata.txt") << sieve;
    std::string command = "cd '" + folder.string() + "' && '" QUORVEX_BINARY
                          "' -C tables.bin -p 2000 -P 4000 -Z 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
  };
  const std::string two = "ABCD 2*5^$a-1 [10]\n2\n4\nABCD 1234*5^$a+1 [11]\n1\n";
  path = (folder / "tables.bin").string();

  std::string output = run(two);
  EXPECT_NE(output.find("Wrote 2 Legendre symbol lookup tables to version 1 cache file "
                        "`tables.bin'."),
            std::string::npos)
      << output;
  std::vector<uint32_t> written = words();
  ASSERT_EQ(written.size() > 6 ? written[5] : 0, 2u);

  output = run(two);
  EXPECT_NE(output.find("Loaded Legendre symbol lookup tables for 2 sequences from `tables.bin'."),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Building"), std::string::npos) << output;

  output = run(two + "ABCD 6*5^$a+1 [12]\n");
  EXPECT_NE(output.find("Building Legendre symbol lookup table for 6*5^n+1 ..."),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Wrote"), std::string::npos) << output;
  EXPECT_EQ(words(), written);
}

// Through the program: where no cache file can be written in its place, -c
// and -C warn and the range is sieved all the same.
TEST(CacheFileProgram, NoPlaceForTheCacheIsAWarning) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 2*5^$a-1 [10]\n2\n4\n");
  mkdir(scratch.path("qvxcache.bin").c_str(), 0755);
  read_only_folder_t locked(scratch.path("locked"));
  struct case_t {
    std::vector<std::string> args;
    const char *warning;
  } cases[] = {
      {{"-c"}, "WARNING: Cannot create cache file `qvxcache.bin'.\n"},
      {{"-C", "locked/tables.bin"}, "WARNING: Cannot create cache file `locked/tables.bin'.\n"},
  };
  if (!locked.usable() || !locked.lock()) GTEST_SKIP() << "cannot mount a tmpfs here";
  for (const case_t &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", "2000", "-P", "4000", "-Z"});
    run_result_t run = scratch.run(args);
    EXPECT_EQ(run.status, 0) << run.out;
    std::string screen = screen_lines(run.out);
    EXPECT_NE(screen.find(c.warning), std::string::npos) << screen;
    EXPECT_NE(screen.find("because range is complete."), std::string::npos) << screen;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path("qvxcache.bin")));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path("locked")));
}
