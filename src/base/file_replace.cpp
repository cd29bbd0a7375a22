// Replacing a file through a temporary file beside the file that its name
// finally points to, renamed over it once written whole and on disk.
#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_hooks.h"
#include "base/output.h"

// As the kernel's own limit on links followed in one path lookup.
static const int MAX_LINK_HOPS = 40;

// The file name finally points to: each symbolic link is replaced by its
// text, taken relative to the link's folder unless absolute. A link to a
// missing file yields that file, which the rename then creates. Null with
// errno ELOOP on a chain too long.
static char *final_target(const char *name) {
  std::string path = name;
  for (int hop = 0; hop <= MAX_LINK_HOPS; hop++) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      char *target = (char *)checked_malloc(path.size() + 1);
      memcpy(target, path.c_str(), path.size() + 1);
      return target;
    }
    char text[PATH_MAX];
    ssize_t length = readlink(path.c_str(), text, sizeof text - 1);
    if (length < 0) return nullptr;
    text[length] = '\0';
    size_t slash = path.rfind('/');
    if (text[0] == '/' || slash == std::string::npos)
      path = text;
    else
      path = path.substr(0, slash + 1) + text;
  }
  errno = ELOOP;
  return nullptr;
}

// Names "<target>.<pid>.tmp", then "<target>.<pid>-1.tmp" and so on: unique
// among the processes of a machine, so that two runs rewriting the same file
// never write into one temporary file; a name left by a process that was
// killed is passed over.
static const int MAX_NAME_TRIES = 100;

// The process id in a temporary file's name of target's base name base,
// "<base>.<pid>.tmp" or "<base>.<pid>-<i>.tmp"; 0 for any other name.
static long temporary_pid(const char *entry, const char *base) {
  size_t length = strlen(base);
  if (strncmp(entry, base, length) != 0 || entry[length] != '.') return 0;
  const char *at = entry + length + 1;
  long pid = 0;
  for (; *at >= '0' && *at <= '9'; at++) {
    if (pid > (LONG_MAX - 9) / 10) return 0;
    pid = pid * 10 + (*at - '0');
  }
  if (*at == '-') {
    const char *digits = ++at;
    while (*at >= '0' && *at <= '9') at++;
    if (at == digits) return 0;
  }
  return strcmp(at, ".tmp") == 0 ? pid : 0;
}

static bool process_runs(long pid) {
  if (pid == (long)getpid()) return false;  // this process writes one replacement at a time
  return kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

// A killed rewrite leaves its temporary file behind, and no later run would
// pass over its name again. Such a file goes when its process has ended and
// no one holds its lock: a rewrite of another machine on a shared folder
// holds it while it writes.
static void remove_stale_temporaries(const char *target) {
  const char *slash = strrchr(target, '/');
  std::string folder = slash == nullptr ? "." : std::string(target, slash - target + 1);
  const char *base = slash == nullptr ? target : slash + 1;
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent *entry = readdir(listing)) {
    long pid = temporary_pid(entry->d_name, base);
    if (pid <= 0 || process_runs(pid)) continue;
    std::string path = folder + "/" + entry->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
      unlink(path.c_str());
    close(fd);
  }
  closedir(listing);
}

// A replacement is one critical section, from the open to the commit or the
// abandon: a stop that the host asks for waits until the file is whole.
FILE *replacement_open(file_replacement_t *r, const char *name, const char *mode) {
  *r = {nullptr, nullptr, nullptr, -1};
  begin_critical_section();
  r->target = final_target(resolved_file_name(name).c_str());
  if (r->target == nullptr) {
    end_critical_section();
    return nullptr;
  }
  remove_stale_temporaries(r->target);
  struct stat old;
  bool exists = stat(r->target, &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    replacement_abandon(r);
    return nullptr;
  }
  size_t room = strlen(r->target) + 32;
  r->temporary = (char *)checked_malloc(room);
  int fd = -1;
  for (int i = 0; fd < 0 && i < MAX_NAME_TRIES; i++) {
    if (i == 0)
      snprintf(r->temporary, room, "%s.%ld.tmp", r->target, (long)getpid());
    else
      snprintf(r->temporary, room, "%s.%ld-%d.tmp", r->target, (long)getpid(), i);
    // Permission bits as a new file of fopen would get them, unless there
    // is an old file to take them from.
    fd = open(r->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int error = errno;
    free(r->temporary);
    r->temporary = nullptr;
    replacement_abandon(r);
    errno = error;
    return nullptr;
  }
  if (exists) (void)fchmod(fd, old.st_mode & 07777);  // best effort, as cp -p
  // The lock lives in a second descriptor of the same open file, so that it
  // outlasts the stream's close until the rename.
  (void)flock(fd, LOCK_EX | LOCK_NB);
  r->lock = dup(fd);
  r->stream = fdopen(fd, mode);
  if (r->stream == nullptr) {
    close(fd);
    replacement_abandon(r);
  }
  return r->stream;
}

static void release(file_replacement_t *r) {
  if (r->lock >= 0) close(r->lock);
  free(r->target);
  free(r->temporary);
  *r = {nullptr, nullptr, nullptr, -1};
  end_critical_section();
}

replace_result_t replacement_commit(file_replacement_t *r) {
  bool written = ferror(r->stream) == 0 && fflush(r->stream) == 0 &&
                 fsync(fileno(r->stream)) == 0;
  if (fclose(r->stream) != 0) written = false;
  r->stream = nullptr;
  replace_result_t result = REPLACE_DONE;
  if (!written)
    result = REPLACE_WRITE_FAILED;
  else if (rename(r->temporary, r->target) != 0)
    result = REPLACE_RENAME_FAILED;
  if (result != REPLACE_DONE) remove(r->temporary);
  release(r);
  return result;
}

void replacement_abandon(file_replacement_t *r) {
  if (r->stream != nullptr) fclose(r->stream);
  if (r->temporary != nullptr) remove(r->temporary);
  release(r);
}
