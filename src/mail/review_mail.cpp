/*
 * Mails a review by exporting it into a scratch folder, attaching the result to a mail object and
 * sending that while the folder still exists. SendReviewByMail takes its options from the given
 * entry or the settings, lets the user change them when the run is attended, then builds either
 * one PDF or MHTML file or an index with its pages. The multiple-mail command reuses it with the
 * unattended flag raised during its loop. Order matters: attachments are noted by path, the pages
 * behind them are rewritten afterwards, and the transport comes last.
 */
#include "mail/review_mail.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <memory>

#include "mail/mail_message.h"
#include "mail/mail_strings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"
#include "store/locale_date.h"
#include "store/options_data.h"

namespace cv {
namespace {

constexpr int kUnattendedBoxMs = 60000;
constexpr int kSourceKey = 4;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The search resumes behind the inserted text, so a replacement that itself contains `what` is not
// replaced again. `what` must hold at least one character.
size_t ReplaceEvery(std::string& text, std::string_view what, std::string_view with) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
    ++count;
  }
  return count;
}

// The folder a mailing exports into, and everything in it, gone with the object.
class TempFolder {
 public:
  TempFolder() {
    const std::string temp = TempFilesFolder();
    if (temp.empty()) return;
    // mkdtemp overwrites the six X in place and makes a folder only its owner can enter. The temp
    // folder's text serves as a bare prefix; path_ stays empty on failure, which is what Made()
    // reports.
    std::string pattern = temp + "cvtXXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  // Unlinks direct files only: a subfolder would survive and make the rmdir fail, so an export has
  // to stay flat.
  ~TempFolder() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") ::unlink(JoinPath(path_, name).c_str());
      }
      closedir(dir);
    }
    ::rmdir(path_.c_str());
  }
  // A copy would delete the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return JoinPath(path_, name); }

 private:
  std::string path_;
};

// The entry of a mailing without one: the mail defaults of the settings.
CAutoEmail DefaultEntry() {
  CAutoEmail e;
  e.recipients = g_Options.mailRecipients;
  e.subject = g_Options.mailSubject;
  e.text = g_Options.mailText;
  e.indexOnly = g_Options.mailIndexOnly != 0;
  e.articleDates = false;
  // The setting is stored the other way round: 0 means that highlighting stays on.
  e.highlight = g_Options.noHighMail == 0;
  e.indexInBody = false;
  return e;
}

void ShowFailure(const std::string& title, bool unattended, const std::string& reason = "") {
  MessageRequest box;
  box.text = LoadResString(IDS_MAIL_REVIEW_FAILED) + title;
  if (!reason.empty()) box.text += ": " + reason;
  box.caption = "Attenzione";
  box.icon = PromptIcon::kStop;
  box.autoCloseMs = unattended ? kUnattendedBoxMs : 0;
  ThePrompts().Message(box);
}

// A mailing that goes out with nothing to send: said in the log and, when someone is
// at the screen, in a message.
void ReportNothingSent(const std::string& title) {
  LogLine("review mail of " + title + " not sent: the review holds no article");
  if (!ThePrompts().Unattended())
    ShowMessage("La rassegna " + title + " non contiene articoli: nessun messaggio \xE8 stato inviato.",
                PromptIcon::kInformation);
}

// Groups, numbers and links of the entries of an HTML mailing, and its index page;
// false when the index page could not be composed.
bool PrepareHtmlIndex(ReviewExport& exporter, EntryList& entries, const CAutoEmail& entry,
                      const std::string& indexFile) {
  // The page numbers below come from the positions in the list, so the sorting has to be done
  // first.
  exporter.SortEntries(entries);
  const std::array<int, 4> keys = exporter.GroupKeys();
  const bool sourceGrouped = keys[0] == kSourceKey || keys[1] == kSourceKey || keys[2] == kSourceKey;
  for (size_t i = 0; i < entries.size(); ++i) {
    CEntry& e = entries[i];
    std::string texts[4];
    for (int k = 0; k < 4; ++k) texts[k] = exporter.GroupKeyText(e, keys[k]);
    // Up to three keys form the heading: the texts "Politica", "Roma" and "" give "Politica :
    // Roma".
    std::string review = texts[0];
    if (!texts[1].empty()) review += " : " + texts[1];
    if (!texts[2].empty()) review += " : " + texts[2];
    e.review = review;
    // A fourth key fills the source field. Without one, the source is blanked when one of the
    // first three keys already puts it in the heading; otherwise the exported source stays.
    if (keys[3] != 0) {
      e.source = texts[3];
    } else if (sourceGrouped) {
      e.source.clear();
    }
    e.filter.clear();
    if (entry.indexOnly) {
      // No page travels with the mail, so the index has to link to the article's web address.
      e.pageFile = e.url;
      continue;
    }
    if (auto page = ReadWholeFile(e.pageFile)) {
      // The third entry (i = 2) gets "3" in place of the mark. A page without the mark is not
      // rewritten, and one that cannot be read is passed over.
      if (ReplaceEvery(*page, "#Progr", std::to_string(i + 1)) > 0) WriteFileAtomic(e.pageFile, *page, 0600);
    }
    // pageFile was a path in the temporary folder, useless to the recipient; the index needs the
    // bare name under which the page is attached. The caller must therefore take the attachment
    // paths before this runs.
    e.pageFile = BaseName(e.pageFile);
  }
  std::string head;
  if (!entry.indexTemplate.empty()) head = ReadWholeFile(entry.indexTemplate).value_or("");
  return exporter.ComposeIndexPage(indexFile, head, entries, entry.articleDates);
}

}  // namespace

std::string TodayShortDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatLocaleShortDate(local);
}

std::string ReadMailBodyFile() { return ReadWholeFile(DataFolder() + "body.txt").value_or(""); }

// flag_ is set from env_, which is declared first and so already holds the moved environment. It
// may point at ownFlag_ inside this object; the atomic member keeps the class from being copied or
// moved, so that pointer stays right.
ReviewMailer::ReviewMailer(ReviewMailEnvironment environment)
    : env_(std::move(environment)), flag_(env_.unattended ? env_.unattended : &ownFlag_) {
  if (!env_.filterName) env_.filterName = [](int id) { return FindViewName(id); };
  if (!env_.reviewName) env_.reviewName = [](int id) { return GetQueryName(id); };
}

ReviewMailer::ReviewMailer(ReviewExport* exporter) : ReviewMailer([exporter] {
  ReviewMailEnvironment environment;
  environment.exporter = exporter;
  return environment;
}()) {}

void ReviewMailer::SendReviewByMail(int filterId, int reviewId, const CAutoEmail* given) {
  const std::optional<std::string> filterName = env_.filterName(filterId);
  // An unknown filter ends the mailing without a message.
  if (!filterName) return;
  if (!env_.exporter) {
    LogLine("review mail of " + *filterName + " not sent: the program has no export");
    ShowFailure(*filterName, Unattended());
    return;
  }
  // Two different questions: the mailer's own flag decides whether the mail window opens, the
  // prompts' flag whether anybody is at the screen. The multiple mail raises the first one only,
  // so its user may well be present.
  const bool unattended = Unattended();
  const bool nobodyPresent = ThePrompts().Unattended();
  // A copy, because the date mark, the transport and the window all change it below.
  CAutoEmail entry = given ? *given : DefaultEntry();
  ReplaceEvery(entry.subject, "#date#", TodayShortDate());

  std::string title = *filterName;
  if (reviewId >= 0) {
    const std::string review = env_.reviewName(reviewId);
    if (!review.empty()) title += ":" + review;
  }

  std::unique_ptr<CMailDlg> mail = MakeMailDialog(nobodyPresent);
  const bool smtp = mail->Kind() == MailTransportKind::kSmtp;
  const bool desktop = mail->Kind() == MailTransportKind::kDesktop;
  if (!smtp) entry.indexInBody = false;  // only the SMTP transport carries an HTML body

  // The window works on the mail object: the entry's values go in, the options come back.
  // Recipients, subject and text are not copied back, since the mail object keeps what the user
  // typed. Note that noHighlight is the inverse of highlight.
  if (!unattended) {
    mail->indexOnly = entry.indexOnly;
    mail->articleDates = entry.articleDates;
    mail->noHighlight = !entry.highlight;
    mail->mhtml = entry.mhtml;
    mail->pdf = entry.pdf;
    mail->indexInBody = entry.indexInBody;
    mail->recipients = entry.recipients;
    mail->subject = entry.subject;
    (desktop ? mail->text : mail->footer) = entry.text;
    mail->reviewId = reviewId < 0 ? 0 : reviewId;
    // 2 is the answer for Cancel; nothing has been exported yet, so there is nothing to undo.
    if (mail->DoModal() == 2) return;
    entry.articleDates = mail->articleDates;
    entry.indexOnly = mail->indexOnly;
    entry.highlight = !mail->noHighlight;
    entry.mhtml = mail->mhtml;
    entry.pdf = mail->pdf;
    if (smtp) entry.indexInBody = mail->indexInBody;
  } else if (!desktop) {
    mail->sender = DefaultMailSender();
  }

  std::unique_ptr<WaitWindow> wait;
  if (!unattended && !desktop) wait = ThePrompts().OpenWait(WaitKind::kBusy);

  // Has to outlive Send, because the attachments are paths into it. Each return below removes it.
  TempFolder folder;
  if (!folder.Made()) {
    LogLine("review mail of " + title + " not sent: no temporary folder");
    ShowFailure(title, unattended);
    return;
  }
  EntryList entries;
  try {
    env_.exporter->ExportReviewHtml(folder.Path(), filterId, reviewId, entry.indexOnly, entry.highlight,
                                    entry.articleDates, !entry.pdf, entries);
  } catch (const std::exception& e) {
    LogLine(std::string("review mail of ") + title + " not sent: " + e.what());
    ShowFailure(title, unattended);
    return;
  }

  // PDF wins when both options are set. Entry 0 is the index, so a review with one article has two
  // entries.
  if (entry.pdf || entry.mhtml) {
    if (entries.size() < 2) {  // nothing but the index: no mail
      ReportNothingSent(title);
      return;
    }
    const std::string name = entry.pdf ? "rassegna.pdf" : "rassegna.mhtml";
    const std::string path = folder.File(name);
    const bool written = entry.pdf ? env_.exporter->WritePdfReview(entries, true, folder.Path(), path, entry.highlight)
                                   : env_.exporter->WriteMhtmlReview(entries, folder.Path(), path);
    if (!written) {
      ShowFailure(title, unattended);
      return;
    }
    mail->AddAttachmentAtHead(path, name);
  } else {
    // The index path is saved before its entry is erased; from here on the list holds articles
    // only.
    const std::string indexFile = entries.empty() ? std::string() : entries.front().pageFile;
    if (!entries.empty()) entries.erase(entries.begin());
    if (entries.empty()) {  // no article: no mail (the folder goes with its index)
      ReportNothingSent(title);
      return;
    }
    // The index is attached before it is composed: only its path is noted here, and
    // PrepareHtmlIndex writes the file before Send. With indexInBody it becomes the HTML body
    // instead.
    if (!entry.indexInBody)
      mail->AddAttachmentAtHead(indexFile, "Index_" + env_.exporter->MakeUniqueName() + ".html");
    if (!entry.indexOnly) {
      for (const CEntry& e : entries) {
        mail->AddAttachmentAtTail(e.pageFile, BaseName(e.pageFile));
        if (!e.attachmentFile.empty()) mail->AddAttachmentAtTail(e.attachmentFile, BaseName(e.attachmentFile));
      }
    }
    if (!PrepareHtmlIndex(*env_.exporter, entries, entry, indexFile)) {
      LogLine("review mail of " + title + " not sent: its index page could not be composed from the templates");
      ShowFailure(title, unattended);
      return;
    }
    if (entry.indexInBody) mail->htmlBody = ReadWholeFile(indexFile).value_or("");
  }

  // No window has filled these fields. The text goes into `text` here, while an attended mailing
  // without the desktop client carries it in the footer.
  if (unattended) {
    mail->recipients = entry.recipients;
    mail->subject = entry.subject;
    mail->text = entry.text;
  }
  mail->footer += " \r\n \r\n" + ReadMailBodyFile() + " \r\n";
  bool sent = false;
  // Set before Send, because the failure is reported below, with the reason left in mail->failure.
  // An exception leaves `sent` false and so takes the same path.
  mail->callerTellsFailure = true;
  try {
    sent = mail->Send();
  } catch (const std::exception& e) {
    LogLine(std::string("review mail of ") + title + ": " + e.what());
  }
  if (!sent) ShowFailure(title, unattended, mail->failure);
  else if (!unattended) mail->ShowSent();
}

void OnMultipleMail(ReviewMailer& mailer, const std::function<bool(MailAutomationModel&)>& runList,
                    const std::function<void()>& hideFloatingList, const std::function<void()>& showFloatingList) {
  MailAutomationModel model(false, LoadAutoEmails(), mailer.Environment().filterName);
  // A second, separate load: the model owns the first one, and this one must keep the checks as
  // they were before the window opened.
  const std::unique_ptr<AutoEmailList> before = LoadAutoEmails();
  if (hideFloatingList) hideFloatingList();
  const bool ok = runList(model);
  if (showFloatingList) showFloatingList();
  // Nothing is put back on Cancel, as the checks are stored only after OK.
  if (!ok) return;
  const bool wasUnattended = mailer.Unattended();
  mailer.SetUnattended(true);
  // Loaded again to see the checks the window has just stored. A stored review of 0 stands for the
  // whole filter, which SendReviewByMail expects as -1.
  if (const std::unique_ptr<AutoEmailList> chosen = LoadAutoEmails()) {
    for (const CAutoEmail& e : *chosen)
      if (e.enabled) mailer.SendReviewByMail(e.filterId, e.reviewId == 0 ? -1 : e.reviewId, &e);
  }
  // The checks were for this mailing only: the stored list goes back as it was.
  SaveAutoEmails(before.get());
  mailer.SetUnattended(wasUnattended);
}

bool SendManagedFiles(const std::vector<MailedFile>& files) {
  if (files.empty()) return false;
  std::unique_ptr<CMailDlg> mail = MakeMailDialog(false);
  // File mode: the caller brings the attachments, the window offers no index options.
  mail->articlesMode = true;
  mail->mhtmlUnavailable = true;
  mail->text += "\r\n\r\n" + ReadMailBodyFile();
  if (mail->DoModal() == 2) return false;
  // Attached only after the window has closed with something other than Cancel.
  for (const MailedFile& f : files) mail->AddAttachmentAtTail(f.path, f.name);
  if (mail->Send()) return true;
  ShowMailSendFailed();
  return false;
}

}  // namespace cv
