// "&Invia..." of the main window over a fake view of the panes, a fake export and
// fake transports: names, pages and files of the selected articles, the tree road,
// the busy flag, and the temporary files.
#include "mail/article_mail.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "mail/mail_transports.h"
#include "mail/review_mail.h"
#include "mail_fakes.h"
#include "mail_test_support.h"
#include "store/registry.h"
#include "store/smtp_settings.h"

namespace cv {
namespace {

using testing::FakeExport;
using testing::FakeTransports;
using testing::FakeWindows;
using testing::SentMail;

// Gives the command its selection and keeps the highlight flag of each Article call in
// `highlights`. The values in `selected` index `rows` directly and unchecked, so a test may name
// only rows that SetUp fills.
class FakeView : public ArticleMailView {
 public:
  bool articlesChosen = true;
  std::vector<ArticleForMail> rows;
  std::vector<int> selected;
  std::optional<TreeFilterChoice> tree;
  std::vector<bool> highlights;

  bool ArticlesChosen() override { return articlesChosen; }
  std::vector<int> SelectedRows() override { return selected; }
  ArticleForMail Article(int row, bool highlight, int /*number*/) override {
    highlights.push_back(highlight);
    return rows[static_cast<size_t>(row)];
  }
  std::optional<TreeFilterChoice> TreeFilter() override { return tree; }
};

// The title also goes into the address and the body, so the contents of a sent file tell which
// article it came from.
ArticleForMail Page(const std::string& title) {
  ArticleForMail a;
  a.title = title;
  a.url = "https://news.example/" + title;
  a.source = "Il Sole";
  a.page = "<html><body>" + title + "</body></html>";
  return a;
}

// An article with a stored file: its page only frames "%url%", a placeholder that the mailing has
// to replace with the name the file gets in the message.
ArticleForMail Stored(const std::string& title, const std::string& extension) {
  ArticleForMail a = Page(title);
  a.page = "<html><body><iframe src=\"%url%\"></iframe></body></html>";
  a.hasAttachment = true;
  a.attachmentBytes = "stored " + extension + " bytes";
  a.attachmentExtension = extension;
  return a;
}

// Counts the entries whose names begin with "cvt". A folder that can't be opened counts as 0, the
// same as an empty one.
int TemporaryFiles() {
  int n = 0;
  if (DIR* dir = opendir(TempFilesFolder().c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).rfind("cvt", 0) == 0) ++n;
    closedir(dir);
  }
  return n;
}

class ArticleMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 1);
    ReviewMailEnvironment env;
    env.exporter = &exporter_;
    env.filterName = [](int) { return std::optional<std::string>("Filtro"); };
    env.reviewName = [](int) { return std::string(); };
    mailer_ = std::make_unique<ReviewMailer>(env);
    // Starts out true, so that the check of Unattended() in the test of the tree's filter shows
    // that the mailing itself turned it off.
    mailer_->SetUnattended(true);
    prompts_.present = true;
    // Tests pick these by index: 0 to 2 are plain pages, 3 has a stored PDF, 4 an extension that
    // can't be used in a name, and 5 and 6 stored HTML files whose extensions differ only in case.
    view_.rows = {Page("Uno"),           Page("Due"),           Page("Tre"), Stored("Foto", "pdf"),
                  Stored("Strano", "../../x"), Stored("Pagina", "html"), Stored("Pagina", "HTML")};
  }

  // Looks at the first message only. With nothing sent it gives an empty list, so a failed mailing
  // shows as a mismatch and not as a read past the end.
  std::vector<std::string> Names() { return transports_.sent.empty() ? std::vector<std::string>{} : transports_.sent[0].names; }

  testing::RecordingPrompts prompts_;
  FakeExport exporter_;
  FakeTransports transports_;
  FakeWindows windows_;
  FakeView view_;
  // Declared last and so destroyed first, while exporter_, which its environment points to, still
  // exists.
  std::unique_ptr<ReviewMailer> mailer_;
};

TEST_F(ArticleMailTest, NamesFollowTheNumberOfArticlesAndTheFormat) {
  // One article is named "article"; several are "art" and five digits counted from 1. A stored
  // file shares the number of its page, so rows 5 and 6 give art00001.html and .htm, then
  // art00002.html and .htm. As PDF, row 3 sends a single file.
  struct Case {
    const char* name;
    std::vector<int> rows;
    bool pdf;
    std::vector<std::string> names;
  } cases[] = {
      {"one page", {0}, false, {"article.html"}},
      {"three pages", {0, 1, 2}, false, {"art00001.html", "art00002.html", "art00003.html"}},
      {"one PDF", {1}, true, {"article.pdf"}},
      {"a stored file beside its page", {3}, false, {"article.html", "article.pdf"}},
      {"a stored file alone as PDF", {3}, true, {"article.pdf"}},
      {"an unusable stored extension", {4}, false, {"article.html", "article.bin"}},
      // A stored HTML file goes beside its page under a name of its own.
      {"a stored HTML file beside its page", {5}, false, {"article.html", "article.htm"}},
      {"a stored HTML file in capitals beside its page", {6}, false, {"article.html", "article.htm"}},
      {"stored HTML files beside their pages", {5, 6}, false,
       {"art00001.html", "art00001.htm", "art00002.html", "art00002.htm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, and Names() reads sent[0]: without this, each later case would
    // be compared with the first case's message.
    transports_.sent.clear();
    view_.selected = c.rows;
    // Plays the user in the mail dialog: checks how it was set up for articles, then chooses the
    // format of this case.
    windows_.act = [&](CMailDlg& m) {
      EXPECT_TRUE(m.articlesMode);
      EXPECT_TRUE(m.mhtmlUnavailable);
      m.pdf = c.pdf;
    };
    OnSendMail(view_, *mailer_);
    EXPECT_EQ(Names(), c.names);
    // Checked after each case, so a file left behind is reported under the case that made it.
    EXPECT_EQ(TemporaryFiles(), 0);
  }
}

TEST_F(ArticleMailTest, PagesAndStoredFilesGoAsTheyShouldRead) {
  // The numbers in the names follow the place in the selection, not the row: row 3 comes second
  // and becomes art00002.
  view_.selected = {0, 3};
  windows_.act = [](CMailDlg& m) { m.noHighlight = true; };
  OnSendMail(view_, *mailer_);
  ASSERT_EQ(transports_.sent.size(), 1u);
  const SentMail& m = transports_.sent[0];
  ASSERT_EQ(m.names, (std::vector<std::string>{"art00001.html", "art00002.html", "art00002.pdf"}));
  EXPECT_EQ(m.contents[0], "<html><body>Uno</body></html><!--quiet-->");
  // The page points at the stored file by its name in the message, not by a path here.
  EXPECT_EQ(m.contents[1], "<html><body><iframe src=\"art00002.pdf\"></iframe></body></html>");
  EXPECT_EQ(m.contents[2], "stored pdf bytes");
  // noHighlight in the dialog reaches the view inverted, as highlight = false, once for each of
  // the two articles.
  EXPECT_EQ(view_.highlights, (std::vector<bool>{false, false}));
  EXPECT_EQ(m.footer, "\r\n\r\n");
  // The user is told that the message went.
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(prompts_.Boxes()[0].icon, PromptIcon::kInformation);
  // \xE8 is the letter è in Latin-1, so the text is compared in a single-byte encoding; in UTF-8
  // that letter would take two bytes.
  EXPECT_TRUE(prompts_.Boxes()[0].text == "Il messaggio \xE8 stato inviato." ||
              prompts_.Boxes()[0].text == "Il messaggio \xE8 stato consegnato al programma di posta.")
      << prompts_.Boxes()[0].text;

  // As PDF: the writer gets the article twice, without index pages.
  transports_.sent.clear();
  view_.selected = {2};
  windows_.act = [](CMailDlg& m) { m.pdf = true; };
  OnSendMail(view_, *mailer_);
  ASSERT_EQ(transports_.sent.size(), 1u);
  EXPECT_EQ(transports_.sent[0].contents[0], "PDF: Tre Tre");
}

TEST_F(ArticleMailTest, CancelFailureAndBusyLeaveNothingBehind) {
  view_.selected = {0, 1};
  // With this answer the mailing stops at the dialog; the 1 further down lets it go on to the
  // transport, which is then made to fail.
  windows_.answer = 2;
  OnSendMail(view_, *mailer_);
  EXPECT_TRUE(transports_.sent.empty());
  EXPECT_EQ(TemporaryFiles(), 0);

  windows_.answer = 1;
  transports_.SetResult(false);
  OnSendMail(view_, *mailer_);
  // The single box is the one for the failed sending, so the cancelled run before it raised none.
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(prompts_.Boxes()[0].text, "ERRORE: durante l'invio della posta elettronica ...");
  EXPECT_EQ(TemporaryFiles(), 0);
  // The gate has to be given back after a failure too, or the next mailing would find the network
  // busy and do nothing.
  EXPECT_FALSE(TheNetworkGate().Busy());

  // While a download holds the network the command does nothing at all.
  ASSERT_TRUE(TheNetworkGate().TryTake());
  // Forgets the dialogs of the two earlier runs, so that the check below speaks only of the busy
  // one.
  windows_.shown.clear();
  OnSendMail(view_, *mailer_);
  EXPECT_TRUE(windows_.shown.empty());
  // The test took the gate itself and must give it back, as the same gate serves the tests that
  // follow.
  TheNetworkGate().Release();
}

TEST_F(ArticleMailTest, WithoutChosenArticlesTheTreesFilterIsMailed) {
  view_.articlesChosen = false;
  OnSendMail(view_, *mailer_);  // nothing chosen in the tree either
  EXPECT_TRUE(transports_.sent.empty());
  EXPECT_TRUE(windows_.shown.empty());

  // Filter 2 with review -1: both numbers must reach the exporter unchanged.
  view_.tree = TreeFilterChoice{2, -1};
  exporter_.articles = {{"Cronaca", "Il Sole", "Economia", ""}};
  OnSendMail(view_, *mailer_);
  ASSERT_EQ(exporter_.exports.size(), 1u);
  EXPECT_EQ(exporter_.exports[0].filterId, 2);
  EXPECT_EQ(exporter_.exports[0].reviewId, -1);
  ASSERT_EQ(transports_.sent.size(), 1u);
  EXPECT_FALSE(mailer_->Unattended());  // an interactive mailing
  EXPECT_EQ(windows_.shown.size(), 1u);
  EXPECT_FALSE(TheNetworkGate().Busy());
}

// Up to ten letters or digits pass with their case kept: "abcdefghij" has ten and stays,
// "abcdefghijk" has eleven. Anything else is replaced whole by "bin" and not stripped, so "../x"
// doesn't become "x".
TEST(ArticleMail, StoredExtensionsInNamesAreLettersAndDigits) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"pdf", "pdf"}, {"JPEG", "JPEG"}, {"docx2", "docx2"}, {"", "bin"}, {"a.b", "bin"},
               {"../x", "bin"}, {"abcdefghijk", "bin"}, {"abcdefghij", "abcdefghij"}, {"p df", "bin"}};
  for (const auto& c : cases) EXPECT_EQ(SafeAttachmentExtension(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace cv
