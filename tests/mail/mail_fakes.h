// Stand-ins for the mailings' neighbours: an export that writes small pages into
// the folder it is given and records what it was asked, transports that keep what
// they would have sent (the attached files read at sending time), and send windows
// that answer as the test says.
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mail/mail_message.h"
#include "mail/review_mail.h"
#include "platform/files.h"

namespace cv::testing {

// Feeds a mailing under test and catches what it sends. FakeExport turns its FakeArticle rows into
// entries and small page files, and the PDF, MHTML and index methods then work on that same entry
// list. FakeWindows gets the message before sending and may change it. FakeTransports puts one
// FakeTransport behind each kind, and all three append to a single list, so sends of different
// kinds keep their order. The windows and transports are installed from constructor to destructor,
// so the objects must live as long as the mailing.
struct FakeArticle {
  std::string title;
  std::string source;
  std::string review;
  std::string attachment;  // bytes of a stored file beside the page, or empty
};

class FakeExport : public ReviewExport {
 public:
  std::vector<FakeArticle> articles;
  std::array<int, 4> keys = {3, 4, 0, 0};  // review, then source
  bool pdfResult = true;
  bool throwOnExport = false;

  // What was asked.
  struct ExportCall {
    std::string folder;
    int filterId, reviewId;
    bool indexOnly, highlight, articleDates, fullPages;
  };
  std::vector<ExportCall> exports;
  int pdfCalls = 0, mhtmlCalls = 0;
  EntryList composed;
  std::string composedHead;

  void ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly, bool highlight,
                        bool articleDates, bool fullPages, EntryList& entries) override {
    // Recorded before the throw, so a test can still see what a failed export was asked.
    exports.push_back({folder, filterId, reviewId, indexOnly, highlight, articleDates, fullPages});
    if (throwOnExport) throw std::runtime_error("disk full");
    // The index entry goes in first, in index-only exports too. Only its path is set: no index
    // file is written here.
    CEntry index;
    index.title = "Indice";
    index.pageFile = JoinPath(folder, "Index_240305_7.html");
    index.filter = "Filtro";
    entries.push_back(index);
    for (size_t i = 0; i < articles.size(); ++i) {
      const FakeArticle& a = articles[i];
      CEntry e;
      e.title = a.title;
      e.source = a.source;
      e.review = a.review;
      e.filter = "Filtro";
      e.url = "https://news.example/" + a.title;
      e.date = 1709600000;
      // An index-only export leaves pageFile and attachmentFile empty.
      if (!indexOnly) {
        const std::string n = std::to_string(i + 1);
        // The number is put after four fixed zeros: the first article gives
        // Art_240305_7_00001.htm, the tenth would have six digits.
        e.pageFile = JoinPath(folder, "Art_240305_7_0000" + n + ".htm");
        WriteFileAtomic(e.pageFile, "<p>#Progr " + a.title + "</p>");
        if (!a.attachment.empty()) {
          e.attachmentFile = JoinPath(folder, "Art_240305_7_0000" + n + ".pdf");
          WriteFileAtomic(e.attachmentFile, a.attachment);
        }
      }
      entries.push_back(e);
    }
  }
  bool WritePdfReview(EntryList& entries, bool withIndex, const std::string&, const std::string& path,
                      bool) override {
    // Refused calls are counted too.
    ++pdfCalls;
    if (!pdfResult) return false;
    std::string text = withIndex ? "PDF with index:" : "PDF:";
    for (const CEntry& e : entries) text += " " + e.title;
    return WriteFileAtomic(path, text);
  }
  bool WriteMhtmlReview(EntryList& entries, const std::string&, const std::string& path) override {
    ++mhtmlCalls;
    // The index entry is not counted, so three entries give "MHTML of 2". The list must not be
    // empty, or the unsigned subtraction wraps.
    return WriteFileAtomic(path, "MHTML of " + std::to_string(entries.size() - 1));
  }
  void SortEntries(EntryList& entries) override {
    // Sorts by the bytes of the title and keeps equal titles in order. The index entry is sorted
    // along with the articles, under "Indice".
    std::stable_sort(entries.begin(), entries.end(), [](const CEntry& a, const CEntry& b) { return a.title < b.title; });
  }
  std::array<int, 4> GroupKeys() override { return keys; }
  std::string GroupKeyText(const CEntry& e, int key) override {
    switch (key) {
      case 1: return "5/3/2024";
      case 2: return e.filter;
      case 3: return e.review;
      case 4: return e.source;
      default: return "";
    }
  }
  bool ComposeIndexPage(const std::string& path, const std::string& headText, const EntryList& entries,
                        bool) override {
    // Kept before composeResult is looked at, so a failed composition can be checked as well.
    composed = entries;
    composedHead = headText;
    if (!composeResult) return false;
    std::string page = headText.empty() ? "<html>" : headText;
    for (const CEntry& e : entries) page += "<a href=\"" + e.pageFile + "\">" + e.title + "</a>";
    return WriteFileAtomic(path, page);
  }
  std::string MakeUniqueName() override { return "240305_7"; }
  bool composeResult = true;  // false: the index templates are missing
  void InjectErrorHandlerScript(std::string& page) override { page += "<!--quiet-->"; }
};

// What a transport was handed, the attached files read when it was sent.
struct SentMail {
  MailTransportKind kind;
  std::string recipients, subject, text, footer, htmlBody, sender;
  bool indexOnly = false;
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::vector<std::string> paths;
};

class FakeTransport : public MailTransport {
 public:
  explicit FakeTransport(std::vector<SentMail>& sent) : sent_(sent) {}
  bool result = true;
  bool Send(CMailDlg& mail) override {
    // The values follow the order of the fields in SentMail, so a field added there must be added
    // here at the same place.
    SentMail m{mail.Kind(), mail.recipients, mail.subject, mail.text, mail.footer, mail.htmlBody, mail.sender,
               mail.indexOnly, {}, {}, {}};
    for (const MailAttachment& a : mail.attachments) {
      m.names.push_back(a.name);
      // Read now because a message deletes its temporary files later. A file already gone shows as
      // "<missing>".
      m.contents.push_back(ReadWholeFile(a.path).value_or("<missing>"));
      m.paths.push_back(a.path);
    }
    // A send that reports failure is kept as well.
    sent_.push_back(m);
    return result;
  }

 private:
  std::vector<SentMail>& sent_;
};

// All three kinds go to fakes for the test's life.
class FakeTransports {
 public:
  FakeTransports() : smtp(sent), desktop(sent), relay(sent) {
    InstallMailTransport(MailTransportKind::kSmtp, &smtp);
    InstallMailTransport(MailTransportKind::kDesktop, &desktop);
    InstallMailTransport(MailTransportKind::kRelay, &relay);
  }
  // Takes the pointers back before the members they point to are destroyed.
  ~FakeTransports() {
    InstallMailTransport(MailTransportKind::kSmtp, nullptr);
    InstallMailTransport(MailTransportKind::kDesktop, nullptr);
    InstallMailTransport(MailTransportKind::kRelay, nullptr);
  }
  void SetResult(bool r) { smtp.result = desktop.result = relay.result = r; }
  // Declared before the transports, which hold references to it, so it is built before them and
  // destroyed after them.
  std::vector<SentMail> sent;
  FakeTransport smtp, desktop, relay;
};

// Send windows that answer `answer` after `act` has changed the message.
class FakeWindows : public MailWindows {
 public:
  FakeWindows() { InstallMailWindows(this); }
  ~FakeWindows() override { InstallMailWindows(nullptr); }
  // 1 confirms the window, 2 dismisses it.
  int answer = 1;
  std::function<void(CMailDlg&)> act;
  std::vector<MailTransportKind> shown;
  int Run(CMailDlg& mail) override {
    shown.push_back(mail.Kind());
    if (act) act(mail);
    return answer;
  }
};

}  // namespace cv::testing
