#include "export/jobs/csv_export.h"

#include <ctime>

#include "export/csv_table.h"
#include "export/jobs/html_export.h"
#include "pages/html_to_text.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "panes/text_extract.h"
#include "retrieval/page_prepare.h"
#include "store/options_data.h"

namespace cv {
namespace {

// "day/month/year" of the local date, without leading zeros; 0/0/0 when the time has
// no local date.
std::string CsvDate(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return "0/0/0";
  return std::to_string(local.tm_mday) + "/" + std::to_string(local.tm_mon + 1) + "/" +
         std::to_string(local.tm_year + 1900);
}

// Switches the hide-identity setting on for one export and back afterwards.
class IdentityHidden {
 public:
  IdentityHidden() : saved_(g_Options.hideIdentity) { g_Options.hideIdentity = 1; }
  ~IdentityHidden() { g_Options.hideIdentity = saved_; }

 private:
  int saved_;
};

}  // namespace

std::string BuildCsvText(const std::vector<CEntry>& entries, const std::vector<std::string>& pageTexts,
                         bool wholeText) {
  CCsvTable table;
  for (const char* column :
       {"rilevanza", "fonte", "data", "titolo", "url", "rassegna", "abstract", "sezione", "categoria"})
    table.AddColumn(column);
  for (size_t i = 0; i < entries.size(); ++i) {
    const CEntry& e = entries[i];
    const std::string& text = i < pageTexts.size() ? pageTexts[i] : std::string();
    table.SetValueCell("rilevanza", std::to_string(e.relevance));
    table.SetCell("fonte", e.source);
    table.SetValueCell("data", CsvDate(e.date));
    table.SetCell("titolo", e.title);
    table.SetCell("url", e.url);
    table.SetCell("rassegna", e.review);
    table.SetCell("abstract", wholeText ? text : ExtractArticleText(text, e.title));
    table.SetCell("sezione", e.section);
    table.SetCell("categoria", e.category);
    table.CommitRow();
  }
  return table.GetText();
}

CsvExportResult ExportFilterCsv(const std::string& target, int32_t filterId, int32_t reviewId, bool wholeText) {
  CsvExportResult result;
  const std::string folder = MakeTempFolder();
  if (folder.empty()) {
    result.outcome = CsvExportResult::kFailed;
    result.message = "Impossibile creare la cartella temporanea dell'esportazione.";
    return result;
  }
  std::vector<CEntry> entries;
  HtmlExportOptions options;
  options.highlight = true;
  options.articleDate = true;
  // The pages as stored, without the export's header: the abstract is the article's
  // own text, read from the region of its page that holds the article.
  options.fullPage = false;
  HtmlExportResult exported;
  {
    IdentityHidden hidden;
    exported = ExportReviewHtml(folder, filterId, reviewId, options, &entries);
  }
  if (!exported.ok) {
    result.outcome = CsvExportResult::kFailed;
    result.message = exported.templateMissing ? "Impossibile esportare la rassegna: " + exported.error + "."
                                              : "Impossibile scrivere il file temporaneo " + exported.error + ".";
  } else if (entries.size() <= 1) {
    result.outcome = CsvExportResult::kNoArticles;
  } else {
    std::vector<CEntry> articles(entries.begin() + 1, entries.end());
    // The review's one order, grouped by filter, review and source.
    SortEntries(articles);
    GroupEntries(articles, kCsvGroupKeys);
    std::vector<std::string> texts;
    for (const CEntry& e : articles) {
      std::string text = ReadFileToString(e.pageFile);
      std::string head;
      PrepareArticlePage(text, head, true);
      int state = 0;
      HtmlToTextNoHead(text, state);
      texts.push_back(std::move(text));
    }
    // Written beside the target and put in its place only when whole: a file the disk
    // refuses leaves the one that was there as it was. A new file takes the user's
    // umask, as files other programs make; one replaced keeps its mode.
    int error = 0;
    if (!WriteUserFile(target, BuildCsvText(articles, texts, wholeText), &error)) {
      result.outcome = CsvExportResult::kFailed;
      result.message = FileNotWrittenText(target, error);
    }
    result.lines = static_cast<int>(articles.size());
  }
  DeleteEntryFiles(entries);
  RemoveTempFolder(folder);
  return result;
}

}  // namespace cv
