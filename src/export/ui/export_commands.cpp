/*
 * Turns a command on the selected tree node into a CSV file, an article archive or an import of
 * one. Each command first rejects a node or state it can't work with, then gets a path from one
 * shared question routine, where an empty path ends the command silently. The job itself runs
 * while a wait window and busy cursor exist, and its result is kept outside that scope so that
 * messages appear after both are gone. The optional wrapper passed by the caller surrounds the
 * file question, and for the import also the work itself.
 */
#include "export/ui/export_commands.h"

#include <wx/filedlg.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <ctime>

#include "export/jobs/article_archive.h"
#include "export/jobs/csv_export.h"
#include "panes/pane_host.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/string_table.h"

namespace cv {
namespace {

constexpr int kTextSaveArticles = 524;
constexpr int kTextCreateReviewFirst = 284;
// Both cases are listed so that a name such as OLD.CVA is offered too where pattern matching is
// case-sensitive.
constexpr const char* kArchiveFilter = "Clipdesk Archive (*.cva)|*.cva;*.CVA";

std::string PathOf(const wxFileDialog& dialog) { return std::string(dialog.GetPath().utf8_str()); }

// Returned by reference so that SetFileAsker can assign to the one instance, which is created on
// first use.
FileAsker& Asker() {
  static FileAsker asker;
  return asker;
}

// The path the user chose, or "" for Cancel.
std::string AskPath(wxWindow* parent, const FileQuestion& question, const WithCategoriesHidden& hidden) {
  std::string path;
  // Captures locals by reference and leaves the answer in `path`, so the wrapper must run it
  // before returning, not store it for later.
  const auto ask = [&] {
    // Works on a copy, so an asker that replaces itself while running doesn't destroy the function
    // being executed.
    if (const FileAsker asker = Asker()) {
      path = asker(question);
      return;
    }
    const long style = question.save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(parent, wxString::FromUTF8(question.title), wxEmptyString, wxString::FromUTF8(question.name),
                        wxString::FromUTF8(question.filter), style);
    if (dialog.ShowModal() == wxID_OK) path = PathOf(dialog);
  };
  // Calling an empty std::function throws, so a caller without a wrapper gets the question
  // directly.
  if (hidden) hidden(ask);
  else ask();
  return path;
}

// The formatted text must fit in 31 characters plus the terminator; "%Y%m%d" needs 8, so 5 March
// 2024 gives "20240305" and the proposed name "rassegna-20240305.csv".
std::string TodayText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

void SetFileAsker(FileAsker asker) { Asker() = std::move(asker); }

std::string AskExportPath(wxWindow* parent, const FileQuestion& question, const WithCategoriesHidden& hidden) {
  return AskPath(parent, question, hidden);
}

void RunExportCsv(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden) {
  if (!node.IsFilterKind()) return;
  // Read before the dialog opens, because the user may release the key while choosing a file.
  const bool wholeText = wxGetKeyState(WXK_SHIFT);
  const std::string target = AskPath(
      parent, {"Salva rassegna CSV come...", "rassegna-" + TodayText("%Y%m%d") + ".csv", "File CSV (*.csv)|*.csv", true},
      hidden);
  if (target.empty()) return;
  CsvExportResult result;
  {
    auto wait = ThePrompts().OpenWait(WaitKind::kBusy);
    wxBusyCursor busy;
    // A review id of -1 stands for the whole filter; only a node for one review within it passes a
    // real id.
    result = ExportFilterCsv(target, node.filterId, node.kind == NodeKind::kFilterReview ? node.reviewId : -1,
                             wholeText);
  }
  if (result.outcome == CsvExportResult::kFailed) ShowMessage(result.message, PromptIcon::kStop);
  else if (result.outcome == CsvExportResult::kNoArticles)
    ShowMessage("Il filtro non contiene articoli: nessun file \xE8 stato scritto.", PromptIcon::kInformation);
}

void RunExportArticles(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden) {
  const bool known = node.IsFilterKind() || node.kind == NodeKind::kReview || node.IsDate() ||
                     node.kind == NodeKind::kNoData;
  if (!known) return;
  // The string table holds Windows-1252 text while the dialog reads UTF-8, hence the conversion.
  const std::string target =
      AskPath(parent, {Cp1252ToUtf8(LoadResString(kTextSaveArticles)), "archive.cva", kArchiveFilter, true}, hidden);
  if (target.empty()) return;
  ArchiveExportResult result;
  {
    auto wait = ThePrompts().OpenWait(WaitKind::kBusy);
    wxBusyCursor busy;
    // Filter nodes select by filter id; the other accepted kinds select by review id together with
    // the node's year, month and day.
    if (node.IsFilterKind())
      result = ExportViewArticles(target, node.filterId, node.kind == NodeKind::kFilterReview ? node.reviewId : -1);
    else
      result = ExportReviewArticles(target, node.reviewId, node.year, node.month, node.day);
  }
  // Returns here so that the warning about adjusted dates appears only for an archive that was
  // written.
  if (!result.ok) {
    ShowMessage(FileNotWrittenText(target, result.error), PromptIcon::kStop);
    return;
  }
  if (result.clampedDates > 0)
    ShowMessage(std::to_string(result.clampedDates) +
                    " articoli hanno una data fuori dall'intervallo del file di archivio (dicembre 1901 - "
                    "gennaio 2038): \xE8 stata scritta la data pi\xF9 vicina.",
                PromptIcon::kExclamation);
}

bool RunImportArticles(wxWindow* parent, CCBData& database, const WithCategoriesHidden& hidden) {
  ArchiveImportState state = ArchiveImportStateFromReviews();
  // Without any review the import ends before a file is asked for.
  if (state.names.empty()) {
    const auto say = [] { ShowMessageId(kTextCreateReviewFirst, PromptIcon::kStop); };
    if (hidden) hidden(say);
    else say();
    return false;
  }
  PaneHost& host = ThePaneHost();
  // Comes before the file question, so a search that was running stays stopped even if the user
  // then cancels.
  if (host.FindInArchiveRunning()) host.StopFindInArchive();
  const std::string path = AskPath(parent, {"Importa articoli", "", kArchiveFilter, false}, hidden);
  if (path.empty()) return false;
  ArchiveImportResult result;
  const auto import = [&] {
    // The import works on the program's article table, so it runs here, with the
    // wait window showing its progress and offering "Annulla" (both passes ask for it
    // between records and inside a long one; what the write pass added until then
    // stays and is counted).
    auto wait = ThePrompts().OpenWait(WaitKind::kCancellable);
    wxBusyCursor busy;
    result = ImportArchive(path, state, database, ThePrompts(), {.progress = wait.get()});
  };
  if (hidden) hidden(import);
  else import();
  // How many articles were taken in, that the file holds none, or why it stopped.
  if (!result.message.empty())
    ShowMessage(result.message, result.outcome == ArchiveImportResult::kCancelled ||
                                        result.outcome == ArchiveImportResult::kDone
                                    ? PromptIcon::kInformation
                                    : PromptIcon::kStop);
  // Articles added by a write pass that stopped early are shown too.
  return result.imported > 0;
}

}  // namespace cv
