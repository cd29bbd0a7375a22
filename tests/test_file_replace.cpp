// Replacing a file through a temporary file: links followed to the file they
// finally point to, permission bits kept, nothing changed when the new
// content cannot be written whole or the folder cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/file_replace.h"
#include "run_quorvex.h"
#include "small_disk.h"

namespace {

mode_t mode_of(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool is_link(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool replace(const std::string &name, const std::string &text) {
  file_replacement_t r;
  FILE *stream = replacement_open(&r, name.c_str(), "w");
  if (stream == nullptr) return false;
  fputs(text.c_str(), stream);
  return replacement_commit(&r) == REPLACE_DONE;
}

class FileReplace : public testing::Test {
 protected:
  void SetUp() override { old_mask_ = umask(022); }
  void TearDown() override { umask(old_mask_); }
  scratch_t scratch;
  mode_t old_mask_;
};

// A chain of links (relative, absolute, into another folder): the links stay,
// the file at the end gets the new content, keeps its mode, and no
// temporary file is left in either folder.
TEST_F(FileReplace, ThroughLinksWithTheModeKept) {
  mkdir(scratch.path("shared").c_str(), 0755);
  for (mode_t mode : {0600, 0664, 0640}) {
    scratch.write("shared/work.txt", "old\n");
    chmod(scratch.path("shared/work.txt").c_str(), mode);
    unlink(scratch.path("middle").c_str());
    unlink(scratch.path("work.txt").c_str());
    ASSERT_EQ(symlink(scratch.path("shared/work.txt").c_str(), scratch.path("middle").c_str()), 0);
    ASSERT_EQ(symlink("middle", scratch.path("work.txt").c_str()), 0);

    ASSERT_TRUE(replace(scratch.path("work.txt"), "new\n"));
    EXPECT_TRUE(is_link(scratch.path("work.txt")));
    EXPECT_TRUE(is_link(scratch.path("middle")));
    EXPECT_EQ(scratch.read("shared/work.txt"), "new\n");
    EXPECT_EQ(mode_of(scratch.path("shared/work.txt")), mode);
  }
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"middle", "shared", "work.txt"}));
  EXPECT_EQ(std::filesystem::directory_iterator(scratch.path("shared"))->path().filename(),
            "work.txt");
}

// A new file gets the permission bits fopen would give it; a link to a
// missing file creates the file it points to.
TEST_F(FileReplace, NewFilesAndDanglingLinks) {
  ASSERT_TRUE(replace(scratch.path("fresh.txt"), "x"));
  EXPECT_EQ(mode_of(scratch.path("fresh.txt")), 0644u);
  ASSERT_EQ(symlink("target.txt", scratch.path("link.txt").c_str()), 0);
  ASSERT_TRUE(replace(scratch.path("link.txt"), "y"));
  EXPECT_TRUE(is_link(scratch.path("link.txt")));
  EXPECT_EQ(scratch.read("target.txt"), "y");
}

TEST_F(FileReplace, AbandonedOrFailedKeepsTheOldFile) {
  scratch.write("a.txt", "old");
  file_replacement_t r;
  FILE *stream = replacement_open(&r, scratch.path("a.txt").c_str(), "w");
  ASSERT_NE(stream, nullptr);
  fputs("half", stream);
  replacement_abandon(&r);
  EXPECT_EQ(scratch.read("a.txt"), "old");
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"a.txt"});

  // A write error on the stream fails the commit.
  stream = replacement_open(&r, scratch.path("a.txt").c_str(), "w");
  ASSERT_NE(stream, nullptr);
  fgetc(stream);  // reading a stream opened for writing sets its error flag
  EXPECT_EQ(replacement_commit(&r), REPLACE_WRITE_FAILED);
  EXPECT_EQ(scratch.read("a.txt"), "old");
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"a.txt"});
}

// A rewrite removes the temporary files of its own target that a killed
// rewrite left: not those of a process that still runs, nor one that
// another holds locked (a rewrite on another machine), nor another file's.
TEST_F(FileReplace, LeftoversOfEndedRewritesOfTheSameFileGo) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);  // a process id that no longer runs
  const std::string dead = std::to_string(child), alive = std::to_string(getppid());
  const std::vector<std::string> gone = {"a.txt." + dead + ".tmp", "a.txt." + dead + "-2.tmp"};
  const std::vector<std::string> kept = {
      "a.txt." + alive + ".tmp", "a.txt." + dead + "-.tmp", "a.txt." + dead + ".tmp~",
      "b.txt." + dead + ".tmp",  "a.txt.x" + dead + ".tmp", "a.txt." + dead + "-1.tmp"};
  for (const std::string &name : gone) scratch.write(name, "half");
  for (const std::string &name : kept) scratch.write(name, "half");
  int held = open(scratch.path(kept.back()).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  scratch.write("a.txt", "old");
  ASSERT_TRUE(replace(scratch.path("a.txt"), "new"));
  close(held);
  EXPECT_EQ(scratch.read("a.txt"), "new");
  std::vector<std::string> expected = kept;
  expected.push_back("a.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(scratch.files(), expected);
}

TEST_F(FileReplace, NothingToReplaceInPlaceOfAFolderOrADevice) {
  mkdir(scratch.path("folder").c_str(), 0755);
  file_replacement_t r;
  EXPECT_EQ(replacement_open(&r, scratch.path("folder").c_str(), "w"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  ASSERT_EQ(symlink("/dev/null", scratch.path("null").c_str()), 0);
  EXPECT_EQ(replacement_open(&r, scratch.path("null").c_str(), "w"), nullptr);
  ASSERT_EQ(symlink("loop", scratch.path("loop").c_str()), 0);
  EXPECT_EQ(replacement_open(&r, scratch.path("loop").c_str(), "w"), nullptr);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"folder", "loop", "null"}));
}

// The temporary file belongs beside the file that is replaced: when that
// folder cannot be written, nothing is written beside the link instead.
TEST_F(FileReplace, UnwritableFolderOfTheTarget) {
  read_only_folder_t locked(scratch.path("locked"));
  if (!locked.usable()) GTEST_SKIP() << "cannot mount a tmpfs here";
  scratch.write("locked/file.txt", "old");
  ASSERT_TRUE(locked.lock());
  ASSERT_EQ(symlink("locked/file.txt", scratch.path("file.txt").c_str()), 0);
  file_replacement_t r;
  EXPECT_EQ(replacement_open(&r, scratch.path("file.txt").c_str(), "w"), nullptr);
  EXPECT_EQ(scratch.read("locked/file.txt"), "old");
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"file.txt", "locked"}));
}

}  // namespace
