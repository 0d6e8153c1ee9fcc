/*
 * Works out a command's enabled, checked and text state from a UiSnapshot alone. EvaluateCommand
 * hands the id to Rules, which tests the id ranges first (colour marks, text sizes, faces) and
 * then switches over single ids, passing those that depend on the selection to helpers such as
 * Delete or Print; the handler test comes last and can only disable. An optional left empty in the
 * answer means that the frame keeps what it shows. The functions at the end map ids to sizes,
 * faces and help topics and tell which commands write to the archive. Nothing is kept between
 * calls.
 */
#include "app/command_state.h"

#include "app/appearance.h"
#include "app/main_commands.h"
#include "platform/cp1252.h"
#include "platform/help_contexts.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// String-table texts of the commands whose text follows the selection.
enum : int {
  kTextActivate = 175,
  kTextDeactivate = 176,
  kTextDeleteArticles = 184,
  kTextDeleteArticle = 185,
  kTextDeleteReview = 186,
  kTextDeleteFilter = 187,
  kTextDelete = 188,
  kTextReviewProperties = 190,
  kTextFilterProperties = 191,
  kTextProperties = 192,
  kTextPrintFilter = 193,
  kTextPrintArticle = 194,
  kTextPrint = 195,
  kTextSendFilter = 198,
  kTextSendArticle = 199,
  kTextSend = 200,
  kTextSendReview = 291,
  kTextPrintReview = 292,
  kTextLearned = 358,
  kTextNotLearned = 359,
  kTextLearnState = 360,
  kTextPublish = 514,
  kTextPublishReview = 515,
};

// Tenths of a point, in the order of the size command ids: kCmdTextSizeFirst + 2 means 100. A
// change here must go together with the ids and with the loop bound of 7 in CommandOfTextSize.
constexpr int kTextSizes[] = {85, 90, 100, 110, 120, 130, 140};

// The string table holds code page 1252 while CommandState::text is UTF-8, so texts pass through
// here.
std::string Text(int id) { return Cp1252ToUtf8(LoadResString(id)); }

CommandState On() { return {true, {}, {}}; }
// Sets no text, so the frame keeps the one an earlier evaluation gave the command.
CommandState Enabled(bool on) { return {on, {}, {}}; }
CommandState WithText(bool on, int textId) { return {on, {}, Text(textId)}; }
CommandState Checked(bool on, bool check) { return {on, check, {}}; }
CommandState Unchanged() { return {}; }

bool InTree(const UiSnapshot& ui) { return ui.focus == FocusArea::kTree; }
bool IsFilterKind(TreeSelection s) { return s == TreeSelection::kFilter || s == TreeSelection::kFilterReview; }
bool IsReviewKind(TreeSelection s) { return s == TreeSelection::kReview || s == TreeSelection::kFilterReview; }
bool HasFocus(const UiSnapshot& ui) { return ui.focus != FocusArea::kNone; }

// An article row is the target: tree pane, a focus, the list and its focused and
// selected row.
bool NeedsArticle(const UiSnapshot& ui) {
  // The focus may be in any area, the tree included; only kNone fails.
  return ui.treePane && HasFocus(ui) && ui.rightSplitter && ui.focusedSelectedRow;
}
bool NeedsList(const UiSnapshot& ui) { return ui.rightSplitter; }
bool ListNotEmpty(const UiSnapshot& ui) { return ui.rightSplitter && ui.listRows > 0; }

CommandState Properties(const UiSnapshot& ui) {
  // Puts the general text back once the focus leaves the tree, so that the text for a filter or
  // review does not linger.
  if (!InTree(ui)) return WithText(false, kTextProperties);
  switch (ui.selection) {
    case TreeSelection::kReview:
    case TreeSelection::kFilterReview: return WithText(true, kTextReviewProperties);
    case TreeSelection::kFilter: return WithText(true, kTextFilterProperties);
    default: return WithText(false, kTextProperties);
  }
}

// While the tree has the focus its selection decides first. A date node and a review under a
// filter get the text for deleting articles; only a review under the history root gets the one for
// deleting the review.
CommandState Delete(const UiSnapshot& ui) {
  if (!ui.treePane || !HasFocus(ui)) return Unchanged();
  if (InTree(ui)) {
    switch (ui.selection) {
      case TreeSelection::kReview: return WithText(true, kTextDeleteReview);
      case TreeSelection::kDateNode:
      case TreeSelection::kFilterReview: return WithText(true, kTextDeleteArticles);
      case TreeSelection::kFilter: return WithText(true, kTextDeleteFilter);
      // The history root and an empty selection leave the decision to the list row below, as when
      // the focus is outside the tree.
      default: break;
    }
  }
  return ui.rightSplitter && ui.focusedSelectedRow ? WithText(true, kTextDeleteArticle) : WithText(false, kTextDelete);
}

CommandState EnableQuery(const UiSnapshot& ui) {
  if (!IsReviewKind(ui.selection)) return Enabled(false);
  // The text names the action, not the state: a review that is switched off offers activation.
  return WithText(true, ui.reviewDisabled ? kTextActivate : kTextDeactivate);
}

CommandState Print(const UiSnapshot& ui) {
  if (!ui.mainSplitter || !HasFocus(ui)) return Unchanged();
  // Must come before the row test: a row still selected in the list would otherwise offer to print
  // an article while the tree stands on a review or the history root.
  if (InTree(ui) && (ui.selection == TreeSelection::kReview || ui.selection == TreeSelection::kHistoryRoot))
    return WithText(false, kTextPrint);
  CommandState s;
  if (InTree(ui) && IsFilterKind(ui.selection)) {
    s = WithText(true, ui.selection == TreeSelection::kFilterReview ? kTextPrintReview : kTextPrintFilter);
  } else if (ui.rightSplitter && ui.focusedSelectedRow) {
    s = WithText(true, kTextPrintArticle);
  } else {
    return WithText(false, kTextPrint);
  }
  // A running print also replaces the text chosen above with the general one, so the disabled
  // command names no target.
  return ui.printRunning ? WithText(false, kTextPrint) : s;
}

// Decides in the same order as Print, but also needs the tree pane and takes no notice of a
// running print.
CommandState SendMail(const UiSnapshot& ui) {
  if (!ui.mainSplitter || !ui.treePane || !HasFocus(ui)) return Unchanged();
  if (InTree(ui) && (ui.selection == TreeSelection::kReview || ui.selection == TreeSelection::kHistoryRoot))
    return WithText(false, kTextSend);
  if (InTree(ui) && IsFilterKind(ui.selection))
    return WithText(true, ui.selection == TreeSelection::kFilterReview ? kTextSendReview : kTextSendFilter);
  return ui.rightSplitter && ui.focusedSelectedRow ? WithText(true, kTextSendArticle) : WithText(false, kTextSend);
}

CommandState Publish(const UiSnapshot& ui) {
  if (!ui.mainSplitter || !ui.treePane || !HasFocus(ui)) return Unchanged();
  // A review under a filter qualifies wherever the focus is, a filter only while the tree has it.
  const bool on = IsFilterKind(ui.selection) && (ui.selection == TreeSelection::kFilterReview || InTree(ui));
  return WithText(on, on ? kTextPublishReview : kTextPublish);
}

CommandState Export(const UiSnapshot& ui) {
  if (!ui.mainSplitter || !ui.treePane || !HasFocus(ui)) return Unchanged();
  return Enabled(InTree(ui) && IsFilterKind(ui.selection));
}

CommandState ExportArticles(const UiSnapshot& ui) {
  if (!ui.treePane || !HasFocus(ui)) return Unchanged();
  // Reviews and date nodes count here in addition to the kinds Export takes; the history root does
  // not.
  const bool node = ui.selection == TreeSelection::kReview || ui.selection == TreeSelection::kDateNode ||
                    IsFilterKind(ui.selection);
  return Enabled(InTree(ui) && node);
}

// Disabled in both answers: the item only reports, through its text, the mark of the first
// selected row, even when other selected rows differ.
CommandState LearnState(const UiSnapshot& ui) {
  if (ui.selectedRows == 0) return WithText(false, kTextLearnState);
  return WithText(false, ui.firstSelectedLearned ? kTextLearned : kTextNotLearned);
}

CommandState Rules(int id, const UiSnapshot& ui) {
  if (IsColorMarkCommand(id)) return Enabled(ui.rightSplitter && ui.selectedRows > 0);
  if (IsTextSizeCommand(id)) {
    // A size typed on the options page that is none of the seven leaves the marks alone.
    if (CommandOfTextSize(ui.pointSize) == 0) return On();
    // At 110 the fourth size command is checked and the other six are explicitly unchecked.
    return Checked(true, TextSizeOfCommand(id) == ui.pointSize);
  }
  if (IsFixedFontCommand(id)) return Checked(true, ui.fontFamily == FixedFontOfCommand(id));
  if (IsOtherFontCommand(id)) {
    // The item's position is its index in fontNames. The bound check keeps an item without a name
    // from reading past the end; it is shown unchecked.
    const size_t k = static_cast<size_t>(id - kCmdOtherFontFirst);
    return Checked(true, k < ui.fontNames.size() && ui.fontFamily == ui.fontNames[k]);
  }
  switch (id) {
    case kCmdTodaysNewsForView:
    case kCmdAllNews:
      // Of the filters themselves only the one with id 0 enables these two; a review under a
      // filter does so whatever the filter's id.
      return Enabled(ui.selection == TreeSelection::kFilterReview ||
                     (ui.selection == TreeSelection::kFilter && ui.filterId == 0));
    case kCmdProperties: return Properties(ui);
    case kCmdDelete: return Delete(ui);
    case kCmdEnableQuery: return EnableQuery(ui);

    case kCmdBrowseWeb:
    case kCmdSaveAs:
    case kCmdRefreshArticle:
    case kCmdStopArticle:
    case kCmdPageDown:
    case kCmdMoveArticles:
    case kCmdModifyArticle:
    case kCmdChangeDate:
    case kCmdReload: return Enabled(NeedsArticle(ui));

    case kCmdAddArticle:
    case kCmdNextArticle:
    case kCmdPrevArticle:
    case kCmdZoom: return Enabled(NeedsList(ui));

    case kCmdDeleteDuplicates:
    case kCmdDeleteFaulty:
    case kCmdDeleteSameTitle: return Enabled(ListNotEmpty(ui));

    case kCmdTextOnly: return Checked(true, ui.showTextOnly);
    case kCmdLookOffice2003: return Checked(true, ui.lookChoice == 0);
    case kCmdLookVS2005: return Checked(true, ui.lookChoice == 1);

    case kCmdPrint: return Print(ui);
    case kCmdExportPdf:
    case kCmdExportCsv:
    case kCmdExportMhtml:
    case kCmdExportWinHelp: return Export(ui);
    case kCmdExportArticles: return ExportArticles(ui);
    case kCmdImportArticles: return Enabled(ui.reviewCount > 0);
    case kCmdSendMail: return SendMail(ui);
    case kCmdPublish: return Publish(ui);

    case kCmdFindInArchive:
    case kCmdFindInArchiveKey: return Enabled(!ui.findRunning);
    // Without an archive table this view cannot be chosen, while the way back to the current
    // articles below stays enabled.
    case kCmdArchivedArticles: return Checked(ui.archiveTableExists, ui.archiveView);
    case kCmdCurrentArticles: return Checked(true, !ui.archiveView);

    case kCmdCategoryWindow:
    case kCmdCategoryWindowButton: return Checked(true, ui.showCategories);
    case kCmdLearn: return Enabled(ui.rightSplitter && ui.selectedRows > 0);
    // Looks at the row that is both focused and selected, whereas learning above accepts any
    // selection of rows.
    case kCmdUnlearn: return Enabled(ui.rightSplitter && ui.focusedSelectedRow && ui.focusedSelectedLearned);
    case kCmdLearnState: return LearnState(ui);
    case kCmdClassifyNow:
      return Enabled(ui.classifierEnabled && ui.rightSplitter && ui.selectedRows > 0 && ui.firstSelectedCategory != -1);

    case kCmdToolBar: return Checked(true, ui.toolBarShown);
    case kCmdStatusBar: return Checked(true, ui.statusBarShown);
    default: return On();
  }
}

}  // namespace

// An empty `handled` counts as no handler, so a snapshot without it disables every command. An
// answer that left everything unchanged also becomes a disabled one then.
CommandState EvaluateCommand(int command, const UiSnapshot& ui) {
  CommandState s = Rules(command, ui);
  // A command without its handler cannot run, whatever the selection.
  if (!ui.handled || !ui.handled(command)) s.enabled = false;
  return s;
}

int TextSizeOfCommand(int command) {
  return IsTextSizeCommand(command) ? kTextSizes[command - kCmdTextSizeFirst] : 0;
}

// Only exact sizes match: 100 gives kCmdTextSizeFirst + 2, 105 gives 0. Rules relies on that 0 to
// recognise a size without a command.
int CommandOfTextSize(int pointSize) {
  for (int i = 0; i < 7; ++i)
    if (kTextSizes[i] == pointSize) return kCmdTextSizeFirst + i;
  return 0;
}

// The list is kept by hand: a new command that writes to the archive must be added, or it is
// reported as harmless to a read-only one. Colour marks are covered by their id range.
bool CommandChangesArchive(int command) {
  static constexpr int kChanging[] = {
      kCmdTodaysNews,      kCmdAllNews,          kCmdTodaysNewsForView, kCmdReload,         kCmdNewQuery,
      kCmdNewView,         kCmdProperties,       kCmdEnableQuery,       kCmdManageQueries,  kCmdManageViews,
      kCmdRename,          kCmdDelete,           kCmdDeleteDuplicates,  kCmdDeleteFaulty,   kCmdDeleteSameTitle,
      kCmdMoveArticles,    kCmdAddArticle,       kCmdModifyArticle,     kCmdChangeDate,     kCmdImportArticles,
      kCmdDefineCategories, kCmdLearn,           kCmdUnlearn,           kCmdClassifyNow,
  };
  if (IsColorMarkCommand(command)) return true;
  for (int c : kChanging)
    if (c == command) return true;
  return false;
}

const char* FixedFontOfCommand(int command) {
  // The range test guards the index; kFixedFaces must follow the order of the ids from
  // kCmdFontArial on.
  return IsFixedFontCommand(command) ? kFixedFaces[command - kCmdFontArial] : "";
}

int HelpContextOfCommand(int command, FocusArea focus) {
  if (command != kCmdContextHelp) return kHelpMainWindow;
  switch (focus) {
    case FocusArea::kTree: return kHelpTreePane;
    case FocusArea::kList: return kHelpListPane;
    case FocusArea::kArticle: return kHelpArticlePane;
    // Covers kOther and kNone, where no pane has a topic to offer.
    default: return kHelpMainWindow;
  }
}

}  // namespace cv
