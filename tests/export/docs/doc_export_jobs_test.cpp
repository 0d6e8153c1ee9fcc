/*
 * Runs the PDF, MHTML and CHM export jobs against a fake HTML export and checks the outcome, the
 * message and what is left on disk. Each job is given a step that fills a working folder with an
 * index page and articles, turns those pages into one document and then removes the folder. The
 * fake records the folder and the flags it was called with, so a test can look for the folder
 * after the job has ended. It can also be told to fail or to deliver no articles.
 */
#include "export/docs/doc_export_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "doc_test_util.h"

namespace cv {
namespace {

using test::WriteText;

// The HTML export's stand-in: an index page and `articles` pages in the folder.
struct FakeHtmlExport {
  int articles = 1;
  bool fails = false;
  // Overwritten by each run, so a check on it concerns the latest export only.
  std::string folderSeen;
  bool fullPagesSeen = false, contentIdsSeen = false;

  // The returned function holds a pointer to this object, so the object must outlive it; changes
  // to articles or fails reach steps made afterwards and before alike.
  HtmlExportStep Step() {
    return [this](const std::string& folder, int, int, bool fullPages, bool contentIds, EntryList& entries,
                  std::string* error) {
      folderSeen = folder;
      fullPagesSeen = fullPages;
      contentIdsSeen = contentIds;
      // Entry 0 is the index page; the articles follow from entry 1.
      entries.resize(1);
      entries[0].title = "Indice";
      entries[0].pageFile = folder + "/Index_a.html";
      WriteText(entries[0].pageFile, "<html></html>");
      for (int i = 1; i <= articles; ++i) {
        CEntry e;
        e.title = "Articolo " + std::to_string(i);
        e.review = "Politica";
        e.source = "Corriere";
        e.pageFile = folder + "/Art_a_" + std::to_string(i) + ".htm";
        WriteText(e.pageFile, "<html><body>" + e.title + "<br>Il testo dell'articolo numero uno.</body></html>");
        entries.push_back(e);
      }
      // The failure comes after the pages are written, so the job has a filled folder to clean up.
      if (fails) {
        *error = "pagina non scritta";
        return false;
      }
      return true;
    };
  }
};

// Both hooks return an empty string and leave the page untouched, so the PDF depends on the fake
// pages alone.
PdfTextSource PlainText() {
  PdfTextSource s;
  s.preparePage = [](std::string&) { return std::string(); };
  s.reviewKeywords = [](const std::string&) { return std::string(); };
  return s;
}

TEST(DocExportJobs, EachDocumentIsWrittenAndTheFolderRemoved) {
  test::ScratchFolder dir;
  FakeHtmlExport html;
  DocExportResult pdf = ExportPdfDocument(html.Step(), 1, -1, dir / "r.pdf", true, PlainText());
  EXPECT_EQ(pdf.outcome, DocExportResult::kDone) << pdf.message;
  // The PDF job asks for pages that are not full, the MHTML job for full pages with content ids.
  EXPECT_FALSE(html.fullPagesSeen);
  EXPECT_FALSE(std::filesystem::exists(html.folderSeen));
  EXPECT_GT(std::filesystem::file_size(dir / "r.pdf"), 500u);

  DocExportResult mhtml = ExportMhtmlDocument(html.Step(), 1, -1, dir / "r.mhtml");
  EXPECT_EQ(mhtml.outcome, DocExportResult::kDone) << mhtml.message;
  EXPECT_TRUE(html.fullPagesSeen && html.contentIdsSeen);
  EXPECT_FALSE(std::filesystem::exists(html.folderSeen));
  EXPECT_NE(test::ReadText(dir / "r.mhtml").find("Articolo 1"), std::string::npos);
}

TEST(DocExportJobs, FailuresGiveOneMessageAndLeaveNoFolder) {
  test::ScratchFolder dir;
  FakeHtmlExport html;
  html.fails = true;
  DocExportResult r = ExportPdfDocument(html.Step(), 1, -1, dir / "r.pdf", true, PlainText());
  EXPECT_EQ(r.outcome, DocExportResult::kFailed);
  EXPECT_NE(r.message.find("pagina non scritta"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(html.folderSeen));

  html.fails = false;
  // Only the index page is left, which does not count as an article.
  html.articles = 0;
  EXPECT_EQ(ExportMhtmlDocument(html.Step(), 1, -1, dir / "r.mhtml").outcome, DocExportResult::kNoArticles);
  EXPECT_FALSE(std::filesystem::exists(dir / "r.mhtml"));
  EXPECT_FALSE(std::filesystem::exists(html.folderSeen));

  html.articles = 1;
  r = ExportPdfDocument(html.Step(), 1, -1, dir / "no/such/r.pdf", true, PlainText());
  EXPECT_EQ(r.outcome, DocExportResult::kFailed);
  EXPECT_NE(r.message.find("no/such/r.pdf"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(html.folderSeen));

  // The compiler path does not exist, which has its own message number.
  r = ExportChmDocument(html.Step(), 1, -1, dir / "r.chm", dir / "no-compiler", ChmGrouping::Program({1, 2, 0, 0}));
  EXPECT_EQ(r.messageId, 719);
  // This compiler starts but ends with a failure status, so the job must report a message and
  // leave no help file.
  r = ExportChmDocument(html.Step(), 1, -1, dir / "r.chm", "/bin/false", ChmGrouping::Program({1, 2, 0, 0}));
  EXPECT_EQ(r.outcome, DocExportResult::kFailed);
  EXPECT_FALSE(r.message.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "r.chm"));
  EXPECT_FALSE(std::filesystem::exists(html.folderSeen));
}

}  // namespace
}  // namespace cv
