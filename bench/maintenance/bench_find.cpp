// Find in the archive over N stored articles (default 50 000, CV_BENCH_ARTICLES to
// change) of 40 reviews, pages of about 4 KB kept as the article table keeps them
// (bzip2 in the TEXT memo): one rare word, letter case ignored, over every article and
// over the rows of one review's list. Beside it, in the same run, the reference: the
// same compressed pages, one bzip2 stream each as the memos hold them, decompressed by
// `bzcat` and piped into `grep -i -c`. The search's CPU column counts all its threads
// (it examines articles on several), the pipeline's processor time is a counter of its
// own; the machine's load average is printed, since the machine may be shared.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "maintenance/find_in_archive.h"
#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/options_data.h"

namespace cv {
namespace {

using Clock = std::chrono::steady_clock;

long Articles() {
  const char* n = std::getenv("CV_BENCH_ARTICLES");
  return n != nullptr && std::atol(n) > 0 ? std::atol(n) : 50000;
}

constexpr int kReviews = 40;
constexpr int kReview = 7;
constexpr const char* kRareWord = "Quirinale";
constexpr int kRareEvery = 997;  // one article in 997 holds the rare word

struct Archive {
  std::string folder;
  std::string pages;  // the memos' bzip2 streams, one after the other
  std::unique_ptr<CCBData> db;
  long withWord = 0;
};

// A page of about 4 KB: a head with a script, paragraphs of words drawn from a
// vocabulary, now and then the rare word.
std::string Page(std::mt19937& rng, const std::vector<std::string>& words, bool rare) {
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::string page = "<html><head><title>Articolo</title><script>var x = 1;</script></head><body>";
  for (int p = 0; p < 8; ++p) {
    page += "<p class=\"testo\">";
    for (int w = 0; w < 70; ++w) {
      if (rare && p == 4 && w == 30) page += kRareWord;
      else page += words[pick(rng)];
      page += w % 12 == 11 ? ". " : " ";
    }
    page += "</p>\n";
  }
  return page + "</body></html>";
}

Archive& Shared() {
  static Archive archive = [] {
    Archive a;
    a.folder = PrivateTempFolder() + "bench-find/";
    std::filesystem::remove_all(a.folder);
    MakeDirs(a.folder);
    SetDataFolder(a.folder);
    a.db = std::make_unique<CCBData>(a.folder);
    a.db->compactOnClose = false;
    std::mt19937 rng(11);
    std::vector<std::string> words;
    const char* syllables[] = {"ra", "to", "ne", "li", "ca", "mo", "se", "pa", "ri", "gio", "ta", "ve", "do", "la"};
    std::uniform_int_distribution<int> syllable(0, 13), length(2, 4);
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      for (int s = length(rng); s > 0; --s) w += syllables[syllable(rng)];
      words.push_back(w);
    }
    CCBArticle& t = a.db->articles;
    t.Create();
    t.Open(0);
    std::uniform_int_distribution<int> review(1, kReviews);
    const long n = Articles();
    for (long i = 0; i < n; ++i) {
      const bool rare = i % kRareEvery == 0;
      a.withWord += rare ? 1 : 0;
      t.AddNew();
      t.reviewId = review(rng);
      t.date = static_cast<time_t>(FromLocalTime(2024, 1, 1, 12, 0, 0) + (i % 365) * 86400);
      t.title = "Articolo " + std::to_string(i);
      t.source = "Quotidiano";
      t.url = "http://example.org/" + std::to_string(i);
      t.text = Page(rng, words, rare);
      t.Update();
    }
    // The pages as the memos hold them: the payload behind the five-byte head.
    const int memo = t.table()->FieldIndex("TEXT");
    for (long r = 1; r <= t.table()->RecordCount(); ++r) {
      std::string bytes;
      t.table()->Go(r);
      t.table()->ReadMemo(memo, bytes);
      if (bytes.size() > 5 && bytes.compare(5, 3, "BZh") == 0) a.pages.append(bytes, 5, std::string::npos);
    }
    t.Close();
    std::ofstream(a.folder + "pages.bz2", std::ios::binary) << a.pages;
    return a;
  }();
  return archive;
}

// The list pane the search writes into.
class NoList : public ListControlPort, public RowCountSink {
 public:
  int ItemCount() const override { return 0; }
  void SetItemCount(int) override {}
  void DeleteAllItems() override {}
  void DeleteItem(int) override {}
  std::vector<int> SelectedRows() const override { return {}; }
  int FocusedSelectedRow() const override { return -1; }
  void SetRowState(int, bool) override {}
  void ClearSelection() override {}
  void EnsureVisible(int) override {}
  void SetRedraw(bool) override {}
  void Invalidate() override {}
  void TakeFocus() override {}
  void HideTitleTip() override {}
  void SetSortArrow(int, bool) override {}
  void SetCaption(const std::string&) override {}
  void PostItemCount(uint64_t, int, int) override {}
};

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void Search(benchmark::State& state, bool listRowsOnly) {
  Archive& a = Shared();
  g_Options.removeScripts = 1;
  NoList list;
  ListPane pane(list, &list, nullptr);
  std::vector<int32_t> rows;
  if (listRowsOnly) {
    NodeRef node;
    node.kind = NodeKind::kReview;
    node.reviewId = kReview;
    pane.ShowReviewSelection(node, -1);
    pane.Cache().WaitCacheIdle();
    for (int i = 0; i < pane.Cache().RowCount(); ++i) rows.push_back(pane.Cache().Row(i)->recno);
  }
  int matches = 0;
  for (auto _ : state) {
    FindJob job;
    job.values.text = kRareWord;
    job.values.scope = listRowsOnly ? kScopeCurrentFolder : kScopeAllFolders;
    job.records = rows;
    pane.BeginFoundRows();
    job.cache = &pane.Cache();
    BeginFindRun();
    matches = FindInArchiveProc(std::move(job));
  }
  state.counters["articles"] = static_cast<double>(listRowsOnly ? rows.size() : static_cast<size_t>(Articles()));
  state.counters["matches"] = matches;
  state.counters["load_avg"] = LoadAverage();
  if (!listRowsOnly && matches != a.withWord) state.SkipWithError("the search missed articles");
}

void BM_FindAllArticles(benchmark::State& state) { Search(state, false); }
BENCHMARK(BM_FindAllArticles)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FindListRows(benchmark::State& state) { Search(state, true); }
BENCHMARK(BM_FindListRows)->Iterations(5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

double ChildrenCpuMs() {
  struct rusage use {};
  getrusage(RUSAGE_CHILDREN, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
}

// The reference: bzcat of the same pages into grep -i -c. Its processor time (the
// shell, bzcat and grep) is counted apart, as the CPU column sees only this process.
void BM_BzcatGrep(benchmark::State& state) {
  Archive& a = Shared();
  const std::string command = "bzcat '" + a.folder + "pages.bz2' | grep -i -c " + kRareWord;
  long count = 0;
  const double cpu0 = ChildrenCpuMs();
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("cannot run bzcat | grep");
      return;
    }
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe) != nullptr) count = std::atol(line);
    ::pclose(pipe);
  }
  state.counters["matches"] = static_cast<double>(count);
  state.counters["load_avg"] = LoadAverage();
  state.counters["pipeline_cpu_ms"] = (ChildrenCpuMs() - cpu0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BzcatGrep)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(cv::PrivateTempFolder() + "bench-find/");
  return 0;
}
