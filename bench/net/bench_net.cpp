// Fetching 1 000 pages of 50 KB from the fixture server over 8 threads through the
// HTTP facade, plain and over TLS, on the own stack and on the libcurl stack, next to
// the curl command-line tool fetching the same URLs with 8 parallel transfers in the
// same run. The program speaks HTTP/1.0 and opens a connection per request; curl runs
// twice: against the server closing every connection after its answer, and against
// the server keeping connections alive, which curl reuses. Prints the ratios at the
// end (curl's time over the facade's: above 1 the facade is faster), from the medians of
// all iterations; --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
// spreads the sides over the run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_fixture.h"
#include "net/http_chooser.h"
#include "net/net_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "side_by_side.h"

extern char** environ;

namespace {

constexpr int kPages = 1000;
constexpr int kThreads = 8;
constexpr size_t kPageSize = 50 * 1024;

bool g_setupMade = false;

struct Setup {
  std::string dir;
  std::unique_ptr<cv::testing::TestPki> pki;
  std::unique_ptr<cv::testing::FixtureServer> plain;
  std::unique_ptr<cv::testing::FixtureServer> tls;
  std::string page;

  Setup() {
    g_setupMade = true;
    dir = cv::PrivateTempFolder() + "bench-net-" + std::to_string(::getpid());
    cv::MakeDirs(dir);
    pki = std::make_unique<cv::testing::TestPki>(dir + "/ca.pem");
    page.reserve(kPageSize);
    while (page.size() < kPageSize) page += "<p>Article text of the benchmark page, line " + std::to_string(page.size()) + ".</p>\n";
    page.resize(kPageSize);
    plain = std::make_unique<cv::testing::FixtureServer>();
    tls = std::make_unique<cv::testing::FixtureServer>(&pki->Server());
    for (auto* s : {plain.get(), tls.get()})
      s->Handle("*", [this](const cv::testing::FixtureRequest&) { return cv::testing::FixtureResponse::Text(page); });
    cv::NetSettings settings;
    settings.extraCaFile = pki->CaFile();
    cv::ApplyNetSettings(settings);
  }
  std::vector<std::string> Urls(bool useTls) const {
    std::vector<std::string> urls;
    for (int i = 0; i < kPages; ++i) urls.push_back((useTls ? tls : plain)->Url("/article/" + std::to_string(i) + ".html"));
    return urls;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Seconds per 1 000 pages of every iteration (of every repetition), by benchmark.
std::map<std::string, std::vector<double>> g_runs;

void Record(benchmark::State& state, const std::string& name, const std::vector<double>& seconds) {
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
  auto& runs = g_runs[name];
  runs.insert(runs.end(), seconds.begin(), seconds.end());
}

// The median of a benchmark's iterations, or 0 when it did not run.
double MedianSeconds(const std::string& name) {
  const auto it = g_runs.find(name);
  return it == g_runs.end() ? 0 : cvbench::Median(it->second);
}

void Facade(benchmark::State& state, bool useTls, const std::string& name, bool ownStack = true) {
  const std::vector<std::string> urls = TheSetup().Urls(useTls);
  cv::NetSettings settings = cv::CurrentNetSettings();
  settings.dontUseWinsock = ownStack ? 0 : 1;
  cv::ApplyNetSettings(settings);
  std::vector<double> runs;
  for (auto _ : state) {
    std::atomic<int> next{0}, failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        pthread_setname_np(pthread_self(), "client");
        std::string body;
        for (int i; (i = next++) < kPages;) {
          cv::CHTTP_Chooser chooser;  // one per download, as the program does
          if (!chooser.SetUrl(urls[i]) || chooser.Get(body) != cv::kHttpOk || body.size() != kPageSize) ++failures;
        }
      });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs.push_back(seconds);
    state.SetIterationTime(seconds);
    if (failures) {
      state.SkipWithError("some fetches failed");
      return;
    }
  }
  Record(state, name, runs);
}

// curl with 8 parallel transfers over the same 1 000 URLs, the server keeping
// connections alive or not.
void Curl(benchmark::State& state, bool useTls, bool keepAlive, const std::string& name) {
  const std::vector<std::string> urls = TheSetup().Urls(useTls);
  cv::testing::FixtureServer& server = useTls ? *TheSetup().tls : *TheSetup().plain;
  server.SetKeepAlive(keepAlive);
  const std::string config = TheSetup().dir + (useTls ? "/curl-tls.cfg" : "/curl-plain.cfg");
  {
    std::ofstream out(config);
    for (const auto& u : urls) out << "url = \"" << u << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl", "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel", "--parallel-immediate",
                                   "--parallel-max", std::to_string(kThreads), "--config", config};
  if (useTls) {
    args.push_back("--cacert");
    args.push_back(TheSetup().pki->CaFile());
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("curl cannot be started");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs.push_back(seconds);
    state.SetIterationTime(seconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  server.SetKeepAlive(false);
  if (!state.error_occurred()) Record(state, name, runs);
}

void BM_FacadePlain(benchmark::State& state) { Facade(state, false, "plain"); }
void BM_CurlPlain(benchmark::State& state) { Curl(state, false, false, "curl plain"); }
void BM_CurlPlainKeepAlive(benchmark::State& state) { Curl(state, false, true, "curl keep-alive plain"); }
void BM_FacadeTls(benchmark::State& state) { Facade(state, true, "tls"); }
void BM_LibraryStackPlain(benchmark::State& state) { Facade(state, false, "library plain", false); }
void BM_LibraryStackTls(benchmark::State& state) { Facade(state, true, "library tls", false); }
void BM_CurlTls(benchmark::State& state) { Curl(state, true, false, "curl tls"); }
void BM_CurlTlsKeepAlive(benchmark::State& state) { Curl(state, true, true, "curl keep-alive tls"); }

BENCHMARK(BM_FacadePlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlPlainKeepAlive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FacadeTls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlTls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlTlsKeepAlive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibraryStackPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibraryStackTls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- side by side --------------------------------------------------------------------

// The facade's fetch of the 1 000 pages over 8 threads; the result counts the pages
// that came whole.
std::string FacadeRun(bool useTls) {
  const std::vector<std::string> urls = TheSetup().Urls(useTls);
  std::atomic<int> next{0}, whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::string body;
      for (int i; (i = next++) < kPages;) {
        cv::CHTTP_Chooser chooser;  // one per download, as the program does
        if (chooser.SetUrl(urls[i]) && chooser.Get(body) == cv::kHttpOk && body.size() == kPageSize) ++whole;
      }
    });
  }
  for (auto& t : threads) t.join();
  return std::to_string(whole.load()) + " pages whole";
}

// curl with 8 parallel transfers over the same URLs; the result counts the transfers
// that answered 200 with the whole page (from curl's own report of each).
std::string CurlRun(bool useTls) {
  const std::string config = TheSetup().dir + (useTls ? "/compare-tls.cfg" : "/compare-plain.cfg");
  if (!std::filesystem::exists(config)) {
    std::ofstream out(config);
    for (const auto& u : TheSetup().Urls(useTls)) out << "url = \"" << u << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl", "--silent", "--show-error", "--no-progress-meter", "--fail",
                                   "--parallel", "--parallel-immediate", "--parallel-max", std::to_string(kThreads),
                                   "--write-out", "%{http_code} %{size_download}\\n", "--config", config};
  if (useTls) {
    args.push_back("--cacert");
    args.push_back(TheSetup().pki->CaFile());
  }
  const std::string report = TheSetup().dir + "/curl-report.txt";
  const int status = cvbench::RunProgram(args, report);
  std::ifstream in(report);
  int whole = 0;
  for (std::string line; std::getline(in, line);) whole += line == "200 " + std::to_string(kPageSize);
  return std::to_string(whole) + " pages whole" + (status == 0 ? "" : ", exit " + std::to_string(status));
}

// The facade (HTTP/1.0, a connection per page, as the program speaks) against curl,
// with the server closing every connection and with the server keeping them alive
// for curl to reuse; the fixture server runs in this process for every side.
cvbench::Comparison FetchComparison(bool useTls) {
  cvbench::Comparison c;
  c.title = std::string("fetching 1 000 pages of 50 KB over 8 threads, ") + (useTls ? "TLS" : "plain");
  c.units = kPages;
  c.unit_name = "pages";
  cv::testing::FixtureServer* server = useTls ? TheSetup().tls.get() : TheSetup().plain.get();
  c.sides.push_back({"clipvane facade", [server] { server->SetKeepAlive(false); },
                     [useTls] { return FacadeRun(useTls); }});
  c.sides.push_back({"curl keep-alive", [server] { server->SetKeepAlive(true); },
                     [useTls] { return CurlRun(useTls); }});
  c.sides.push_back({"curl closing", [server] { server->SetKeepAlive(false); },
                     [useTls] { return CurlRun(useTls); }});
  c.check = [](const std::string&, const std::string& result) -> std::string {
    return result == std::to_string(kPages) + " pages whole" ? "" : "pages missing";
  };
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  // "--compare [plain|TLS]": the side-by-side comparisons; otherwise the benchmarks.
  bool compare = false;
  for (int i = 1; i < argc; ++i) compare = compare || std::string(argv[i]) == "--compare";
  if (compare) {
    {
      cv::NetSettings settings = cv::CurrentNetSettings();
      settings.dontUseWinsock = 0;
      cv::ApplyNetSettings(settings);
    }
    if (cvbench::Chosen(argc, argv, "TLS")) cvbench::RunComparison(FetchComparison(true));
    if (cvbench::Chosen(argc, argv, "plain")) cvbench::RunComparison(FetchComparison(false));
  } else {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("medians of all iterations, ms per 1000 pages of 50 KB over 8 threads\n");
  if (TheSetup().tls->Connections() > 0)
    std::printf("tls: %d of %d connections resumed a session\n", TheSetup().tls->ResumedHandshakes(),
                TheSetup().tls->Connections());
  for (const char* kind : {"plain", "tls"}) {
    const double own = MedianSeconds(kind);
    if (own == 0) continue;
    std::printf("%s: facade %.0f ms (%zu runs)\n", kind, own * 1000, g_runs[kind].size());
    const double library = MedianSeconds(std::string("library ") + kind);
    if (library > 0) std::printf("%s: libcurl stack %.0f ms\n", kind, library * 1000);
    for (const char* curl : {"curl ", "curl keep-alive "}) {
      const double ref = MedianSeconds(curl + std::string(kind));
      if (ref == 0) continue;
      std::printf("%s: %s%.0f ms; speed of the facade %.2fx", kind, curl, ref * 1000, ref / own);
      if (library > 0) std::printf(", of the libcurl stack %.2fx", ref / library);
      std::printf("\n");
    }
  }
  }
  if (g_setupMade) {  // the servers stop before their certificate files go
    const std::string dir = TheSetup().dir;
    TheSetup().plain.reset();
    TheSetup().tls.reset();
    std::filesystem::remove_all(dir);
  }
  return 0;
}
