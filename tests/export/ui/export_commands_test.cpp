// The CSV and archive commands on screen (Xvfb): their file dialogs, the files they
// write, the import's review question and its messages.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/wx.h>

#include <filesystem>

#include "pages/page_helpers.h"
#include "export/ui/doc_export_commands.h"
#include "export/ui/export_commands.h"
#include "store/registry_settings.h"
#include "panes_fixture.h"
#include "platform/prompts.h"
#include "gui_test_environment.h"
#include "screenshot.h"

namespace cv::test {
namespace {

// Answers every question and message, and records them.
class ScriptedPrompts : public HeadlessPrompts {
 public:
  // The tests play a session with a user at the screen, so the commands are expected to ask their
  // questions and show their messages.
  bool Unattended() const override { return false; }
  int Message(const MessageRequest& request) override {
    messages.push_back(request.text);
    return kAnswerOk;
  }
  // Only the first argument is recorded: the tests look at whether the question was put at all,
  // and the answer is a fixed 0.
  int ChooseReview(const std::string& review, const std::string&, const std::string&,
                   const std::vector<std::string>&) override {
    asked.push_back(review);
    return 0;
  }
  // The wait windows asked for; with `cancelWaits` set each one answers that the user
  // pressed "Annulla".
  std::unique_ptr<WaitWindow> OpenWait(WaitKind kind, const std::string& text) override {
    // Recorded before `cancelWaits` is looked at, so a test can check the kind of window whether
    // or not the wait is cancelled.
    waits.push_back(kind);
    if (!cancelWaits) return HeadlessPrompts::OpenWait(kind, text);
    // Reports the cancel from the first time it is polled, so a command that checks between steps
    // stops at its first check; the progress calls have nothing to draw.
    struct Cancelled : WaitWindow {
      void SetStatus(const std::string&) override {}
      void ShowProgress() override {}
      void SetRange(long, long) override {}
      void SetPosition(long) override {}
      bool CancelRequested() const override { return true; }
    };
    return std::make_unique<Cancelled>();
  }
  std::vector<std::string> messages;
  std::vector<std::string> asked;
  std::vector<WaitKind> waits;
  bool cancelWaits = false;
};

// Keeps three things in step for each test: the recorded prompts, the scripted file question and
// the parent frame. A test calls Choose() first and the command after it, then reads the Answer
// and the lists in `prompts_`.
class ExportCommandsTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    // Only a pointer to the member is handed over, so TearDown has to take it out again before the
    // fixture is destroyed.
    InstallPrompts(&prompts_);
    frame_ = new wxFrame(nullptr, wxID_ANY, "Clipvane");
    frame_->Show();
  }
  void TearDown() override {
    // An asker whose question never came still holds a pointer to its Answer, which is gone by
    // now; dropping it keeps it from reaching the next test.
    SetFileAsker(nullptr);
    frame_->Destroy();
    InstallPrompts(nullptr);
    PanesFixture::TearDown();
  }
  // The next file question gets `path` (Cancel for an empty one).
  struct Answer {
    bool Done() const { return asked; }
    bool asked = false;
    FileQuestion question;
  };
  std::unique_ptr<Answer> Choose(const std::string& path) {
    auto answer = std::make_unique<Answer>();
    // The caller owns the Answer and must keep it until the command has run. The plain pointer
    // stays good when the unique_ptr is returned, as the object on the heap does not move.
    Answer* a = answer.get();
    SetFileAsker([a, path](const FileQuestion& q) {
      a->asked = true;
      a->question = q;
      SetFileAsker(nullptr);
      return path;
    });
    return answer;
  }
  // Review `r` with two articles exported through the command into "archive.cva";
  // the file question it asked comes back.
  std::unique_ptr<Answer> ExportTwoArticles(int32_t r, const std::string& target) {
    AddArticles({{.review = r, .title = "uno"}, {.review = r, .title = "due"}});
    NodeRef node;
    node.kind = NodeKind::kReview;
    node.reviewId = r;
    // Set up before the command runs, because the question is asked and answered inside the call.
    auto act = Choose(target);
    RunExportArticles(frame_, node, nullptr);
    return act;
  }
  ScriptedPrompts prompts_;
  wxFrame* frame_ = nullptr;
};

TEST_F(ExportCommandsTest, ArchiveOutAndBackIn) {
  const int32_t r = AddReview("Economia");
  const std::string target = dir_ + "archive.cva";
  {
    auto act = ExportTwoArticles(r, target);
    EXPECT_TRUE(act->Done());
    EXPECT_EQ(act->question.name, "archive.cva");
    EXPECT_EQ(act->question.title, "Salva articoli");
    EXPECT_TRUE(act->question.save);
  }
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_GT(std::filesystem::file_size(target), 0u);
  // A successful export is silent, which also makes the count of one message after the import the
  // import's own.
  EXPECT_TRUE(prompts_.messages.empty());
  {
    auto act = Choose(target);
    EXPECT_TRUE(RunImportArticles(frame_, *db_, nullptr));
  }
  EXPECT_TRUE(prompts_.asked.empty()) << "the review's name is known";
  // The import says how many articles it took in.
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_NE(prompts_.messages[0].find("Sono stati importati 2 articoli."), std::string::npos) << prompts_.messages[0];
  // Emptied here so that the count at the end covers both the cancelled import and the damaged
  // file: exactly one message means that the cancel said nothing.
  prompts_.messages.clear();
  {
    auto act = Choose("");
    EXPECT_FALSE(RunImportArticles(frame_, *db_, nullptr)) << "cancelled";
  }
  // A damaged file: one message, nothing imported.
  std::string bytes = ReadFileToString(target);
  // Cuts the last three bytes and leaves the beginning as it was, so the file still starts like an
  // archive but ends too early.
  bytes.resize(bytes.size() - 3);
  ASSERT_TRUE(WriteBufferToFile(target, bytes));
  {
    auto act = Choose(target);
    EXPECT_FALSE(RunImportArticles(frame_, *db_, nullptr));
  }
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_NE(prompts_.messages[0].find("incompleto"), std::string::npos);
}

// The import runs with a wait window that offers "Annulla"; pressed, nothing is added
// and nothing is said (nothing was written).
TEST_F(ExportCommandsTest, TheImportCanBeCancelledFromItsWaitWindow) {
  const int32_t r = AddReview("Economia");
  const std::string target = dir_ + "archive.cva";
  ExportTwoArticles(r, target);
  // Both settings come after the export, which has to finish with ordinary wait windows; the list
  // then holds only what the import opens.
  prompts_.waits.clear();
  prompts_.cancelWaits = true;
  {
    auto act = Choose(target);
    EXPECT_FALSE(RunImportArticles(frame_, *db_, nullptr));
  }
  EXPECT_EQ(prompts_.waits, std::vector<WaitKind>{WaitKind::kCancellable});
  // These two are the exported originals, still in their review; articles added by the import
  // would raise the count.
  EXPECT_EQ(CountArticles(r), 2);
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ExportCommandsTest, ImportWithoutReviewsSaysSoAndAsksForNoFile) {
  RunImportArticles(frame_, *db_, nullptr);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_NE(prompts_.messages[0].find("Rassegna"), std::string::npos);
}

TEST_F(ExportCommandsTest, CsvOfAFilter) {
  const int32_t r = AddReview("Economia");
  ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", "<p>#Title</p>"));
  AddArticles({{.review = r, .title = "uno", .text = "<p>Testo dell'articolo uno.</p>"}});
  AddFilter(40, "Tutto", true, {});
  NodeRef node;
  node.kind = NodeKind::kFilter;
  // Must be the id given to AddFilter above, as the node refers to the filter by number alone.
  node.filterId = 40;
  const std::string target = dir_ + "rassegna.csv";
  {
    auto act = Choose(target);
    RunExportCsv(frame_, node, nullptr);
    EXPECT_TRUE(act->Done());
    // rfind with position 0 can match only at the start, so 0 means "begins with" and anything
    // else gives npos. Only the prefix is compared because more follows it in the suggested name.
    EXPECT_EQ(act->question.name.rfind("rassegna-", 0), 0u);
  }
  const std::string csv = ReadFileToString(target);
  EXPECT_EQ(csv.rfind("rilevanza;fonte;data;titolo;url;rassegna;abstract;sezione;categoria\n", 0), 0u) << csv;
  // The semicolons on both sides ask for a field that is exactly the title; the "uno." in the
  // article's text would not match.
  EXPECT_NE(csv.find(";uno;"), std::string::npos);
  EXPECT_TRUE(prompts_.messages.empty());
}

// Gives each document format the same filter with two articles, and puts the global help compiler
// setting back afterwards, since the tests change it.
class DocExportCommandsTest : public ExportCommandsTest {
 protected:
  void SetUp() override {
    ExportCommandsTest::SetUp();
    const int32_t r = AddReview("Economia");
    ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", "<html><body><p>#Title</p>#Text</body></html>"));
    AddArticles({{.review = r, .title = "I mercati oggi", .text = "<p>I mercati aprono in rialzo questa mattina.</p>"},
                 {.review = r, .title = "Il cambio", .text = "<p>Il cambio resta stabile sulle principali valute.</p>"}});
    AddFilter(40, "Tutto", true, {});
    node_.kind = NodeKind::kFilter;
    node_.filterId = 40;
    savedCompiler_ = g_Settings.helpCompiler;
  }
  void TearDown() override {
    g_Settings.helpCompiler = savedCompiler_;
    ExportCommandsTest::TearDown();
  }
  // Runs a command that asks for `target`; the question it asked.
  FileQuestion Run(void (*command)(wxWindow*, const NodeRef&, const WithCategoriesHidden&), const std::string& target) {
    // The Answer lives only in this function, so the question is returned as a copy.
    auto act = Choose(target);
    command(frame_, node_, nullptr);
    EXPECT_TRUE(act->Done());
    return act->question;
  }
  NodeRef node_;
  std::string savedCompiler_;
};

TEST_F(DocExportCommandsTest, PdfOfAFilter) {
  const std::string target = dir_ + "rassegna.pdf";
  FileQuestion q = Run(RunExportPdf, target);
  EXPECT_EQ(q.name, "rassegna.pdf");
  EXPECT_EQ(q.filter, "File CPDF (*.pdf)|*.pdf");
  // The streamed part is evaluated only when the expectation fails, so messages[0] is never read
  // from an empty list.
  EXPECT_TRUE(prompts_.messages.empty()) << prompts_.messages[0];
  EXPECT_EQ(ReadFileToString(target).rfind("%PDF-", 0), 0u);
}

TEST_F(DocExportCommandsTest, MhtmlOfAFilter) {
  const std::string target = dir_ + "rassegna.mhtml";
  EXPECT_EQ(Run(RunExportMhtml, target).name, "rassegna.mhtml");
  EXPECT_TRUE(prompts_.messages.empty()) << prompts_.messages[0];
  const std::string message = ReadFileToString(target);
  EXPECT_NE(message.find("multipart/related"), std::string::npos);
  EXPECT_NE(message.find("I mercati oggi"), std::string::npos);
}

TEST_F(DocExportCommandsTest, CompiledHelpOfAFilter) {
  g_Settings.helpCompiler = std::filesystem::exists("/usr/bin/chmcmd") ? "/usr/bin/chmcmd" : "";
  // The skip leaves the test body at once, but TearDown still runs and restores the setting.
  if (g_Settings.helpCompiler.empty()) GTEST_SKIP() << "chmcmd is not installed (scripts/install-deps.sh)";
  const std::string target = dir_ + "rassegna.chm";
  EXPECT_EQ(Run(RunExportChm, target).name, "rassegna.chm");
  EXPECT_TRUE(prompts_.messages.empty()) << prompts_.messages[0];
  // "ITSF" is the signature that opens a compiled help file, as "%PDF-" opens a PDF.
  EXPECT_EQ(ReadFileToString(target).rfind("ITSF", 0), 0u);
}

TEST_F(DocExportCommandsTest, FailuresAreSaidOnce) {
  // No compiler: said before any file is asked for.
  g_Settings.helpCompiler = dir_ + "missing";
  bool asked = false;
  // Unlike Choose(), this asker may stay installed, as no question is expected; if one came, the
  // empty path would cancel it and `asked` would show it.
  SetFileAsker([&](const FileQuestion&) {
    asked = true;
    return std::string();
  });
  RunExportChm(frame_, node_, nullptr);
  EXPECT_FALSE(asked);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_NE(prompts_.messages[0].find("HHC.EXE"), std::string::npos);
  prompts_.messages.clear();
  // A target that cannot be written.
  Run(RunExportPdf, dir_ + "no/such/rassegna.pdf");
  ASSERT_EQ(prompts_.messages.size(), 1u);
  // The message has to name the path that failed, so the user can tell which file was not written.
  EXPECT_NE(prompts_.messages[0].find("no/such/rassegna.pdf"), std::string::npos);
  // Cancel writes nothing and says nothing.
  prompts_.messages.clear();
  Run(RunExportMhtml, "");
  EXPECT_TRUE(prompts_.messages.empty());
}

}  // namespace
}  // namespace cv::test
