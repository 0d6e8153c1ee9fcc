// The checks of the tables at start-up and the close of the database at the end,
// with their wait windows: the small tables are compacted, an article table of an
// older layout is offered its conversion, every table must open (a damaged one is
// recovered with the user's consent), and the close compacts behind a wait window.
// The long jobs (recovery, conversion, close) run on a worker thread while the
// user-interface thread keeps serving its events (Prompts::PumpUntil).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/prompts.h"
#include "platform/xbase/xbase.h"
#include "store/cb_data.h"

namespace cv {

inline constexpr int kTextUpgrading = 363;      // "Aggiornamendo del database in corso..."
inline constexpr int kTextArchiveCorrupt = 500;

// Moves a worker's progress into a wait window.
class WaitProgress : public xbase::ProgressSink {
 public:
  explicit WaitProgress(WaitWindow& wait) : wait_(wait) {}
  void Range(long low, long high) override { wait_.SetRange(low, high); }
  void Position(long position) override { wait_.SetPosition(position); }

 private:
  WaitWindow& wait_;
};

// Packs and compresses the memo of QUERIES, QUERYSTR, SECTIONS, PAPERS, QVIEWS,
// VIEWS, RSS and URLS; a table that does not open is passed over. The article table is
// compacted only when the database closes.
void CompactSmallTables(CCBData& db);

// An 11- or 13-field article table is offered its conversion; true when the table
// needs none or was converted.
bool CheckTableUpgrade(CCBArticle& articles, Prompts& prompts);
// Converts the article table on a worker behind the conversion wait window.
bool UpgradeDatabaseWithWait(CCBArticle& articles, Prompts& prompts);

// True when the table can be used: it opens (for reading when its data file is read
// only), or neither its data nor its index file existed and it was created empty, or it
// was damaged and the user let it be recovered and it opens afterwards. A swap that a
// crash cut short is completed first. A table that holds the traces of an unfinished
// change whose repair the disk refuses to write (full, failing) is not offered a
// repair that cannot work: when it reads, it is usable for reading, and
// *writesRefused (when given) gets the system's words for the refusal.
bool CheckAndRepairTable(CCBFile& table, Prompts& prompts, std::string* writesRefused = nullptr);

// Closes the database on a worker behind the closing wait window: the classifier is
// saved (through `saveClassifier`), the article table compacted by the deletion counter
// and the other tables that lost records packed. The counter's new value is written as
// "nArticleDeteles". `modifiers` tells whether Ctrl or Shift is held. False when a
// compaction that was due could not be done (the log says why).
bool CloseDatabaseWithWait(std::unique_ptr<CCBData>& db, Prompts& prompts,
                           const std::function<void()>& saveClassifier, const CompactionEnv& modifiers);

}  // namespace cv
