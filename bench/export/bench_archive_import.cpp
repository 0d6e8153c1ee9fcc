// An article archive of small records (about 95 bytes each: source, review, date,
// title, address, section, an empty text, relevance, read) imported whole (the check
// pass and the write pass) into an empty article table, at 50 000, 100 000, 200 000
// and 400 000 records (other sizes: give them as arguments). Each size runs in a
// process of its own; printed: the seconds, the peak resident memory of the import and
// its growth above the start, and for both the ratio to the size before per doubling
// (linear time: about 2; flat memory: about 1). The check counts the records of the
// table afterwards.
// Run: build/bench/export/bench_archive_import [records...]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "export/jobs/article_archive.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "fresh_article_table.h"
#include "scale_run.h"
#include "store/article_view.h"
#include "store/cb_data.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

class NoPrompts : public HeadlessPrompts {
 public:
  int ChooseReview(const std::string&, const std::string&, const std::string&,
                   const std::vector<std::string>&) override {
    return 0;
  }
};

ArchiveRecord Record(long i) {
  ArchiveRecord r;
  r.source = "Sole";
  r.review = "Economia";
  r.date = static_cast<int32_t>(1709640000 + i * 60);
  r.title = "Articolo " + std::to_string(i);
  r.url = "https://news.example/" + std::to_string(i);
  r.section = "Mercati";
  r.relevance = 50;
  return r;
}

std::string g_folder;
std::unique_ptr<CCBData> g_db;

bool Prepare(long records, std::string& note) {
  if (!bench::FreshArticleTable("bench_archive_import", g_folder, g_db, note)) return false;
  // Written in slices, so that the file's bytes are not in this process's memory.
  std::FILE* out = std::fopen((g_folder + "archive.cva").c_str(), "wb");
  if (!out) {
    note = "the archive could not be written";
    return false;
  }
  std::string slice;
  for (long i = 0; i < records; ++i) {
    AppendArchiveRecord(slice, Record(i));
    if (slice.size() > (1u << 20) || i + 1 == records) {
      std::fwrite(slice.data(), 1, slice.size(), out);
      slice.clear();
    }
  }
  const bool written = std::fclose(out) == 0;
  if (!written) note = "the archive could not be written";
  return written;
}

bool Import(long records, std::string& note) {
  ArchiveImportState state;
  state.names["Economia"] = 1;
  state.choices = {"Economia"};
  NoPrompts prompts;
  const ArchiveImportResult result = ImportArchive(g_folder + "archive.cva", state, *g_db, prompts);
  if (result.outcome != ArchiveImportResult::kDone || result.imported != records) {
    note = result.message;
    return false;
  }
  return true;
}

bool Check(long records, std::string& note) {
  CCBArticle& a = g_db->articles;
  const bool opened = a.Open(1);
  const long count = opened ? a.table()->RecordCount() : -1;
  a.Close();
  g_db.reset();
  fs::remove_all(g_folder);
  note = std::to_string(count) + " articles in the table";
  return count == records;
}

}  // namespace
}  // namespace cv

int main(int argc, char** argv) {
  const std::vector<long> sizes = cvbench::SizesFrom(argc, argv, 1, {50000, 100000, 200000, 400000});
  const cvbench::Step step{cv::Prepare, cv::Import, cv::Check};
  return cvbench::PrintScale("article archive import, records of about 95 bytes, into an empty table", "records",
                             step, sizes)
             ? 0
             : 1;
}
