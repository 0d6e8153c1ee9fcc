// The processes this process started (its children, as /proc lists them): their ids,
// their resident memory and the files they hold open. The web engine's processes of
// the article pane are such children, which the pane's tests and probe watch. And a
// child a test kills as a user's kill -9 does.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cv::test {

// A child of the test, killed with SIGKILL and reaped by Kill or, whatever ends the
// test, at the end of its scope; reaped once, so that a later process that is given
// the same id is never touched.
struct ChildToKill {
  pid_t pid = 0;
  void Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
  }
  ~ChildToKill() { Kill(); }
};

// One process as /proc/<pid>/stat shows it: its id, its command name, its parent and
// its process group.
struct ProcessStat {
  std::string pid, name, parent, group;
};

// Every process /proc lists now.
inline std::vector<ProcessStat> AllProcesses() {
  std::vector<ProcessStat> all;
  DIR* proc = ::opendir("/proc");
  if (!proc) return all;
  while (dirent* e = ::readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in brackets and may hold blanks and brackets of its own.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    ProcessStat p{pid, line.substr(open + 1, close - open - 1), {}, {}};
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    rest >> state >> p.parent >> p.group;
    all.push_back(std::move(p));
  }
  ::closedir(proc);
  return all;
}

inline std::vector<std::string> ChildProcesses() {
  std::vector<std::string> children;
  const std::string self = std::to_string(::getpid());
  for (const ProcessStat& p : AllProcesses())
    if (p.parent == self) children.push_back(p.pid);
  return children;
}

// Processor time this process's children (the web engine's processes) have used so
// far, together, in milliseconds.
inline long ChildProcessesCpuMs() {
  long ticks = 0;
  for (const std::string& pid : ChildProcesses()) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i) rest >> field;
    long user = 0, system = 0;
    rest >> user >> system;
    ticks += user + system;
  }
  return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Resident memory in kilobytes of a process ("self" for this one).
inline long ResidentKb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// What one process holds open now, each file as often as it is open.
inline std::multiset<std::string> FilesOfProcess(const std::string& pid) {
  std::multiset<std::string> files;
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (!d) return files;
  while (dirent* f = ::readdir(d)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1);
    if (n > 0) files.insert(std::string(target, static_cast<size_t>(n)));
  }
  ::closedir(d);
  return files;
}

// What the children hold open now, process by process.
inline std::map<std::string, std::multiset<std::string>> FilesOfEachChild() {
  std::map<std::string, std::multiset<std::string>> files;
  for (const std::string& pid : ChildProcesses()) files[pid] = FilesOfProcess(pid);
  return files;
}

// What the children hold open now, each file as often as it is open.
inline std::multiset<std::string> FilesOfTheChildren() {
  std::multiset<std::string> files;
  for (auto& [pid, held] : FilesOfEachChild()) files.insert(held.begin(), held.end());
  return files;
}

}  // namespace cv::test
