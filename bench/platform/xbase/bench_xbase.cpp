// Append and sequential read of article-shaped records (15 fields, a 1532-byte record,
// a memo of 2 to 20 KB) in the xBase engine, and the same work in SQLite in the same
// run: one transaction of prepared inserts, then a walk in rowid order. The number of
// records is XBASE_BENCH_RECORDS (default 100000); files go to a private temporary
// folder and are removed at the end. Counter "records/s" is the figure to compare.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "article_rows.h"
#include "platform/xbase/dbf.h"

namespace {

using namespace cv::xbase;
using namespace cv::xbase::bench;

const BenchRun kRun("bench-xbase", "XBASE_BENCH_RECORDS");

const std::string& LongText() {
  static const std::string text = [] {
    std::string s;
    const char* words[] = {"governo ", "mercati ", "europa ", "lavoro ", "<p>", "</p>\r\n", "sindaco ", "crescita "};
    for (int i = 0; s.size() < 40000; ++i) s += words[(i * 7 + i / 5) % 8];
    return s;
  }();
  return text;
}

// One article's values; the memo is a slice of one long text.
Article MakeArticle(long i) {
  Article a;
  a.id = i % 40 + 1;
  a.paper = "Corriere della Sera " + std::to_string(i % 17);
  a.section = "Economia";
  a.title = "Titolo dell'articolo numero " + std::to_string(i) + std::string(150, '.');
  a.author = "Redazione";
  a.url = "http://www.example.it/articoli/" + std::to_string(i) + ".shtml";
  a.frame = "1";
  const size_t length = 2048 + static_cast<size_t>(i * 7919 % 18432);
  a.text = std::string_view(LongText()).substr(static_cast<size_t>(i % 1000), length);
  a.relevance = i % 100;
  a.attr = i % 5;
  a.year = 2020 + static_cast<int>(i % 5);
  a.month = static_cast<int>(i % 12) + 1;
  a.day = static_cast<int>(i % 28) + 1;
  return a;
}

void RemoveFiles(const std::string& base) {
  for (const char* ext : {".dbf", ".fpt", ".db"}) std::filesystem::remove(base + ext);
}

void XbaseAppendAll(long n) {
  Engine e;
  auto t = Table::Create(e, kRun.folder + "articles", ArticleFields());
  if (!t) std::abort();
  AppendArticles(*t, n, MakeArticle);
  if (t->Close() != 0) std::abort();
}

void SqliteAppendAll(long n) {
  sqlite3* db = nullptr;
  if (sqlite3_open((kRun.folder + "articles.db").c_str(), &db) != SQLITE_OK) std::abort();
  SqliteExec(db, kSqliteArticleTable);
  SqliteInsertArticles(db, n, MakeArticle);
  sqlite3_close(db);
}

// Times `append_all` over a fresh set of files.
void TimeAppend(benchmark::State& state, void (*append_all)(long)) {
  const long n = kRun.records;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(kRun.folder + "articles");
    state.ResumeTiming();
    append_all(n);
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_XbaseAppend(benchmark::State& state) { TimeAppend(state, XbaseAppendAll); }
void BM_SqliteAppend(benchmark::State& state) { TimeAppend(state, SqliteAppendAll); }

// Walks every record reading every field and, with `memo`, the page text.
void BM_XbaseRead(benchmark::State& state) {
  const bool memo = state.range(0) != 0;
  const long n = kRun.records;
  if (!std::filesystem::exists(kRun.folder + "articles.dbf")) XbaseAppendAll(n);
  size_t sum = 0;
  std::string text;
  for (auto _ : state) {
    Engine e;
    OpenOptions ro;
    ro.read_only = true;
    auto t = Table::Open(e, kRun.folder + "articles", ro);
    if (!t) std::abort();
    long seen = 0;
    for (t->Top(); !t->Eof(); t->Skip()) {
      sum += static_cast<size_t>(t->FieldLong(0) + t->FieldLong(12));
      int y, m, d;
      t->FieldDate(1, y, m, d);
      sum += static_cast<size_t>(y);
      for (int f = 3; f <= 8; ++f) sum += t->FieldRaw(f)[0];
      if (memo) {
        t->ReadMemo(9, text);
        sum += text.size();
      }
      ++seen;
    }
    if (seen != n) std::abort();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_SqliteRead(benchmark::State& state) {
  const bool memo = state.range(0) != 0;
  const long n = kRun.records;
  if (!std::filesystem::exists(kRun.folder + "articles.db")) SqliteAppendAll(n);
  size_t sum = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((kRun.folder + "articles.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      std::abort();
    }
    sqlite3_stmt* st = nullptr;
    const char* sql = memo ? "SELECT id, date, paper, section, title, author, url, frame, relevance, text FROM articles"
                           : "SELECT id, date, paper, section, title, author, url, frame, relevance FROM articles";
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    long seen = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += static_cast<size_t>(sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 8));
      sum += sqlite3_column_text(st, 1)[0];
      for (int c = 2; c <= 7; ++c) sum += sqlite3_column_text(st, c)[0];
      if (memo) {
        sqlite3_column_blob(st, 9);
        sum += static_cast<size_t>(sqlite3_column_bytes(st, 9));
      }
      ++seen;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (seen != n) std::abort();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(BM_XbaseAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XbaseRead)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteRead)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(kRun.folder);
  return 0;
}
