/*
 * Runs the archiving of old articles and switches the main window between the current and the
 * archived article table. Both work on the table the list reads from, so they stop a running
 * search and empty the list before touching it. AutoArchive takes the busy switches, lets
 * DecideAutoArchive settle whether to run, and hands a filled job to the window's worker; the view
 * commands rebind the database's article wrapper and refresh the tree.
 */
#include "maintenance/archive_commands.h"

#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "reviews/find_text.h"
#include "store/article_view.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {

namespace {

// Stops a running search and closes its windows; empties the list, whose rows come
// from the table that is about to change.
void ReleaseTheList(ArchiveWindows& windows) {
  PaneHost& host = ThePaneHost();
  // The search is stopped before the rows are forgotten, so it no longer runs over the list being
  // emptied.
  if (host.FindInArchiveRunning()) {
    host.StopFindInArchive();
    windows.CloseFindProgress();
  }
  if (ListPane* list = host.List()) list->ForgetRows();
}

// Clears both busy switches however the run ends.
struct BusyScope {
  BusyScope() {
    g_DatabaseBusy = true;
    g_ArchivingBusy = true;
  }
  // Released in reverse order: once the database reads as free, the archiving switch is already
  // clear.
  ~BusyScope() {
    g_ArchivingBusy = false;
    g_DatabaseBusy = false;
  }
};

// Shared by the run, the archive view and the menu state, so all three look in the same place.
std::string ArchiveFolder() { return g_Options.backupPath.empty() ? DataFolder() : g_Options.backupPath; }

}  // namespace

RepairUi ArchiveWindows::ArchiveRepairUi() {
  // The busy pointer is left to the callers: ShowArchivedArticles passes the database switch,
  // while AutoArchive passes null.
  RepairUi ui;
  ui.corruptPrompt = [] { return ThePrompts().CorruptTable(); };
  ui.errorBox = [](const std::string& text) {
    MessageRequest box;
    box.text = text;
    box.icon = PromptIcon::kStop;
    ThePrompts().Message(box);
  };
  return ui;
}

ArchiveDecision DecideAutoArchive(bool fromUser, COptionsData& options, const ArchiveAsk& ask, int64_t now) {
  ArchiveDecision d;
  options.lastBackup = now;
  if (fromUser) {
    d.run = true;
    return d;
  }
  if (options.autoBackup == 0) return d;
  // notifyBackup is stored inverted: 0 means the "don't ask" box is ticked.
  const bool tickedBefore = options.notifyBackup == 0;
  bool ticked = tickedBefore;
  const bool yes = ask(ticked, true);
  d.asked = !tickedBefore;
  // Example: an unticked box that is ticked with "no" stores notifyBackup 0 and autoBackup 0, so
  // later timer calls return early. A plain "no" changes neither switch, and the question comes
  // again.
  if (ticked != tickedBefore) {
    options.notifyBackup = ticked ? 0 : 1;
    options.autoBackup = yes ? 1 : 0;
    d.switchesChanged = true;
  }
  d.run = yes;
  return d;
}

bool AutoArchive(bool fromUser, ArchiveWindows& windows) {
  // Tested before BusyScope, which sets two of these same switches. The scope then covers the
  // question as well, so a timer call arriving while the prompt is open is refused.
  if (ArchiveTableShown() || g_DatabaseBusy || g_ArchivingBusy || windows.NetworkBusy()) return false;
  BusyScope busy;
  PaneHost& host = ThePaneHost();
  const ArchiveAsk ask = [&host](bool& remembered, bool rememberedYes) {
    host.HideCategoryWindow();
    const int answer = ThePrompts().AskYesNoRemembered(LoadResString(kTextArchiveQuestion), rememberedYes, remembered);
    host.ShowCategoryWindow();
    return answer == kAnswerYes;
  };
  const ArchiveDecision decision = DecideAutoArchive(fromUser, g_Options, ask, NowSeconds());
  // Saved before the answer is looked at: the new archiving time and the switches have to be kept
  // after a "no" too.
  g_Options.Save();
  if (!decision.run) return false;
  ReleaseTheList(windows);

  ArchiveJob job;
  job.dataFolder = DataFolder();
  // An open database decides the folder, so the run works on the table actually in use.
  if (CCBData* db = host.Database()) job.dataFolder = db->dataFolder;
  job.archiveFolder = ArchiveFolder();
  job.months = g_Options.backupMonths;
  job.deleteOnly = g_Options.deleteArticles != 0;
  job.archiveCheck = windows.ArchiveRepairUi();
  job.archiveCheck.databaseBusy = nullptr;  // the run holds the switch already
  job.compaction = windows.CompactionKeys();

  host.HideCategoryWindow();
  const ArchiveOutcome outcome = windows.RunArchiving(job);
  // The compaction was full: the deletions counted since the last one are gone.
  if (outcome.compaction >= 0) g_Settings.deletedArticles = 0;
  host.ShowCategoryWindow();
  windows.RefreshTree();
  return true;
}

bool ShowArchivedArticles(ArchiveWindows& windows) {
  PaneHost& host = ThePaneHost();
  ReleaseTheList(windows);
  windows.CloseDetachedArticle();
  if (ArchiveTableShown()) return true;
  CCBData* db = host.Database();
  if (db == nullptr || windows.NetworkBusy() || g_DatabaseBusy) return false;
  const std::string folder = ArchiveFolder();
  // Set before the check, because ShowCurrentArticles returns early unless the archive counts as
  // shown; the fallback below depends on it.
  SetShownArticleTable({kArchiveTable, folder});
  db->articles.SetUpTable(&db->engine(), folder, kArchiveTable);
  host.HideCategoryWindow();
  RepairUi repair = windows.ArchiveRepairUi();
  repair.databaseBusy = &g_DatabaseBusy;
  const bool usable = CheckArchiveTable(db->articles, repair);
  if (usable) {
    windows.RefreshTree();
  } else {
    // Binds the current table again and refreshes the tree itself, so the tree is refreshed once
    // on either path.
    ShowCurrentArticles(windows);
  }
  host.ShowCategoryWindow();
  return usable;
}

void ShowCurrentArticles(ArchiveWindows& windows) {
  PaneHost& host = ThePaneHost();
  ReleaseTheList(windows);
  windows.CloseDetachedArticle();
  if (!ArchiveTableShown()) return;
  ShowCurrentArticleTable();
  // Without an open database only the choice of table changes.
  if (CCBData* db = host.Database()) db->articles.SetUpTable(&db->engine(), db->dataFolder, kArticlesTable);
  windows.RefreshTree();
}

ArchiveMenuState ArchivedArticlesState(bool networkBusy) {
  ArchiveMenuState s;
  // Tests only that the file exists; whether it is usable is found out by CheckArchiveTable when
  // the view opens.
  s.enabled = !networkBusy && FileExists(xbase::Table::ResolveFile(ArchiveFolder() + kArchiveTable, ".DBF"));
  s.checked = ArchiveTableShown();
  return s;
}

// The opposite of the mark in ArchivedArticlesState, so exactly one item of the pair is checked.
ArchiveMenuState CurrentArticlesState() { return {true, !ArchiveTableShown()}; }

}  // namespace cv
