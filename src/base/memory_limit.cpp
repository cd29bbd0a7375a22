// The memory limits of the process, read from sysconf, getrlimit and the
// kernel's cgroup files (/proc/self/mountinfo names where the hierarchies
// are mounted, /proc/self/cgroup the process's place in them).
#include "base/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/output.h"

static const uint64_t MB = 1 << 20;

// The first number in a file, or none ("max" in memory.max).
static bool read_number_file(const std::string &path, uint64_t *value) {
  std::ifstream file(path);
  unsigned long long number;
  if (!(file >> number)) return false;
  *value = number;
  return true;
}

// Smallest limit named file in folder and its parents up to root.
static uint64_t limit_along(std::string folder, const std::string &root, const char *file) {
  uint64_t smallest = UINT64_MAX, value;
  for (;;) {
    if (read_number_file(folder + "/" + file, &value) && value < smallest) smallest = value;
    if (folder.size() <= root.size()) break;
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash < root.size()) break;
    folder.resize(slash);
  }
  return smallest;
}

// Whether the comma-separated list holds word.
static bool list_holds(const std::string &list, const char *word) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ','))
    if (item == word) return true;
  return false;
}

// The limit of the process's memory cgroup: version 2 (fstype cgroup2, the
// line "0::PATH") or version 1 (fstype cgroup with the memory option, the
// line "N:...memory...:PATH"), whichever the system has, or both.
static uint64_t cgroup_limit() {
  std::string v2_path, v1_path;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty())
      v2_path = line.substr(second + 1);
    else if (list_holds(controllers, "memory"))
      v1_path = line.substr(second + 1);
  }
  uint64_t smallest = UINT64_MAX;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS ... - FSTYPE SOURCE SUPER_OPTIONS
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, field;
    fields >> id >> parent >> device >> root >> mount_point;
    while (fields >> field && field != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    const std::string *path = nullptr;
    const char *file = nullptr;
    if (type == "cgroup2" && !v2_path.empty()) {
      path = &v2_path;
      file = "memory.max";
    } else if (type == "cgroup" && !v1_path.empty() && list_holds(options, "memory")) {
      path = &v1_path;
      file = "memory.limit_in_bytes";
    } else {
      continue;
    }
    // The mount shows the hierarchy from its root on (a container sees its
    // own cgroup as the root).
    std::string relative = *path;
    if (root != "/" && relative.compare(0, root.size(), root) == 0)
      relative = relative.substr(root.size());
    if (relative == "/") relative.clear();
    uint64_t limit = limit_along(mount_point + relative, mount_point, file);
    if (limit < smallest) smallest = limit;
  }
  return smallest;
}

// What the address-space limit leaves beside the mappings of the process.
static uint64_t address_space_left() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  uint64_t mapped_pages = 0;
  read_number_file("/proc/self/statm", &mapped_pages);
  uint64_t mapped = mapped_pages * (uint64_t)sysconf(_SC_PAGESIZE);
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

uint64_t memory_available() {
  uint64_t smallest = UINT64_MAX;
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) smallest = (uint64_t)pages * (uint64_t)page_size;
  uint64_t cgroup = cgroup_limit();
  if (cgroup < smallest) smallest = cgroup;
  uint64_t left = address_space_left();
  if (left < smallest) smallest = left;
  return smallest;
}

void check_memory_need(uint64_t bytes) {
  uint64_t available = memory_available();
  if (bytes <= available) return;
  // Rounded so that the figures never look as if the need would fit.
  print_notice("Sieve needs %" PRIu64 " Mb of memory, %" PRIu64 " Mb available.",
               bytes / MB + (bytes % MB != 0), available / MB);
  fatal_error("malloc failed.");
}
