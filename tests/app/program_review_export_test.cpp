// The program's exporter as the mailer reaches it: a mailed review gets its PDF and
// MHTML from the document writers.
#include "app/program_review_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "doc_test_util.h"

namespace cv {
namespace {

TEST(ProgramReviewExport, MailingWritesItsPdfAndMhtmlWithTheseWriters) {
  test::ScratchFolder dir;
  EntryList entries(1);
  entries[0].title = "Indice";
  entries[0].pageFile = dir / "Index_a.html";
  test::WriteText(entries[0].pageFile, "<html></html>");
  for (int i = 1; i <= 2; ++i) {
    CEntry e;
    e.title = "Articolo " + std::to_string(i);
    e.review = "Politica";
    e.source = "Corriere";
    e.pageFile = dir / ("Art_a_" + std::to_string(i) + ".htm");
    test::WriteText(e.pageFile, "<html><body>" + e.title + "<br>Il testo dell'articolo.</body></html>");
    entries.push_back(e);
  }
  ProgramReviewExport program;
  ReviewExport& exporter = program;
  EXPECT_TRUE(exporter.WritePdfReview(entries, true, dir.path(), dir / "rassegna.pdf", true));
  EXPECT_EQ(test::ReadText(dir / "rassegna.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_FALSE(exporter.WritePdfReview(entries, true, dir.path(), dir / "no/such/rassegna.pdf", true));
  EXPECT_TRUE(exporter.WriteMhtmlReview(entries, dir.path(), dir / "rassegna.mhtml"));
  EXPECT_NE(test::ReadText(dir / "rassegna.mhtml").find("Articolo 2"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "Art_a_1.htm"));  // the MHTML writer deletes the pages
}

}  // namespace
}  // namespace cv
