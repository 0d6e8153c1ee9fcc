// A small mutation driver for libFuzzer-style targets when the compiler has no
// libFuzzer (g++). It replays the seed corpus, then mutates seeds (bit flips, byte
// changes, inserts, deletes, splices, truncations) until the time is up. Crashes are
// caught by the sanitizers the target is built with, which save the failing input
// so that it can be replayed: driver <file>.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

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

namespace {

const std::vector<uint8_t>* g_current = nullptr;

// Called by the sanitizers before they end the process: keep the failing input.
void SaveCurrentInput() {
  if (!g_current) return;
  if (FILE* f = std::fopen("fuzz-crash-input.bin", "wb")) {
    std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "failing input saved to fuzz-crash-input.bin\n");
  }
}

// An input that runs longer than this is a hang: save it and fail.
constexpr unsigned kInputSeconds = 10;

void OnAlarm(int) {
  static const char msg[] = "fuzz input ran too long (hang)\n";
  (void)!::write(2, msg, sizeof msg - 1);
  SaveCurrentInput();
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

void Collect(const std::string& path, std::vector<std::vector<uint8_t>>& corpus) {
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      Collect(path + "/" + e->d_name, corpus);
    }
    ::closedir(d);
  } else {
    corpus.push_back(ReadFile(path));
  }
}

void Mutate(std::vector<uint8_t>& buf, const std::vector<std::vector<uint8_t>>& corpus,
            std::mt19937_64& rng) {
  const int rounds = 1 + static_cast<int>(rng() % 8);
  for (int r = 0; r < rounds; ++r) {
    const size_t n = buf.size();
    switch (rng() % 7) {
      case 0:
        if (n) buf[rng() % n] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (n) buf[rng() % n] = static_cast<uint8_t>(rng());
        break;
      case 2: {
        static const uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, '<', '>', '"', '\\', '\n', ' '};
        if (n) buf[rng() % n] = kInteresting[rng() % sizeof kInteresting];
        break;
      }
      case 3:
        buf.insert(buf.begin() + static_cast<long>(n ? rng() % (n + 1) : 0),
                   1 + rng() % 16, static_cast<uint8_t>(rng()));
        break;
      case 4:
        if (n > 1) {
          const size_t at = rng() % n, len = 1 + rng() % std::min<size_t>(n - at, 64);
          buf.erase(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + len));
        }
        break;
      case 5:
        if (n) buf.resize(rng() % n);
        break;
      case 6:
        if (!corpus.empty()) {
          const auto& other = corpus[rng() % corpus.size()];
          if (!other.empty()) {
            const size_t from = rng() % other.size();
            const size_t len = 1 + rng() % std::min<size_t>(other.size() - from, 256);
            const size_t at = n ? rng() % (n + 1) : 0;
            buf.insert(buf.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                       other.begin() + static_cast<long>(from + len));
          }
        }
        break;
    }
    if (buf.size() > (1u << 20)) buf.resize(1u << 20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<std::vector<uint8_t>> corpus;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    else files.push_back(argv[i]);
  }
  // A single file argument that is not a folder replays that input only.
  if (files.size() == 1 && !IsFolder(files[0])) {
    const auto data = ReadFile(files[0]);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    std::printf("replayed %s\n", files[0].c_str());
    return 0;
  }
  for (const auto& f : files) Collect(f, corpus);
  if (corpus.empty()) corpus.push_back({});
  for (const auto& seed : corpus) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  const char* seedEnv = std::getenv("CV_FUZZ_SEED");
  std::mt19937_64 rng(seedEnv ? std::strtoull(seedEnv, nullptr, 10) : std::random_device{}());
  __sanitizer_set_death_callback(SaveCurrentInput);
  ::signal(SIGALRM, OnAlarm);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int k = 0; k < 64; ++k) {
      std::vector<uint8_t> buf = corpus[rng() % corpus.size()];
      Mutate(buf, corpus, rng);
      g_current = &buf;
      ::alarm(kInputSeconds);
      LLVMFuzzerTestOneInput(buf.data(), buf.size());
      ::alarm(0);
      ++runs;
      if (rng() % 512 == 0 && buf.size() < 65536) corpus.push_back(std::move(buf));
    }
  }
  g_current = nullptr;
  std::printf("%ld inputs, %zu seeds, no crash\n", runs, corpus.size());
  return 0;
}
