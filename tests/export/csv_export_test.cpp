// The CSV export: its lines from the export records, and a filter from the tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/jobs/csv_export.h"
#include "pages/page_helpers.h"
#include "panes_fixture.h"

namespace cv::test {
namespace {

class CsvExportTest : public PanesFixture {};

// BuildCsvText is tested alone, without tables or files: the records and their texts go in as two
// lists, one text to each record. The date comes out without leading zeros, as 5/3/2024.
TEST_F(CsvExportTest, LinesFromTheRecords) {
  CEntry e;
  e.relevance = 7;
  e.source = "Sole";
  e.date = Day(2024, 3, 5);
  // The semicolon is the separator, so this title must come back in quotes.
  e.title = "Rates; up";
  e.url = "https://x/a";
  e.review = "Eco";
  // An empty field keeps its place in the row: it is the gap in ";;" before the category.
  e.section = "";
  // A cell that starts with "=" gets an apostrophe in front, so a spreadsheet shows it as text.
  e.category = "=cat";
  // The line break must turn into a blank, which keeps the record on one line of the CSV.
  const std::string text = "Un lungo paragrafo\nche racconta la notizia in dettaglio, con molte parole.";
  EXPECT_EQ(BuildCsvText({e}, {text}, true),
            "rilevanza;fonte;data;titolo;url;rassegna;abstract;sezione;categoria\n"
            "7;Sole;5/3/2024;\"Rates; up\";https://x/a;Eco;Un lungo paragrafo che racconta la notizia in dettaglio, "
            "con molte parole.;;'=cat\n");
}

TEST_F(CsvExportTest, AFilterIsWrittenInFilterReviewSourceAndTitleOrder) {
  const int32_t a = AddReview("Alpha");
  const int32_t b = AddReview("Beta");
  // The export composes the articles with this template, so it has to exist before the first call.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", "<p>#Title</p><!-- #hideuser -->#UserName<!-- #hideuser -->"));
  // Added in the reverse of the expected order, so insertion order cannot pass the test. Alpha
  // goes before Beta, and within Alpha source S1 (xray) goes before S2 (yankee).
  AddArticles({{.review = b, .title = "zeta", .source = "S1", .text = "<html><body><p>Beta text</p></body></html>"},
               {.review = a, .title = "yankee", .source = "S2", .text = "<p>Alpha two</p>"},
               {.review = a, .title = "xray", .source = "S1", .text = "<p>Alpha one</p>"}});
  AddFilter(40, "Every", true, {});
  AddFilter(41, "None", false, {});
  const std::string target = dir_ + "out.csv";
  // Filter 41 picks no article. The header is asked for, and still no file may appear.
  CsvExportResult result = ExportFilterCsv(target, 41, -1, true);
  EXPECT_EQ(result.outcome, CsvExportResult::kNoArticles);
  EXPECT_FALSE(std::filesystem::exists(target)) << "no file, not even a header";
  result = ExportFilterCsv(target, 40, -1, true);
  ASSERT_EQ(result.outcome, CsvExportResult::kWritten) << result.message;
  const std::string csv = ReadFileToString(target);
  // The separators on both sides tie each match to a whole title cell.
  const size_t x = csv.find(";xray;"), y = csv.find(";yankee;"), z = csv.find(";zeta;");
  ASSERT_NE(x, std::string::npos) << csv;
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);
  EXPECT_NE(csv.find("Alpha one"), std::string::npos) << csv;
  // One header and three rows, each ended by a line feed.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  // The parent folder does not exist, so the write fails.
  result = ExportFilterCsv(dir_ + "no/such/folder.csv", 40, -1, false);
  EXPECT_EQ(result.outcome, CsvExportResult::kFailed);
  EXPECT_NE(result.message.find("folder.csv"), std::string::npos);
}

// The abstract is the article's own text: the header the export puts on its pages
// ("Categoria: ...") never starts it.
TEST_F(CsvExportTest, TheAbstractIsTheArticlesOwnText) {
  const int32_t a = AddReview("Alpha");
  ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", "<p>Categoria: #Categ | #Title | #Paper</p>"));
  // The text opens with the title again, and the abstract is expected to start after it, at
  // "cambia volto".
  AddArticles({{.review = a, .title = "Perch\xe9 la citt\xe0", .source = "S1",
                .text = "<html><body><p>Perch\xe9 la citt\xe0 cambia volto: il sindaco ha presentato il piano</p>"
                        "</body></html>"}});
  AddFilter(40, "Every", true, {});
  const std::string target = dir_ + "abstract.csv";
  ASSERT_EQ(ExportFilterCsv(target, 40, -1, false).outcome, CsvExportResult::kWritten);
  const std::string csv = ReadFileToString(target);
  EXPECT_EQ(csv.find("Categoria"), std::string::npos) << csv;
  // The leading semicolon shows that the cell begins right here, with neither template header nor
  // title before it.
  EXPECT_NE(csv.find(";cambia volto: il sindaco ha presentato il piano"), std::string::npos) << csv;
}

// A page stored in UTF-8 (it declares so) is read in the program's own set: "€" is
// one character in the CSV, not three.
TEST_F(CsvExportTest, APageStoredInUtf8IsReadInTheProgramsSet) {
  const int32_t a = AddReview("Alpha");
  ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", "<p>#Title</p>"));
  // In UTF-8 the euro sign is the three bytes E2 82 AC and the accented u is C3 B9.
  AddArticles({{.review = a, .title = "Prezzi", .source = "S1",
                .text = "<html><head><meta charset=\"utf-8\"></head><body><p>Il gasolio costa 1,80 \xE2\x82\xAC "
                        "al litro, pi\xC3\xB9 di ieri.</p></body></html>"}});
  AddFilter(40, "Every", true, {});
  const std::string target = dir_ + "utf8.csv";
  ASSERT_EQ(ExportFilterCsv(target, 40, -1, false).outcome, CsvExportResult::kWritten);
  const std::string csv = ReadFileToString(target);
  // The same two characters are the single bytes 80 and F9 in windows-1252. The blank after a hex
  // escape also ends it.
  EXPECT_NE(csv.find("1,80 \x80 al litro, pi\xF9 di ieri"), std::string::npos) << csv;
}

}  // namespace
}  // namespace cv::test
