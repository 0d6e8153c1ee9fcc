// The compound index under article-shaped load, next to the same work in SQLite in the
// same run: 100 000 records (CDX_BENCH_RECORDS) with the nine tags of the article table
// (SQLite: nine indexes on the same columns and expressions, one transaction, prepared
// statements); random exact seeks on the numeric ID tag and on the character ID_DATE
// tag, each loading the record found; a full walk in DATE order; a relation with a date
// range over the indexed DATE field; pack after deleting every tenth record (SQLite:
// DELETE and VACUUM). At the end a table of both timings and their ratio is printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "article_rows.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/relation.h"

namespace {

using namespace cv::xbase;
using namespace cv::xbase::bench;

const BenchRun kRun("bench-cdx", "CDX_BENCH_RECORDS");

std::map<std::string, double>& Millis() {
  static std::map<std::string, double> m;
  return m;
}

const std::string& Memo() {
  static const std::string text(1500, 'x');
  return text;
}

Article MakeArticle(long i) {
  Article a;
  a.id = (i * 7919) % 400 + 1;  // 400 reviews
  a.attr = i % 7;
  a.year = 2020 + static_cast<int>(i % 5);
  a.month = static_cast<int>(i / 5 % 12) + 1;
  a.day = static_cast<int>(i / 60 % 28) + 1;
  a.title = "Titolo dell'articolo numero " + std::to_string(i);
  a.paper = "Quotidiano " + std::to_string(i % 53);
  a.url = "http://www.example.it/articoli/" + std::to_string(i) + ".shtml";
  a.section = "Economia";
  a.author = "Redazione";
  a.frame = "1";
  a.text = Memo();
  a.relevance = i % 100;
  return a;
}

std::vector<TagSpec> ArticleTags() {
  return {{"ID", "ID", "", false, false},
          {"DATE", "DATE", "", false, false},
          {"ID_DATE", "STR(ID,10,0) + DTOS(DATE)", "", false, false},
          {"DATE_S", "DTOS(DATE)", "", false, false},
          {"ID_U", "ID", "", false, false},
          {"ID_UY", "STR(ID,10,0) + STR(YEAR(DATE),4,0)", "", false, false},
          {"ID_UYM", "STR(ID,10,0) + STR(YEAR(DATE),4,0) + STR(MONTH(DATE),2,0)", "", false, false},
          {"ID_UYMD", "STR(ID,10,0) + STR(YEAR(DATE),4,0) + STR(MONTH(DATE),2,0) + STR(DAY(DATE),2,0)", "", false,
           false},
          {"ATTR", "ATTR", "", false, false}};
}

Engine& TheEngine() {
  static Engine* e = [] {
    auto* engine = new Engine();
    InstallCdxIndex(*engine);
    return engine;
  }();
  return *e;
}

std::string IdDateKey(const Article& a) {
  char b[16];
  std::snprintf(b, sizeof b, "%10ld", a.id);
  return b + Dtos(a);
}

// ---------------------------------------------------------------- ours

void CdxAppendAll(long n) {
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) std::filesystem::remove(kRun.folder + "articles" + ext);
  CreateOptions options;
  options.tags = ArticleTags();
  auto t = Table::Create(TheEngine(), kRun.folder + "articles", ArticleFields(), options);
  if (!t) std::abort();
  AppendArticles(*t, n, MakeArticle);
  if (t->Close() != 0) std::abort();
}

std::unique_ptr<Table> OpenOurs() {
  auto t = Table::Open(TheEngine(), kRun.folder + "articles");
  if (!t || !CdxIndex::Of(*t)) std::abort();
  return t;
}

// The table's index with `tag` selected.
CdxIndex* InTagOrder(Table& t, const std::string& tag) {
  CdxIndex* index = CdxIndex::Of(t);
  if (index->SelectTag(tag) != 0) std::abort();
  return index;
}

// ---------------------------------------------------------------- SQLite

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  if (sqlite3_open((kRun.folder + "articles.db").c_str(), &db) != SQLITE_OK) std::abort();
  return db;
}

// Runs `body` with `sql` prepared over SQLite's copy of the table, then closes it.
template <typename F>
void WithStatement(const char* sql, F&& body) {
  sqlite3* db = OpenSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  body(st);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void SqliteAppendAll(long n) {
  std::filesystem::remove(kRun.folder + "articles.db");
  sqlite3* db = OpenSqlite();
  SqliteExec(db, kSqliteArticleTable);
  // The nine tags: the same columns and expressions.
  SqliteExec(db,
             "CREATE INDEX i_id ON articles(id);"
             "CREATE INDEX i_date ON articles(date);"
             "CREATE INDEX i_id_date ON articles(id, date);"
             "CREATE INDEX i_date_s ON articles(date || '');"
             "CREATE INDEX i_id_u ON articles(id + 0);"
             "CREATE INDEX i_id_uy ON articles(id, substr(date, 1, 4));"
             "CREATE INDEX i_id_uym ON articles(id, substr(date, 1, 6));"
             "CREATE INDEX i_id_uymd ON articles(id, substr(date, 1, 4), substr(date, 5, 2), substr(date, 7, 2));"
             "CREATE INDEX i_attr ON articles(attr);");
  SqliteInsertArticles(db, n, MakeArticle);
  sqlite3_close(db);
}

// ---------------------------------------------------------------- the runs

template <typename F>
void Timed(benchmark::State& state, const std::string& name, double ops, F&& body) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    Millis()[name] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ops/s"] = benchmark::Counter(ops * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Append(benchmark::State& state) {
  const bool ours = state.range(0) == 0;
  Timed(state, ours ? "append/cdx" : "append/sqlite", static_cast<double>(kRun.records),
        [&] { ours ? CdxAppendAll(kRun.records) : SqliteAppendAll(kRun.records); });
}

std::vector<long> SeekSamples() {
  std::mt19937 rng(42);
  std::vector<long> s(static_cast<size_t>(kRun.records));
  for (auto& v : s) v = static_cast<long>(rng() % static_cast<unsigned>(kRun.records));
  return s;
}

// Random exact seeks on one tag (ours) or by the same columns (SQLite), each loading
// the record found. `key` gives our key text, `bind` binds SQLite's parameters.
template <typename Key, typename Bind>
void SeekBench(benchmark::State& state, const std::string& tag, const char* sql, Key key, Bind bind) {
  const bool ours = state.range(0) == 0;
  const auto samples = SeekSamples();
  size_t sum = 0;
  const double n = static_cast<double>(samples.size());
  if (ours) {
    auto t = OpenOurs();
    CdxIndex* index = InTagOrder(*t, tag);
    Timed(state, "seek " + tag + "/cdx", n, [&] {
      for (long i : samples)
        if (index->Seek(key(MakeArticle(i))) == 0) sum += t->FieldRaw(5)[0];
    });
  } else {
    WithStatement(sql, [&](sqlite3_stmt* st) {
      Timed(state, "seek " + tag + "/sqlite", n, [&] {
        for (long i : samples) {
          bind(st, MakeArticle(i));
          if (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_text(st, 0)[0];
          sqlite3_reset(st);
        }
      });
    });
  }
  benchmark::DoNotOptimize(sum);
}

void BM_SeekId(benchmark::State& state) {
  SeekBench(
      state, "ID", "SELECT title FROM articles WHERE id = ? LIMIT 1",
      [](const Article& a) { return std::to_string(a.id); },
      [](sqlite3_stmt* st, const Article& a) { sqlite3_bind_int64(st, 1, a.id); });
}

void BM_SeekIdDate(benchmark::State& state) {
  SeekBench(
      state, "ID_DATE", "SELECT title FROM articles WHERE id = ? AND date = ? LIMIT 1", IdDateKey,
      [](sqlite3_stmt* st, const Article& a) {
        const std::string date = Dtos(a);
        sqlite3_bind_int64(st, 1, a.id);
        sqlite3_bind_text(st, 2, date.data(), 8, SQLITE_TRANSIENT);
      });
}

void BM_WalkDate(benchmark::State& state) {
  const bool ours = state.range(0) == 0;
  size_t sum = 0;
  if (ours) {
    auto t = OpenOurs();
    CdxIndex* index = InTagOrder(*t, "DATE");
    Timed(state, "walk DATE/cdx", static_cast<double>(kRun.records), [&] {
      long seen = 0;
      for (int rc = index->Top(); rc == 0; rc = index->Skip(1)) {
        sum += t->FieldRaw(5)[0];
        ++seen;
      }
      if (seen != t->RecordCount()) std::abort();
    });
  } else {
    WithStatement("SELECT title FROM articles ORDER BY date", [&](sqlite3_stmt* st) {
      Timed(state, "walk DATE/sqlite", static_cast<double>(kRun.records), [&] {
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_text(st, 0)[0];
        sqlite3_reset(st);
      });
    });
  }
  benchmark::DoNotOptimize(sum);
}

void BM_RelationDate(benchmark::State& state) {
  const bool ours = state.range(0) == 0;
  size_t sum = 0;
  long matches = 0;
  if (ours) {
    auto t = OpenOurs();
    Timed(state, "relation DATE range/cdx", 1, [&] {
      auto rel = Relation::Create(*t, "ARTICLES->DATE >= STOD('20220101') .AND. ARTICLES->DATE < STOD('20230101')",
                                  "");
      if (!rel || !rel->UsesIndex()) std::abort();
      matches = 0;
      for (int rc = rel->Top(); rc == 0; rc = rel->Skip(1)) {
        sum += t->FieldRaw(5)[0];
        ++matches;
      }
    });
  } else {
    WithStatement("SELECT title FROM articles WHERE date >= '20220101' AND date < '20230101'", [&](sqlite3_stmt* st) {
      Timed(state, "relation DATE range/sqlite", 1, [&] {
        matches = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
          sum += sqlite3_column_text(st, 0)[0];
          ++matches;
        }
        sqlite3_reset(st);
      });
    });
  }
  state.counters["matches"] = static_cast<double>(matches);
  benchmark::DoNotOptimize(sum);
}

void BM_DeleteTenthAndPack(benchmark::State& state) {
  const bool ours = state.range(0) == 0;
  if (ours) {
    auto t = OpenOurs();
    Timed(state, "delete 10% + pack/cdx", 1, [&] {
      for (long r = 10; r <= t->RecordCount(); r += 10) {
        if (t->Go(r) != 0 || t->Delete() != 0) std::abort();
      }
      if (t->Pack() != 0) std::abort();
    });
    if (t->Close() != 0) std::abort();
  } else {
    sqlite3* db = OpenSqlite();
    Timed(state, "delete 10% + pack/sqlite", 1, [&] {
      SqliteExec(db, "DELETE FROM articles WHERE rowid % 10 = 0");
      SqliteExec(db, "VACUUM");
    });
    sqlite3_close(db);
  }
}

#define PAIR(bm, iters) BENCHMARK(bm)->Arg(0)->Arg(1)->Iterations(iters)->Unit(benchmark::kMillisecond)->UseRealTime()
PAIR(BM_Append, 1);
PAIR(BM_SeekId, 1);
PAIR(BM_SeekIdDate, 1);
PAIR(BM_WalkDate, 1);
PAIR(BM_RelationDate, 1);
PAIR(BM_DeleteTenthAndPack, 1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-26s %12s %12s %8s\n", "work (records: CDX_BENCH_RECORDS)", "cdx ms", "sqlite ms", "ratio");
  for (const char* work : {"append", "seek ID", "seek ID_DATE", "walk DATE", "relation DATE range", "delete 10% + pack"}) {
    auto ours = Millis().find(std::string(work) + "/cdx");
    auto theirs = Millis().find(std::string(work) + "/sqlite");
    if (ours == Millis().end() || theirs == Millis().end()) continue;
    std::printf("%-26s %12.1f %12.1f %8.2f\n", work, ours->second, theirs->second, ours->second / theirs->second);
  }
  std::filesystem::remove_all(kRun.folder);
  return 0;
}
