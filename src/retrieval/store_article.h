// Storing a finished article job into its ARTICLES record: the page becomes the
// record's text (advertising frames out, links made absolute), the classifier gives
// the category, and for the download run an article without a source name gets one
// from the page, the user's host names, the title, the catalogue or the host.
//
// The caller holds the ARTICLES wrapper open for writing and keeps it open during
// the call; the storing operations delete the job.
//
// What is never written:
// - a record that is no longer the job's (deleted, or another article after a pack):
//   the record's review id and address are checked against the job first;
// - the stored page of an article found again today, or of a reloaded article that
//   has its text, when the new fetch failed: the stored text and category stay.
// An error page (the page with the reload link) gets category -1 when the article
// has none and is never given to the classifier.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "retrieval/download_manager.h"

namespace cv {

class CCBArticle;
class CPaperData;
class CQueryResult;
class RunProgress;

enum class StoreOutcome {
  kStored,          // the record was written
  kKeptStoredText,  // the fetch failed and the record keeps its text and category
  kStaleRecord,     // the record is no longer the job's: nothing written
  kNotWritten,      // the table refused the write
  kDiskFull,        // the disk had no room for it: nothing of it was written
};

// The pages the download runs of this process stored so far, and of them those that
// are error pages (the fetch failed: the page says so and carries the reload link);
// the articles found again on their day whose new fetch failed, which kept the page
// stored earlier, and of them those whose kept page is an error page.
struct StoredPages {
  uint64_t stored = 0;
  uint64_t errorPages = 0;
  uint64_t kept = 0;
  uint64_t keptErrorPages = 0;
};
StoredPages StoredPageCounts();

// The download run's storing (one status line of the result's manager then goes to
// the progress dialog, when there is one).
StoreOutcome StoreDownloadedArticle(std::unique_ptr<CDownloadManager::CDownloadThread> job, CQueryResult& result,
                                    CCBArticle& articles, RunProgress* progress);

// The reload's storing: the source is never changed, a category above 0 stays, and
// the page is prepared without forcing the text-only cut for the classifier.
StoreOutcome StoreReloadedArticle(std::unique_ptr<CDownloadManager::CDownloadThread> job, CCBArticle& articles);

// Cuts every <iframe ...>...</iframe> whose text names the advertising network.
void RemoveAdFrames(std::string& page);
inline constexpr const char* kAdNetworkName = "doubleclick";

// The source name of an article page (first rule that gives one): the page's
// og:site_name, the user's name for the address's host, the title's last " - " or
// " | " part, the first catalogue source whose site text contains the host, the host.
// Empty when none gives one.
std::string NameArticleSource(const std::string& page, const std::string& address, const CPaperData& catalogue);

}  // namespace cv
