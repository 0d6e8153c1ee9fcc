// The main window's archiving commands: automatic archiving with its question (the
// frame's timer, the end of a download run, the options page's "archive now"), the
// archive view ("Articoli archiviati", 40152) and back ("Articoli correnti", 40153),
// and what their menu items show.
//
// Rules kept here:
// - Archiving is refused while the archive is shown, while the database is busy (a
//   repair or another archiving run) and while a download run or a reload holds the
//   article table; a run is to be refused while g_ArchivingBusy is set, so neither
//   ever changes the table under the other.
// - The archive view binds only the main database's article wrapper (and through the
//   shown table, the list's cache); it is refused while a run or a reload works.
// - Everything here runs on the user-interface thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "store/archiving.h"

namespace cv {

class COptionsData;

// ---- the question of automatic archiving ----

// The question, as the prompts ask it: with `remembered` set nothing is shown and
// `rememberedYes` answers; afterwards `remembered` holds the state of the box.
using ArchiveAsk = std::function<bool(bool& remembered, bool rememberedYes)>;

struct ArchiveDecision {
  bool asked = false;            // the question was on the screen
  bool run = false;              // the archiving run goes ahead
  bool switchesChanged = false;  // "bAutoBackup"/"bNotifyBackup" changed
};
// The question's part of AutoArchive on `options`: the last archiving time becomes
// `now` in every case. From the user (fromUser) nothing is asked and the run goes
// ahead. From the timer the run needs automatic archiving on: while it is off nothing
// is asked (the question's yes could start nothing); otherwise the question is asked
// unless its box was ticked, whose remembered answer is yes. A change of the box
// stores "don't ask" and the answer as the switches.
ArchiveDecision DecideAutoArchive(bool fromUser, COptionsData& options, const ArchiveAsk& ask, int64_t now);

// ---- the commands ----

// What the commands need of the main window besides the panes' host (the database,
// the list pane, the categories window, the find in the archive).
class ArchiveWindows {
 public:
  virtual ~ArchiveWindows() = default;
  // A download run or a reload holds the article table.
  virtual bool NetworkBusy() = 0;
  // Shows the archiving progress window modally while `job` runs on a worker thread;
  // returns once the worker has ended (also after "Annulla"), with its outcome.
  virtual ArchiveOutcome RunArchiving(const ArchiveJob& job) = 0;
  // The tree pane filled again.
  virtual void RefreshTree() = 0;
  // The search's progress window and animation, once the search was stopped.
  virtual void CloseFindProgress() {}
  // The article window opened on its own, outside the main window.
  virtual void CloseDetachedArticle() {}
  // Ctrl held: the compaction after the run is left out.
  virtual CompactionEnv CompactionKeys() { return {}; }
  // The prompts of the archive table's check (repair, error box).
  virtual RepairUi ArchiveRepairUi();
};

// CMainFrame::AutoArchive: true when an archiving run took place.
bool AutoArchive(bool fromUser, ArchiveWindows& windows);

// 40152 "Articoli archiviati": the list and the tree show ARCHIVE of the archive folder;
// back to the current articles when ARCHIVE cannot be used. False when refused.
bool ShowArchivedArticles(ArchiveWindows& windows);
// 40153 "Articoli correnti": back to ARTICLES of the data folder.
void ShowCurrentArticles(ArchiveWindows& windows);

struct ArchiveMenuState {
  bool enabled = false;
  bool checked = false;  // the chosen item of the radio pair
  bool operator==(const ArchiveMenuState&) const = default;
};
// 40152 is enabled when the archive folder holds ARCHIVE.DBF and no run or reload
// works; 40153 always; the checked one is the table shown.
ArchiveMenuState ArchivedArticlesState(bool networkBusy);
ArchiveMenuState CurrentArticlesState();

}  // namespace cv
