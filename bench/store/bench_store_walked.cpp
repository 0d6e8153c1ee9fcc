// Storing articles into the article table, side by side: 2 000 articles (short pages)
// stored one by one through CCBArticle into an empty table, and the same 2 000 into a
// table of 100 000 rows that the same open wrapper walked row by row first, as the
// list pane fills its rows (a filtered walk over the date range, texts skipped), so
// that the index's page cache is full of the pages the walk read. A store costs the
// same whatever the table's size and whatever was read before: the ratio of the two
// times stays near 1 (at most 1.5). Third, the same large table not walked, which
// tells what the walk costs apart from the table's size. Each side runs in a process
// of its own, five rounds (CV_BENCH_ROUNDS) with the order of the sides reversed every
// other round; printed are the median and the least seconds, and from the last round
// the resident memory at the start of the stores (after the walk: the data file's
// pages the walk mapped count in it) and its peak during them. The check counts the
// rows afterwards.
// Run: build/bench/store/bench_store_walked [rows [stores]]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "fresh_article_table.h"
#include "scale_run.h"
#include "store/article_view.h"
#include "store/cb_data.h"
#include "store/cb_relation.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

// The date range of the list's walk.
constexpr const char* kListFilter = "ARTICLES->DATE>=STOD('20240101')";

long g_rows = 100000;
std::string g_folder;
std::unique_ptr<CCBData> g_db;

void SetArticle(CCBArticle& a, long i) {
  const time_t day0 = 1704067200;  // 2024-01-01
  a.reviewId = static_cast<int>(1 + (i * 7919) % 40);
  a.date = day0 + (i % 365) * 86400 + (i % 86400);
  a.artDate = a.date;
  a.source = "Quotidiano " + std::to_string(i % 97);
  a.section = "Sezione";
  a.title = "Titolo dell'articolo numero " + std::to_string(i);
  a.author = "Autore";
  a.url = "http://example.org/articolo/" + std::to_string(i);
  a.frame = "1";
  a.text = "<html><body><p>Testo breve dell'articolo " + std::to_string(i) + ".</p></body></html>";
  a.relevance = static_cast<int>(i % 100);
}

bool NewTable(std::string& note) { return bench::FreshArticleTable("bench_store_walked", g_folder, g_db, note); }

// An empty table, open for writing.
bool PrepareEmpty(long, std::string& note) { return NewTable(note) && g_db->articles.Open(0); }

// A table of g_rows rows (appended in one batch), open for writing, and walked when
// asked.
bool PrepareLarge(bool walk, std::string& note) {
  if (!NewTable(note)) return false;
  CCBArticle& a = g_db->articles;
  if (!a.Open(0)) {
    note = "the table could not be opened";
    return false;
  }
  a.BeginAppendBatch();
  for (long i = 0; i < g_rows; ++i) {
    a.AddNew();
    SetArticle(a, 1000000 + i);
    a.Update();
  }
  if (!a.EndAppendBatch()) {
    note = "the rows could not be appended";
    return false;
  }
  // Open again, as the program opens the table for a run, then the list's walk.
  a.Close();
  if (!a.Open(0)) {
    note = "the table could not be opened";
    return false;
  }
  if (!walk) return true;
  // What the fill freed goes back to the system, so that the resident size shows
  // what the walk keeps.
  ::malloc_trim(0);
  const double before = cvbench::ProcStatusKb("VmRSS") / 1024.0;
  const auto t0 = std::chrono::steady_clock::now();
  long walked = 0;
  a.skipText = true;
  {
    CRelation rel;
    rel.Init(&a, kListFilter, "", true);
    ListRowRecord row{};
    for (bool ok = rel.Top(0); ok; ok = rel.Skip(0)) {
      a.FillListRow(&row);
      ++walked;
    }
    rel.Free();
  }
  a.skipText = false;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double after = cvbench::ProcStatusKb("VmRSS") / 1024.0;
  char text[128];
  std::snprintf(text, sizeof text, "walk of %ld rows %.3f s, resident %+.1f MB; ", walked, seconds, after - before);
  note = text;
  return walked == g_rows;
}

bool Store(long stores, std::string&) {
  CCBArticle& a = g_db->articles;
  bool all = true;
  for (long i = 0; i < stores; ++i) {
    all = a.AddNew() && all;
    SetArticle(a, i);
    all = a.Update() && all;
  }
  return all;
}

bool Check(long expected, std::string& note) {
  CCBArticle& a = g_db->articles;
  const long count = a.table() ? a.table()->RecordCount() : -1;
  a.Close();
  g_db.reset();
  fs::remove_all(g_folder);
  note += std::to_string(count) + " rows";
  return count == expected;
}

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  if (argc > 1 && std::atol(argv[1]) > 0) cv::g_rows = std::atol(argv[1]);
  const long stores = argc > 2 && std::atol(argv[2]) > 0 ? std::atol(argv[2]) : 2000;
  const char* r = std::getenv("CV_BENCH_ROUNDS");
  const int rounds = r && std::atoi(r) > 0 ? std::atoi(r) : 5;
  std::printf("storing %ld articles one by one: into an empty table, and into a table of %ld rows walked first "
              "(%d rounds, the sides alternated, each in a process of its own; median seconds)\n",
              stores, cv::g_rows, rounds);
  cvbench::PrintLoad();
  const cvbench::Step empty{cv::PrepareEmpty, cv::Store,
                            [&](long, std::string& note) { return cv::Check(stores, note); }};
  const auto large = [&](bool walk) {
    return cvbench::Step{[walk](long, std::string& note) { return cv::PrepareLarge(walk, note); }, cv::Store,
                         [&](long, std::string& note) { return cv::Check(cv::g_rows + stores, note); }};
  };
  const cvbench::Step steps[] = {empty, large(true), large(false)};
  const char* names[] = {"empty", "walked", "not walked"};
  std::vector<cvbench::StepFigures> figures[3];
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < 3; ++k) {
      const int side = round % 2 ? 2 - k : k;  // every other round the other way round
      figures[side].push_back(cvbench::RunInChild(steps[side], stores));
    }
  std::printf("%-12s %9s %9s %9s %9s  %s\n", "table", "median s", "min s", "start MB", "peak MB", "check (last round)");
  double median[3] = {0, 0, 0};
  bool ok = true;
  for (int side = 0; side < 3; ++side) {
    std::vector<double> seconds;
    for (const auto& f : figures[side]) {
      ok = ok && f.ok;
      seconds.push_back(f.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    median[side] = seconds[seconds.size() / 2];
    const cvbench::StepFigures& last = figures[side].back();
    std::printf("%-12s %9.3f %9.3f %9.1f %9.1f  %s%s\n", names[side], median[side], seconds.front(), last.start_mb,
                last.peak_mb, last.ok ? "" : "FAILED: ", last.note.c_str());
  }
  if (ok && median[0] > 0) std::printf("walked / empty: %.2f (goal: at most 1.5)\n", median[1] / median[0]);
  if (ok && median[2] > 0) std::printf("walked / not walked: %.2f\n", median[1] / median[2]);
  return ok ? 0 : 1;
}
