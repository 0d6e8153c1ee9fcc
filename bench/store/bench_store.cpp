// The article table end to end: N articles (default 100 000, CV_BENCH_ARTICLES to
// change) with synthetic HTML pages of 2-50 KB stored through CCBArticle (bzip2 packing
// included, nine tags kept by the index), then read back as list rows by a filtered
// walk with the page texts skipped, and as whole articles with their texts unpacked.
// Reports records per second and the size on disk against the raw page bytes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "store/bz_helpers.h"
#include "store/cb_data.h"
#include "store/cb_relation.h"
#include "list_rows_walk.h"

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
    const time_t day0 = 1704067200;  // 2024-01-01
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
      a.AddNew();
      a.reviewId = review(rng);
      a.date = day0 + (i % 365) * 86400;
      a.artDate = a.date;
      a.source = "Quotidiano " + std::to_string(i % 97);
      a.section = "Sezione";
      a.title = "Titolo dell'articolo numero " + std::to_string(i);
      a.author = "Autore";
      a.url = "http://example.org/articolo/" + std::to_string(i);
      a.frame = "1";
      // Vary each page so that no two are identical.
      a.text = pages[static_cast<size_t>(i) % pages.size()];
      a.text.replace(60, 12, std::to_string(1000000000000LL + i));
      a.abstractText = a.text.substr(100, 200);
      a.relevance = static_cast<int>(i % 100);
      a.Update();
      run.raw_bytes += a.text.size();
    }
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

// The reference: bzip2 alone (block size 4) on the same page mix, one page per article,
// so that the store's figure can be read against the compression it cannot avoid.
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
      Bzip2Compress(page, page.size() + page.size() / 10 + 700, out);
      benchmark::DoNotOptimize(out.data());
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

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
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
