// A whole download run (the worker of a run, as the controller starts it) of three
// reviews against the fixture central server on 127.0.0.1 (TLS), whose article pages
// answer after 100 ms each: the searches, the result pages, the fetches through the
// article redirect and the storing into a real ARTICLES table. The wall time is set
// next to the bound the run's pacing allows: the requests to the central server plus,
// per review, max(N x 0.2 s for the paced starts, ceil(N / 8) x 100 ms for 8 fetches
// at a time). The resident memory is sampled during each run; its peak above the
// run's start is printed for N = 50 and N = 200 articles per review, to show that it
// does not grow with N. The machine's load average is printed, since other work on
// the machine shows in the figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "central_fixture.h"
#include "net/net_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "retrieval/download_run.h"
#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
#include "run_tables.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr int kReviews = 3;
constexpr int kLatencyMs = 100;
constexpr double kStartPause = 0.2;

double PacingBound(int perReview) {
  return kReviews * std::max(perReview * kStartPause, std::ceil(perReview / 8.0) * kLatencyMs / 1000.0);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The resident set of this process, in KiB.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

struct World {
  std::string dir;
  std::unique_ptr<testing::TestPki> pki;
  std::unique_ptr<testing::CentralFixture> server;
  testing::PlainReviewServices services;

  World() {
    dir = PrivateTempFolder() + "bench-download-run-" + std::to_string(::getpid()) + "/";
    MakeDirs(dir);
    SettingsStore::SetRootPath(RegRoot::CurrentUser, dir + "registry");
    SecretStore::SetDefault(MakeFileSecretStore(dir + "secrets"));
    pki = std::make_unique<testing::TestPki>(dir + "ca.pem");
    server = std::make_unique<testing::CentralFixture>(&pki->Server());
    server->pageLatencyMs = kLatencyMs;
    NetSettings settings;
    settings.extraCaFile = pki->CaFile();
    ApplyNetSettings(settings);
    g_Options.serverHost = server->Host();
    g_Options.userId = 87;
    WriteRegistryString(RegRoot::CurrentUser, kProductKey, "serviceRedirectHost", server->Host());
    SetReviewServices(&services);
  }
};

struct Figures {
  double wall = 0, serverRequests = 0, bound = 0;
  long peakKiB = 0;
  int stored = 0;
  std::string loadBefore, loadAfter;
};
Figures g_figures[2];

void DownloadRun(benchmark::State& state) {
  static World world;
  const int perReview = static_cast<int>(state.range(0));
  Figures& f = g_figures[perReview == 50 ? 0 : 1];
  for (auto _ : state) {
    state.PauseTiming();
    const std::string data = world.dir + "run" + std::to_string(perReview) + "/Data/";
    MakeDirs(data);
    SetDataFolder(data);
    WriteFileAtomic(data + "Papers.cfg", world.server->CatalogueText());
    PaperCatalogue::Reload();
    auto db = std::make_unique<CCBData>(data);
    db->compactOnClose = false;
    if (testing::CreateRunTables(*db)) state.SkipWithError("the tables cannot be made");
    AttachReviewTables(*db);
    FreeQueryList();
    for (int r = 0; r < kReviews; ++r) {
      const std::string words = "review" + std::to_string(r);
      CQuery q;
      q.name = words;
      q.keywords = words;
      AddImportedQuery(q);
      world.server->SetArticles(words, world.server->MakeArticles(testing::kFixtureSourceA + r % 2,
                                                                   1 + r * perReview, perReview, words));
    }
    RunEnvironment env;
    env.db = db.get();
    env.unattendedRetries = 0;
    // The central server's part: the preparation and each search's round trip.
    std::chrono::steady_clock::time_point start, asked;
    double server = 0;
    env.checkpoint = [&](RunCheckpoint at) {
      const auto now = std::chrono::steady_clock::now();
      if (at == RunCheckpoint::kPackageFetched) server += std::chrono::duration<double>(now - start).count();
      if (at == RunCheckpoint::kFormBuilt) asked = now;
      if (at == RunCheckpoint::kAnswerReceived) server += std::chrono::duration<double>(now - asked).count();
    };
    std::atomic<bool> sampling{true};
    std::atomic<long> peak{0};
    const long base = ResidentKiB();
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak.load(), ResidentKiB() - base);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    f.loadBefore = LoadAverage();
    state.ResumeTiming();

    start = std::chrono::steady_clock::now();
    const int code = DownloadThreadProc(env);
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    sampling = false;
    sampler.join();
    f.loadAfter = LoadAverage();
    if (code != 0) state.SkipWithError("the run failed");
    f.serverRequests = server;
    f.bound = server + PacingBound(perReview);
    f.peakKiB = peak;
    f.stored = 0;
    CCBArticle& a = db->articles;
    if (a.Open(1)) {
      for (bool row = a.Seek(0, "", "ID"); row; row = a.Next())
        f.stored += a.text.find("Il testo dell'articolo") != std::string::npos ? 1 : 0;
      a.Close();
    }
    FreeQueryList();
    DetachReviewTables();
    db.reset();
    DeleteRunMarkerFile();
    state.ResumeTiming();
  }
  state.counters["bound_s"] = f.bound;
  state.counters["ratio"] = f.wall / f.bound;
  state.counters["peak_rss_KiB"] = static_cast<double>(f.peakKiB);
  state.counters["stored"] = f.stored;
}
BENCHMARK(DownloadRun)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const int sizes[2] = {50, 200};
  for (int i = 0; i < 2; ++i) {
    const cv::Figures& f = cv::g_figures[i];
    if (f.bound == 0) continue;
    std::printf(
        "\n%d reviews x %d articles, %d ms per page: wall %.2f s, bound %.2f s (central server %.2f s), ratio %.3f; "
        "pages stored %d; peak resident growth %ld KiB\n",
        cv::kReviews, sizes[i], cv::kLatencyMs, f.wall, f.bound, f.serverRequests, f.wall / f.bound, f.stored,
        f.peakKiB);
    std::printf("load average before: %s; after: %s (%ld cores online)\n", f.loadBefore.c_str(), f.loadAfter.c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
  }
  return 0;
}
