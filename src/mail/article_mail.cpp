/*
 * Mails the selected articles as attachments, or passes the filter or review chosen in the tree to
 * the review mailer when no articles are chosen. OnSendMail holds the network gate throughout,
 * shows the mail dialog, has AttachArticles write the files and add them to the message, and then
 * sends it. The message refers to its attachments by path, so the object that owns the temporary
 * files has to outlive the sending. A failure to prepare or to send ends in the same error box.
 */
#include "mail/article_mail.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "mail/mail_message.h"
#include "mail/mail_strings.h"
#include "mail/mail_transports.h"
#include "mail/review_mail.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// The files the command writes; every one is gone when the command ends.
class CommandFiles {
 public:
  ~CommandFiles() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  // A new private file holding `bytes`; its path, or empty when it cannot be made.
  std::string Write(const std::string& bytes) {
    const std::string folder = TempFilesFolder();
    if (folder.empty()) return {};
    std::string path;
    const int fd = CreateExclusiveFile(folder, "cvt", ".tmp", path);
    if (fd < 0) return {};
    // The path is recorded before the bytes are written, so a file left half written is removed
    // too.
    paths_.push_back(path);
    return WriteAllAndClose(fd, bytes) ? path : std::string();
  }

 private:
  std::vector<std::string> paths_;
};

// A single article is "article"; otherwise names count from 1 with five digits, so index 0 of 3
// gives "art00001".
std::string BaseNameOf(size_t index, size_t count) {
  if (count == 1) return "article";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "art%05zu", index + 1);
  return buffer;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, or the loop would not end.
void ReplaceEvery(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Adds the selected articles to the message; false when a file could not be made.
bool AttachArticles(ArticleMailView& view, ReviewExport* exporter, const std::vector<int>& rows, bool highlight,
                    CMailDlg& mail, CommandFiles& files) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string base = BaseNameOf(i, rows.size());
    ArticleForMail a = view.Article(rows[i], highlight, static_cast<int>(i) + 1);
    const std::string ext = a.hasAttachment ? SafeAttachmentExtension(a.attachmentExtension) : std::string();
    // With PDF chosen, a stored file is attached as it is, without its page, and only articles
    // without one are converted.
    if (mail.pdf) {
      if (a.hasAttachment) {
        const std::string path = files.Write(a.attachmentBytes);
        if (path.empty()) return false;
        mail.AddAttachmentAtTail(path, base + "." + ext, true);
        continue;
      }
      const std::string path = files.Write(a.page);
      // A PDF cannot be made without the exporter, so its absence fails the command; HTML pages
      // merely go without the script.
      if (path.empty() || !exporter) return false;
      // Entry 0 stands for the writer's index entry: the article goes in twice.
      CEntry entry;
      entry.title = a.title;
      entry.url = a.url;
      entry.source = a.source;
      entry.review = a.review;
      entry.section = a.section;
      entry.date = a.date;
      entry.pageFile = path;
      EntryList entries = {entry, entry};
      // The path passed here is also the entry's page file, and it is attached as the PDF
      // afterwards, so each article needs one temporary file.
      if (!exporter->WritePdfReview(entries, false, "", path, highlight)) return false;
      mail.AddAttachmentAtTail(path, base + ".pdf", true);
      continue;
    }
    // A stored HTML file goes beside its page under a name of its own.
    const std::string besidePage = a.hasAttachment ? StoredFileExtensionBeside(ext, "html") : std::string();
    if (a.hasAttachment) {
      // The page's link must match the name its file is attached under below, or it would lead
      // nowhere in the received message.
      ReplaceEvery(a.page, "%url%", base + "." + besidePage);
    } else if (exporter) {
      exporter->InjectErrorHandlerScript(a.page);
    }
    const std::string page = files.Write(a.page);
    if (page.empty()) return false;
    mail.AddAttachmentAtTail(page, base + ".html", true);
    if (a.hasAttachment) {
      const std::string file = files.Write(a.attachmentBytes);
      if (file.empty()) return false;
      mail.AddAttachmentAtTail(file, base + "." + besidePage, true);
    }
  }
  return true;
}

}  // namespace

std::string SafeAttachmentExtension(const std::string& extension) {
  if (extension.empty() || extension.size() > 10) return "bin";
  // The extension becomes part of a file name, so one other character turns it into "bin": "docx"
  // is kept, "tar.gz" is not. The cast is needed because isalnum is undefined for negative values.
  for (char c : extension)
    if (!std::isalnum(static_cast<unsigned char>(c))) return "bin";
  return extension;
}

void OnSendMail(ArticleMailView& view, ReviewMailer& mailer) {
  // The hold lasts until the function returns, so the gate stays taken while the dialog is open
  // and the message is sent.
  NetworkGateHold busy(TheNetworkGate());
  if (!busy.Taken()) return;  // a download, a publication or a mailing is under way

  if (!view.ArticlesChosen()) {
    const std::optional<TreeFilterChoice> choice = view.TreeFilter();
    if (!choice) return;
    // The mailer belongs to the caller and keeps its setting between uses, so it is set again for
    // a user who is present.
    mailer.SetUnattended(false);
    mailer.SendReviewByMail(choice->filterId, choice->reviewId, nullptr);
    return;
  }

  const std::vector<int> rows = view.SelectedRows();
  if (rows.empty()) return;
  std::unique_ptr<CMailDlg> mail = MakeMailDialog(false);
  mail->articlesMode = true;
  mail->footer.clear();
  mail->mhtmlUnavailable = true;
  // A result of 2 ends the command silently, before any file is written.
  if (mail->DoModal() == 2) return;
  const bool highlight = !mail->noHighlight;

  // Declared at function level, so the files are removed on every return below, and only after
  // Send has finished with them.
  CommandFiles files;
  ReviewExport* exporter = mailer.Environment().exporter;
  if (!AttachArticles(view, exporter, rows, highlight, *mail, files)) {
    LogLine("the selected articles could not be prepared for mailing");
    ShowMailSendFailed();
    return;
  }
  // The body file's text is appended after a blank line, keeping whatever the footer holds since
  // it was cleared above.
  mail->footer += "\r\n\r\n" + ReadMailBodyFile();
  if (mail->Send()) mail->ShowSent();
  else ShowMailSendFailed();
}

void ShowMailSendFailed() {
  MessageRequest box;
  box.text = LoadResString(IDS_MAIL_SEND_FAILED);
  box.icon = PromptIcon::kStop;
  ThePrompts().Message(box);
}

}  // namespace cv
