// One review's download run of 500 articles: the result page becomes 500 records and
// jobs, the download manager fetches every page through the article redirect of a
// fixture server (TLS on 127.0.0.1) that answers each request after 100 ms, and every
// page is stored into a real ARTICLES table. The wall time is set next to the bound
// the manager's pacing allows: max(500 x 0.2 s for the starts, ceil(500 / 8) x 100 ms
// for the fetches), and the ratio is printed. The machine's load average is printed
// at the start and the end, since other work on the machine shows in the figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "http_fixture.h"
#include "net/net_settings.h"
#include "net/url.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "retrieval/download_manager.h"
#include "retrieval/page_markers.h"
#include "retrieval/query_result.h"
#include "retrieval/search_results.h"
#include "reviews/query.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/options_data.h"

namespace cv {
namespace {

constexpr int kJobs = 500;
constexpr int kLatencyMs = 100;
constexpr double kStartPause = 0.2;

// The least a run can take: the starts are paced, and at most 8 fetches run at once.
double Bound() { return std::max(kJobs * kStartPause, std::ceil(kJobs / 8.0) * kLatencyMs / 1000.0); }

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A news page of about 30 KB with its article inside the region pattern's element.
std::string ArticlePage(const std::string& url) {
  std::string page =
      "<html><head><title>Articolo - Fonte</title><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=utf-8\"></head><body><div id=\"art\">";
  while (page.size() < 30000)
    page += "<p>La borsa di Milano chiude in rialzo, citt\xC3\xA0 e mercati: " + url + "</p>\n";
  return page + "</div><a href=\"/altro.html\">altro</a></body></html>";
}

struct Setup {
  std::string dir;
  std::unique_ptr<testing::TestPki> pki;
  std::unique_ptr<testing::FixtureServer> server;

  Setup() {
    dir = PrivateTempFolder() + "bench-retrieval-" + std::to_string(::getpid()) + "/";
    MakeDirs(dir + "Data");
    SetDataFolder(dir + "Data/");
    SettingsStore::SetRootPath(RegRoot::CurrentUser, dir + "registry");
    SecretStore::SetDefault(MakeFileSecretStore(dir + "secrets"));
    pki = std::make_unique<testing::TestPki>(dir + "ca.pem");
    server = std::make_unique<testing::FixtureServer>(&pki->Server());
    server->Handle("/cv_article.php", [](const testing::FixtureRequest& r) {
      std::string url = r.query.substr(r.query.find("url=") + 4);
      UrlDecode(url);
      testing::FixtureResponse answer = testing::FixtureResponse::Text(ArticlePage(url), "text/html; charset=utf-8");
      answer.delayMs = kLatencyMs;
      return answer;
    });
    NetSettings settings;
    settings.extraCaFile = pki->CaFile();
    ApplyNetSettings(settings);
    g_Options.serverHost = "127.0.0.1:" + std::to_string(server->Port());
    g_Options.autoDeleteDouble = 0;
  }
};

std::string ResultPage() {
  std::string answer = "<html><body>\n<!-- STARTING TAG -->\n";
  const std::string marker = FormatBeregMarker("<div id=\"art\">(.*)=articolo=</div>");
  for (int i = 0; i < kJobs; ++i) {
    const std::string url = "http://fonte.example/articoli/" + std::to_string(i) + ".html";
    answer += "<u>Fonte</u> : x : <i>Economia</i><a href=\"" + url + "\">Articolo " + std::to_string(i) +
              "</a> <b>1</b> <!-- ARTDATE=\"20240304120000\" -->" + marker + "\n";
  }
  return answer + "<!-- ENDING TAG -->\n</body></html>\n";
}

double g_seconds = 0;
std::string g_loadBefore, g_loadAfter;
int g_stored = 0;

void DownloadRun(benchmark::State& state) {
  static Setup setup;
  const std::string answer = ResultPage();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = setup.dir + "run" + std::to_string(state.iterations()) + "/";
    MakeDirs(folder);
    auto db = std::make_unique<CCBData>(folder);
    db->compactOnClose = false;
    CQuery review;
    review.id = 7;
    review.date = std::time(nullptr);
    g_SeenUrls.clear();
    auto catalogue = std::make_shared<CPaperData>();
    CDownloadManager::Options options;
    options.catalogue = catalogue;
    auto result = std::make_unique<CQueryResult>(std::make_unique<CDownloadManager>(options));
    ResultRun run(db->articles);
    run.catalogue = catalogue;
    run.feedCheck = [](const std::string&, int) { return std::string(); };
    g_loadBefore = LoadAverage();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const int lines = ProcessSearchResults(review, 0, answer, *result, run);
    g_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    g_loadAfter = LoadAverage();
    if (lines != kJobs) state.SkipWithError("the result page did not give every line");
    g_stored = 0;
    CCBArticle& a = db->articles;
    if (a.Open(1)) {
      for (long r = 1; a.Go(r); ++r) g_stored += a.text.find("<BASE HREF=") != std::string::npos ? 1 : 0;
      a.Close();
    }
    result.reset();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["bound_s"] = Bound();
  state.counters["ratio"] = g_seconds / Bound();
  state.counters["stored"] = g_stored;
}
BENCHMARK(DownloadRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double bound = cv::Bound();
  std::printf("\n%d jobs, %d ms per page: wall %.2f s, bound %.2f s, ratio %.3f; pages stored %d\n", cv::kJobs,
              cv::kLatencyMs, cv::g_seconds, bound, cv::g_seconds / bound, cv::g_stored);
  std::printf("load average before: %s; after: %s (%ld cores online)\n", cv::g_loadBefore.c_str(),
              cv::g_loadAfter.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  return 0;
}
