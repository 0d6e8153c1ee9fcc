// The main window's category commands; see frame_categories.h.
#include "app/ui/frame_categories.h"

#include <wx/utils.h>

#include "app/learning_ports.h"
#include "app/main_commands.h"
#include "app/ui/frame_command_host.h"
#include "app/ui/main_frame.h"
#include "classify/bayes.h"
#include "classify/categories.h"
#include "classify/ui/priors_dlg.h"
#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "panes/ui/category_dlg.h"
#include "panes/ui/float_category.h"
#include "platform/string_table.h"
#include "platform/text_numbers.h"

namespace cv {

namespace {

// Ctrl as the keyboard holds it now (the commands ask once, as they start).
class WxKeyState : public KeyState {
 public:
  bool CtrlHeld() const override { return wxGetKeyState(WXK_CONTROL); }
};

const char* const kLearningCaption = "Classificazione automatica";
const char* const kTableUnavailable =
    "Impossibile aprire l'archivio degli articoli: nessun articolo \xE8 stato modificato.";

enum class Learning { kLearn, kForget, kClassify };

// One path for the three learning commands: the selected rows, the article table and the
// classifier are wrapped in adapters made for this run, and the chosen function works through
// them. Without a list pane nothing happens.
void RunLearning(FrameCommandHost& host, Learning what) {
  ListPane* list = host.List();
  if (!list) return;
  // The commands write the article table, as a running find in the archive does.
  if (host.FindRunning()) host.StopFind();
  CCBData* db = host.Database();
  // Checked before the table adapter is built, since that one needs a real database to refer to.
  if (!db) {
    ThePaneHost().Notice(kLearningCaption, kTableUnavailable);
    return;
  }
  ListLearningRows rows(*list);
  ArticleLearningTable table(*db, *list);
  BayesLearningClassifier classifier(TheBayesClassifier());
  const WxKeyState keys;
  LearningResult result;
  switch (what) {
    case Learning::kLearn: result = LearnSelected(rows, table, classifier, keys, host.ArchiveView()); break;
    case Learning::kForget: result = ForgetSelected(rows, table, classifier, keys, host.ArchiveView()); break;
    // Classifying takes neither the state of Ctrl nor that of the archive view; learning and
    // forgetting take both.
    case Learning::kClassify: result = ClassifySelectedNow(rows, table, classifier); break;
  }
  // Comes before the notices and on every outcome, so the list is redrawn even when the command
  // ends with a message.
  list->Port().Invalidate();
  if (result.status == LearningResult::Status::kTableUnavailable)
    ThePaneHost().Notice(kLearningCaption, kTableUnavailable);
  else if (result.stale > 0)
    ThePaneHost().Notice(LoadResString(IDS_CANNOT_CONTINUE), LoadResString(IDS_ROWS_GONE));
}

}  // namespace

void RunCategoryEditor(CMainFrame& frame) {
  // Looks the floating window up at each call, because it may be absent or may have changed while
  // the editor was open.
  auto refill = [&frame] {
    if (CFloatCategory* floating = frame.CategoryWindow()) floating->Fill();
  };
  frame.WithCategoriesHidden([&] {
    CCategoryDlg dialog(&frame, TheCategories(), [](int32_t id, std::string* error) { return DeleteCategory(id, error); },
                        refill);
    dialog.ShowModal();
  });
  // Saving must come before loading: read first, the stored table would replace the edits just
  // made. Both happen however the editor was closed.
  SaveCategories();
  LoadCategories();
  // Filled once more after the reload, so that the floating list shows the table just read.
  refill();
  if (ListPane* list = ThePaneHost().List()) list->Port().Invalidate();
}

void ShowPriorsDialog(wxWindow* parent, int32_t reviewId) {
  // The dialog is handed the same classifier that the learning commands work with.
  CDlgPrioriBoost dialog(parent, TheBayesClassifier(), TheCategories(), reviewId, LocaleDecimalSeparator());
  dialog.ShowModal();
}

// The handlers keep references to the frame and the host, so both must live as long as the
// handlers can be called. They ignore the id passed in, each having its action fixed here.
void InstallCategoryCommands(CMainFrame& frame, FrameCommandHost& host) {
  frame.SetCommandHandler(kCmdDefineCategories, [&frame](int) { RunCategoryEditor(frame); });
  frame.SetCommandHandler(kCmdLearn, [&host](int) { RunLearning(host, Learning::kLearn); });
  frame.SetCommandHandler(kCmdUnlearn, [&host](int) { RunLearning(host, Learning::kForget); });
  frame.SetCommandHandler(kCmdClassifyNow, [&host](int) { RunLearning(host, Learning::kClassify); });
}

}  // namespace cv
