// Article-shaped rows shared by the xBase benchmarks: the 15 fields of the article
// table, one row's values, writing a row into our table or binding it to SQLite's
// insert of the same columns, and the folders and record counts of a run.
#pragma once
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/dbf.h"

namespace cv::xbase::bench {

// One article's values; each benchmark fills them its own way.
struct Article {
  std::string paper, section, title, author, url, frame;
  std::string_view text;  // the memo
  long id = 0, relevance = 0, attr = 0;
  int year = 0, month = 0, day = 0;
};

// A benchmark's files go to a private temporary folder of its own (trailing slash, made
// here); it loads as many records as its environment variable says, or 100 000.
struct BenchRun {
  BenchRun(const std::string& folder_name, const char* records_env);
  std::string folder;
  long records;
};

// The article table's 15 fields.
const std::vector<FieldDef>& ArticleFields();
// "YYYYMMDD" of the article's date.
std::string Dtos(const Article& a);

// Fills the buffer of a table of ArticleFields() after AppendStart (READ is 0, PIX and
// NUM stay blank).
void AssignArticle(Table& t, const Article& a);
// Appends make(0) .. make(n - 1); aborts the run on a failed append.
void AppendArticles(Table& t, long n, Article (*make)(long));

// SQLite's copy of the table: the same 15 columns, and the insert that BindArticle fills.
inline constexpr const char* kSqliteArticleTable =
    "CREATE TABLE articles(id INTEGER, date TEXT, artdate TEXT, paper TEXT, section TEXT, title TEXT,"
    " author TEXT, url TEXT, frame TEXT, text BLOB, read INTEGER, attr INTEGER, relevance INTEGER,"
    " pix INTEGER, num INTEGER)";
inline constexpr const char* kSqliteArticleInsert = "INSERT INTO articles VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,NULL,NULL)";
void BindArticle(sqlite3_stmt* st, const Article& a);
// Inserts make(0) .. make(n - 1) into SQLite's table in one transaction of prepared
// inserts; aborts the run on failure.
void SqliteInsertArticles(sqlite3* db, long n, Article (*make)(long));

// sqlite3_exec that aborts the run on failure.
void SqliteExec(sqlite3* db, const char* sql);

}  // namespace cv::xbase::bench
