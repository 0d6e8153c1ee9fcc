// A small mutation driver for libFuzzer-style targets when the compiler has no
// libFuzzer (g++). It runs the empty input, replays the seed corpus (files in name
// order), then a counted number of mutated inputs (bit flips, byte changes, inserts,
// deletes, splices, truncations) drawn from one pseudo-random sequence.
//
// The same seed runs the same inputs on every machine, so a run gives the same answer
// wherever it runs: the seed is fixed unless a person asks for a random one, and it is
// printed first. When an input fails (a sanitizer report, an abort, a trap, a hang)
// the driver prints the seed and the input's number and keeps the input in a file of
// the working folder, which `driver <file>` replays.
//
//   target [--runs=N] [--seconds=S] [--seed=N|random] [--timeout=S] corpus...
//   target input-file                      replays that one input
//
// The seed comes from --seed or CV_FUZZ_SEED. With CI set in the environment a run is
// always reproducible: "random" and --seconds are ignored there.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Aborts, traps and arithmetic faults go through the sanitizer's report too, so that
// they print a stack and reach the death callback that keeps the input.
extern "C" const char* __asan_default_options() {
  return "handle_abort=1:handle_sigill=1:handle_sigfpe=1:handle_sigbus=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

namespace {

constexpr uint64_t kFixedSeed = 1;
constexpr long kDefaultRuns = 10000;

// What a failure report needs, prepared before any input runs: the handlers that
// use it may run inside a signal handler, where only write(2) and friends are safe.
struct FailureReport {
  std::string keepPath;  // where a failing input is written
  std::string header;    // "fuzz failure: seed N, "
  std::string replay;    // how to run the same inputs again
  const std::vector<uint8_t>* input = nullptr;
  const char* inputKind = "";
  long inputNumber = 0;
  bool keep = true;  // false while replaying a file given by hand: it is kept already
};
FailureReport g_report;

void WriteText(const char* text) { (void)!::write(2, text, std::strlen(text)); }

void WriteNumber(long n) {
  char digits[24];
  int at = sizeof digits;
  digits[--at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && at > 0);
  WriteText(digits + at);
}

void ReportFailure() {
  if (!g_report.input) return;
  const std::vector<uint8_t>& in = *g_report.input;
  WriteText(g_report.header.c_str());
  WriteText(g_report.inputKind);
  WriteText(" ");
  WriteNumber(g_report.inputNumber);
  WriteText(", ");
  WriteNumber(static_cast<long>(in.size()));
  WriteText(" bytes\n");
  if (g_report.keep) {
    const int fd = ::open(g_report.keepPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < in.size()) {
      const ssize_t n = ::write(fd, in.data() + done, in.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (fd >= 0 && done == in.size()) {
      WriteText("failing input kept in ");
      WriteText(g_report.keepPath.c_str());
      WriteText("\n");
    } else {
      WriteText("the failing input could not be kept\n");
    }
  }
  WriteText(g_report.replay.c_str());
  g_report.input = nullptr;  // report once, even if a second fault follows
}

// g++ links the undefined-behaviour sanitizer as a library of its own, with a death
// callback of its own: register with it too, so that its reports keep the input.
void RegisterDeathCallback() {
  __sanitizer_set_death_callback(ReportFailure);
  if (void* ubsan = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    using SetCallback = void (*)(void (*)());
    if (auto set = reinterpret_cast<SetCallback>(::dlsym(ubsan, "__sanitizer_set_death_callback"))) set(ReportFailure);
  }
}

void OnAlarm(int) {
  WriteText("fuzz input ran too long (hang)\n");
  ReportFailure();
  ::_exit(3);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsFolder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d) ::closedir(d);
  return d != nullptr;
}

// Files under `path` in name order: the order of a folder listing differs between
// file systems, and the seeds' order decides which inputs a seed produces.
void Collect(const std::string& path, std::vector<std::vector<uint8_t>>& corpus) {
  if (DIR* d = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) Collect(path + "/" + name, corpus);
  } else {
    corpus.push_back(ReadFile(path));
  }
}

// Each draw is its own statement: the order in which a call's arguments are
// evaluated is unspecified, and the inputs must not depend on the compiler.
size_t Below(std::mt19937_64& rng, size_t n) { return static_cast<size_t>(rng() % n); }

void Mutate(std::vector<uint8_t>& buf, const std::vector<std::vector<uint8_t>>& corpus,
            std::mt19937_64& rng) {
  static const uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, '<', '>', '"', '\\', '\n', ' '};
  const size_t rounds = 1 + Below(rng, 8);
  for (size_t r = 0; r < rounds; ++r) {
    const size_t n = buf.size();
    switch (Below(rng, 7)) {
      case 0:
        if (n) {
          const size_t at = Below(rng, n);
          buf[at] ^= static_cast<uint8_t>(1u << Below(rng, 8));
        }
        break;
      case 1:
        if (n) {
          const size_t at = Below(rng, n);
          buf[at] = static_cast<uint8_t>(rng());
        }
        break;
      case 2:
        if (n) {
          const size_t at = Below(rng, n);
          buf[at] = kInteresting[Below(rng, sizeof kInteresting)];
        }
        break;
      case 3: {
        const size_t at = Below(rng, n + 1);
        const size_t len = 1 + Below(rng, 16);
        const auto byte = static_cast<uint8_t>(rng());
        buf.insert(buf.begin() + static_cast<long>(at), len, byte);
        break;
      }
      case 4:
        if (n > 1) {
          const size_t at = Below(rng, n);
          const size_t len = 1 + Below(rng, std::min<size_t>(n - at, 64));
          buf.erase(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + len));
        }
        break;
      case 5:
        if (n) buf.resize(Below(rng, n));
        break;
      case 6:
        if (!corpus.empty()) {
          const auto& other = corpus[Below(rng, corpus.size())];
          if (!other.empty()) {
            const size_t from = Below(rng, other.size());
            const size_t len = 1 + Below(rng, std::min<size_t>(other.size() - from, 256));
            const size_t at = Below(rng, n + 1);
            buf.insert(buf.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                       other.begin() + static_cast<long>(from + len));
          }
        }
        break;
    }
    if (buf.size() > (1u << 20)) buf.resize(1u << 20);
  }
}

// FNV-1a over every input run, printed at the end: two runs that print the same
// digest ran the same inputs.
struct Digest {
  uint64_t value = 1469598103934665603ull;
  void Add(const std::vector<uint8_t>& in) {
    for (const uint8_t b : in) value = (value ^ b) * 1099511628211ull;
    value = (value ^ 0xFF) * 1099511628211ull;  // input boundary
  }
};

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool ParseSeed(const std::string& text, uint64_t* seed) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *seed = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

int Usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s [--runs=N] [--seconds=S] [--seed=N|random] [--timeout=S] corpus...\n"
               "       %s input-file\n",
               prog, prog);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = BaseName(argv[0]);
  const bool ci = InCi();
  long runs = -1;
  double seconds = 0;
  unsigned inputSeconds = 10;  // an input that runs longer is a hang
  std::string seedText = std::getenv("CV_FUZZ_SEED") ? std::getenv("CV_FUZZ_SEED") : "";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) runs = std::atol(arg.c_str() + 7);
    else if (arg.rfind("--seconds=", 0) == 0) seconds = std::atof(arg.c_str() + 10);
    else if (arg.rfind("--seed=", 0) == 0) seedText = arg.substr(7);
    else if (arg.rfind("--timeout=", 0) == 0) inputSeconds = static_cast<unsigned>(std::atoi(arg.c_str() + 10));
    else if (arg.rfind("--", 0) == 0) return Usage(argv[0]);
    else files.push_back(arg);
  }
  if (inputSeconds == 0) inputSeconds = 1;

  RegisterDeathCallback();
  ::signal(SIGALRM, OnAlarm);

  // A single file argument that is not a folder replays that input only.
  if (files.size() == 1 && !IsFolder(files[0])) {
    const auto data = ReadFile(files[0]);
    g_report.header = "fuzz failure: replaying " + files[0] + ", ";
    g_report.inputKind = "input";
    g_report.input = &data;
    g_report.keep = false;
    ::alarm(inputSeconds);
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    ::alarm(0);
    g_report.input = nullptr;
    std::printf("replayed %s\n", files[0].c_str());
    return 0;
  }

  uint64_t seed = kFixedSeed;
  if (seedText == "random") {
    if (ci) std::printf("CI is set: the fixed seed is used instead of a random one\n");
    else seed = std::random_device{}() | (static_cast<uint64_t>(std::random_device{}()) << 32);
  } else if (!seedText.empty() && !ParseSeed(seedText, &seed)) {
    std::fprintf(stderr, "%s: the seed must be a number or \"random\", not \"%s\"\n", name.c_str(),
                 seedText.c_str());
    return 2;
  }
  if (ci && seconds > 0) {
    std::printf("CI is set: runs are counted, not timed\n");
    seconds = 0;
  }
  if (runs < 0) runs = seconds > 0 ? -1 : kDefaultRuns;

  std::string args;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seed=", 7) != 0) args += std::string(" ") + argv[i];
  }
  std::printf("%s: seed %llu (CV_FUZZ_SEED=%llu runs the same inputs again)\n", name.c_str(),
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  char cwd[4096];
  g_report.keepPath = (::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string()) + name +
                      "-failing-input-seed" + std::to_string(seed) + ".bin";
  g_report.header = "fuzz failure: seed " + std::to_string(seed) + ", ";
  g_report.replay = "run the same inputs again: CV_FUZZ_SEED=" + std::to_string(seed) + " " + argv[0] +
                    args + "\nreplay the kept input: " + argv[0] + " " + g_report.keepPath + "\n";

  std::vector<std::vector<uint8_t>> corpus;
  for (const auto& f : files) Collect(f, corpus);
  Digest digest;
  long count = 0;
  auto run = [&](const std::vector<uint8_t>& in, const char* kind, long number) {
    g_report.input = &in;
    g_report.inputKind = kind;
    g_report.inputNumber = number;
    ::alarm(inputSeconds);
    // An empty input comes as a null pointer, as a vector's data() gives it: every
    // target must take that.
    LLVMFuzzerTestOneInput(in.empty() ? nullptr : in.data(), in.size());
    ::alarm(0);
    g_report.input = nullptr;
    digest.Add(in);
    ++count;
  };

  run({}, "empty input", 0);
  for (size_t i = 0; i < corpus.size(); ++i) run(corpus[i], "corpus file", static_cast<long>(i + 1));
  if (corpus.empty()) corpus.push_back({});

  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (long k = 1; runs < 0 || k <= runs; ++k) {
    if (seconds > 0 && k % 64 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    std::vector<uint8_t> buf = corpus[Below(rng, corpus.size())];
    Mutate(buf, corpus, rng);
    run(buf, "mutated input", k);
    if (rng() % 512 == 0 && buf.size() < 65536) corpus.push_back(std::move(buf));
  }
  std::printf("%s: %ld inputs from seed %llu, %zu seeds, no failure (inputs digest %016llx)\n",
              name.c_str(), count, static_cast<unsigned long long>(seed), corpus.size(),
              static_cast<unsigned long long>(digest.value));
  return 0;
}
