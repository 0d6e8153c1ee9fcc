// The compound index under article-shaped load, next to the same work in SQLite in the
// same run: 100 000 records (CDX_BENCH_RECORDS) with the nine tags of the article table
// (SQLite: nine indexes on the same columns and expressions, one transaction, prepared
// statements); random exact seeks on the numeric ID tag (over a spread of 20 000
// distinct IDs, one in five records, and "busy": over the first 400 IDs only, as a run
// looks up its press reviews again and again) and on the character ID_DATE tag, each
// loading the record found; a full walk in DATE order; a relation with a date range
// over the indexed DATE field; pack after deleting every tenth record (SQLite: DELETE
// and VACUUM).
//
// SQLite runs twice. "sqlite" is set up the way the engine works: one lock held for the
// whole connection (locking_mode EXCLUSIVE) and a page cache as large as the engine's
// node cache (8 MB). "sqlite default" keeps SQLite's own defaults (a lock per statement,
// a 2 MB cache). "sqlite mmap" is "sqlite" with SQLite's standard read tuning: the
// file mapped into memory (mmap_size of 1 GiB, more than the table). With --benchmark_repetitions=N (and
// --benchmark_enable_random_interleaving=true) the table at the end shows the median of
// each side's runs and the speed of the engine against each SQLite setting (SQLite's
// time over the engine's: above 1 the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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
#include "side_by_side.h"

namespace {

using namespace cv::xbase;
using namespace cv::xbase::bench;

const BenchRun kRun("bench-cdx", "CDX_BENCH_RECORDS");

// Distinct article IDs: one in five records starts a new ID, so seeks on ID land on a
// spread of different records instead of a few hundred.
long DistinctIds() { return std::max(1L, kRun.records / 5); }

// The IDs a program run looks up again and again (its press reviews).
constexpr long kBusyIds = 400;

// The engine's index page cache: 16 384 nodes of 512 bytes.
constexpr int kEngineCacheKiB = 8 * 1024;

// The sides of a comparison (the benchmarks' argument).
enum Side { kOurs = 0, kSqlite = 1, kSqliteDefault = 2, kSqliteMmap = 3 };
const char* const kSideNames[] = {"cdx", "sqlite", "sqlite default", "sqlite mmap"};

// Every timing of a run (one per repetition), by "work/side".
std::map<std::string, std::vector<double>>& Millis() {
  static std::map<std::string, std::vector<double>> m;
  return m;
}

const std::string& Memo() {
  static const std::string text(1500, 'x');
  return text;
}

Article MakeArticle(long i) {
  Article a;
  a.id = (i * 7919) % DistinctIds() + 1;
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

// SQLite's copy of the table (or of another file of the run); with kSqlite set up like
// the engine (see the top).
sqlite3* OpenSqlite(Side side, const char* name = "articles") {
  sqlite3* db = nullptr;
  if (sqlite3_open((kRun.folder + name + ".db").c_str(), &db) != SQLITE_OK) std::abort();
  if (side == kSqlite || side == kSqliteMmap) {
    SqliteExec(db, "PRAGMA locking_mode=EXCLUSIVE");
    SqliteExec(db, ("PRAGMA cache_size=-" + std::to_string(kEngineCacheKiB)).c_str());
  }
  if (side == kSqliteMmap) SqliteExec(db, "PRAGMA mmap_size=1073741824");
  return db;
}

// Runs `body` with `sql` prepared over SQLite's copy of the table, then closes it.
template <typename F>
void WithStatement(Side side, const char* sql, F&& body) {
  sqlite3* db = OpenSqlite(side);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  body(st);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void SqliteAppendAll(Side side, long n) {
  std::filesystem::remove(kRun.folder + "articles.db");
  sqlite3* db = OpenSqlite(side);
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

Side SideOf(const benchmark::State& state) { return static_cast<Side>(state.range(0)); }

// The side of a benchmark that reads the loaded tables; they are loaded first when a
// shuffled order runs it before the appends.
Side LoadedSide(const benchmark::State& state) {
  if (!std::filesystem::exists(kRun.folder + "articles.cdx")) CdxAppendAll(kRun.records);
  if (!std::filesystem::exists(kRun.folder + "articles.db")) SqliteAppendAll(kSqlite, kRun.records);
  return SideOf(state);
}

template <typename F>
void Timed(benchmark::State& state, const std::string& work, double ops, F&& body) {
  const std::string name = work + "/" + kSideNames[SideOf(state)];
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    Millis()[name].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["ops/s"] = benchmark::Counter(ops * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Append(benchmark::State& state) {
  const Side side = SideOf(state);
  Timed(state, "append", static_cast<double>(kRun.records),
        [&] { side == kOurs ? CdxAppendAll(kRun.records) : SqliteAppendAll(side, kRun.records); });
}

// As many seeks as records: the articles of random records (so IDs spread over all
// distinct IDs), or with `busy_ids` articles with one of the first that many IDs only.
std::vector<Article> SeekSamples(long busy_ids = 0) {
  std::mt19937 rng(42);
  std::vector<Article> s;
  s.reserve(static_cast<size_t>(kRun.records));
  for (long k = 0; k < kRun.records; ++k) {
    s.push_back(MakeArticle(static_cast<long>(rng() % static_cast<unsigned>(kRun.records))));
    if (busy_ids > 0) s.back().id = 1 + static_cast<long>(rng() % static_cast<unsigned>(busy_ids));
  }
  return s;
}

// Random exact seeks on one tag (ours) or by the same columns (SQLite), each loading
// the record found. `key` gives our key text, `bind` binds SQLite's parameters.
template <typename Key, typename Bind>
void SeekBench(benchmark::State& state, const std::string& work, const std::string& tag, const char* sql,
               const std::vector<Article>& samples, Key key, Bind bind) {
  const Side side = LoadedSide(state);
  size_t sum = 0;
  const double n = static_cast<double>(samples.size());
  if (side == kOurs) {
    auto t = OpenOurs();
    CdxIndex* index = InTagOrder(*t, tag);
    Timed(state, work, n, [&] {
      for (const Article& a : samples)
        if (index->Seek(key(a)) == 0) sum += t->FieldRaw(5)[0];
    });
  } else {
    WithStatement(side, sql, [&](sqlite3_stmt* st) {
      Timed(state, work, n, [&] {
        for (const Article& a : samples) {
          bind(st, a);
          if (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_text(st, 0)[0];
          sqlite3_reset(st);
        }
      });
    });
  }
  benchmark::DoNotOptimize(sum);
}

void SeekId(benchmark::State& state, const std::string& work, long busy_ids) {
  SeekBench(
      state, work, "ID", "SELECT title FROM articles WHERE id = ? LIMIT 1", SeekSamples(busy_ids),
      [](const Article& a) { return std::to_string(a.id); },
      [](sqlite3_stmt* st, const Article& a) { sqlite3_bind_int64(st, 1, a.id); });
}

void BM_SeekId(benchmark::State& state) { SeekId(state, "seek ID", 0); }
void BM_SeekIdBusy(benchmark::State& state) { SeekId(state, "seek ID busy", kBusyIds); }

void BM_SeekIdDate(benchmark::State& state) {
  SeekBench(
      state, "seek ID_DATE", "ID_DATE", "SELECT title FROM articles WHERE id = ? AND date = ? LIMIT 1", SeekSamples(),
      IdDateKey,
      [](sqlite3_stmt* st, const Article& a) {
        const std::string date = Dtos(a);
        sqlite3_bind_int64(st, 1, a.id);
        sqlite3_bind_text(st, 2, date.data(), 8, SQLITE_TRANSIENT);
      });
}

void BM_WalkDate(benchmark::State& state) {
  const Side side = LoadedSide(state);
  size_t sum = 0;
  if (side == kOurs) {
    auto t = OpenOurs();
    CdxIndex* index = InTagOrder(*t, "DATE");
    Timed(state, "walk DATE", static_cast<double>(kRun.records), [&] {
      long seen = 0;
      for (int rc = index->Top(); rc == 0; rc = index->Skip(1)) {
        sum += t->FieldRaw(5)[0];
        ++seen;
      }
      if (seen != t->RecordCount()) std::abort();
    });
  } else {
    WithStatement(side, "SELECT title FROM articles ORDER BY date", [&](sqlite3_stmt* st) {
      Timed(state, "walk DATE", static_cast<double>(kRun.records), [&] {
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_text(st, 0)[0];
        sqlite3_reset(st);
      });
    });
  }
  benchmark::DoNotOptimize(sum);
}

void BM_RelationDate(benchmark::State& state) {
  const Side side = LoadedSide(state);
  size_t sum = 0;
  long matches = 0;
  if (side == kOurs) {
    auto t = OpenOurs();
    Timed(state, "relation DATE range", 1, [&] {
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
    WithStatement(side, "SELECT title FROM articles WHERE date >= '20220101' AND date < '20230101'",
                  [&](sqlite3_stmt* st) {
                    Timed(state, "relation DATE range", 1, [&] {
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

// Each run deletes and packs a fresh copy of the loaded files (copied before the clock
// starts), so every side and every repetition starts from the same table.
void BM_DeleteTenthAndPack(benchmark::State& state) {
  const Side side = LoadedSide(state);
  const auto copy = [](const char* ext) {
    std::filesystem::copy_file(kRun.folder + "articles" + ext, kRun.folder + "packed" + ext,
                               std::filesystem::copy_options::overwrite_existing);
  };
  if (side == kOurs) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) copy(ext);
    auto t = Table::Open(TheEngine(), kRun.folder + "packed");
    if (!t || !CdxIndex::Of(*t)) std::abort();
    Timed(state, "delete 10% + pack", 1, [&] {
      for (long r = 10; r <= t->RecordCount(); r += 10) {
        if (t->Go(r) != 0 || t->Delete() != 0) std::abort();
      }
      if (t->Pack() != 0) std::abort();
    });
    if (t->Close() != 0) std::abort();
  } else {
    copy(".db");
    sqlite3* db = OpenSqlite(side, "packed");
    Timed(state, "delete 10% + pack", 1, [&] {
      SqliteExec(db, "DELETE FROM articles WHERE rowid % 10 = 0");
      SqliteExec(db, "VACUUM");
    });
    sqlite3_close(db);
  }
}

#define SIDES(bm) \
  BENCHMARK(bm)->Arg(kOurs)->Arg(kSqlite)->Arg(kSqliteDefault)->Arg(kSqliteMmap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
SIDES(BM_Append);
SIDES(BM_SeekId);
SIDES(BM_SeekIdBusy);
SIDES(BM_SeekIdDate);
SIDES(BM_WalkDate);
SIDES(BM_RelationDate);
SIDES(BM_DeleteTenthAndPack);

// ---------------------------------------------------------------- side by side

// Seeks with the engine against the three SQLite settings, each side opening its table
// (or connection, with its statement prepared) before the timing, each round anew.
// The result sums the first letter of every title found, the same for every side.
template <typename Key, typename Bind>
cvbench::Comparison SeekComparison(const std::string& title, const std::string& tag, const char* sql,
                                   std::vector<Article> samples, Key key, Bind bind) {
  if (!std::filesystem::exists(kRun.folder + "articles.cdx")) CdxAppendAll(kRun.records);
  if (!std::filesystem::exists(kRun.folder + "articles.db")) SqliteAppendAll(kSqlite, kRun.records);
  struct Open {
    std::unique_ptr<Table> table;
    CdxIndex* index = nullptr;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    void Close() {
      table.reset();
      if (st) sqlite3_finalize(st);
      if (db) sqlite3_close(db);
      st = nullptr;
      db = nullptr;
    }
  };
  auto open = std::make_shared<Open>();
  auto shared = std::make_shared<std::vector<Article>>(std::move(samples));
  cvbench::Comparison c;
  c.title = title + " (" + std::to_string(kRun.records) + " records, as many seeks)";
  c.same_result = true;
  c.units = static_cast<double>(shared->size());
  c.unit_name = "seeks";
  c.sides.push_back({"engine",
                     [open, tag] {
                       open->Close();
                       open->table = OpenOurs();
                       open->index = InTagOrder(*open->table, tag);
                     },
                     [open, shared, key] {
                       size_t sum = 0, found = 0;
                       for (const Article& a : *shared) {
                         if (open->index->Seek(key(a)) == 0) {
                           sum += static_cast<unsigned char>(open->table->FieldRaw(5)[0]);
                           ++found;
                         }
                       }
                       return std::to_string(found) + " found, sum " + std::to_string(sum);
                     }});
  for (Side side : {kSqlite, kSqliteDefault, kSqliteMmap}) {
    c.sides.push_back({kSideNames[side],
                       [open, side, sql] {
                         open->Close();
                         open->db = OpenSqlite(side);
                         sqlite3_prepare_v2(open->db, sql, -1, &open->st, nullptr);
                       },
                       [open, shared, bind] {
                         size_t sum = 0, found = 0;
                         for (const Article& a : *shared) {
                           bind(open->st, a);
                           if (sqlite3_step(open->st) == SQLITE_ROW) {
                             sum += sqlite3_column_text(open->st, 0)[0];
                             ++found;
                           }
                           sqlite3_reset(open->st);
                         }
                         return std::to_string(found) + " found, sum " + std::to_string(sum);
                       }});
  }
  return c;
}

void CompareSeeks(int argc, char** argv) {
  auto idKey = [](const Article& a) { return std::to_string(a.id); };
  auto idBind = [](sqlite3_stmt* st, const Article& a) { sqlite3_bind_int64(st, 1, a.id); };
  const char* idSql = "SELECT title FROM articles WHERE id = ? LIMIT 1";
  if (cvbench::Chosen(argc, argv, "seek ID,")) {
    cvbench::RunComparison(SeekComparison("seek ID, spread", "ID", idSql, SeekSamples(), idKey, idBind));
  }
  if (cvbench::Chosen(argc, argv, "seek ID busy")) {
    cvbench::RunComparison(SeekComparison("seek ID busy", "ID", idSql, SeekSamples(kBusyIds), idKey, idBind));
  }
  if (cvbench::Chosen(argc, argv, "seek ID_DATE")) {
    cvbench::RunComparison(SeekComparison(
        "seek ID_DATE", "ID_DATE", "SELECT title FROM articles WHERE id = ? AND date = ? LIMIT 1", SeekSamples(),
        IdDateKey, [](sqlite3_stmt* st, const Article& a) {
          const std::string date = Dtos(a);
          sqlite3_bind_int64(st, 1, a.id);
          sqlite3_bind_text(st, 2, date.data(), 8, SQLITE_TRANSIENT);
        }));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "--compare [seek ID,|seek ID busy|seek ID_DATE]": the seeks side by side.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--compare") {
      CompareSeeks(argc, argv);
      std::filesystem::remove_all(kRun.folder);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%ld records, %ld distinct IDs; medians of each side's runs\n", kRun.records, DistinctIds());
  std::printf("%-20s %5s %10s %10s %10s %10s %9s %9s %9s\n", "work", "runs", "cdx ms", "sqlite ms", "default ms", "mmap ms",
              "speed", "vs default", "vs mmap");
  for (const char* work : {"append", "seek ID", "seek ID busy", "seek ID_DATE", "walk DATE", "relation DATE range", "delete 10% + pack"}) {
    auto side = [&](Side s) {
      const auto it = Millis().find(std::string(work) + "/" + kSideNames[s]);
      return it == Millis().end() ? std::vector<double>{} : it->second;
    };
    const auto ours = side(kOurs), fair = side(kSqlite), plain = side(kSqliteDefault), mapped = side(kSqliteMmap);
    if (ours.empty() || fair.empty() || plain.empty() || mapped.empty()) continue;
    const double o = cvbench::Median(ours), f = cvbench::Median(fair), p = cvbench::Median(plain),
                 m = cvbench::Median(mapped);
    std::printf("%-20s %5zu %10.1f %10.1f %10.1f %10.1f %8.2fx %8.2fx %8.2fx\n", work, ours.size(), o, f, p, m, f / o,
                p / o, m / o);
  }
  std::printf("speed: SQLite's time over the engine's (above 1: the engine is faster)\n");
  std::filesystem::remove_all(kRun.folder);
  return 0;
}
