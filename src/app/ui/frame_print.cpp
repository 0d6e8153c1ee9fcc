/*
 * Prints from the main window and after a download run. The print command takes the selected list
 * rows first and otherwise the filter or review chosen in the tree, which goes to a review printer
 * shared with the run hook. Row printing calls back into FramePrint for rows and pages, and those
 * answers come from the same selection view the mail commands use.
 */
#include "app/ui/frame_print.h"

#include <wx/app.h>

#include "app/main_commands.h"
#include "app/run_controller.h"
#include "app/ui/main_frame.h"
#include "mail/article_mail.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "store/options_data.h"

namespace cv {
namespace {

constexpr int kTextNoPrinter = 196;  // "Nessuna stampante disponibile!"

std::unique_ptr<ReviewPrinter> g_reviewPrinter;

ReviewPrinter& TheReviewPrinter() {
  // Created on first use; the top window is looked up through the callback, not stored here.
  if (!g_reviewPrinter)
    g_reviewPrinter = std::make_unique<ReviewPrinter>([] { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; });
  return *g_reviewPrinter;
}

}  // namespace

void InstallProgramPrinting() {
  SetReviewPrintHook([](int filterId, int reviewId, bool indexOnly, std::function<void()> done) {
    // The windows are the user-interface thread's; the cycle goes on when `done` runs.
    wxTheApp->CallAfter([filterId, reviewId, indexOnly, done = std::move(done)] {
      if (!PrinterAvailable(true)) {
        LogLine("printing after a run: no printer is available");
        // The cycle waits for this call, so it must come even when nothing is printed.
        done();
        return;
      }
      TheReviewPrinter().Print(filterId, reviewId,
                               indexOnly ? ReviewPrintChoice::kIndexOnly : ReviewPrintChoice::kIndexAndArticles,
                               false, true, done);
    });
  });
}

// The hook goes first, so no later run can ask for a printer that is already gone.
void RemoveProgramPrinting() {
  SetReviewPrintHook(nullptr);
  g_reviewPrinter.reset();
}

FramePrint::FramePrint(CMainFrame& frame, ArticleMailView& articles)
    : frame_(frame),
      articles_(articles),
      view_(&frame),
      browser_(view_, timers_),
      progress_([this]() -> wxWindow* { return attached_ ? &frame_ : nullptr; }, [this] { rows_.OnPrintNext(); }),
      rows_(browser_, progress_, *this) {
  // Done here because view_ is built before browser_, which takes it as an argument.
  view_.Attach(&browser_);
}

// Members are destroyed in reverse order, browser_ before view_, so the view must drop its pointer
// first.
FramePrint::~FramePrint() { view_.Attach(nullptr); }

void FramePrint::Install() {
  frame_.SetCommandHandler(kCmdPrint, [this](int) {
    if (attached_) OnFilePrint();
  });
  frame_.SetCommandHandler(kCmdPageSetup, [this](int) {
    if (attached_) browser_.PageSetupCommand();
  });
}

void FramePrint::OnFilePrint() {
  // Read again at each print, so a changed option counts from the next one.
  ThePrintSession().offline = g_Options.alwaysPrintOffline != 0;
  if (articles_.ArticlesChosen()) {
    rows_.Start();
    return;
  }
  const std::optional<TreeFilterChoice> tree = articles_.TreeFilter();
  // From here on the busy flag is held, and each way out must release it: no printer and a
  // cancelled dialog do so here.
  if (!tree || !BeginPrintBusy()) return;
  ThePrintSession().unattended = false;
  if (!PrinterAvailable()) {
    NoPrinterMessage();
    EndPrintBusy();
    return;
  }
  bool chosen = false;
  ReviewPrintChoice choice = ReviewPrintChoice::kIndexAndArticles;
  bool dates = false;
  // The dialog lives only inside the callback, so its answers are copied out before it is
  // destroyed.
  frame_.WithCategoriesHidden([&] {
    CPrintReviewDlg dialog(&frame_);
    chosen = dialog.ShowModal() == wxID_OK;
    choice = dialog.Choice();
    dates = dialog.ArticleDates();
  });
  // The review print clears the busy flag when it ends.
  if (chosen) TheReviewPrinter().Print(tree->filterId, tree->reviewId, choice, dates, false);
  else EndPrintBusy();
}

// The cv:: is needed: an unqualified call would find this method and recurse.
bool FramePrint::PrinterAvailable() { return cv::PrinterAvailable(); }

void FramePrint::NoPrinterMessage() { ShowMessageId(kTextNoPrinter, PromptIcon::kStop); }

std::vector<int> FramePrint::SelectedRows() { return attached_ ? articles_.SelectedRows() : std::vector<int>(); }

std::optional<RowPage> FramePrint::BuildRowPage(int row, bool highlight, int number) {
  if (!attached_) return std::nullopt;
  ArticleForMail article = articles_.Article(row, highlight, number);
  // A row with only an attachment still prints; one with neither page nor attachment, such as a
  // row without a record, gives no page.
  if (article.page.empty() && !article.hasAttachment) return std::nullopt;
  RowPage page;
  page.title = std::move(article.title);
  page.page = std::move(article.page);
  page.hasAttachment = article.hasAttachment;
  page.attachmentBytes = std::move(article.attachmentBytes);
  page.attachmentExtension = std::move(article.attachmentExtension);
  page.url = std::move(article.url);
  page.heading = std::move(article.header);
  return page;
}

void FramePrint::ShowCategoryWindow(bool show) {
  if (attached_) frame_.ShowCategoryWindow(show);
}

void FramePrint::PrintFailed(const std::string& message) {
  LogLine("a print stopped: " + message);
  ShowMessage(message, PromptIcon::kStop);
}

}  // namespace cv
