// The HTML export of 5 000 articles of 30 KB each (pages written, files/s and MB/s,
// the process's peak memory), next to `cp -r` of the written folder in the same run;
// the HTML-to-text converters on 300 KB pages in MB/s, next to Debian's html2text on
// the same pages.
// Run: build/bench/export/bench_export
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/jobs/html_export.h"
#include "pages/html_to_text.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

// A fixture that cannot be opened gives an empty string here, with no error raised.
std::string ReadPage(const char* name) {
  std::ifstream in(std::string(CV_FIXTURES_DIR) + "/reviews/pages/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture pages repeated up to `bytes`, closed as one page.
std::string PageOf(size_t bytes) {
  // The fixtures are read once per call; the loop below takes them in turn.
  const std::string pages[] = {ReadPage("quotidiano.html"), ReadPage("chipmakers.html"), ReadPage("derby.html")};
  std::string body;
  for (int i = 0; body.size() < bytes; ++i) body += pages[i % 3];
  // The cut falls at an exact byte, even inside a tag, so the size does not depend on the
  // fixtures. The wrapper adds 55 bytes: 30 * 1024 gives a page of 30 775.
  body.resize(bytes);
  return "<html><head><title>t</title></head><body>" + body + "</body></html>";
}

// Makes rows on demand from one stored page, so the source itself never holds 5 000 pages (about
// 154 MB) at once. Begin rewinds the counter, and a null row from Next marks the end.
class ManyRows : public cv::ExportRowSource {
 public:
  ManyRows(int count, std::string page) : count_(count), page_(std::move(page)) {}
  void Begin(const std::string&, bool, bool) override { next_ = 0; }
  std::unique_ptr<cv::CCache::CListRow> Next() override {
    if (next_ >= count_) return nullptr;
    auto row = std::make_unique<cv::CCache::CListRow>();
    row->title = "Articolo " + std::to_string(next_);
    row->url = "https://news.example/" + std::to_string(next_);
    // Forty source names go round: rows 0 and 40 both get "Fonte 0".
    row->source = "Fonte " + std::to_string(next_ % 40);
    row->text = page_;
    row->textPrefix = "abstract";
    row->reviewId = 1;
    ++next_;
    return row;
  }

 private:
  int count_;
  int next_ = 0;
  std::string page_;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times the export by hand, since each round also makes, measures, copies and deletes a folder,
// none of which may count as export time.
void BM_HtmlExport(benchmark::State& state) {
  const int articles = 5000;
  const std::string page = PageOf(30 * 1024);
  for (auto _ : state) {
    const std::string folder = cv::MakeTempFolder();
    cv::HtmlExportScope scope;
    scope.filterName = "Filtro";
    scope.walks = {{1, "Rassegna", "all"}};
    cv::HtmlExportOptions options;
    ManyRows rows(articles, page);
    std::vector<cv::CEntry> entries;
    const auto t0 = std::chrono::steady_clock::now();
    const cv::HtmlExportResult result = cv::ExportRowsHtml(folder, scope, rows, options, &entries, "bench_1");
    const auto t1 = std::chrono::steady_clock::now();
    uint64_t bytes = 0;
    // Only the top level of the folder is walked, and the sum is taken after t1, outside the
    // export's time.
    for (const auto& f : std::filesystem::directory_iterator(folder)) bytes += f.file_size();
    // The copy lies beside the folder, not in it, so cp does not meet its own output.
    const std::string copy = folder + "-copy";
    const auto t2 = std::chrono::steady_clock::now();
    const int rc = std::system(("cp -r '" + folder + "' '" + copy + "'").c_str());
    const auto t3 = std::chrono::steady_clock::now();
    state.SetIterationTime(Seconds(t1 - t0));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Counters are assigned, not added up, so the figures printed come from the last round.
    state.counters["files_per_s"] = articles / Seconds(t1 - t0);
    state.counters["MB_per_s"] = bytes / 1e6 / Seconds(t1 - t0);
    state.counters["cp_MB_per_s"] = rc == 0 ? bytes / 1e6 / Seconds(t3 - t2) : 0;
    // Above 1 the export is slower than cp: 2 s against 0.5 s gives 4.
    state.counters["export_vs_cp"] = rc == 0 ? Seconds(t1 - t0) / Seconds(t3 - t2) : 0;
    // Linux gives ru_maxrss in KiB. It is the peak since the process began, without the cp child.
    state.counters["peak_RSS_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["written_MB"] = bytes / 1e6;
    // Skipping with an error does not leave the function, so both folders are still removed below.
    if (!result.ok) state.SkipWithError(result.error.c_str());
    cv::RemoveTempFolder(folder);
    cv::RemoveTempFolder(copy);
  }
}
BENCHMARK(BM_HtmlExport)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Built on the first call and then shared. Callers fetch it before their timed loop, so building
// it is not measured.
const std::string& Page300() {
  static const std::string page = PageOf(300 * 1024);
  return page;
}

void Converter(benchmark::State& state, int which) {
  const std::string& page = Page300();
  for (auto _ : state) {
    // The converters rewrite their argument, so each round needs a fresh copy; that copying is
    // part of the time.
    std::string text = page;
    int tag = 0;
    if (which == 0) cv::HtmlToTextNoScripts(text, tag);
    else if (which == 1) cv::HtmlToTextNoHead(text, tag);
    else cv::HtmlToText(text, tag, true);
    benchmark::DoNotOptimize(text.data());
  }
  // The rate counts HTML bytes read, not text bytes produced.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
void BM_HtmlToTextNoScripts(benchmark::State& s) { Converter(s, 0); }
void BM_HtmlToTextNoHead(benchmark::State& s) { Converter(s, 1); }
void BM_HtmlToTextFolded(benchmark::State& s) { Converter(s, 2); }
BENCHMARK(BM_HtmlToTextNoScripts);
BENCHMARK(BM_HtmlToTextNoHead);
BENCHMARK(BM_HtmlToTextFolded);

// html2text over 20 copies of the page in one file per run (its start-up shared).
void BM_Html2textReference(benchmark::State& state) {
  const std::string folder = cv::MakeTempFolder();
  const std::string input = folder + "/pages.html";
  std::string many;
  for (int i = 0; i < 20; ++i) many += Page300();
  cv::WriteBufferToFile(input, many);
  for (auto _ : state) {
    const int rc = std::system(("html2text -nobs -ascii '" + input + "' > /dev/null").c_str());
    if (rc != 0) state.SkipWithError("html2text is missing (Debian package html2text)");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * many.size()));
  cv::RemoveTempFolder(folder);
}
// The work happens in a child process, which this process's CPU time would miss, so the rate uses
// wall-clock time.
BENCHMARK(BM_Html2textReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Settings and the article template of a folder of this run, never the user's.
  char home[] = "/tmp/cv-bench-export-XXXXXX";
  // mkdtemp fills in the X's in place, which is why home is a writable array.
  if (!mkdtemp(home)) return 1;
  // The folders must be set before the benchmarks run, as the export works with them.
  setenv("XDG_CONFIG_HOME", home, 1);
  setenv("XDG_CACHE_HOME", home, 1);
  cv::SetDataFolder(std::string(home) + "/");
  cv::WriteBufferToFile(std::string(home) + "/article.html", "<div>#Progr #Paper #Title #Query #View #Date</div>");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(home);
  return 0;
}
