// The article table end to end: N articles (default 100 000, CV_BENCH_ARTICLES to
// change) with synthetic HTML pages of 2-50 KB stored through CCBArticle (bzip2 packing
// included, nine tags kept by the index) as one series of stores, as an import or the
// archiving run stores them, then read back as list rows by a filtered walk with the
// page texts skipped, and as whole articles with their texts unpacked. Reports records
// per second and the size on disk against the raw page bytes. Beside it: stores one by
// one, each synced to the disk as the download run's are, and the repair that follows
// a writer killed in the middle of a store (the index rebuilt) against the full copy of
// the table that repaired it before.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "store/cb_data.h"
#include "store/cb_relation.h"
#include "store/table_repair.h"
#include "list_rows_walk.h"
#include "side_by_side.h"

namespace cv {
namespace {

long Articles() {
  const char* n = std::getenv("CV_BENCH_ARTICLES");
  return n != nullptr && std::atol(n) > 0 ? std::atol(n) : 100000;
}

// A page of `size` bytes: paragraphs of words drawn from a 2 000-word vocabulary with a
// skewed distribution, as news text is.
std::string Page(std::mt19937& rng, size_t size, const std::vector<std::string>& words) {
  std::string page = "<html><head><title>Articolo</title></head><body>\n";
  std::geometric_distribution<int> pick(0.004);
  while (page.size() < size) {
    page += "<p>";
    for (int w = 0; w < 60 && page.size() < size; ++w) {
      page += words[static_cast<size_t>(pick(rng)) % words.size()];
      page += ' ';
    }
    page += "</p>\n";
  }
  page.resize(size);
  return page;
}

std::vector<std::string> Vocabulary(std::mt19937& rng) {
  std::vector<std::string> words;
  std::uniform_int_distribution<int> len(2, 11), letter(0, 25);
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    for (int k = len(rng); k > 0; --k) w += static_cast<char>('a' + letter(rng));
    words.push_back(w);
  }
  return words;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Stores article `i` of a run: the fields every benchmark here gives it, the review and
// the page as given.
void StoreArticle(CCBArticle& a, long i, int reviewId, std::string text) {
  const time_t day0 = 1704067200;  // 2024-01-01
  a.AddNew();
  a.reviewId = reviewId;
  a.date = day0 + (i % 365) * 86400;
  a.artDate = a.date;
  a.source = "Quotidiano " + std::to_string(i % 97);
  a.section = "Sezione";
  a.title = "Titolo dell'articolo numero " + std::to_string(i);
  a.author = "Autore";
  a.url = "http://example.org/articolo/" + std::to_string(i);
  a.frame = "1";
  a.text = std::move(text);
  a.abstractText = a.text.substr(100, 200);
  a.relevance = static_cast<int>(i % 100);
  a.Update();
}

struct Run {
  std::string folder;
  uint64_t raw_bytes = 0;
  double store_seconds = 0;
};

Run& Shared() {
  static Run run;
  return run;
}

void BM_StoreArticles(benchmark::State& state) {
  const long n = Articles();
  Run& run = Shared();
  for (auto _ : state) {
    run.folder = PrivateTempFolder() + "bench-store/";
    MakeDirs(run.folder);
    CCBData db(run.folder);
    db.compactOnClose = false;
    CCBArticle& a = db.articles;
    a.Create();
    a.Open(0);
    std::mt19937 rng(42);
    const auto words = Vocabulary(rng);
    std::uniform_int_distribution<size_t> size(2 * 1024, 50 * 1024);
    std::uniform_int_distribution<int> review(1, 40);
    // Pages are made up front so that only storing is timed.
    std::vector<std::string> pages;
    for (int i = 0; i < 64; ++i) pages.push_back(Page(rng, size(rng), words));
    run.raw_bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    a.BeginStoreSeries();
    for (long i = 0; i < n; ++i) {
      // Vary each page so that no two are identical.
      std::string text = pages[static_cast<size_t>(i) % pages.size()];
      text.replace(60, 12, std::to_string(1000000000000LL + i));
      StoreArticle(a, i, review(rng), std::move(text));
      run.raw_bytes += a.text.size();
    }
    a.EndStoreSeries();
    a.Close();
    run.store_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const uint64_t disk = FileSize(run.folder + "ARTICLES.DBF") + FileSize(run.folder + "ARTICLES.FPT") +
                        FileSize(run.folder + "ARTICLES.CDX");
  state.counters["articles"] = static_cast<double>(n);
  state.counters["store_rec_per_s"] = static_cast<double>(n) / run.store_seconds;
  state.counters["raw_MB"] = static_cast<double>(run.raw_bytes) / 1e6;
  state.counters["disk_MB"] = static_cast<double>(disk) / 1e6;
  state.counters["fpt_MB"] = static_cast<double>(FileSize(run.folder + "ARTICLES.FPT")) / 1e6;
  state.counters["disk_vs_raw"] = static_cast<double>(disk) / static_cast<double>(run.raw_bytes);
}
BENCHMARK(BM_StoreArticles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// bzip2 alone: the library's one-call compression of a page at the store's block size
// and output bound, as a program of its own would call it. The packed size, or 0 when
// it failed.
unsigned int LibraryCompress(const std::string& page, std::string& out) {
  unsigned int length = static_cast<unsigned int>(page.size() + page.size() / 10 + 700);
  out.resize(length);
  return BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(page.data()),
                                  static_cast<unsigned int>(page.size()), 4, 0, 0) == BZ_OK
             ? length
             : 0;
}

// The reference: bzip2 alone on the same page mix, one page per article, so that the
// store's figure can be read against the compression it cannot avoid.
void BM_Bzip2Alone(benchmark::State& state) {
  std::mt19937 rng(42);
  const auto words = Vocabulary(rng);
  std::uniform_int_distribution<size_t> size(2 * 1024, 50 * 1024);
  std::vector<std::string> pages;
  for (int i = 0; i < 64; ++i) pages.push_back(Page(rng, size(rng), words));
  long done = 0;
  std::string out;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      benchmark::DoNotOptimize(LibraryCompress(page, out));
      ++done;
    }
  }
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bzip2Alone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list pane's row fill: a walk over one date range with the texts skipped.
void BM_ListRows(benchmark::State& state) {
  Run& run = Shared();
  CCBData db(run.folder);
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  long rows = 0;
  for (auto _ : state) rows += WalkListRows(a, kListRowsFilter, true);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListRows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole articles with their pages unpacked, in ID tag order.
void BM_LoadArticles(benchmark::State& state) {
  Run& run = Shared();
  CCBData db(run.folder);
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  long loaded = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    a.Open(1);
    for (bool ok = a.Seek(0, "", "ID"); ok; ok = a.Next()) {
      bytes += a.text.size();
      ++loaded;
    }
    a.Close();
  }
  state.counters["articles_per_s"] = benchmark::Counter(static_cast<double>(loaded), benchmark::Counter::kIsRate);
  state.counters["text_MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadArticles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Stores one by one, each one synced to the disk with its index marked sound after
// it, as the download run stores its articles (CV_BENCH_DURABLE_STORES, default 500).
void BM_DurableStores(benchmark::State& state) {
  const char* env = std::getenv("CV_BENCH_DURABLE_STORES");
  const long n = env != nullptr && std::atol(env) > 0 ? std::atol(env) : 500;
  std::mt19937 rng(7);
  const auto words = Vocabulary(rng);
  const std::string page = Page(rng, 8 * 1024, words);
  const std::string folder = PrivateTempFolder() + "bench-durable/";
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    MakeDirs(folder);
    CCBData db(folder);
    db.compactOnClose = false;
    CCBArticle& a = db.articles;
    a.Create();
    a.Open(0);
    for (long i = 0; i < n; ++i) {
      std::string text = page;
      text.replace(60, 12, std::to_string(1000000000000LL + i));
      StoreArticle(a, i, static_cast<int>(i % 40) + 1, std::move(text));
    }
    a.Close();
  }
  std::filesystem::remove_all(folder);
  state.counters["stores_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableStores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A copy of the stored table whose index is marked as being updated, as a writer
// killed in the middle of a store leaves it.
std::string KilledWriterCopy(const std::string& name) {
  const std::string folder = PrivateTempFolder() + name + "/";
  std::filesystem::remove_all(folder);
  MakeDirs(folder);
  for (const char* f : {"ARTICLES.DBF", "ARTICLES.FPT", "ARTICLES.CDX"})
    std::filesystem::copy_file(Shared().folder + f, folder + f);
  if (FILE* cdx = std::fopen((folder + "ARTICLES.CDX").c_str(), "r+b")) {
    std::fseek(cdx, 496, SEEK_SET);
    std::fwrite("UPDT", 1, 4, cdx);
    std::fclose(cdx);
  }
  ::sync();
  return folder;
}

// The repair that the next open runs after a writer was killed in the middle of a
// store (the index built anew beside the old one), against the full copy of the table
// that repaired it before (RepairTable), on the table BM_StoreArticles stored.
void BM_RepairAfterKilledStore(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  long rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = KilledWriterCopy(full ? "bench-repair-full" : "bench-repair-index");
    CCBData db(folder);
    db.compactOnClose = false;
    CCBArticle& a = db.articles;
    state.ResumeTiming();
    const bool opened = full ? RepairTable(a) && a.Open(1) : a.Open(1);
    state.PauseTiming();
    rows = opened && a.table() ? a.table()->RecordCount() : -1;
    a.Close();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetLabel(full ? "full copy of the table" : "index rebuilt");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RepairAfterKilledStore)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- storing against bzip2 alone, side by side -------------------------------------

// The pages of a comparison run, each one as the store gets it (the same variation of
// the 64 made pages as BM_StoreArticles).
std::vector<std::string> ComparisonPages(long n) {
  std::mt19937 rng(42);
  const auto words = Vocabulary(rng);
  std::uniform_int_distribution<size_t> size(2 * 1024, 50 * 1024);
  std::vector<std::string> made;
  for (int i = 0; i < 64; ++i) made.push_back(Page(rng, size(rng), words));
  std::vector<std::string> pages;
  for (long i = 0; i < n; ++i) {
    std::string text = made[static_cast<size_t>(i) % made.size()];
    text.replace(60, 12, std::to_string(1000000000000LL + i));
    pages.push_back(std::move(text));
  }
  return pages;
}

// Storing n articles into a new table (created, filled, closed) against packing the
// same pages with the bzip2 library's one-call compression at the store's block size:
// the compression the store cannot avoid. The store's result is the articles it holds
// after reopening and the memo file's size, which must hold at least bzip2's bytes.
cvbench::Comparison StoringComparison(long n) {
  static const std::vector<std::string> pages = ComparisonPages(n);
  static uint64_t packedBytes = 0;
  const std::string folder = PrivateTempFolder() + "bench-store-compare/";
  cvbench::Comparison c;
  c.title = "storing " + std::to_string(n) + " articles against bzip2 alone";
  c.units = static_cast<double>(n);
  c.unit_name = "articles";
  c.sides.push_back({"clipvane store",
                     [folder] {
                       std::filesystem::remove_all(folder);
                       MakeDirs(folder);
                     },
                     [folder] {
                       {
                         CCBData db(folder);
                         db.compactOnClose = false;
                         CCBArticle& a = db.articles;
                         a.Create();
                         a.Open(0);
                         a.BeginStoreSeries();
                         for (size_t i = 0; i < pages.size(); ++i) {
                           StoreArticle(a, static_cast<long>(i), static_cast<int>(i % 40) + 1, pages[i]);
                         }
                         a.EndStoreSeries();
                         a.Close();
                       }
                       CCBData db(folder);
                       db.compactOnClose = false;
                       db.articles.Open(1);
                       const long held = db.articles.table() ? db.articles.table()->RecordCount() : -1;
                       db.articles.Close();
                       return std::to_string(held) + " articles, memo file " +
                              std::to_string(FileSize(folder + "ARTICLES.FPT")) + " bytes";
                     }});
  c.sides.push_back({"bzip2 alone", nullptr, [] {
                       uint64_t total = 0;
                       long packed = 0;
                       std::string out;
                       for (const std::string& page : pages) {
                         if (const unsigned int length = LibraryCompress(page, out)) {
                           total += length;
                           ++packed;
                         }
                       }
                       packedBytes = total;
                       return std::to_string(packed) + " pages, " + std::to_string(total) + " bytes";
                     }});
  c.check = [n](const std::string& side, const std::string& result) -> std::string {
    if (std::atol(result.c_str()) != n) return "not every page done";
    if (side == "clipvane store" && packedBytes > 0) {
      const uint64_t memo = std::strtoull(result.c_str() + result.find("memo file ") + 10, nullptr, 10);
      if (memo < packedBytes) return "the memo file is smaller than the packed pages";
    }
    return "";
  };
  return c;
}

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  // "--compare" runs storing side by side with bzip2 (CV_BENCH_COMPARE_ARTICLES
  // articles a round, default 3 000); otherwise the table benchmarks.
  bool compare = false;
  for (int i = 1; i < argc; ++i) compare = compare || std::string(argv[i]) == "--compare";
  if (compare) {
    const char* n = std::getenv("CV_BENCH_COMPARE_ARTICLES");
    const long articles = n != nullptr && std::atol(n) > 0 ? std::atol(n) : 3000;
    cvbench::RunComparison(cv::StoringComparison(articles));
    std::filesystem::remove_all(cv::PrivateTempFolder() + "bench-store-compare/");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The tables take gigabytes: leave nothing behind.
  const std::string folder = cv::Shared().folder;
  if (!folder.empty()) {
    for (const char* f : {"ARTICLES.DBF", "ARTICLES.FPT", "ARTICLES.CDX"}) std::remove((folder + f).c_str());
    ::rmdir(folder.c_str());
  }
  return 0;
}
