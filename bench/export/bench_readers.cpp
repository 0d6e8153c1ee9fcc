// Readers of files that come from elsewhere, at growing sizes, so that the time per
// entry ("ns_per_entry") shows whether a reader grows linearly with its file: a
// review file with that many section codes (read and imported into the review
// tables), "category.cfg" with that many categories, a source catalogue with that
// many sections, and an article archive with that many records (both passes into the
// article table), each at 10k, 20k and 40k entries. Beside them: the largest review
// file a 4 MB file can carry, and an archive of a few hundred bytes whose every memo
// inflates to nearly the largest text a record may hold.
//
// The scale group ("Scale" in the name) takes each reader whose time once grew with
// the square of its input at 1x, 2x, 4x and 8x of a base size, and checks that the
// model or catalogue read is the one the file holds: "bayes.cfg" with many buckets in
// one review and with many reviews, in the binary and the text form; "category.cfg"
// holding the largest id and no published category; "Subscr.cfg" with as many
// records as the catalogue has sources. Linear means ns_per_entry stays flat.
// Run: build/bench/export/bench_readers [--benchmark_filter=Scale]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "classify/bayes.h"
#include "classify/categories.h"
#include "export/jobs/article_archive.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/secret_store.h"
#include "reviews/query.h"
#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
#include "sources/paper_data.h"
#include "sources/subscriptions.h"
#include "store/article_view.h"
#include "store/bz_helpers.h"
#include "store/cb_data.h"
#include "store/input_limits.h"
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

// Codes run through every code a review can keep, again and again past 10 999 (the
// repeats are dropped as the file is read).
std::string ReviewFile(int codes) {
  constexpr int kCodes = kMaxSectionCode - kMinSectionCode + 1;
  std::string text = "Rassegna di prova\nparlamento europeo\nsport\n" + std::to_string(codes) + "\n";
  for (int i = 0; i < codes; ++i) text += std::to_string(kMinSectionCode + i % kCodes) + "\n";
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
// About as many lines of codes as a file under the 4 MB limit holds.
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

// ---- scale: "bayes.cfg" ----

void PutWord(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The binary form: `classes` reviews (ids 1...) of `buckets` buckets each (categories
// 1... and 0 last), every bucket with three documents of four words.
std::string BinaryModel(int classes, int buckets) {
  constexpr uint32_t kSep = 0xBCBCBCBCu;
  std::string out = "bC";
  for (uint32_t v : {1u, 1u, kSep, static_cast<uint32_t>(classes)}) PutWord(out, v);
  const double boost = 1.0;
  for (int c = 1; c <= classes; ++c) {
    for (uint32_t v : {static_cast<uint32_t>(c), 3u, kSep, static_cast<uint32_t>(buckets)}) PutWord(out, v);
    for (int b = 1; b <= buckets; ++b) {
      const uint32_t category = b == buckets ? 0u : static_cast<uint32_t>(b);
      for (uint32_t v : {category, 3u, 0u, kSep}) PutWord(out, v);
      uint64_t bits = 0;
      std::memcpy(&bits, &boost, 8);
      PutWord(out, static_cast<uint32_t>(bits));
      PutWord(out, static_cast<uint32_t>(bits >> 32));
      for (uint32_t v : {0u, kSep, 4u}) PutWord(out, v);
      for (uint32_t w = 0; w < 4; ++w) {
        PutWord(out, static_cast<uint32_t>(b) * 8 + w);
        PutWord(out, 1 + w);
      }
    }
  }
  return out;
}

// The model read is the one written: every review with every bucket found by its id.
bool ModelIsWhole(const CBayesClassifier& model, int classes, int buckets) {
  if (model.ReviewIds().size() != static_cast<size_t>(classes)) return false;
  for (const int c : {1, classes / 2 + 1, classes}) {
    const auto cls = model.FindClass(c);
    if (!cls || cls->buckets.size() != static_cast<size_t>(buckets) || cls->documentCount != 3u * buckets) return false;
    for (const int b : {0, 1, buckets / 2, buckets - 1})
      if (!model.HasBucket(c, b) || model.DocumentCount(c, b) != 3 || model.WordCount(c, b) != 10) return false;
  }
  return true;
}

// A review directory that knows every review (the text reader drops classes of
// reviews it does not find).
class EveryReview : public ReviewDirectory {
 public:
  std::optional<std::string> ReviewTitle(int reviewId) const override { return "Rassegna " + std::to_string(reviewId); }
};

void ClassifierScale(benchmark::State& state, int classes, int buckets, bool text) {
  std::string bytes = BinaryModel(classes, buckets);
  if (text) {
    CBayesClassifier written;
    written.SetCategoryTable(nullptr);
    if (!written.LoadBinary(bytes)) state.SkipWithError("model not made");
    bytes = written.SaveText('.', "01.01.26");
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  bool whole = true;
  for (auto _ : state) {
    CBayesClassifier model;
    model.SetReviewDirectory(std::make_shared<EveryReview>());
    const bool read = text ? model.LoadText(bytes) : model.LoadBinary(bytes);
    state.PauseTiming();
    whole = whole && read && ModelIsWhole(model, classes, buckets);
    state.ResumeTiming();
  }
  if (!whole) state.SkipWithError("the model read is not the one written");
  PerEntry(state, int64_t{classes} * buckets);
}

// Many buckets in one review (the 8 000 buckets sit between 2x and 4x).
void BM_ScaleClassifierBuckets(benchmark::State& state) {
  ClassifierScale(state, 1, static_cast<int>(state.range(0)), state.range(1) != 0);
}
BENCHMARK(BM_ScaleClassifierBuckets)
    ->ArgsProduct({{4000, 8000, 16000, 32000}, {0, 1}})
    ->ArgNames({"buckets", "text"})
    ->Unit(benchmark::kMillisecond);

// Many reviews of two buckets each.
void BM_ScaleClassifierClasses(benchmark::State& state) {
  ClassifierScale(state, static_cast<int>(state.range(0)), 2, state.range(1) != 0);
}
BENCHMARK(BM_ScaleClassifierClasses)
    ->ArgsProduct({{4000, 8000, 16000, 32000}, {0, 1}})
    ->ArgNames({"classes", "text"})
    ->Unit(benchmark::kMillisecond);

// ---- scale: "category.cfg" with the largest id and no "Pubblicato" ----

void BM_ScaleCategoryFileLargestId(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Tables tables("categories_largest");
  // Ids 2 to lines, then the largest: the published category takes the free id 1.
  std::string text;
  for (int i = 2; i <= lines; ++i) text += std::to_string(i) + ";C" + std::to_string(i) + ";255\r\n";
  text += "2147483647;Ultima;255\r\n";
  WriteFileAtomic(tables.folder() + "category.cfg", text);
  state.counters["file_bytes"] = static_cast<double>(text.size());
  bool right = true;
  for (auto _ : state) {
    CCategoryData categories;
    if (!categories.Load(tables.folder())) state.SkipWithError("not read");
    state.PauseTiming();
    // The built-ins, every line, and the published category with id 1.
    right = right && categories.Count() == lines + 4 && categories.GetIdAt(lines + 3) == 1 &&
            categories.GetIndex(2147483647) == lines + 2;
    state.ResumeTiming();
  }
  if (!right) state.SkipWithError("the table read is not the one the file holds");
  PerEntry(state, lines);
}
BENCHMARK(BM_ScaleCategoryFileLargestId)
    ->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// ---- scale: "Subscr.cfg" ----

void BM_ScaleSubscriptions(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  Tables tables("subscriptions");
  ::setenv("CLIPVANE_SECRET_BACKEND", "file", 1);
  ::setenv("CLIPVANE_SECRET_FILE", (tables.folder() + "secrets").c_str(), 1);
  SecretStore::SetDefault(nullptr);
  // A catalogue of that many sources, then one record for each, in catalogue order.
  std::string catalogue = "7\n\n\n0\n" + std::to_string(sources) + "\n";
  for (int i = 1; i <= sources; ++i) catalogue += std::to_string(i) + "\t1\tFonte " + std::to_string(i) + "\n";
  catalogue += "0\n0\n0\n0\n0\n0\n0\n";
  CPaperData parsed;
  if (!parsed.ParseCatalogue(catalogue)) state.SkipWithError("catalogue not read");
  const std::string key = SubscriptionKey();
  std::string records;
  for (int i = 1; i <= sources; ++i)
    records += std::to_string(i) + "\r\n" + ScrambleCredential("utente" + std::to_string(i), key) + "\r\n\r\n";
  WriteFileAtomic(tables.folder() + kSubscriptionsFileName, records);
  // Every source's password kept in the secrets file (written here in its format, one
  // line a secret, as a store of them one by one would rewrite the file each time).
  std::string secrets = "# secrets\n";
  for (int i = 1; i <= sources; ++i)
    secrets += Base64Encode(SubscriptionSecretName(i)) + " " + Base64Encode("segreto" + std::to_string(i)) + "\n";
  WriteFileAtomic(tables.folder() + "secrets", secrets, 0600);
  state.counters["file_bytes"] = static_cast<double>(records.size());
  bool right = true;
  for (auto _ : state) {
    state.PauseTiming();
    CPaperData catalogueCopy = parsed;
    state.ResumeTiming();
    catalogueCopy.LoadSubscriptionsFrom(tables.folder());
    state.PauseTiming();
    for (const int id : {1, sources / 2, sources}) {
      const CPaperData::CPaper* p = catalogueCopy.FindPaper(id);
      right = right && p && p->subscribed == 1 && p->userName == "utente" + std::to_string(id) &&
              p->password == "segreto" + std::to_string(id);
    }
    // The copy's entries are freed here, out of the reading's time.
    catalogueCopy = CPaperData();
    state.ResumeTiming();
  }
  SecretStore::SetDefault(nullptr);
  if (!right) state.SkipWithError("the credentials read are not those of the file");
  PerEntry(state, sources);
}
BENCHMARK(BM_ScaleSubscriptions)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cv

BENCHMARK_MAIN();
