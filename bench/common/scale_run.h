// One step of work measured at growing sizes, each size in a child process of its own,
// so that the peak memory printed is the step's alone and nothing a smaller size left
// behind (a heap grown earlier, files in the page cache of the process) shows in a
// larger one.
//
// In the child `prepare` runs untimed (a table to fill, a file to write); then the peak
// resident size is reset (Linux: "5" into /proc/self/clear_refs), the step runs timed
// on the steady clock, and the peak resident size during the step is read back, with
// the resident size at its start; `check` (untimed) then looks at what the step did,
// so that a step that skipped work does not look fast. The figures travel back to the
// parent through a pipe.
//
// PrintScale prints one line a size: seconds, the time ratio to the size before
// (scaled to one doubling when the sizes do not double), the peak and the growth
// above the start, and the growth's ratio; a linear step shows about 2.0 per doubling
// and a flat memory about 1.0.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace cvbench {

struct StepFigures {
  long size = 0;
  bool ok = false;
  double seconds = 0;
  double start_mb = 0;  // resident at the start of the step
  double peak_mb = 0;   // highest resident during the step
  std::string note;     // what the check said (a count), or what went wrong
};

// A value of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long ProcStatusKb(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(name);
  while (std::getline(in, line))
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

inline bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Each callback returns false with a reason in `note` when it failed.
struct Step {
  std::function<bool(long size, std::string& note)> prepare;
  std::function<bool(long size, std::string& note)> run;
  std::function<bool(long size, std::string& note)> check;
};

// The step itself, in this process.
inline StepFigures RunHere(const Step& step, long size) {
  StepFigures c;
  c.size = size;
  c.ok = !step.prepare || step.prepare(size, c.note);
  if (c.ok) {
    ResetPeakResident();
    c.start_mb = ProcStatusKb("VmRSS") / 1024.0;
    const auto t0 = std::chrono::steady_clock::now();
    c.ok = step.run(size, c.note);
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.peak_mb = ProcStatusKb("VmHWM") / 1024.0;
  }
  if (c.ok && step.check) c.ok = step.check(size, c.note);
  return c;
}

// With CV_BENCH_IN_PROCESS set the step runs in this process (for a profiler that
// does not follow children); the peaks of the sizes after the first then include
// what the ones before left.
inline StepFigures RunInChild(const Step& step, long size) {
  if (std::getenv("CV_BENCH_IN_PROCESS")) return RunHere(step, size);
  StepFigures f;
  f.size = size;
  int fds[2];
  if (::pipe(fds) != 0) {
    f.note = "no pipe";
    return f;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    f.note = "no fork";
    return f;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const StepFigures c = RunHere(step, size);
    char line[512];
    std::snprintf(line, sizeof line, "%d %.6f %.3f %.3f %s", c.ok ? 1 : 0, c.seconds, c.start_mb, c.peak_mb,
                  c.note.c_str());
    const ssize_t w = ::write(fds[1], line, std::strlen(line));
    (void)w;
    ::close(fds[1]);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  int ok = 0, used = 0;
  if (std::sscanf(text.c_str(), "%d %lf %lf %lf %n", &ok, &f.seconds, &f.start_mb, &f.peak_mb, &used) >= 4) {
    f.ok = ok == 1;
    f.note = text.substr(static_cast<size_t>(used));
  } else {
    f.note = "the child ended without figures (status " + std::to_string(status) + ")";
  }
  return f;
}

// Sizes from the command line (numbers from argv[first] on), else the defaults.
inline std::vector<long> SizesFrom(int argc, char** argv, int first, std::vector<long> defaults) {
  std::vector<long> sizes;
  for (int i = first; i < argc; ++i)
    if (std::atol(argv[i]) > 0) sizes.push_back(std::atol(argv[i]));
  return sizes.empty() ? defaults : sizes;
}

inline void PrintLoad() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// Runs the step at every size and prints the table; false when a size failed.
inline bool PrintScale(const char* title, const char* unit, const Step& step, const std::vector<long>& sizes) {
  std::printf("%s\n", title);
  PrintLoad();
  std::printf("%10s %10s %9s %10s %10s %9s  %s\n", unit, "seconds", "x/double", "peak MB", "growth MB", "x/double",
              "check");
  bool all = true;
  StepFigures prev;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const StepFigures f = RunInChild(step, sizes[i]);
    all = all && f.ok;
    const double growth = f.peak_mb - f.start_mb;
    char tx[32] = "-", mx[32] = "-";
    if (i > 0 && prev.ok && f.ok && sizes[i] > sizes[i - 1]) {
      const double doublings = std::log2(static_cast<double>(sizes[i]) / static_cast<double>(sizes[i - 1]));
      if (prev.seconds > 0) std::snprintf(tx, sizeof tx, "%.2f", std::pow(f.seconds / prev.seconds, 1 / doublings));
      const double prev_growth = prev.peak_mb - prev.start_mb;
      if (prev_growth > 0.5)
        std::snprintf(mx, sizeof mx, "%.2f", std::pow(growth / prev_growth, 1 / doublings));
    }
    std::printf("%10ld %10.3f %9s %10.1f %10.1f %9s  %s%s\n", sizes[i], f.seconds, tx, f.peak_mb, growth, mx,
                f.ok ? "" : "FAILED: ", f.note.c_str());
    std::fflush(stdout);
    prev = f;
  }
  return all;
}

}  // namespace cvbench
