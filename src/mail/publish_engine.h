// Publishing a filter (or one review of it) for one day: the day is prepared on its
// storage, each selected article becomes a numbered page "ArtNNNNN_YYYYMMDD.htm" with
// the filled article template, its highlight, page script and abstract, the ten
// header comments the service reads in front, and last the day's "index.html" is
// composed from the index templates and stored.
//
// A run reads its filter into a copy of its own and never changes a shared setting:
// the text-only preparation of the abstract is a parameter of the page step. The
// progress dialog is reached only through PublishProgress, whose window
// implementation carries each call over to the user-interface thread. The stop flag
// g_bPublishStop is set by the dialog and polled before every review and row. The
// storage keeps the new files aside until the index page is stored and then puts them
// in place at once; a run that is stopped or fails before that leaves what was
// published earlier exactly as it was.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panes/row_cache.h"

namespace cv {

class PublishStorage;

// Set by the progress dialog to stop the running publication; cleared by the run
// when it ends (the starting command waits for that).
extern std::atomic<bool> g_bPublishStop;
// Set around the loop of multiple publishing (the duplicate rules apply).
extern std::atomic<bool> g_bMultiPublish;

// The progress dialog as the run sees it.
class PublishProgress {
 public:
  virtual ~PublishProgress() = default;
  virtual void SetRange(int total) = 0;
  virtual void Advance() = 0;
  // The run has ended (stored or failed).
  virtual void Done() = 0;
};

struct PublishParams {
  int filterId = 0;
  bool reviewGiven = false;
  int reviewId = 0;
  PublishProgress* dialog = nullptr;     // none for the scheduled run
  std::optional<int64_t> date;           // none: today
  std::optional<std::string> folder;     // none or "Standard": the default site
  bool keep = false;                     // add to the day's review on the service
};

// One review of the filter with its article expression.
struct PublishSelection {
  int32_t reviewId = 0;
  std::string reviewName;
  std::string expression;
};

// Where the articles come from: the article table, or a test's rows.
class PublishSource {
 public:
  virtual ~PublishSource() = default;
  // The reviews to publish (all of the filter with `reviewId` -1) and the filter's name,
  // read into the source's own copy of the filter.
  virtual std::vector<PublishSelection> Select(int32_t filterId, int32_t reviewId, std::string& filterName) = 0;
  virtual int CountRows(const std::string& expression) = 0;
  // Walks the expression's rows in source, download day, relevance order; without
  // `withText` the rows come without their page texts.
  virtual void Begin(const std::string& expression, bool withText = true) = 0;
  virtual std::unique_ptr<CCache::CListRow> Next() = 0;
};

// One line of the day's index.
struct PublishIndexLine {
  std::string reviewLabel;  // filter name ": " review name
  std::string source;
  std::string section;
  std::string title;
  std::string author;
  std::string url;
  std::string pageFile;
  std::string dateText;
  int32_t reviewId = 0;
};

// Mode bits of the index composer.
inline constexpr int kIndexHead = 1;
inline constexpr int kIndexFoot = 2;

// The index page's composer (the page composer's publication index).
class PublishIndexComposer {
 public:
  virtual ~PublishIndexComposer() = default;
  virtual bool Compose(std::string& out, int mode, const std::vector<PublishIndexLine>& lines) = 0;
  // The template file whose missing or empty text made the last Compose fail.
  virtual std::string FailedTemplate() const { return {}; }
};

// What a run reads of the settings, copied when it starts.
struct PublishOptions {
  bool noPublishErr = false;
  bool noDupPublish = false;
  bool noSameTitle = false;
  bool incremental = false;
  bool noAbstract = false;
  bool noHigh = false;
  bool showTextOnly = false;
  bool removeScripts = false;
  bool scheduled = false;  // the scheduled run (the duplicate rules apply)
  static PublishOptions FromSettings(bool scheduled);
};

struct PublishEnvironment {
  PublishSource* source = nullptr;
  PublishIndexComposer* composer = nullptr;
  PublishStorage* storage = nullptr;
  PublishOptions options;
  // The article page template and the file it was read from. Without a template no
  // publication starts: the day is left as it was.
  std::string articleTemplate;
  std::string articleTemplatePath;
};

// Runs a whole publication; the dialog, when given, gets Done at the end.
void PublishReview(const PublishParams& params, PublishEnvironment& env);

// The filled article page of one row with its header comments in front (without the
// storing), as PublishReview writes it. `prefix`, `dayPart` and `pageName` give the
// attachment's address; `filterName` and `reviewName` fill "#View" and "#Query";
// `number`, the article's place in its review's index, fills "#Progr" ("# n").
std::string ComposePublishedPage(const CCache::CListRow& row, const std::string& filterName,
                                 const std::string& reviewName, const std::string& attachmentAddress,
                                 const std::string& articleTemplate, const PublishOptions& options,
                                 int number = 0);

// The day part: "/YYYYMMDD/" for the service; the local target folder otherwise (the
// prefix is emptied with day folders).
std::string PublishDayPart(bool localMode, bool useSubFolder, const std::string& webFolder, std::string& prefix,
                           int64_t date);

}  // namespace cv
