// The main window's "&Invia..." (CMainFrame::OnSendMail): the articles selected in
// the list, each as its own attachment (an HTML page, or a PDF file), or, when the
// tree has the focus on a filter or a review under a filter, that review mail.
//
// The frame answers through ArticleMailView: what has the focus, which rows are
// selected, and each selected article's page as the article pane builds it. The
// command's text and enabling come from the frame's command-state rules.
//
// Rules kept here:
// - Nothing happens while the network is busy; otherwise the command holds the busy
//   flag until it ends.
// - Every temporary file of the command is gone when it ends, sent or not.
// - A page that points at the article's stored file points at it by its name in the
//   message, never by a path on this computer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cv {

class ReviewMailer;

// One selected article as the mailing needs it.
struct ArticleForMail {
  std::string title, url, source, review, section;
  int64_t date = 0;         // the download date
  std::string page;         // the page as the article pane builds it
  std::string header;       // the header at its start, from the template (code page 1252)
  bool hasAttachment = false;  // the article is a stored file (picture, PDF, ...)
  std::string attachmentBytes;
  std::string attachmentExtension;  // as stored, without the dot
};

// A filter, or a review listed under it, chosen in the tree.
struct TreeFilterChoice {
  int filterId = 0;
  int reviewId = -1;  // -1: the whole filter
};

class ArticleMailView {
 public:
  virtual ~ArticleMailView() = default;
  // The list pane exists, the tree has not the focus, a row is focused and selected
  // and lies within the list's rows.
  virtual bool ArticlesChosen() = 0;
  // The selected rows in list order.
  virtual std::vector<int> SelectedRows() = 0;
  // The article of a row, its page built with or without keyword highlighting;
  // `number` is its place among the articles sent (from 1), the header's number.
  virtual ArticleForMail Article(int row, bool highlight, int number) = 0;
  // The tree's selected item when it is a filter or a review under a filter.
  virtual std::optional<TreeFilterChoice> TreeFilter() = 0;
};

// The stored extension of an article's file as it may appear in a file name: 1 to 10
// letters or digits, else "bin".
std::string SafeAttachmentExtension(const std::string& extension);

// The command. `mailer` carries the export (PDF of the articles) and the review mail.
void OnSendMail(ArticleMailView& view, ReviewMailer& mailer);

}  // namespace cv
