// Small disks for tests of a full disk: a tmpfs of a few pages mounted on a
// folder for the life of the object (root only; callers skip the test where
// mounting is not allowed), a filler that takes the rest of its space, and
// folders that cannot be written.
#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class small_disk_t {
 public:
  small_disk_t(const std::string &folder, const char *size) : folder_(folder) {
    std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~small_disk_t() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool resize(const char *size) {
    std::string options = std::string("size=") + size;
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

 private:
  std::string folder_;
  bool mounted_;
};

// Fills the rest of the disk holding folder with a file of its own.
inline void fill_disk(const std::string &folder) {
  FILE *filler = fopen((folder + "/filler").c_str(), "w");
  ASSERT_NE(filler, nullptr);
  static const char page[4096] = {};
  while (fwrite(page, 1, sizeof page, filler) == sizeof page && fflush(filler) == 0) {
  }
  fclose(filler);
}

// A folder whose content cannot be changed, not even by root: for root a
// tmpfs mounted on it and made read-only by lock(), for others a folder
// without write permission. Files are put in before lock().
class read_only_folder_t {
 public:
  explicit read_only_folder_t(const std::string &folder) : folder_(folder) {
    mkdir(folder.c_str(), 0755);
    root_ = geteuid() == 0;
    usable_ = !root_ || mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~read_only_folder_t() {
    if (root_ && usable_) umount2(folder_.c_str(), MNT_DETACH);
    if (!root_) chmod(folder_.c_str(), 0755);
  }
  // False where root cannot mount (the test is skipped).
  bool usable() const { return usable_; }
  bool lock() {
    if (root_)
      return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    return chmod(folder_.c_str(), 0555) == 0;
  }

 private:
  std::string folder_;
  bool root_, usable_;
};
