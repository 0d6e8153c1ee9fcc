// Every file the program writes for the user, over a disk that is full: the exports
// (article archive, CSV, PDF, MHTML, compiled help), a review's file and the settings
// files. A file that was there keeps its bytes, no new file (partial, empty or
// temporary) is left in the folder, and what the user is told names the full disk.
// Each case runs on a small file system of its own filled to the last byte, where the
// test may mount one, and through wrapped write calls that refuse every byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "export/docs/doc_export_jobs.h"
#include "export/jobs/article_archive.h"
#include "export/jobs/csv_export.h"
#include "full_disk_shim.h"
#include "pages/page_helpers.h"
#include "panes_fixture.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "reviews/manager_model.h"
#include "store/options_data.h"
#include "store/timer_data.h"

namespace cv::test {
namespace {

class FullDiskExports : public PanesFixture {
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

  // The settings files live in the data folder: the target's folder is made the data
  // folder while they are saved.
  std::string SavedInFolderOf(const std::string& target, const std::function<bool(int*)>& save) {
    SetDataFolder(target.substr(0, target.rfind('/') + 1));
    int error = 0;
    const bool saved = save(&error);
    SetDataFolder(dir_);
    return saved ? "" : FileNotWrittenText(target, error);
  }

  int32_t review_ = 0;
  std::string compiler_;
};

struct ExportCase {
  const char* name;
  const char* file;
  // Writes `target`; what the user is told of a failure ("" when it says it is done).
  std::function<std::string(FullDiskExports&, const std::string& target)> run;
};

std::vector<ExportCase> AllCases(int32_t review, const std::string& compiler) {
  using F = FullDiskExports;
  return {
      {"article archive", "archivio.cva",
       [](FullDiskExports&, const std::string& target) {
         const ArchiveExportResult r = ExportReviewArticles(target, 0, 0, 0, 0);
         return r.ok ? std::string() : FileNotWrittenText(target, r.error);
       }},
      {"CSV", "rassegna.csv",
       [](FullDiskExports&, const std::string& target) {
         const CsvExportResult r = ExportFilterCsv(target, 40, -1, true);
         return r.outcome == CsvExportResult::kWritten ? std::string() : r.message;
       }},
      {"PDF", "rassegna.pdf",
       [](FullDiskExports&, const std::string& target) {
         const DocExportResult r = ExportPdfDocument(F::Pages(), 40, -1, target, false, F::PlainText());
         return r.outcome == DocExportResult::kDone ? std::string() : r.message;
       }},
      {"MHTML", "rassegna.mhtml",
       [](FullDiskExports&, const std::string& target) {
         const DocExportResult r = ExportMhtmlDocument(F::Pages(), 40, -1, target);
         return r.outcome == DocExportResult::kDone ? std::string() : r.message;
       }},
      {"compiled help", "rassegna.chm",
       [compiler](FullDiskExports&, const std::string& target) {
         const DocExportResult r =
             ExportChmDocument(F::Pages(), 40, -1, target, compiler, ChmGrouping::Program({1, 2, 0, 0}));
         return r.outcome == DocExportResult::kDone ? std::string() : r.message;
       }},
      {"review file", "Economia.cvq",
       [review](FullDiskExports&, const std::string& target) {
         int error = 0;
         return ExportManagedFile(kManageReviews, review, target, &error) ? std::string()
                                                                          : FileNotWrittenText(target, error);
       }},
      {"settings file Options", "Options",
       [](FullDiskExports& f, const std::string& target) {
         return f.SavedInFolderOf(target, [](int* error) { return g_Options.Save(error); });
       }},
      {"settings file Timer", "Timer",
       [](FullDiskExports& f, const std::string& target) {
         return f.SavedInFolderOf(target, [](int* error) { return g_Timer.Save(error); });
       }},
  };
}

// The names in the folder, without the filler and the settings' lock files (which are
// made once and hold no data).
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name == FullDiskFolder::kFiller || name.ends_with(".lock")) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FullDiskExports, AFileTheFullDiskRefusesLeavesTheOldOneAsItWasAndNoNewOneAndSaysTheDiskIsFull) {
  const std::string diskFull = LoadResString(kTextWriteDiskFull);
  ASSERT_FALSE(diskFull.empty());
  const std::string oldBytes = "the file as it was before the export\n";
  for (const FullDiskFolder::Kind kind : {FullDiskFolder::kSmallFileSystem, FullDiskFolder::kWrappedCalls}) {
    const std::string kindName = kind == FullDiskFolder::kSmallFileSystem ? "small file system" : "wrapped calls";
    FullDiskFolder disk(PrivateTempFolder() + "full_disk_exports", kind);
    if (!disk.usable()) {
      std::printf("[ note ] the %s variant is left out: %s\n", kindName.c_str(), disk.why().c_str());
      continue;
    }
    for (const ExportCase& c : AllCases(review_, compiler_)) {
      for (const bool existing : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (existing ? ", over a file that is there" : ", a new name") + ", " +
                     kindName);
        const std::string target = disk.path() + "/" + c.file;
        ::unlink(target.c_str());
        if (existing) ASSERT_TRUE(WriteBufferToFile(target, oldBytes));
        disk.Fill();
        const std::string told = c.run(*this, target);
        disk.Free();
        EXPECT_NE(told.find(diskFull), std::string::npos) << "told: " << told;
        if (existing) {
          EXPECT_EQ(ReadFileToString(target), oldBytes) << "the old file keeps its bytes";
          EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{c.file}) << "nothing else is left";
        } else {
          EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{}) << "no file, not even an empty one";
        }
        // With room again the same export is written whole in the file's place.
        EXPECT_EQ(c.run(*this, target), "");
        const std::string written = ReadFileToString(target);
        EXPECT_FALSE(written.empty());
        EXPECT_NE(written, oldBytes);
        EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{c.file});
        ::unlink(target.c_str());
      }
    }
  }
}

}  // namespace
}  // namespace cv::test
