// Articles stored otherwise than as a plain page, through the MHTML, compiled-help and
// PDF exports of the program's HTML export, each read back by a reader of its own
// (Python's email package, extract_chmLib, pdftotext): an article stored as an HTML
// file (in code page 1252 and in UTF-16) goes into the document as the file it is,
// byte for byte, under a name of its own that its page points at, beside every other
// file of the export; a page stored in UTF-16 is exported as the article pane shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "doc_test_util.h"
#include "export/docs/doc_export_jobs.h"
#include "mime_readback.h"
#include "pages/page_helpers.h"
#include "panes_fixture.h"
#include "shipped_templates.h"
#include "store/path_search.h"
#include "utf16_text.h"

namespace cv::test {
namespace {

std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The page stored in UTF-16: thirty lines of a news item, with letters that code page
// 1252 has and one (the euro sign) that it has at another place than Unicode.
std::string Utf16PageText() {
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">"
      "<title>Notizia</title></head><body>\n";
  for (int n = 1; n <= 30; ++n)
    page += "<p>Riga " + std::to_string(n) + " della notizia da Forl\xC3\xAC, costo 5 \xE2\x82\xAC.</p>\n";
  return page + "</body></html>\n";
}
// A line of it as code page 1252.
std::string Utf16PageLine(int n) { return "Riga " + std::to_string(n) + " della notizia da Forl\xEC, costo 5 \x80."; }

class StoredArticles : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    templates_.emplace(dir_);
    ASSERT_TRUE(templates_->Installed());
    review_ = AddReview("Economia");
    AddFilter(40, "Tutti", true, {});
    out_ = dir_ + "out/";
    ASSERT_TRUE(MakeDirs(out_));
  }
  void TearDown() override {
    templates_.reset();
    PanesFixture::TearDown();
  }

  // The parts of the MHTML file by content id (the content decoded); a content id two
  // parts share fails the test.
  std::map<std::string, std::string> MhtmlParts(const std::string& file) {
    std::map<std::string, std::string> parts;
    for (const auto& line : testing::ReadBackMimeFile(file)) {
      if (line.empty()) continue;
      EXPECT_NE(line[0], "DEFECT") << line.size();
      if (line[0] != "PART" || line.size() < 6) continue;
      std::string id = line[3];
      if (id.size() > 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
      EXPECT_TRUE(parts.emplace(id, Unhex(line[5])).second) << "two parts with the content id " << id;
    }
    return parts;
  }

  // The files of the compiled help file, by name.
  std::map<std::string, std::string> ChmFiles(const std::string& chm) {
    const std::string into = out_ + "chm-read";
    std::filesystem::remove_all(into);
    RunTool("extract_chmLib '" + chm + "' '" + into + "' >/dev/null 2>&1");
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(into))
      if (e.is_regular_file()) files[e.path().filename().string()] = ReadText(e.path().string());
    return files;
  }

  std::optional<ShippedTemplates> templates_;
  int32_t review_ = 0;
  std::string out_;
};

// An article stored as an HTML file beside two pages, in each encoding it comes in: the
// MHTML file holds the file as its own part, byte for byte, with a content id no other
// part has, and the article's page frames that part; the compiled help file holds the
// file under its own name and the page that frames it; the PDF shows the file's text.
TEST_F(StoredArticles, AnHtmlFileGoesIntoEachDocumentAsItselfAndItsPagePointsAtIt) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string body = "<p>Il testo del documento allegato, dalla citt\xC3\xA0 di Forl\xC3\xAC.</p>";
  const struct {
    const char* name;
    const char* extension;
    std::string bytes;
  } kinds[] = {
      {"windows-1252", "htm",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head><body>"
       "<p>Il testo del documento allegato, dalla citt\xE0 di Forl\xEC.</p></body></html>"},
      {"UTF-16 with its mark", "htm",
       Utf16WithMark("<html><head><meta charset=\"utf-16\"></head><body>" + body + "</body></html>")},
      {"UTF-16, extension in capitals", "HTM",
       Utf16WithMark("<html><head><meta charset=\"utf-16\"></head><body>" + body + "</body></html>")},
  };
  const std::string text1252 = "Il testo del documento allegato, dalla citt\xE0 di Forl\xEC.";
  const std::string chmcmd = FindFileOnPath("chmcmd");
  int filter = 50;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // A filter of its own: a review with two pages and the file.
    const int32_t review = AddReview(std::string("Rassegna ") + k.name);
    AddFilter(++filter, k.name, false, {review});
    AddArticles({{.review = review, .title = "Prima pagina", .source = "Fonte",
                  .text = "<html><body><p>Il testo della prima pagina.</p></body></html>"},
                 {.review = review, .title = "Seconda pagina", .source = "Fonte",
                  .text = "<html><body><p>Il testo della seconda pagina.</p></body></html>"}});
    AddArticle({.review = review, .title = "Documento allegato", .source = "Fonte", .text = "-", .file = k.bytes,
                .fileExtension = k.extension});

    const std::string mhtml = out_ + "r.mhtml";
    const DocExportResult m = ExportMhtmlDocument(ProgramHtmlExport(), filter, -1, mhtml);
    ASSERT_EQ(m.outcome, DocExportResult::kDone) << m.message;
    const std::map<std::string, std::string> parts = MhtmlParts(mhtml);
    std::string fileId;
    for (const auto& [id, content] : parts)
      if (content == k.bytes) fileId = id;
    ASSERT_FALSE(fileId.empty()) << "the stored file is not in the MHTML file as it is";
    int framing = 0;
    for (const auto& [id, content] : parts) {
      if (id == fileId) continue;
      framing += content.find("\"cid:" + fileId + "\"") != std::string::npos;
      EXPECT_EQ(content.find("cid:" + id + "\""), std::string::npos) << id << " frames itself";
    }
    EXPECT_EQ(framing, 1) << "no page, or more than one, frames the part " << fileId;
    for (const char* title : {"Il testo della prima pagina.", "Il testo della seconda pagina."}) {
      int pages = 0;
      for (const auto& [id, content] : parts) pages += content.find(title) != std::string::npos;
      EXPECT_EQ(pages, 1) << title;
    }

    if (!chmcmd.empty() && HaveTool("extract_chmLib")) {
      const std::string chm = out_ + "r.chm";
      const DocExportResult c =
          ExportChmDocument(ProgramHtmlExport(), filter, -1, chm, chmcmd, ChmGrouping::Program({1, 2, 0, 0}));
      ASSERT_EQ(c.outcome, DocExportResult::kDone) << c.message;
      const std::map<std::string, std::string> files = ChmFiles(chm);
      std::string fileName;
      for (const auto& [name, content] : files)
        if (content == k.bytes) fileName = name;
      ASSERT_FALSE(fileName.empty()) << "the stored file is not in the help file as it is";
      int pointing = 0;
      for (const auto& [name, content] : files)
        pointing += name != fileName && content.find("\"" + fileName + "\"") != std::string::npos;
      EXPECT_GE(pointing, 1) << "no page of the help file frames " << fileName;
    }

    const std::string pdf = out_ + "r.pdf";
    const DocExportResult p = ExportPdfDocument(ProgramHtmlExport(), filter, -1, pdf, false);
    ASSERT_EQ(p.outcome, DocExportResult::kDone) << p.message;
    const std::string shown = RunTool("pdftotext -enc Latin1 '" + pdf + "' - 2>/dev/null");
    EXPECT_NE(shown.find(text1252), std::string::npos) << shown;
    EXPECT_NE(shown.find("Il testo della prima pagina."), std::string::npos) << shown;
  }
}

// A page stored in UTF-16 with its mark and a declaration of UTF-16: the MHTML part,
// the page of the compiled help file and the PDF hold its thirty lines as text, in the
// encoding they declare; no byte of UTF-16 is left.
TEST_F(StoredArticles, APageStoredInUtf16IsExportedAsThePaneShowsIt) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string stored = Utf16WithMark(Utf16PageText());
  const int32_t recno = AddArticle({.review = review_, .title = "Notizia in UTF-16", .source = "Fonte", .text = stored});
  ASSERT_EQ(Stored(recno).text, stored) << "the page is stored as it came";

  const std::string mhtml = out_ + "r.mhtml";
  const DocExportResult m = ExportMhtmlDocument(ProgramHtmlExport(), 40, -1, mhtml);
  ASSERT_EQ(m.outcome, DocExportResult::kDone) << m.message;
  std::string page;
  std::string charset;
  for (const auto& line : testing::ReadBackMimeFile(mhtml))
    if (line.size() >= 6 && line[0] == "PART" && Unhex(line[5]).find("Riga 1 ") != std::string::npos)
      page = Unhex(line[5]), charset = line[2];
  ASSERT_FALSE(page.empty()) << "no part holds the page's text";
  EXPECT_EQ(page.find('\0'), std::string::npos) << "bytes of UTF-16 in the part";
  EXPECT_EQ(charset, "windows-1252");
  EXPECT_EQ(page.find("utf-16"), std::string::npos) << "the part still declares UTF-16";
  for (int n = 1; n <= 30; ++n) EXPECT_NE(page.find(Utf16PageLine(n)), std::string::npos) << n;

  const std::string chmcmd = FindFileOnPath("chmcmd");
  if (!chmcmd.empty() && HaveTool("extract_chmLib")) {
    const std::string chm = out_ + "r.chm";
    const DocExportResult c =
        ExportChmDocument(ProgramHtmlExport(), 40, -1, chm, chmcmd, ChmGrouping::Program({1, 2, 0, 0}));
    ASSERT_EQ(c.outcome, DocExportResult::kDone) << c.message;
    std::string article;
    for (const auto& [name, content] : ChmFiles(chm))
      if (name.rfind("Art_", 0) == 0) article = content;
    ASSERT_FALSE(article.empty()) << "no article page in the help file";
    EXPECT_EQ(article.find('\0'), std::string::npos) << "bytes of UTF-16 in the help file's page";
    for (int n = 1; n <= 30; ++n) EXPECT_NE(article.find(Utf16PageLine(n)), std::string::npos) << n;
  }

  const std::string pdf = out_ + "r.pdf";
  const DocExportResult p = ExportPdfDocument(ProgramHtmlExport(), 40, -1, pdf, false);
  ASSERT_EQ(p.outcome, DocExportResult::kDone) << p.message;
  const std::string shown = RunTool("pdftotext -enc Latin1 '" + pdf + "' - 2>/dev/null");
  for (int n = 1; n <= 30; ++n)
    EXPECT_NE(shown.find("Riga " + std::to_string(n) + " della notizia da Forl\xEC"), std::string::npos)
        << n << "\n" << shown;
  MakeDirs(CV_OUTPUT_DIR);
  WriteFileAtomic(std::string(CV_OUTPUT_DIR) + "/utf16-page.pdf", ReadFileToString(pdf));
  WriteFileAtomic(std::string(CV_OUTPUT_DIR) + "/utf16-page.mhtml", ReadFileToString(mhtml));
}

}  // namespace
}  // namespace cv::test
