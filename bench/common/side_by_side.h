// Side-by-side comparison of our code against a reference doing the same work.
//
// Each comparison runs its sides alternately over several rounds (at least five;
// CV_BENCH_ROUNDS raises it), the order reversed every other round so that neither
// side always runs on a warmer cache. Before every timed run the side's `fresh` step
// (not timed) puts it back to where it starts: a new database, a new object, an empty
// output folder. The timed run returns a short text describing its result (a count, a
// checksum); the comparison's `check` sees every round's result of every side, and a
// result that fails it, or that differs from the side's first round, ends the program
// with an error: a side that skipped work must not look fast.
//
// Wall time comes from the steady clock; CPU time is user + system time of this
// process and of the children it waited for in the run (a reference program run with
// posix_spawn and waited for is counted whole). The report gives each side's minimum
// and median of both, and the ratio of medians of every reference to the first side
// (above 1: the first side is faster).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace cvbench {

struct Side {
  std::string name;
  std::function<void()> fresh;       // untimed; may be empty
  std::function<std::string()> run;  // timed; returns its result for the check
};

struct Comparison {
  std::string title;
  std::vector<Side> sides;  // sides[0] is ours; the ratios are against it
  // Returns an empty text when `result` is right for `side`, else what is wrong.
  std::function<std::string(const std::string& side, const std::string& result)> check;
  // Every side must give the same result text (same input, same answer).
  bool same_result = false;
  // Units of work per run (pages, requests, bytes...) for a throughput line; 0: none.
  double units = 0;
  std::string unit_name;
};

struct SideFigures {
  std::string name;
  std::vector<double> wall;  // seconds, one per round
  std::vector<double> cpu;
  std::string result;
};

inline double CpuSeconds() {
  auto seconds = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self) + seconds(children);
}

inline double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline int Rounds() {
  const char* env = std::getenv("CV_BENCH_ROUNDS");
  const int asked = env ? std::atoi(env) : 0;
  return std::max(5, asked);
}

inline std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

[[noreturn]] inline void Fail(const Comparison& c, const std::string& side, const std::string& why) {
  std::fprintf(stderr, "%s: side \"%s\" failed its check: %s\n", c.title.c_str(), side.c_str(), why.c_str());
  std::exit(1);
}

// Runs one comparison and prints its report; exits with an error on a failed check.
inline std::vector<SideFigures> RunComparison(const Comparison& c) {
  const int rounds = Rounds();
  std::vector<SideFigures> figures(c.sides.size());
  for (size_t s = 0; s < c.sides.size(); ++s) figures[s].name = c.sides[s].name;
  const std::string loadBefore = LoadAverage();
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < c.sides.size(); ++k) {
      const size_t s = r % 2 ? c.sides.size() - 1 - k : k;
      const Side& side = c.sides[s];
      if (side.fresh) side.fresh();
      const double cpu0 = CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      std::string result = side.run();
      const auto t1 = std::chrono::steady_clock::now();
      const double cpu1 = CpuSeconds();
      figures[s].wall.push_back(std::chrono::duration<double>(t1 - t0).count());
      figures[s].cpu.push_back(cpu1 - cpu0);
      if (c.check) {
        const std::string why = c.check(side.name, result);
        if (!why.empty()) Fail(c, side.name, why);
      }
      if (r == 0) {
        figures[s].result = result;
      } else if (result != figures[s].result) {
        Fail(c, side.name, "round " + std::to_string(r + 1) + " gave \"" + result + "\", the first \"" +
                               figures[s].result + "\"");
      }
    }
  }
  if (c.same_result) {
    for (const auto& f : figures) {
      if (f.result != figures[0].result) {
        Fail(c, f.name, "result \"" + f.result + "\" differs from " + figures[0].name + "'s \"" +
                            figures[0].result + "\"");
      }
    }
  }
  std::printf("\n== %s (%d rounds alternated; load %s at the start, %s at the end)\n", c.title.c_str(), rounds,
              loadBefore.c_str(), LoadAverage().c_str());
  std::printf("%-22s %11s %11s %11s %11s  %s\n", "side", "wall min", "wall median", "cpu min", "cpu median",
              "result");
  for (const auto& f : figures) {
    std::printf("%-22s %9.1fms %9.1fms %9.1fms %9.1fms  %s\n", f.name.c_str(), Min(f.wall) * 1e3,
                Median(f.wall) * 1e3, Min(f.cpu) * 1e3, Median(f.cpu) * 1e3, f.result.c_str());
  }
  const double ours = Median(figures[0].wall), oursCpu = Median(figures[0].cpu);
  for (size_t s = 1; s < figures.size(); ++s) {
    const double theirs = Median(figures[s].wall), theirsCpu = Median(figures[s].cpu);
    std::printf("ratio of medians %s / %s: %.2fx wall, %.2fx cpu\n", figures[s].name.c_str(),
                figures[0].name.c_str(), ours > 0 ? theirs / ours : 0, oursCpu > 0 ? theirsCpu / oursCpu : 0);
  }
  // Each round's wall times and the reference's over ours, so that a goal for every
  // round can be read off as well as the one for the medians.
  for (size_t s = 1; s < figures.size(); ++s) {
    std::printf("rounds %s / %s:", figures[s].name.c_str(), figures[0].name.c_str());
    for (size_t r = 0; r < figures[0].wall.size() && r < figures[s].wall.size(); ++r)
      std::printf(" %.1f/%.1fms=%.2fx", figures[s].wall[r] * 1e3, figures[0].wall[r] * 1e3,
                  figures[0].wall[r] > 0 ? figures[s].wall[r] / figures[0].wall[r] : 0);
    std::printf("\n");
  }
  if (c.units > 0) {
    for (const auto& f : figures) {
      const double m = Median(f.wall);
      std::printf("%s: %.1f %s/s (median)\n", f.name.c_str(), m > 0 ? c.units / m : 0, c.unit_name.c_str());
    }
  }
  std::fflush(stdout);
  return figures;
}

// Runs a program found on the PATH with `args` (args[0] is its name), its output into
// `output` ("/dev/null" discards it), and waits for it; returns its exit status, or -1
// when it could not start.
inline int RunProgram(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    ::waitpid(pid, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// True when `title` is chosen by the program's arguments: none, or one that it contains.
inline bool Chosen(int argc, char** argv, const std::string& title) {
  bool any = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) == 0) continue;
    any = true;
    if (title.find(a) != std::string::npos) return true;
  }
  return !any;
}

}  // namespace cvbench
