/*
 * Connects the maintenance commands of the core with the windows of one frame. The core calls back
 * through the overrides, which either open a dialog over the frame or pass the request to a hook.
 * A hook left empty is skipped, because calling an empty std::function throws.
 */
#include "maintenance/ui/maintenance_windows.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include "maintenance/ui/backup_progress.h"
#include "maintenance/ui/modify_article_dlg.h"
#include "platform/ui/dialog_text.h"
#include "panes/ui/pane_art.h"

namespace cv {

// find_ is built from the member hooks_, not from the parameter, which has been moved from by
// then. This relies on hooks_ being declared before find_.
MaintenanceWindows::MaintenanceWindows(wxWindow* frame, MaintenanceHooks hooks)
    : frame_(frame), hooks_(std::move(hooks)), find_(frame, hooks_.hasTreePane, hooks_.statusAnimation) {}

MaintenanceWindows::~MaintenanceWindows() { StopFind(); }

bool MaintenanceWindows::FindInArchive() { return OnFindInArchive(find_, search_); }

void MaintenanceWindows::StopFind() {
  // The search goes first, since its worker reports into the state that find_ owns.
  search_.Stop();
  find_.CloseFindProgress();
}

bool MaintenanceWindows::NetworkBusy() { return hooks_.networkBusy && hooks_.networkBusy(); }

ArchiveOutcome MaintenanceWindows::RunArchiving(const ArchiveJob& job) {
  return RunArchivingWithProgress(frame_, job);
}

void MaintenanceWindows::RefreshTree() {
  if (hooks_.refreshTree) hooks_.refreshTree();
}

void MaintenanceWindows::CloseDetachedArticle() {
  if (hooks_.closeDetachedArticle) hooks_.closeDetachedArticle();
}

CompactionEnv MaintenanceWindows::CompactionKeys() {
  CompactionEnv env;
  // The keys are read when the core asks, not when this is built. The lambdas capture nothing, so
  // the result does not depend on this object.
  env.ctrlDown = [] { return wxGetKeyState(WXK_CONTROL); };
  env.shiftDown = [] { return wxGetKeyState(WXK_SHIFT); };
  return env;
}

bool MaintenanceWindows::EditArticleData(ArticleDataValues& values) {
  // The dialog edits a copy; `values` is overwritten only after OK.
  CModifyArticle dialog(frame_, values, LoadArticleDataLists());
  if (dialog.ShowModal() != wxID_OK) return false;
  values = dialog.Values();
  return true;
}

void MaintenanceWindows::RefillList(int row) {
  if (hooks_.refillList) hooks_.refillList(row);
}

void MaintenanceWindows::Notice(const std::string& text) {
  ProductMessage(frame_, FromCore(text));
}

std::string MaintenanceWindows::ExtractText(const std::string& page, const std::string& title) {
  // The qualified name calls the base class version; without it this method would call itself.
  return hooks_.extractText ? hooks_.extractText(page, title) : ArticleDataWindows::ExtractText(page, title);
}

}  // namespace cv
