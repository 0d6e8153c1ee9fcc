// What a folder holds before the program sweeps it for what killed saves left there:
// the program's own new file of a save whose process is gone (the one name to go),
// and files of the user's whose names only look like such leftovers, with their
// content and mode, beside the new file of a save whose process still runs. Planted
// in a folder before an export to it or a start of the program; Check says what the
// sweep got wrong.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace cv::test {

class PlantedLeftovers {
 public:
  // Plants the table in `folder` (with a trailing slash); a process started here
  // (sleep) stands for a save that still runs until the object goes.
  explicit PlantedLeftovers(const std::string& folder) : folder_(folder) {
    const std::string dead = std::to_string(EndedProcess());
    live_ = Spawn({"/bin/sleep", "600"});
    const std::string live = std::to_string(live_);
    rows_ = {
        {".Options.clipvane-new." + dead + ".0", "half of the settings", 0600, true},
        {".Options.clipvane-new." + live + ".1", "a save still going on", 0600, false},
        {"Verbale.odt.tmp.4242.2", "verbale della riunione", 0644, false},
        {"conti.tmp.31337.0", "conti di casa", 0600, false},
        {"notes.tmp.2024.1", "the user's notes", 0644, false},
        {"backup-registry.tmp.5151.3", "a copy of the user's", 0640, false},
    };
    for (const Row& r : rows_) {
      ok_ = ok_ && WriteFileAtomic(folder_ + r.name, r.content, r.mode);
      ok_ = ok_ && ::chmod((folder_ + r.name).c_str(), static_cast<mode_t>(r.mode)) == 0;
    }
  }
  ~PlantedLeftovers() {
    if (live_ > 0) {
      ::kill(live_, SIGKILL);
      ::waitpid(live_, nullptr, 0);
    }
  }
  PlantedLeftovers(const PlantedLeftovers&) = delete;
  PlantedLeftovers& operator=(const PlantedLeftovers&) = delete;

  bool Planted() const { return ok_ && live_ > 0; }

  // What the sweep got wrong, one line a name; empty when the program's own leftover
  // went and everything else stayed as it was.
  std::string Check() const {
    std::string wrong;
    for (const Row& r : rows_) {
      struct stat st {};
      const bool there = ::lstat((folder_ + r.name).c_str(), &st) == 0;
      if (r.removed && there) wrong += folder_ + r.name + ": the program's own leftover is still there\n";
      if (!r.removed && !there) wrong += folder_ + r.name + ": removed\n";
      if (r.removed || !there) continue;
      if (ReadWholeFile(folder_ + r.name).value_or("?") != r.content)
        wrong += folder_ + r.name + ": its content changed\n";
      if ((st.st_mode & 0777) != static_cast<mode_t>(r.mode)) wrong += folder_ + r.name + ": its mode changed\n";
    }
    return wrong;
  }

 private:
  struct Row {
    std::string name;
    std::string content;
    int mode;
    bool removed;
  };

  static pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
  }
  // The number of a process that ran and is gone.
  static pid_t EndedProcess() {
    const pid_t pid = Spawn({"/bin/true"});
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return pid;
  }

  std::string folder_;
  std::vector<Row> rows_;
  pid_t live_ = -1;
  bool ok_ = true;
};

}  // namespace cv::test
