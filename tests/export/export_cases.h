// The files the program writes for the user, each through its own export: a data
// folder with a review ("Economia") of two long articles and a filter (40) of every
// review, a stand-in help compiler, and a table of the exports (article archive, CSV,
// PDF, MHTML, compiled help) that write a named file and say what went wrong.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export/docs/doc_export_jobs.h"
#include "export/jobs/article_archive.h"
#include "export/jobs/csv_export.h"
#include "pages/page_helpers.h"
#include "panes_fixture.h"
#include "platform/files.h"

namespace cv::test {

class ExportWorld : public PanesFixture {
 public:
  void SetUp() override {
    PanesFixture::SetUp();
    review_ = AddReview("Economia");
    ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", "<html><body><p>#Title</p></body></html>"));
    std::string longText;
    for (int i = 0; i < 400; ++i) longText += "<p>Il testo dell'articolo, riga " + std::to_string(i) + ".</p>";
    AddArticles({{.review = review_, .title = "Tassi in salita", .source = "Sole", .text = longText},
                 {.review = review_, .title = "Borse in calo", .source = "Corriere", .text = longText}});
    AddFilter(40, "Tutto", true, {});
    compiler_ = dir_ + "fakecompiler";
    // Writes the compiled file where the help compiler would, beside its project.
    ASSERT_TRUE(
        WriteFileAtomic(compiler_, "#!/bin/sh\nhead -c 30000 /dev/zero | tr '\\0' c > \"${1%.hhp}.chm\"\n", 0755));
  }

  // The HTML export's stand-in for the documents: an index page and two article pages.
  static HtmlExportStep Pages() {
    return [](const std::string& folder, int, int, bool, bool, EntryList& entries, std::string*) {
      entries.resize(1);
      entries[0].title = "Indice";
      entries[0].pageFile = folder + "/Index_a.html";
      WriteBufferToFile(entries[0].pageFile, "<html></html>");
      for (int i = 1; i <= 2; ++i) {
        CEntry e;
        e.title = "Articolo " + std::to_string(i);
        e.review = "Economia";
        e.source = "Sole";
        e.pageFile = folder + "/Art_a_" + std::to_string(i) + ".htm";
        WriteBufferToFile(e.pageFile, "<html><body>" + std::string(20000, 'x') + "</body></html>");
        entries.push_back(e);
      }
      return true;
    };
  }

  static PdfTextSource PlainText() {
    PdfTextSource s;
    s.preparePage = [](std::string&) { return std::string(); };
    s.reviewKeywords = [](const std::string&) { return std::string(); };
    return s;
  }

  int32_t review_ = 0;
  std::string compiler_;
};

struct ExportCase {
  const char* name;
  const char* file;
  // Writes `target`; what the user is told of a failure ("" when it says it is done).
  std::function<std::string(ExportWorld&, const std::string& target)> run;
};

// The five exports of a review into one file the user names; the documents are made
// from the pages `pages` exports.
inline std::vector<ExportCase> UserFileExports(const std::string& compiler, const HtmlExportStep& pages) {
  return {
      {"article archive", "archivio.cva",
       [](ExportWorld&, const std::string& target) {
         const ArchiveExportResult r = ExportReviewArticles(target, 0, 0, 0, 0);
         return r.ok ? std::string() : FileNotWrittenText(target, r.error);
       }},
      {"CSV", "rassegna.csv",
       [](ExportWorld&, const std::string& target) {
         const CsvExportResult r = ExportFilterCsv(target, 40, -1, true);
         return r.outcome == CsvExportResult::kWritten ? std::string() : r.message;
       }},
      {"PDF", "rassegna.pdf",
       [pages](ExportWorld&, const std::string& target) {
         const DocExportResult r = ExportPdfDocument(pages, 40, -1, target, false, ExportWorld::PlainText());
         return r.outcome == DocExportResult::kDone ? std::string() : r.message;
       }},
      {"MHTML", "rassegna.mhtml",
       [pages](ExportWorld&, const std::string& target) {
         const DocExportResult r = ExportMhtmlDocument(pages, 40, -1, target);
         return r.outcome == DocExportResult::kDone ? std::string() : r.message;
       }},
      {"compiled help", "rassegna.chm",
       [compiler, pages](ExportWorld&, const std::string& target) {
         const DocExportResult r =
             ExportChmDocument(pages, 40, -1, target, compiler, ChmGrouping::Program({1, 2, 0, 0}));
         return r.outcome == DocExportResult::kDone ? std::string() : r.message;
       }},
  };
}

}  // namespace cv::test
