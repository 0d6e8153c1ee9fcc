/*
 * Runs the export of a filter's articles to PDF, MHTML or CHM from the tree. Each command hands
 * its dialog texts and a job to RunDocExport, which asks for the target, runs the job under a wait
 * display and reports the outcome. A node that is not a filter, or a cancelled file dialog, ends
 * the command silently.
 */
#include "export/ui/doc_export_commands.h"

#include <wx/utils.h>
#include <wx/wx.h>

#include "export/docs/doc_export_jobs.h"
#include "platform/cp1252.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// The save dialog's texts: filter, default extension (unused: GTK adds none),
// default name and title.
struct DialogTexts {
  int filter, extension, name, title;
};

FileQuestion Question(const DialogTexts& t) {
  // The string table is in code page 1252, while the dialog's texts are passed on as UTF-8.
  auto text = [](int id) { return Cp1252ToUtf8(LoadResString(id)); };
  std::string filter = text(t.filter);
  // The string table's filters end in "||" (the old dialogs' terminator).
  while (!filter.empty() && filter.back() == '|') filter.pop_back();
  return {text(t.title), text(t.name), filter, true};
}

// -1 stands for no single review, so the export is not tied to one.
int ReviewOf(const NodeRef& node) { return node.kind == NodeKind::kFilterReview ? node.reviewId : -1; }

void Report(const DocExportResult& result) {
  if (result.outcome == DocExportResult::kNoArticles) {
    ShowMessage("Il filtro non contiene articoli: nessun file \xE8 stato scritto.", PromptIcon::kInformation);
    return;
  }
  // Success says nothing; a failure shows its string table message if it has an id, otherwise its
  // own text.
  if (result.outcome != DocExportResult::kFailed) return;
  if (result.messageId) ShowMessageId(result.messageId, PromptIcon::kStop);
  else ShowMessage(result.message, PromptIcon::kStop);
}

template <typename Job>
void RunDocExport(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden,
                  const DialogTexts& texts, Job job) {
  if (!node.IsFilterKind()) return;
  const std::string target = AskExportPath(parent, Question(texts), hidden);
  if (target.empty()) return;
  DocExportResult result;
  {
    // The inner block ends the wait display and the busy cursor before Report opens a message box.
    auto wait = ThePrompts().OpenWait(WaitKind::kBusy);
    wxBusyCursor busy;
    result = job(target);
  }
  Report(result);
}

}  // namespace

void RunExportPdf(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden) {
  RunDocExport(parent, node, hidden, {765, 766, 767, 768}, [&](const std::string& target) {
    // The option is stored as a negative, so 0 turns high print on.
    return ExportPdfDocument(ProgramHtmlExport(), node.filterId, ReviewOf(node), target, g_Options.noHighPrint == 0);
  });
}

void RunExportMhtml(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden) {
  RunDocExport(parent, node, hidden, {750, 751, 752, 753}, [&](const std::string& target) {
    return ExportMhtmlDocument(ProgramHtmlExport(), node.filterId, ReviewOf(node), target);
  });
}

void RunExportChm(wxWindow* parent, const NodeRef& node, const WithCategoriesHidden& hidden) {
  // Checked here as well as in RunDocExport, so that a node of another kind does not bring up the
  // compiler message.
  if (!node.IsFilterKind()) return;
  // No compiler: said before the file is asked for.
  const std::string compiler = g_Settings.helpCompiler;
  if (compiler.empty() || !wxFileExists(wxString::FromUTF8(compiler))) {
    ShowMessageId(719, PromptIcon::kStop);
    return;
  }
  RunDocExport(parent, node, hidden, {754, 755, 756, 757}, [&](const std::string& target) {
    return ExportChmDocument(ProgramHtmlExport(), node.filterId, ReviewOf(node), target, compiler,
                             ChmGrouping::Program(CurrentGroupKeys()));
  });
}

}  // namespace cv
