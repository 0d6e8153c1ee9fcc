// Archiving of old articles: the articles dated before a threshold move out of
// ARTICLES into ARCHIVE, a table of the same layout in the archive folder, and
// ARTICLES is compacted afterwards.
//
// Invariants:
// - The run binds article wrappers of its own (ARTICLES in the data folder, ARCHIVE
//   in the archive folder) on an engine context of its own: it never moves the
//   program's wrappers, so nothing another thread holds is re-bound under it.
// - An article leaves ARTICLES only after its copy in ARCHIVE has been written and
//   flushed to disk; the copies are made durable a batch at a time, then the originals
//   of that batch are deleted. Wherever the run is cut (a crash, a full disk), every
//   article is in at least one of the two tables.
// - The copy carries the TEXT memo's bytes unchanged (abstract, compression and
//   attachment as they were).
// - A cancel ends the run after the article in hand; nothing is compacted then.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "store/cb_article.h"
#include "store/cb_data.h"
#include "store/table_repair.h"

namespace cv {

// Set while a repair or an archiving run works on the article tables.
extern std::atomic<bool> g_DatabaseBusy;
// Set while an archiving run works: a download run or a reload that would start is
// refused meanwhile (and asked for again later).
extern std::atomic<bool> g_ArchivingBusy;

// Texts of the archiving run.
inline constexpr int kTextArchivingRunning = 279;  // "Archiviazione in corso..."
inline constexpr int kTextArchiveQuestion = 280;   // "Vuoi eseguire l'archiviazione automatica ..."

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// The threshold of `months` (1 to 24): the last day of the month that lies months + 1
// calendar months before the current local month. Articles dated before it are old.
// Worked on the calendar, so days of 23 or 25 hours change nothing.
CalendarDate ArchiveThresholdDate(int months);
// The number of days from today back to that threshold date.
int DaysBackForMonths(int months);
// The selection of the old articles on a table aliased `table`:
// "ARTICLES->DATE<STOD('YYYYMMDD')".
std::string ArchiveSelection(int months, const std::string& table = kArticlesTable);

// Makes sure ARCHIVE, to which the wrapper is bound, exists and opens (made when
// missing, repaired with the user's consent when damaged). A data file whose header
// cannot be read and that is too short to hold one article holds nothing: a crash
// right after the table was made can leave it so, and it is made anew instead of
// being refused for ever.
bool CheckArchiveTable(CCBArticle& archive, const RepairUi& ui);

// Live articles of the wrapper's table older than the threshold; 0 when the table does
// not open. The wrapper is opened for reading and closed again.
int CountOldArticles(CCBArticle& articles, int months);

// The progress window of a run, as the worker sees it. Every call comes from the
// worker's thread.
class ArchiveProgress {
 public:
  virtual ~ArchiveProgress() = default;
  virtual void SetStatus(const std::string& text) = 0;
  // Range 0..high, position 0.
  virtual void SetRange(long high) = 0;
  virtual void SetPosition(long position) = 0;
  // "Annulla" while the articles move; off while ARTICLES is compacted.
  virtual void EnableCancel(bool on) = 0;
  virtual bool CancelRequested() = 0;
  // The progress of the compaction's pack and memo compression (null: none shown).
  virtual xbase::ProgressSink* CompactionProgress() { return nullptr; }
};

struct ArchiveJob {
  std::string dataFolder;     // folder of ARTICLES, with its separator
  std::string archiveFolder;  // folder of ARCHIVE, with its separator; made when missing
  int months = 3;
  // "Elimina permanentemente": the old articles are deleted without a copy.
  bool deleteOnly = false;
  // Copies made durable in ARCHIVE before their originals are deleted.
  int flushEvery = 64;
  // The check of ARCHIVE (the repair prompt, its progress, the error box).
  RepairUi archiveCheck;
  // Ctrl held: no compaction.
  CompactionEnv compaction;
};

struct ArchiveOutcome {
  int found = 0;        // old articles selected
  int moved = 0;        // gone from ARTICLES (copied first unless deleting)
  bool cancelled = false;
  bool archiveUnusable = false;  // ARCHIVE could not be made or repaired: nothing moved
  bool writeFailed = false;      // a copy or a flush failed: the walk ended there
  bool articlesUnusable = false; // ARTICLES did not open
  // CompactOnClose's result (0 nothing, 1 pack, 2 full); -1 when it was not reached.
  int compaction = -1;
};

// The archiving run (the progress window's worker). The caller resets the deletion
// counter when the compaction was reached (outcome.compaction >= 0).
ArchiveOutcome ArchiveOldArticles(const ArchiveJob& job, ArchiveProgress& ui);

}  // namespace cv
