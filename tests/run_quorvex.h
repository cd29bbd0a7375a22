// Runs the built program in a fresh temporary folder and collects what it
// did: exit status (or the signal that ended it), console text, files.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct run_result_t {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

inline std::string read_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

inline size_t count_lines(const std::string &text) {
  return std::count(text.begin(), text.end(), '\n');
}

inline bool file_exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A scratch folder holding the program's working folder "run" and its
// captured console streams; removed with everything in it.
class scratch_t {
 public:
  scratch_t() {
    char pattern[] = "/tmp/quorvex-test-XXXXXX";
    base_ = mkdtemp(pattern);
    dir = base_ + "/run";
    mkdir(dir.c_str(), 0755);
  }
  ~scratch_t() {
    std::string command = "rm -rf '" + base_ + "'";
    if (system(command.c_str()) != 0) perror("rm");
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  void write(const std::string &name, const std::string &text) const {
    write_text(path(name), text);
  }
  std::string read(const std::string &name) const { return read_text(path(name)); }
  bool exists(const std::string &name) const { return file_exists(path(name)); }
  // Names in the working folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR *folder = opendir(dir.c_str())) {
      while (dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.' || entry->d_name[1] > '.') names.push_back(entry->d_name);
      closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts the program with args (argv[1] ...); returns its process id.
  pid_t start(const std::vector<std::string> &args, const char *binary = QUORVEX_BINARY) const {
    std::string out = base_ + "/stdout", err = base_ + "/stderr";
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      if (address_space_limit != 0) {
        struct rlimit limit = {address_space_limit, address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
      }
      std::vector<char *> argv;
      argv.push_back((char *)binary);
      for (const std::string &arg : args) argv.push_back((char *)arg.c_str());
      argv.push_back(nullptr);
      execv(binary, argv.data());
      _exit(127);
    }
    return child;
  }

  // Waits for a started program (killing it after timeout_s seconds).
  run_result_t finish(pid_t child, int timeout_s = 120) const {
    run_result_t result;
    int wait_status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &wait_status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    result.out = read_text(base_ + "/stdout");
    result.err = read_text(base_ + "/stderr");
    return result;
  }

  run_result_t run(const std::vector<std::string> &args, int timeout_s = 120,
                   const char *binary = QUORVEX_BINARY) const {
    return finish(start(args, binary), timeout_s);
  }

  // Waits until the started program has written its start report and the
  // file factors_path holds at least min_lines lines (and, with a checkpoint
  // name, that file exists), so that a signal meets the prime loop; false
  // if the program ended first or 60 seconds passed.
  bool wait_for_sieving(pid_t child, const std::string &factors_path, size_t min_lines,
                        const std::string &checkpoint_path = "") const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_text(stdout_path()).find("quorvex started: ") == std::string::npos ||
           count_lines(read_text(factors_path)) < min_lines ||
           (!checkpoint_path.empty() && !file_exists(checkpoint_path))) {
      // WNOWAIT leaves the ended child for finish to collect.
      siginfo_t info = {};
      if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child)
        return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Where the console output of the last start goes.
  std::string stdout_path() const { return base_ + "/stdout"; }

  std::string dir;
  // RLIMIT_AS of the started program in bytes, 0 for the inherited one.
  rlim_t address_space_limit = 0;

 private:
  std::string base_;
};

// The console text as a terminal shows it after the run: a carriage return
// moves back to the start of the line and later characters overwrite it.
inline std::string screen_lines(const std::string &console) {
  std::string lines, line;
  size_t column = 0;
  for (char ch : console) {
    if (ch == '\r') {
      column = 0;
    } else if (ch == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines += line + "\n";
      line.clear();
      column = 0;
    } else {
      if (column < line.size())
        line[column] = ch;
      else
        line += ch;
      column++;
    }
  }
  return lines + line;
}

inline bool ends_with_text(const std::string &text, const std::string &end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}
