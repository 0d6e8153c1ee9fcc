#include "article_rows.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"

namespace cv::xbase::bench {

BenchRun::BenchRun(const std::string& folder_name, const char* records_env)
    : folder(cv::PrivateTempFolder() + folder_name + "/") {
  std::filesystem::create_directories(folder);
  const char* value = std::getenv(records_env);
  records = value ? std::atol(value) : 100000;
}

const std::vector<FieldDef>& ArticleFields() {
  static const std::vector<FieldDef> f = {
      {"ID", 'N', 10, 0},       {"DATE", 'D', 8, 0},     {"ARTDATE", 'D', 8, 0},  {"PAPER", 'C', 240, 0},
      {"SECTION", 'C', 240, 0}, {"TITLE", 'C', 240, 0},  {"AUTHOR", 'C', 240, 0}, {"URL", 'C', 254, 0},
      {"FRAME", 'C', 240, 0},   {"TEXT", 'M', 10, 0},    {"READ", 'N', 1, 0},     {"ATTR", 'N', 10, 0},
      {"RELEVANCE", 'N', 10, 0}, {"PIX", 'N', 10, 0},    {"NUM", 'N', 10, 0}};
  return f;
}

std::string Dtos(const Article& a) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", a.year, a.month, a.day);
  return b;
}

void AssignArticle(Table& t, const Article& a) {
  t.AssignLong(0, a.id);
  t.AssignDate(1, a.year, a.month, a.day);
  t.AssignDate(2, a.year, a.month, a.day);
  t.Assign(3, a.paper);
  t.Assign(4, a.section);
  t.Assign(5, a.title);
  t.Assign(6, a.author);
  t.Assign(7, a.url);
  t.Assign(8, a.frame);
  t.WriteMemo(9, a.text);
  t.AssignLong(10, 0);
  t.AssignLong(11, a.attr);
  t.AssignLong(12, a.relevance);
}

void AppendArticles(Table& t, long n, Article (*make)(long)) {
  for (long i = 0; i < n; ++i) {
    t.AppendStart();
    AssignArticle(t, make(i));
    if (t.Append() != 0) std::abort();
  }
}

void BindArticle(sqlite3_stmt* st, const Article& a) {
  const std::string date = Dtos(a);
  auto text = [st](int column, const std::string& s) {
    sqlite3_bind_text(st, column, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  };
  sqlite3_bind_int64(st, 1, a.id);
  sqlite3_bind_text(st, 2, date.data(), 8, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, date.data(), 8, SQLITE_TRANSIENT);
  text(4, a.paper);
  text(5, a.section);
  text(6, a.title);
  text(7, a.author);
  text(8, a.url);
  text(9, a.frame);
  sqlite3_bind_blob(st, 10, a.text.data(), static_cast<int>(a.text.size()), SQLITE_STATIC);
  sqlite3_bind_int(st, 11, 0);
  sqlite3_bind_int64(st, 12, a.attr);
  sqlite3_bind_int64(st, 13, a.relevance);
}

void SqliteInsertArticles(sqlite3* db, long n, Article (*make)(long)) {
  SqliteExec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kSqliteArticleInsert, -1, &st, nullptr) != SQLITE_OK) std::abort();
  for (long i = 0; i < n; ++i) {
    const Article a = make(i);
    BindArticle(st, a);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  SqliteExec(db, "COMMIT");
}

void SqliteExec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

}  // namespace cv::xbase::bench
