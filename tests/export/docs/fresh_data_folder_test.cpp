// A data folder as the program's first start leaves it: the shipped templates are put
// in, every export writes its file from them, a template the user has is never
// replaced, and a template that is missing gives a message naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "export/default_templates.h"
#include "export/docs/doc_export_jobs.h"
#include "export/jobs/csv_export.h"
#include "export/page_composer.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "platform/string_table.h"
#include "panes_fixture.h"
#include "shipped_templates.h"
#include "store/path_search.h"
#include "store/registry_settings.h"

namespace cv::test {
namespace {

// A data folder with the shipped templates in it, one review with two articles from different
// sources, and filter 40, which takes both.
class FreshDataFolder : public PanesFixture {
 protected:
  // The base is set up first and torn down last, so the templates object lives wholly inside the
  // life of the fixture's folder.
  void SetUp() override {
    PanesFixture::SetUp();
    templates_.emplace(dir_);
    // A fatal failure here keeps the test body from running, so no test works on a folder with
    // templates missing.
    ASSERT_TRUE(templates_->Installed());
    const int32_t review = AddReview("Economia");
    AddArticles({{.review = review, .title = "Borse in rialzo", .source = "Il Sole",
                  .text = "<html><body><p>Le borse salgono ancora.</p></body></html>"},
                 {.review = review, .title = "Tassi fermi", .source = "La Stampa",
                  .text = "<html><body><p>La banca centrale lascia i tassi.</p></body></html>"}});
    AddFilter(40, "Tutti", true, {});
  }
  void TearDown() override {
    templates_.reset();
    PanesFixture::TearDown();
  }
  // Optional because it is built from dir_ in SetUp and must be destroyed before the base's
  // TearDown.
  std::optional<ShippedTemplates> templates_;
};

TEST_F(FreshDataFolder, TheShippedTemplatesAreInstalledAndNeverReplaceTheUsersOwn) {
  for (const char* name : {"head.html", "body.html", "footer.html", "article.html"}) {
    EXPECT_EQ(ReadFileToString(dir_ + name), DefaultTemplateText(name)) << name;
    // Without this check an empty file and an empty default text would compare as equal.
    EXPECT_FALSE(DefaultTemplateText(name).empty()) << name;
  }
  // One template is changed and another removed, so the second installation has one file to leave
  // alone and one to put back.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "head.html", "<html><body>my own head"));
  ::unlink((dir_ + "footer.html").c_str());
  EXPECT_TRUE(InstallDefaultTemplates(dir_).empty());
  EXPECT_EQ(ReadFileToString(dir_ + "head.html"), "<html><body>my own head");
  EXPECT_EQ(ReadFileToString(dir_ + "footer.html"), DefaultTemplateText("footer.html"));
  // No scratch file is left beside them.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    files += e.path().filename().string().find(".new-") != std::string::npos;
  EXPECT_EQ(files, 0);
}

TEST_F(FreshDataFolder, EveryFormatIsWrittenFromTheShippedTemplates) {
  const std::string csv = dir_ + "out.csv";
  // No header is asked for, so the title found below can come only from an article's row.
  const CsvExportResult c = ExportFilterCsv(csv, 40, -1, false);
  EXPECT_EQ(c.outcome, CsvExportResult::kWritten) << c.message;
  EXPECT_NE(ReadFileToString(csv).find("Borse in rialzo"), std::string::npos);

  const DocExportResult pdf = ExportPdfDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.pdf", false);
  EXPECT_EQ(pdf.outcome, DocExportResult::kDone) << pdf.message;
  // rfind with position 0 matches at the start only, which makes this a test of the file's
  // signature.
  EXPECT_EQ(ReadFileToString(dir_ + "out.pdf").rfind("%PDF-", 0), 0u);

  const DocExportResult mhtml = ExportMhtmlDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.mhtml");
  EXPECT_EQ(mhtml.outcome, DocExportResult::kDone) << mhtml.message;
  EXPECT_NE(ReadFileToString(dir_ + "out.mhtml").find("Tassi fermi"), std::string::npos);

  // Without chmcmd only the help file is left out; the rest of the test still runs.
  if (const std::string chmcmd = FindFileOnPath("chmcmd"); !chmcmd.empty()) {
    const DocExportResult chm = ExportChmDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.chm", chmcmd,
                                                  ChmGrouping::Program({1, 2, 0, 0}));
    EXPECT_EQ(chm.outcome, DocExportResult::kDone) << chm.message;
  }

  // The index page of printing and mailing: the review, its sources and both titles.
  std::vector<CEntry> entries(2);
  // The composer works from these records alone: they have no page files and do not come from the
  // tables.
  entries[0].review = entries[1].review = "Economia";
  entries[0].source = "Il Sole";
  entries[0].title = "Borse in rialzo";
  entries[1].source = "La Stampa";
  entries[1].title = "Tassi fermi";
  CPageComposer composer;
  std::string page;
  // Both flags are needed for a whole page, from the head template to the closing tag in the
  // footer.
  ASSERT_TRUE(composer.ComposeIndexPage(page, kComposeHead | kComposeFoot, entries, false));
  for (const char* part : {"Economia", "Il Sole", "La Stampa", "Tassi fermi", "</html>", "1.", "2."})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  // The placeholder must have been replaced by a date, not copied through.
  EXPECT_EQ(page.find("#Date"), std::string::npos) << page;
  // The product is named as every window names it.
  EXPECT_NE(page.find(std::string("composta con ") + kProductName), std::string::npos) << page;
  EXPECT_EQ(page.find("Clipvane"), std::string::npos) << page;

  // The outputs stay in the build folder, to be looked at in a browser and a PDF viewer.
  MakeDirs(CV_OUTPUT_DIR);
  // The copies are for viewing only, so their results are not checked and cannot fail the test.
  WriteFileAtomic(std::string(CV_OUTPUT_DIR) + "/fresh-index.html", page);
  for (const char* name : {"out.pdf", "out.mhtml", "out.csv"})
    WriteFileAtomic(std::string(CV_OUTPUT_DIR) + "/fresh-" + name, ReadFileToString(dir_ + name));
}

TEST_F(FreshDataFolder, AMissingTemplateIsNamedAndNothingIsWritten) {
  ::unlink((dir_ + "article.html").c_str());
  const std::string csv = dir_ + "out.csv";
  const CsvExportResult c = ExportFilterCsv(csv, 40, -1, false);
  EXPECT_EQ(c.outcome, CsvExportResult::kFailed);
  // The message must hold the full path, so the user can see which file in which folder is
  // missing.
  EXPECT_NE(c.message.find(dir_ + "article.html"), std::string::npos) << c.message;
  EXPECT_FALSE(std::filesystem::exists(csv));
  // Both exports run while the list is built, before the first check, so the PDF must not leave
  // anything that helps the MHTML export along.
  for (const DocExportResult& r : {ExportPdfDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.pdf", false),
                                   ExportMhtmlDocument(ProgramHtmlExport(), 40, -1, dir_ + "out.mhtml")}) {
    EXPECT_EQ(r.outcome, DocExportResult::kFailed);
    EXPECT_NE(r.message.find(dir_ + "article.html"), std::string::npos) << r.message;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "out.pdf"));

  // One index template is missing in each pass and is put back at the end, so the next pass again
  // lacks exactly one. The article template stays missing throughout, and the index page must not
  // complain about it.
  for (const char* name : {"head.html", "body.html", "footer.html"}) {
    ::unlink((dir_ + name).c_str());
    // A new composer each time, so failedTemplate can come only from this pass.
    CPageComposer composer;
    std::string page;
    // An empty list of entries will do, because the missing template alone must make the call
    // fail.
    EXPECT_FALSE(composer.ComposeIndexPage(page, kComposeHead | kComposeFoot, {}, false)) << name;
    EXPECT_EQ(composer.failedTemplate, dir_ + name);
    ASSERT_TRUE(WriteFileAtomic(dir_ + name, DefaultTemplateText(name)));
  }
}

}  // namespace
}  // namespace cv::test
