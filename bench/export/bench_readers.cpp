// Readers of files that come from elsewhere, each at 10k, 20k and 40k entries, so
// that the time per entry ("ns_per_entry") shows whether a reader grows linearly with
// its file: a review file with that many distinct section codes (read and imported
// into the review tables), "category.cfg" with that many categories, a source
// catalogue with that many sections, and an article archive with that many records
// (both passes into the article table). Beside them: the largest review file a 4 MB
// file can carry (540 000 codes), and an archive of a few hundred bytes whose every
// memo inflates to nearly the largest text a record may hold.
// Run: build/bench/export/bench_readers [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "classify/categories.h"
#include "export/jobs/article_archive.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "reviews/query.h"
#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
#include "sources/paper_data.h"
#include "store/article_view.h"
#include "store/bz_helpers.h"
#include "store/cb_data.h"
#include "zero_stream.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

class NoServices : public ReviewServices {
 public:
  int32_t HighestSourceId() const override { return 100; }
  bool HasClass(int32_t) override { return false; }
  void DeleteClass(int32_t) override {}
  void AddClass(int32_t) override {}
  void DeleteReviewArticles(int32_t) override {}
};

// A data folder of its own with the review tables and the article table created empty.
class Tables {
 public:
  explicit Tables(const std::string& name) {
    static const std::string locks = PrivateTempFolder() + "bench_locks";
    ::setenv("CLIPVANE_LOCK_DIR", locks.c_str(), 1);
    folder_ = PrivateTempFolder() + "bench_readers_" + std::to_string(::getpid()) + "_" + name + "/";
    fs::remove_all(folder_);
    MakeDirs(folder_);
    SetDataFolder(folder_);
    ShowCurrentArticleTable();
    db_ = std::make_unique<CCBData>(folder_);
    db_->compactOnClose = false;
    CCBFile* tables[] = {&db_->articles, &db_->queries, &db_->queryStrings, &db_->views, &db_->qviews,
                         &db_->sections,  &db_->papers,  &db_->urls,         &db_->rss};
    for (CCBFile* t : tables) t->Create();
    AttachReviewTables(*db_);
    SetReviewServices(&services_);
    FreeQueryList();
  }
  ~Tables() {
    FreeQueryList();
    SetReviewServices(nullptr);
    DetachReviewTables();
    db_.reset();
    fs::remove_all(folder_);
  }
  CCBData& db() { return *db_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  NoServices services_;
  std::unique_ptr<CCBData> db_;
};

void PerEntry(benchmark::State& state, int64_t entries) {
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["ns_per_entry"] = benchmark::Counter(
      static_cast<double>(state.iterations() * entries) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- review file ----

std::string ReviewFile(int codes) {
  std::string text = "Rassegna di prova\nparlamento europeo\nsport\n" + std::to_string(codes) + "\n";
  for (int i = 0; i < codes; ++i) text += std::to_string(1000000 + i) + "\n";
  text += "0\n0\n0\n";
  return text;
}

// Read from its bytes and imported as a new review (a copy into the review list, the
// rows into the tables); the review is deleted again outside the timing.
void BM_ReviewFile(benchmark::State& state) {
  const int codes = static_cast<int>(state.range(0));
  const std::string bytes = ReviewFile(codes);
  Tables tables("review");
  for (auto _ : state) {
    std::istringstream file(bytes);
    CQuery query;
    if (!query.Load(file)) state.SkipWithError("not read");
    const int32_t id = AddImportedQuery(query);
    if (id <= 0) state.SkipWithError("not imported");
    state.PauseTiming();
    DeleteQuery(id);
    // The next review takes the same id: its deleted rows are packed away, so that
    // each round imports into tables as the first one did (walking the deleted rows
    // of an earlier review of that id is a cost of deleting, not of reading a file).
    tables.db().sections.PackIfModified();
    state.ResumeTiming();
  }
  PerEntry(state, codes);
}
BENCHMARK(BM_ReviewFile)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
// The most codes a file under the 4 MB limit holds (7-digit codes).
BENCHMARK(BM_ReviewFile)->Arg(540000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- category.cfg ----

void BM_CategoryFile(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Tables tables("categories");
  std::string text;
  for (int i = 1; i <= lines; ++i) text += std::to_string(i) + ";Categoria " + std::to_string(i) + ";255\r\n";
  WriteFileAtomic(tables.folder() + "category.cfg", text);
  for (auto _ : state) {
    CCategoryData categories;
    if (!categories.Load(tables.folder())) state.SkipWithError("not read");
    benchmark::DoNotOptimize(categories.Count());
  }
  PerEntry(state, lines);
}
BENCHMARK(BM_CategoryFile)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// ---- source catalogue ----

void BM_CatalogueSections(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  // Version, two lines nobody reads, then the nine parts: only the sections are full.
  std::string text = "7\n\n\n0\n0\n" + std::to_string(sections) + "\n";
  for (int i = 1; i <= sections; ++i) text += std::to_string(i) + "\tSezione " + std::to_string(i) + "\n";
  text += "0\n0\n0\n0\n0\n0\n";
  for (auto _ : state) {
    CPaperData catalogue;
    if (!catalogue.ParseCatalogue(text)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(catalogue.Sections().size());
  }
  PerEntry(state, sections);
}
BENCHMARK(BM_CatalogueSections)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// ---- article archive ----

ArchiveRecord Record(int i, std::string text) {
  ArchiveRecord r;
  r.source = "Sole";
  r.review = "Economia";
  r.date = 1709640000 + i;
  r.title = "Articolo " + std::to_string(i);
  r.url = "https://news.example/" + std::to_string(i);
  r.section = "Mercati";
  r.text = std::move(text);
  r.relevance = 50;
  return r;
}

// The memo as the table stores it: no abstract, then the page compressed.
std::string Memo(const std::string& page) {
  std::string packed;
  Bzip2Compress(page, page.size() + 1024, packed);
  return std::string("\x01\0\0\0\0", 5) + packed;
}

class NoPrompts : public HeadlessPrompts {
 public:
  int ChooseReview(const std::string&, const std::string&, const std::string&,
                   const std::vector<std::string>&) override {
    return 0;
  }
};

ArchiveImportResult ImportInto(Tables& tables, const std::string& path) {
  ArchiveImportState names;
  names.names["Economia"] = 1;
  names.choices = {"Economia"};
  NoPrompts prompts;
  return ImportArchive(path, names, tables.db(), prompts);
}

void BM_ArchiveImport(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  Tables tables("archive");
  const std::string memo = Memo("<p>Il parlamento europeo ha votato la legge di bilancio.</p>");
  std::string bytes;
  for (int i = 0; i < records; ++i) AppendArchiveRecord(bytes, Record(i, memo));
  const std::string path = tables.folder() + "archive.cva";
  WriteFileAtomic(path, bytes);
  for (auto _ : state) {
    state.PauseTiming();
    tables.db().articles.Create();
    state.ResumeTiming();
    const ArchiveImportResult result = ImportInto(tables, path);
    if (result.outcome != ArchiveImportResult::kDone) state.SkipWithError(result.message.c_str());
  }
  PerEntry(state, records);
}
BENCHMARK(BM_ArchiveImport)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Records whose memos each inflate to 1 MiB under the largest text a record may hold.
void BM_ArchiveOfBombs(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  Tables tables("bombs");
  const std::string memo = std::string("\x01\0\0\0\0", 5) + test::ZeroStream(kMaxArchiveText - (1u << 20));
  std::string bytes;
  for (int i = 0; i < records; ++i) AppendArchiveRecord(bytes, Record(i, memo));
  const std::string path = tables.folder() + "bombs.cva";
  WriteFileAtomic(path, bytes);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    state.PauseTiming();
    tables.db().articles.Create();
    state.ResumeTiming();
    const ArchiveImportResult result = ImportInto(tables, path);
    benchmark::DoNotOptimize(result.records);
  }
}
BENCHMARK(BM_ArchiveOfBombs)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cv

BENCHMARK_MAIN();
