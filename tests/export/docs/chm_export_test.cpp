#include "export/docs/chm_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "doc_test_util.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

using test::ReadText;
using test::RunTool;
using test::WriteText;

class ChmExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "tmp";
    std::filesystem::create_directory(folder_);
    records_.resize(1);
    records_[0].title = "Indice";
    records_[0].pageFile = folder_ + "/Index_x.html";
    WriteText(records_[0].pageFile, "<html>indice</html>");
    // The index templates the group pages are composed with.
    WriteText(dir_ / "head.html", "<html><body>\n");
    WriteText(dir_ / "body.html",
              "<!-- queryname --><h2>%s</h2>\n<!-- papername --><h3>%s</h3>\n<!-- data --><a href=\"%s\">%s</a>\n");
    WriteText(dir_ / "footer.html", "</body></html>\n");
    saved_ = {g_Settings.templateHead, g_Settings.templateBody, g_Settings.templateFoot};
    g_Settings.templateHead = dir_ / "head.html";
    g_Settings.templateBody = dir_ / "body.html";
    g_Settings.templateFoot = dir_ / "footer.html";
  }
  void TearDown() override {
    g_Settings.templateHead = saved_[0];
    g_Settings.templateBody = saved_[1];
    g_Settings.templateFoot = saved_[2];
  }

  CEntry& Add(const std::string& title, const std::string& source, int64_t date, const std::string& attachment = "") {
    CEntry e;
    e.title = title;
    e.source = source;
    e.review = "Politica";
    e.filter = "Mattino";
    e.date = date;
    e.pageFile = folder_ + "/Art_x_" + std::to_string(records_.size()) + ".htm";
    WriteText(e.pageFile, "<html><head><title>" + title + "</title></head><body><p>" + title +
                              " testo dell'articolo</p></body></html>\n");
    if (!attachment.empty()) {
      e.attachmentFile = folder_ + "/" + attachment;
      WriteText(e.attachmentFile, "allegato");
    }
    records_.push_back(e);
    return records_.back();
  }

  // Dates as "day 1" and "day 2" so that the golden files hold no local date.
  ChmGrouping Grouping(std::array<int, 4> keys) {
    ChmGrouping g = ChmGrouping::Program(keys);
    auto base = g.keyText;
    g.keyText = [base](const CEntry& e, int key) {
      return key == 1 ? "giorno " + std::to_string(e.date / 86400) : base(e, key);
    };
    return g;
  }

  // Compiles the records with chmcmd into `target` and, when that worked, extracts the
  // help file into a folder of the test's; its path.
  std::string CompileWithChmcmd(const std::string& target, ChmResult& result) {
    result = CompileChmExport(records_, folder_, target, RunTool("command -v chmcmd | tr -d '\\n'"),
                              Grouping({1, 2, 0, 0}));
    const std::string out = dir_ / "extracted";
    if (result.ok) RunTool("extract_chmLib '" + target + "' '" + out + "' >/dev/null 2>&1");
    return out;
  }

  std::string Compiler(const std::string& script) {
    const std::string path = dir_ / "fakecompiler";
    WriteText(path, "#!/bin/sh\n" + script + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  test::ScratchFolder dir_;
  std::string folder_;
  EntryList records_;
  std::array<std::string, 3> saved_;
};

void ExpectGolden(const std::string& text, const std::string& name) {
  const std::string golden = std::string(CV_FIXTURES_DIR "/export/") + name;
  if (getenv("CV_UPDATE_GOLDEN")) WriteText(golden, text);
  EXPECT_EQ(text, ReadText(golden)) << name;
}

TEST(ChmText, NamesAndIndentation) {
  EXPECT_EQ(SplitPathName("/tmp/a/Art_1.htm"), "Art_1.htm");
  EXPECT_EQ(SplitPathName("C:\\x\\y.htm"), "y.htm");
  EXPECT_EQ(SplitPathName("solo"), "solo");
  EXPECT_EQ(IndentLines("a\nb\n", 2), "\t\ta\n\t\tb\n");
  EXPECT_EQ(IndentLines("a", 0), "a");
}

TEST_F(ChmExportTest, TwoDatesGiveGoldenContentsAndProject) {
  Add("Secondo \"giorno\"", "Stampa", 2 * 86400 + 100, "foto.jpg");
  Add("Primo <vertice> & co", "Corriere", 86400 + 100);
  Add("Altro", "Corriere", 2 * 86400 + 50);
  std::string contents(kChmContentsHead);
  const int count = BuildChmContents(contents, records_, folder_, Grouping({1, 2, 0, 0}));
  contents += kChmContentsFoot;
  EXPECT_EQ(count, 5);  // two dates, each with one filter
  ExpectGolden(contents, "chm_two_dates.hhc");
  ExpectGolden(BuildChmProject("rassegna", records_, count), "chm_two_dates.hhp");
  for (int n = 1; n < count; ++n)
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/Ind" + std::to_string(n) + ".html")) << n;
  // Composed from the index templates, head and footer included; the pages are linked
  // by their names inside the compiled file, never by the folder the export used.
  const std::string page = ReadText(folder_ + "/Ind1.html");
  EXPECT_EQ(page.rfind("<html><body>\n", 0), 0u) << page;
  EXPECT_NE(page.find("<a href=\"Art_x_2.htm\">Primo"), std::string::npos) << page;
  EXPECT_EQ(page.find(folder_), std::string::npos) << page;
  EXPECT_NE(page.find("</body></html>"), std::string::npos) << page;
  // Without usable templates a group page is a plain list of its articles.
  g_Settings.templateBody = dir_ / "missing.html";
  std::string again;
  BuildChmContents(again, records_, folder_, Grouping({1, 2, 0, 0}));
  EXPECT_NE(ReadText(folder_ + "/Ind1.html").find("<li><a href=\"Art_x_2.htm\">"), std::string::npos);
}

TEST_F(ChmExportTest, GroupingBySourceDropsTheSourceFromArticleNames) {
  Add("Titolo", "Stampa", 86400);
  std::string contents;
  BuildChmContents(contents, records_, folder_, Grouping({4, 0, 0, 0}));
  EXPECT_NE(contents.find("value=\"Titolo\""), std::string::npos) << contents;
  EXPECT_EQ(contents.find("Stampa - Titolo"), std::string::npos);
  EntryList none(1);
  EXPECT_EQ(BuildChmContents(contents, none, folder_, Grouping({4, 0, 0, 0})), 0);
}

TEST_F(ChmExportTest, CompiledWithChmcmdAndReadBack) {
  if (!test::HaveTool("chmcmd") || !test::HaveTool("extract_chmLib")) GTEST_SKIP() << "chmcmd or extract_chmLib missing";
  Add("Primo", "Corriere", 86400 + 100, "foto.jpg");
  Add("Secondo", "Stampa", 2 * 86400 + 100);
  ChmResult r;
  const std::string out = CompileWithChmcmd(dir_ / "rassegna.chm", r);
  ASSERT_TRUE(r.ok) << r.detail;
  for (const char* name : {"Art_x_1.htm", "Art_x_2.htm", "foto.jpg", "Ind1.html", "Ind4.html", "rassegna.hhc"})
    EXPECT_TRUE(std::filesystem::exists(out + "/" + name)) << name;
  EXPECT_EQ(ReadText(out + "/Art_x_1.htm"), ReadText(records_[1].pageFile));
  // Only the exported pages are left in the folder: the caller removes those.
  size_t left = 0;
  for (auto& f : std::filesystem::directory_iterator(folder_)) left += f.path().extension() != ".htm" &&
                                                                       f.path().filename() != "Index_x.html" &&
                                                                       f.path().filename() != "foto.jpg";
  EXPECT_EQ(left, 0u);
}

// A help file named like a file of the export (an article stored as a help file, whose
// name the project files would take): the project goes by another name and the
// article's file is compiled in as it was.
TEST_F(ChmExportTest, AHelpFileNamedLikeAFileOfTheExportLeavesThatFileAsItIs) {
  if (!test::HaveTool("chmcmd") || !test::HaveTool("extract_chmLib")) GTEST_SKIP() << "chmcmd or extract_chmLib missing";
  Add("Guida allegata", "Corriere", 86400, "Art_x_1.chm");
  WriteText(records_[1].attachmentFile, "il file dell'articolo");
  Add("Secondo", "Stampa", 86400);
  ChmResult r;
  const std::string out = CompileWithChmcmd(dir_ / "Art_x_1.chm", r);
  ASSERT_TRUE(r.ok) << r.detail;
  EXPECT_EQ(ReadText(out + "/Art_x_1.chm"), "il file dell'articolo");
  EXPECT_EQ(ReadText(records_[1].attachmentFile), "il file dell'articolo");
}

TEST_F(ChmExportTest, CompilerFailuresGiveTheirMessageAndNoFile) {
  Add("Primo", "Corriere", 86400);
  const std::string target = dir_ / "rassegna.chm";
  struct Case {
    std::string compiler;
    int messageId;
  } cases[] = {
      {"", 719},
      {dir_ / "missing-compiler", 719},
      {Compiler("exit 1"), 0},
      {Compiler("exit 0"), 0},  // ends well but compiles nothing
  };
  for (const auto& c : cases) {
    ChmResult r = CompileChmExport(records_, folder_, target, c.compiler, Grouping({1, 2, 0, 0}));
    EXPECT_FALSE(r.ok) << c.compiler;
    EXPECT_EQ(r.messageId, c.messageId) << c.compiler;
    if (c.messageId == 0) {
      EXPECT_FALSE(r.detail.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << c.compiler;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/rassegna.hhp"));
  }
}

TEST_F(ChmExportTest, TheCompilerGetsOneArgumentWhateverTheName) {
  Add("Primo", "Corriere", 86400);
  // A target whose name holds shell characters reaches the compiler as one argument.
  const std::string target = dir_ / "a b;touch pwned.chm";
  const std::string log = dir_ / "args";
  ChmResult r = CompileChmExport(records_, folder_, target,
                                 Compiler("printf '%s|' \"$@\" > '" + log + "'; pwd >> '" + log +
                                          "'; cp \"$1\" \"${1%.hhp}.chm\""),
                                 Grouping({1, 2, 0, 0}));
  EXPECT_TRUE(r.ok) << r.detail;
  EXPECT_EQ(ReadText(log), "a b;touch pwned.hhp|" + std::filesystem::canonical(folder_).string() + "\n");
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/pwned.hhp"));
}

}  // namespace
}  // namespace cv
