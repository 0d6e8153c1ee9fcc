#include "store/archiving.h"

#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "platform/string_table.h"
#include "platform/xbase/expr.h"
#include "store/cb_relation.h"
#include "store/clock.h"

namespace cv {

std::atomic<bool> g_DatabaseBusy{false};
std::atomic<bool> g_ArchivingBusy{false};

namespace {

CalendarDate LocalToday() {
  std::tm tm{};
  ToLocalTime(NowSeconds(), tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

long DayNumber(const CalendarDate& d) { return xbase::JulianDay(d.year, d.month, d.day); }

// The record numbers of the live old articles, in record order.
std::vector<long> OldRecords(CCBArticle& articles, int months) {
  std::vector<long> records;
  CRelation walk;
  if (!walk.Init(&articles, ArchiveSelection(months, articles.TableName()), "", true)) return records;
  for (bool more = walk.Top(0); more; more = walk.Skip(0)) records.push_back(articles.RecNo());
  walk.Free();
  return records;
}

// Copies the current record of `from` (read in raw mode) into a new record of `to`.
// The memo goes over byte for byte (abstract, compression and attachment unchanged)
// and is written before the record that points at it; a failed memo write fails the
// copy, so that the original is never deleted for a copy without its text.
bool CopyArticle(CCBArticle& from, CCBArticle& to) {
  to.skipText = true;
  if (!to.AddNew()) return false;
  to.reviewId = from.reviewId;
  to.date = from.date;
  to.artDate = from.artDate;
  to.source = from.source;
  to.section = from.section;
  to.title = from.title;
  to.author = from.author;
  to.url = from.url;
  to.frame = from.frame;
  to.read = from.read;
  to.category = from.category;
  to.relevance = from.relevance;
  xbase::Table& t = *to.table();
  if (!from.blob.empty() && t.WriteMemo(t.FieldIndex("TEXT"), from.blob) != 0) return false;
  return to.Update();
}

// Makes the copies so far durable, then deletes their originals.
bool CommitBatch(CCBArticle& articles, CCBArticle* archive, std::vector<long>& pending, int& moved) {
  if (pending.empty()) return true;
  if (archive != nullptr && archive->table()->Flush() != 0) {
    pending.clear();
    return false;
  }
  articles.skipText = true;
  articles.rawText = false;
  bool ok = true;
  for (const long recno : pending) {
    if (!articles.Go(recno)) {
      ok = false;
      continue;
    }
    articles.DeleteRecord();
    ++moved;
  }
  pending.clear();
  articles.rawText = true;
  articles.skipText = false;
  return articles.table()->Flush() == 0 && ok;
}

// Bytes of an empty table of the article layout and of one of its records.
long EmptyTableBytes(long* recordBytes) {
  long record = 1;
  for (const FieldSpec& f : CCBArticle::kFields) record += f.width;
  *recordBytes = record;
  return 32 + 32 * static_cast<long>(std::size(CCBArticle::kFields)) + 1;
}

}  // namespace

bool CheckArchiveTable(CCBArticle& archive, const RepairUi& ui) {
  const std::string dbf = xbase::Table::ResolveFile(archive.GetPath(), ".DBF");
  struct stat st {};
  long record = 0;
  const long empty = EmptyTableBytes(&record);
  // A data file too short for one record and without fields holds nothing to lose,
  // unless the table is partly the copy of a repair whose swap is pending: its memo and
  // index are then the copy's, which the swap still needs.
  const std::string path = archive.GetPath();
  if (!SwapPending(path.substr(0, path.rfind('/') + 1), archive.TableName()) && ::stat(dbf.c_str(), &st) == 0 &&
      st.st_size < empty + record && CCBFile::ReadFieldCount(dbf) == 0) {
    for (const char* ext : {".DBF", ".CDX", ".FPT"})
      std::remove(xbase::Table::ResolveFile(archive.GetPath(), ext).c_str());
  }
  return CheckAndRepair(archive, ui);
}

CalendarDate ArchiveThresholdDate(int months) {
  const CalendarDate today = LocalToday();
  // The last day of the month months + 1 back is the day before the first of the
  // month `months` back.
  int year = today.year;
  int month = today.month - months;
  while (month < 1) {
    month += 12;
    --year;
  }
  CalendarDate out;
  xbase::CivilDate(xbase::JulianDay(year, month, 1) - 1, out.year, out.month, out.day);
  return out;
}

int DaysBackForMonths(int months) {
  return static_cast<int>(DayNumber(LocalToday()) - DayNumber(ArchiveThresholdDate(months)));
}

std::string ArchiveSelection(int months, const std::string& table) {
  const CalendarDate d = ArchiveThresholdDate(months);
  char text[96];
  std::snprintf(text, sizeof text, "%s->DATE<STOD('%04d%02d%02d')", table.c_str(), d.year, d.month, d.day);
  return text;
}

int CountOldArticles(CCBArticle& articles, int months) {
  articles.skipText = true;
  if (!articles.Open(1)) {
    articles.skipText = false;
    return 0;
  }
  articles.set_no_exchange(true);
  int count = 0;
  CRelation walk;
  if (walk.Init(&articles, ArchiveSelection(months, articles.TableName()), "", false)) {
    for (bool more = walk.Top(0); more; more = walk.Skip(0)) ++count;
  }
  walk.Free();
  articles.Close();
  articles.skipText = false;
  return count;
}

ArchiveOutcome ArchiveOldArticles(const ArchiveJob& job, ArchiveProgress& ui) {
  ArchiveOutcome outcome;
  xbase::Engine engine;
  PrepareEngine(engine);
  CCBArticle articles;
  articles.SetUpTable(&engine, job.dataFolder, kArticlesTable);

  ui.SetRange(0);
  ui.SetStatus(LoadResString(kTextArchivingRunning));

  articles.skipText = true;
  if (!articles.Open(0)) {
    outcome.articlesUnusable = true;
  } else {
    const std::vector<long> old = OldRecords(articles, job.months);
    outcome.found = static_cast<int>(old.size());
    ui.SetRange(outcome.found);
    if (!old.empty()) {
      CCBArticle archive;
      bool archiveReady = job.deleteOnly;
      if (!job.deleteOnly) {
        MakeDirs(job.archiveFolder);
        archive.SetUpTable(&engine, job.archiveFolder, kArchiveTable);
        archiveReady = CheckArchiveTable(archive, job.archiveCheck) && archive.Open(0);
        outcome.archiveUnusable = !archiveReady;
        // The copies reach the disk together, batch by batch (CommitBatch flushes).
        if (archiveReady) archive.BeginStoreSeries();
      }
      if (archiveReady) {
        articles.skipText = false;
        articles.rawText = true;
        std::vector<long> pending;
        const size_t batch = static_cast<size_t>(job.flushEvery > 0 ? job.flushEvery : 1);
        long done = 0;
        for (const long recno : old) {
          if (!articles.Go(recno) || articles.table()->Deleted()) {
            ui.SetPosition(++done);
            continue;
          }
          if (!job.deleteOnly && !CopyArticle(articles, archive)) {
            // The article whose copy failed stays in ARTICLES.
            outcome.writeFailed = true;
            break;
          }
          pending.push_back(recno);
          ui.SetPosition(++done);
          if (ui.CancelRequested()) {
            outcome.cancelled = true;
            break;
          }
          if (pending.size() >= batch &&
              !CommitBatch(articles, job.deleteOnly ? nullptr : &archive, pending, outcome.moved)) {
            outcome.writeFailed = true;
            break;
          }
        }
        if (!CommitBatch(articles, job.deleteOnly ? nullptr : &archive, pending, outcome.moved))
          outcome.writeFailed = true;
        articles.rawText = false;
      }
      archive.Close();
    }
    articles.skipText = false;
    articles.Close();
  }
  if (outcome.cancelled) return outcome;

  // The whole table is compacted, also when nothing was old enough.
  ui.SetRange(0);
  ui.EnableCancel(false);
  int32_t force = -1;
  CompactionUi compactionUi;
  compactionUi.status = [&ui](const std::string& text) { ui.SetStatus(text); };
  compactionUi.progress = ui.CompactionProgress();
  articles.set_modified(true);
  outcome.compaction = CompactOnClose(articles, force, compactionUi, job.compaction);
  ui.EnableCancel(true);
  return outcome;
}

}  // namespace cv
