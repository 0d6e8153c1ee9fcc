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

#include "platform/folders.h"
#include "platform/xbase/dbf.h"

namespace {

using namespace cv::xbase;

long Records() {
  const char* env = std::getenv("XBASE_BENCH_RECORDS");
  return env ? std::atol(env) : 100000;
}

std::string Folder() {
  static const std::string dir = [] {
    const std::string d = cv::PrivateTempFolder() + "bench-xbase/";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// One article's values; the memo is a slice of one long text.
struct Article {
  std::string paper, section, title, author, url, frame;
  std::string_view text;
  long id, relevance, attr;
  int year, month, day;
};

const std::string& LongText() {
  static const std::string text = [] {
    std::string s;
    const char* words[] = {"governo ", "mercati ", "europa ", "lavoro ", "<p>", "</p>\r\n", "sindaco ", "crescita "};
    for (int i = 0; s.size() < 40000; ++i) s += words[(i * 7 + i / 5) % 8];
    return s;
  }();
  return text;
}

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

const std::vector<FieldDef>& Fields() {
  static const std::vector<FieldDef> f = {
      {"ID", 'N', 10, 0},       {"DATE", 'D', 8, 0},     {"ARTDATE", 'D', 8, 0},  {"PAPER", 'C', 240, 0},
      {"SECTION", 'C', 240, 0}, {"TITLE", 'C', 240, 0},  {"AUTHOR", 'C', 240, 0}, {"URL", 'C', 254, 0},
      {"FRAME", 'C', 240, 0},   {"TEXT", 'M', 10, 0},    {"READ", 'N', 1, 0},     {"ATTR", 'N', 10, 0},
      {"RELEVANCE", 'N', 10, 0}, {"PIX", 'N', 10, 0},    {"NUM", 'N', 10, 0}};
  return f;
}

void RemoveFiles(const std::string& base) {
  for (const char* ext : {".dbf", ".fpt", ".db"}) std::filesystem::remove(base + ext);
}

void XbaseAppendAll(long n) {
  Engine e;
  auto t = Table::Create(e, Folder() + "articles", Fields());
  if (!t) std::abort();
  for (long i = 0; i < n; ++i) {
    const Article a = MakeArticle(i);
    t->AppendStart();
    t->AssignLong(0, a.id);
    t->AssignDate(1, a.year, a.month, a.day);
    t->AssignDate(2, a.year, a.month, a.day);
    t->Assign(3, a.paper);
    t->Assign(4, a.section);
    t->Assign(5, a.title);
    t->Assign(6, a.author);
    t->Assign(7, a.url);
    t->Assign(8, a.frame);
    t->WriteMemo(9, a.text);
    t->AssignLong(10, 0);
    t->AssignLong(11, a.attr);
    t->AssignLong(12, a.relevance);
    if (t->Append() != 0) std::abort();
  }
  if (t->Close() != 0) std::abort();
}

void SqliteExec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void SqliteAppendAll(long n) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder() + "articles.db").c_str(), &db) != SQLITE_OK) std::abort();
  SqliteExec(db,
             "CREATE TABLE articles(id INTEGER, date TEXT, artdate TEXT, paper TEXT, section TEXT, title TEXT,"
             " author TEXT, url TEXT, frame TEXT, text BLOB, read INTEGER, attr INTEGER, relevance INTEGER,"
             " pix INTEGER, num INTEGER)");
  SqliteExec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO articles VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,NULL,NULL)", -1, &st, nullptr);
  for (long i = 0; i < n; ++i) {
    const Article a = MakeArticle(i);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", a.year, a.month, a.day);
    sqlite3_bind_int64(st, 1, a.id);
    sqlite3_bind_text(st, 2, date, 8, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, date, 8, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, a.paper.data(), static_cast<int>(a.paper.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 5, a.section.data(), static_cast<int>(a.section.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 6, a.title.data(), static_cast<int>(a.title.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 7, a.author.data(), static_cast<int>(a.author.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 8, a.url.data(), static_cast<int>(a.url.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 9, a.frame.data(), static_cast<int>(a.frame.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 10, a.text.data(), static_cast<int>(a.text.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 11, 0);
    sqlite3_bind_int64(st, 12, a.attr);
    sqlite3_bind_int64(st, 13, a.relevance);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  SqliteExec(db, "COMMIT");
  sqlite3_close(db);
}

// Times `append_all` over a fresh set of files.
void TimeAppend(benchmark::State& state, void (*append_all)(long)) {
  const long n = Records();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(Folder() + "articles");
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
  const long n = Records();
  if (!std::filesystem::exists(Folder() + "articles.dbf")) XbaseAppendAll(n);
  size_t sum = 0;
  std::string text;
  for (auto _ : state) {
    Engine e;
    OpenOptions ro;
    ro.read_only = true;
    auto t = Table::Open(e, Folder() + "articles", ro);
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
  const long n = Records();
  if (!std::filesystem::exists(Folder() + "articles.db")) SqliteAppendAll(n);
  size_t sum = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((Folder() + "articles.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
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
  std::filesystem::remove_all(Folder());
  return 0;
}
