// The article list over N articles (default 100 000, CV_BENCH_ARTICLES to change) in 40
// reviews: the time from selecting a review node (and the history root, every
// article) to the first screen of rows and to the end of the fill, against the
// filtered walk of the tables measured in the same run (rows per second), and sorting
// the filled rows by title. The CPU column counts every thread of the process (the
// fill runs on its worker), so it stays readable on a busy machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "panes/filter_expr.h"
#include "panes/list_pane.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/cb_data.h"
#include "store/cb_relation.h"
#include "store/list_rows_walk.h"
#include "store/clock.h"
#include "side_by_side.h"

namespace cv {
namespace {

using Clock = std::chrono::steady_clock;

long Articles() {
  const char* n = std::getenv("CV_BENCH_ARTICLES");
  return n != nullptr && std::atol(n) > 0 ? std::atol(n) : 100000;
}

constexpr int kReviews = 40;
constexpr int kReview = 7;  // the review node selected
constexpr int kScreenRows = 30;

struct Tables {
  std::string folder;
  std::unique_ptr<CCBData> db;
};

// The articles, stored once for the whole run.
Tables& Shared() {
  static Tables tables = [] {
    Tables t;
    t.folder = PrivateTempFolder() + "bench-panes/";
    std::filesystem::remove_all(t.folder);
    MakeDirs(t.folder);
    SetDataFolder(t.folder);
    t.db = std::make_unique<CCBData>(t.folder);
    t.db->compactOnClose = false;
    CCBArticle& a = t.db->articles;
    a.Create();
    a.Open(0);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> review(1, kReviews), word(0, 999);
    const int64_t day0 = FromLocalTime(2024, 1, 1, 12, 0, 0);
    const long n = Articles();
    for (long i = 0; i < n; ++i) {
      a.AddNew();
      a.reviewId = review(rng);
      a.date = static_cast<time_t>(day0 + (i % 365) * 86400);
      a.artDate = a.date;
      a.source = "Quotidiano " + std::to_string(i % 97);
      a.section = "Sezione";
      a.title = "Titolo " + std::to_string(word(rng)) + " dell'articolo " + std::to_string(i);
      a.author = "Autore";
      a.url = "http://example.org/articolo/" + std::to_string(i);
      a.frame = "1";
      a.text = "<p>Testo breve dell'articolo " + std::to_string(i) + "</p>";
      a.read = static_cast<int>(i % 3 == 0);
      a.relevance = static_cast<int>(i % 100);
      a.Update();
    }
    a.Close();
    return t;
  }();
  return tables;
}

// The list control, reduced to its item count; it marks when the first screen and the
// end of the fill arrive.
class TimedList : public ListControlPort, public RowCountSink, public RowSelectSink {
 public:
  int ItemCount() const override { return count_; }
  void SetItemCount(int count) override { count_ = count; }
  void DeleteAllItems() override { count_ = 0; }
  void DeleteItem(int) override { --count_; }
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

  void PostItemCount(uint64_t, int count, int) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count > 0 && first_ == Clock::time_point()) first_ = Clock::now();
  }
  void PostSelectRow(uint64_t, int) override {}

  void Reset() { first_ = Clock::time_point(); }
  Clock::time_point First() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_;
  }

 private:
  int count_ = 0;
  std::mutex mutex_;
  Clock::time_point first_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The reference: the filtered walk of the tables with the page texts skipped, one list
// row filled per record, as the store's benchmark measures it.
void Walk(benchmark::State& state, const std::string& filter, bool forward = false) {
  Tables& t = Shared();
  long rows = 0;
  for (auto _ : state) rows += WalkListRows(t.db->articles, filter, forward);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// bench_store's figure: its list-row walk over one date range, forward.
void BM_StoreListRowsWalk(benchmark::State& state) { Walk(state, kListRowsFilter, true); }
BENCHMARK(BM_StoreListRowsWalk)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same walks the list's two selections make (backward, as the fill walks).
void BM_FilteredWalkReview(benchmark::State& state) { Walk(state, "ARTICLES->ID=" + std::to_string(kReview)); }
BENCHMARK(BM_FilteredWalkReview)->Iterations(5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FilteredWalkAll(benchmark::State& state) { Walk(state, "ARTICLES->ID<>-1"); }
BENCHMARK(BM_FilteredWalkAll)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Selecting a node: the list emptied, the expression built, the fill started; the first
// screen is there with the first count the fill posts, the list complete at its end.
void Select(benchmark::State& state, const NodeRef& node) {
  Shared();
  TimedList list;
  ListPane pane(list, &list, &list);
  double first = 0, full = 0;
  long rows = 0;
  for (auto _ : state) {
    list.Reset();
    const auto t0 = Clock::now();
    pane.ShowReviewSelection(node, 0);
    pane.Cache().WaitCacheIdle();
    const auto t1 = Clock::now();
    first += Ms(list.First() - t0);
    full += Ms(t1 - t0);
    rows += pane.Cache().RowCount();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_screen_ms"] = first / n;
  state.counters["full_fill_ms"] = full / n;
  state.counters["rows"] = static_cast<double>(rows) / n;
  state.counters["rows_per_s"] = static_cast<double>(rows) / (full / 1000.0);
  if (pane.Cache().RowCount() < kScreenRows) state.SkipWithError("fewer rows than a screen");
}

void BM_SelectReviewNode(benchmark::State& state) {
  NodeRef node;
  node.kind = NodeKind::kReview;
  node.reviewId = kReview;
  Select(state, node);
}
BENCHMARK(BM_SelectReviewNode)->Iterations(5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SelectHistoryRoot(benchmark::State& state) { Select(state, NodeRef{}); }
BENCHMARK(BM_SelectHistoryRoot)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A header click on "Titolo" over every article: the rows sorted in the mapping.
void BM_SortByTitle(benchmark::State& state) {
  Shared();
  TimedList list;
  ListPane pane(list, &list, &list);
  pane.ShowReviewSelection(NodeRef{}, -1);
  pane.Cache().WaitCacheIdle();
  int column = 2;
  for (auto _ : state) {
    // Alternate the direction so that every run sorts rows that are not in order yet.
    pane.ColumnClick(column);
  }
  state.counters["rows"] = pane.Cache().RowCount();
}
BENCHMARK(BM_SortByTitle)->Iterations(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// ---- side by side ----------------------------------------------------------------

// Selecting a node in a new list pane (made before the timing) until the fill ends,
// against the filtered walk of the same rows, each with the row count as its result.
// The first screen's time of every fill is kept for the report.
struct FillAgainstWalk {
  std::unique_ptr<TimedList> list;
  std::unique_ptr<ListPane> pane;
  std::unique_ptr<CCBData> walkDb;
  std::vector<double> firstScreens;
};

cvbench::Comparison ListComparison(const std::string& title, const NodeRef& node, const std::string& walkFilter,
                                   FillAgainstWalk& state) {
  Shared();
  cvbench::Comparison c;
  c.title = title;
  c.same_result = true;
  c.sides.push_back({"list fill",
                     [&state] {
                       state.pane.reset();
                       state.list = std::make_unique<TimedList>();
                       state.pane = std::make_unique<ListPane>(*state.list, state.list.get(), state.list.get());
                     },
                     [&state, node] {
                       const auto t0 = Clock::now();
                       state.pane->ShowReviewSelection(node, 0);
                       state.pane->Cache().WaitCacheIdle();
                       state.firstScreens.push_back(Ms(state.list->First() - t0) / 1000.0);
                       return std::to_string(state.pane->Cache().RowCount()) + " rows";
                     }});
  // The walk gets a database object of its own each round too, as a new pane has.
  c.sides.push_back({"filtered walk",
                     [&state] {
                       state.walkDb = std::make_unique<CCBData>(Shared().folder);
                       state.walkDb->compactOnClose = false;
                     },
                     [&state, walkFilter] {
                       return std::to_string(WalkListRows(state.walkDb->articles, walkFilter, false)) + " rows";
                     }});
  return c;
}

void CompareLists(int argc, char** argv) {
  struct Case {
    std::string title;
    NodeRef node;
    std::string filter;
  };
  NodeRef review;
  review.kind = NodeKind::kReview;
  review.reviewId = kReview;
  const Case cases[] = {
      {"list of a review node (" + std::to_string(Articles()) + " articles in the table)", review,
       "ARTICLES->ID=" + std::to_string(kReview)},
      {"list of the history root (every article of " + std::to_string(Articles()) + ")", NodeRef{},
       "ARTICLES->ID<>-1"}};
  for (const Case& k : cases) {
    if (!cvbench::Chosen(argc, argv, k.title)) continue;
    FillAgainstWalk state;
    cvbench::RunComparison(ListComparison(k.title, k.node, k.filter, state));
    std::printf("first screen of the fill: min %.1f ms, median %.1f ms\n", cvbench::Min(state.firstScreens) * 1e3,
                cvbench::Median(state.firstScreens) * 1e3);
    state.pane.reset();
  }
}

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  // "--compare [review|history]": fills against walks side by side; otherwise the
  // benchmarks.
  bool compare = false;
  for (int i = 1; i < argc; ++i) compare = compare || std::string(argv[i]) == "--compare";
  if (compare) {
    cv::CompareLists(argc, argv);
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  // The tables take hundreds of megabytes: leave nothing behind.
  std::filesystem::remove_all(cv::PrivateTempFolder() + "bench-panes/");
  return 0;
}
