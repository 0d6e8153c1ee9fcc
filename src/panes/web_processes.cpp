#include "panes/web_processes.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace cv {
namespace {

// Every view's page process, for the views to tell theirs from the others'.
std::vector<const PageProcess*>& Views() {
  static std::vector<const PageProcess*> views;
  return views;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<pid_t> ChildProcessesNamed(const char* name) {
  std::vector<pid_t> found;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return found;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    long pid = 0;
    while (list >> pid) {
      if (pid <= 0 || std::find(found.begin(), found.end(), pid) != found.end()) continue;
      if (FirstLine("/proc/" + std::to_string(pid) + "/comm") == name) found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(tasks);
  return found;
}

ProcessUse ReadProcessUse(pid_t pid) {
  ProcessUse use;
  if (pid <= 0) return use;
  // "pid (name) state ppid ..." with the name in parentheses, which may hold blanks:
  // the fields are counted from the last ")".
  const std::string line = FirstLine("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return use;
  std::istringstream fields(line.substr(close + 2));
  std::string state, skip;
  fields >> state;
  // Fields 4 to 13, then user and system time (14, 15), then 16 to 23, then the
  // resident pages (24).
  for (int field = 4; field <= 13; ++field) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  for (int field = 16; field <= 23; ++field) fields >> skip;
  long pages = 0;
  fields >> pages;
  if (!fields || state.empty() || state == "Z" || state == "X" || state == "x") return use;
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  static const long pageKb = ::sysconf(_SC_PAGESIZE) / 1024;
  use.alive = true;
  use.cpuMs = (user + system) * 1000 / (ticks > 0 ? ticks : 100);
  use.residentKb = pages * pageKb;
  return use;
}

PageProcess::PageProcess(Lister children)
    : children_(children ? std::move(children) : Lister([] { return ChildProcessesNamed(kPageProcessName); })) {
  Views().push_back(this);
}

PageProcess::~PageProcess() {
  auto& views = Views();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

bool PageProcess::HeldByOther(pid_t pid) const {
  for (const PageProcess* view : Views())
    if (view != this && view->pid_ == pid) return true;
  return false;
}

void PageProcess::Claim(const std::vector<pid_t>& before) {
  pid_t started = 0;
  int count = 0;
  for (pid_t pid : children_()) {
    if (std::find(before.begin(), before.end(), pid) != before.end() || HeldByOther(pid)) continue;
    started = pid;
    ++count;
  }
  // One process starts in such a call; more than one cannot be told apart.
  if (count == 1) pid_ = started;
}

}  // namespace cv
