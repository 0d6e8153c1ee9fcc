/*
 * Binds the two mail commands to the frame and answers the mailing code's questions about what the
 * user has selected. The send command hands this object over as the view, so the mailing calls
 * back here for list rows, built articles or a tree choice. Once detached, handlers and answers do
 * nothing or come back empty.
 */
#include "app/ui/frame_mail.h"

#include "app/main_commands.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "app/ui/prompts_wx.h"
#include "mail/auto_email.h"
#include "mail/ui/mail_windows.h"
#include "panes/article_page.h"
#include "panes/list_pane.h"
#include "panes/pane_node.h"

namespace cv {

FrameMail::FrameMail(CMainFrame& frame, MainPanes& panes)
    : frame_(frame), panes_(panes), mailer_(&export_) {}

void FrameMail::Install() {
  frame_.SetCommandHandler(kCmdSendMail, [this](int) {
    if (attached_) OnSendMail(*this, mailer_);
  });
  frame_.SetCommandHandler(kCmdMultipleMail, [this](int) {
    if (!attached_) return;
    // The category window is hidden and shown again through the two callbacks, while the first one
    // runs the list of entries.
    OnMultipleMail(
        mailer_, [](MailAutomationModel& model) { return RunMailAutomationList(WxPrompts::Parent(), model); },
        [this] { frame_.ShowCategoryWindow(false); }, [this] { frame_.ShowCategoryWindow(true); });
  });
}

// Focus in the tree means the tree choice counts, even if list rows are still selected. A focused
// row of -1, or one without a record, also gives false.
bool FrameMail::ArticlesChosen() {
  if (!attached_ || frame_.Snapshot().focus == FocusArea::kTree) return false;
  ListPane* list = panes_.List();
  if (!list) return false;
  const int row = list->Port().FocusedSelectedRow();
  return row >= 0 && list->RowAt(row) != nullptr;
}

std::vector<int> FrameMail::SelectedRows() {
  ListPane* list = attached_ ? panes_.List() : nullptr;
  return list ? list->Port().SelectedRows() : std::vector<int>();
}

// A row without a record gives a default ArticleForMail, which callers can recognise by its empty
// page and missing attachment.
ArticleForMail FrameMail::Article(int row, bool highlight, int number) {
  ArticleForMail out;
  ListPane* list = attached_ ? panes_.List() : nullptr;
  const ListRowRecord* record = list ? list->RowAt(row) : nullptr;
  if (!record) return out;
  out.title = record->title;
  out.url = record->url;
  out.source = record->paper;
  out.review = record->reviewName;
  out.section = record->section;
  out.date = record->date;
  // The page as the article pane builds it, with its header.
  ArticlePageResult built = BuildArticlePageDetailed(*record, true, highlight, true, nullptr, number);
  out.page = std::move(built.page);
  out.header = std::move(built.header);
  out.hasAttachment = built.attachment.present;
  out.attachmentBytes = std::move(built.attachment.bytes);
  out.attachmentExtension = std::move(built.attachment.extension);
  return out;
}

std::optional<TreeFilterChoice> FrameMail::TreeFilter() {
  if (!attached_) return std::nullopt;
  const NodeRef node = panes_.SelectedNode();
  if (!node.IsFilterKind()) return std::nullopt;
  TreeFilterChoice choice;
  choice.filterId = node.filterId;
  // -1 stands for the whole filter: a plain filter node 7 gives {7, -1}.
  choice.reviewId = node.kind == NodeKind::kFilterReview ? node.reviewId : -1;
  return choice;
}

}  // namespace cv
