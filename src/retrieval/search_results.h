// The central server's answer to a review's search, turned into article records.
//
// The answer holds the result lines between a line containing "<!-- STARTING TAG -->"
// and one containing "<!-- ENDING TAG -->", one article a line (source, section, title,
// address, relevance, and the ARTDATE and BEREG markers). The review's new feed items
// and its monitored addresses become lines of the same form, in front of the server's
// (feeds first). Each line gets an article record of ARTICLES with a placeholder page
// and a download job; then the download manager runs, its status lines go to the
// progress dialog, and every finished page is stored.
//
// An answer whose result section never ends (cut short, or without the ending line)
// keeps the records of the lines read before its end, each with the placeholder page
// and no category, asks no page for them and counts as no result. The review's own
// lines (feed items, monitored addresses) end their section themselves, so with them
// the answer's lines are fetched as usual. An article of today that
// is found again keeps its stored page and category until its new page is stored. The
// address is compared, stored and handed to the job in the form the URL field keeps.
//
// Runs on the download run's worker thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "retrieval/page_markers.h"
#include "retrieval/query_result.h"

namespace cv {

class CCBArticle;
class CPaperData;
class CQuery;

inline constexpr std::string_view kStartingTag = "<!-- STARTING TAG -->";
inline constexpr std::string_view kEndingTag = "<!-- ENDING TAG -->";

// The addresses met during the current run, lower-cased and without their session
// parameter; emptied at the start of each run.
using SeenSet = std::set<std::string>;
extern SeenSet g_SeenUrls;

// For one review: source name -> (article address -> the review's ARTICLES records of
// the day under that source and address, in record order). Keys compare exactly.
using ArticleUrlMap = std::map<std::string, std::map<std::string, std::vector<long>>>;

// What one call of ProcessSearchResults works with.
struct ResultRun {
  explicit ResultRun(CCBArticle& table) : articles(table) {}
  CCBArticle& articles;             // the ARTICLES wrapper (opened and closed here)
  RunProgress* progress = nullptr;  // null: the run shows no progress dialog
  // The source catalogue (null: the program-wide one) and the feed monitor (null: FeedCheck).
  std::shared_ptr<const CPaperData> catalogue;
  std::function<std::string(const std::string& feedUrl, int reviewId)> feedCheck;
  SeenSet* seen = nullptr;  // null: g_SeenUrls
  // The review's articles of today come anew (a review never searched, or asked again
  // from a date): each one the answer brings again is rewritten in its record, and
  // the others are deleted once every article of the answer is stored. A review whose
  // storing fails or is cancelled in between keeps them all.
  bool replaceToday = false;

  // Filled by ProcessSearchResults.
  ArticleUrlMap urlMap;
  // How a result line finds its record of the day: a line that names a source takes
  // the first record of that source and address that no earlier line took; a line
  // that names none takes one of its address under any source (in name order), but
  // never one that a line of the answer reaches by its own source: the first n records
  // of a source and address belong to the n lines of the answer that name them. A
  // record is taken by one line at most.
  std::map<std::pair<std::string, std::string>, int> namedLines;  // (source, address) -> lines
  std::set<long> taken;
  std::string replicaHost, newsSiteHost;
  // The records of today that the answer has not brought again (record -> address),
  // while replaceToday.
  std::map<long, std::string> todaysLeft;
  // The archive refused a change (a full or failing disk, a table that does not open
  // for writing): nothing more was stored for the review.
  bool refused = false;
};

// Parses the answer for the review (a copy whose `date` is the moment of its search) at
// `reviewIndex` of the review list, writes the records, queues the jobs on the result's
// download manager (which the result must have), runs it and stores the pages. The
// first change the archive refuses ends the storing (run.refused): no job is started
// after it and nothing more is written.
// -1: no usable result (no start marker and no monitored address, a section that never
// ends, whose lines read keep their records, or ARTICLES neither opens nor can be
// created; a table that is there is never made anew); 0: cancelled; otherwise the
// number of lines in the result.
int ProcessSearchResults(const CQuery& review, int reviewIndex, const std::string& answer, CQueryResult& result,
                         ResultRun& run);

// The key by which two addresses are the same article, for the run's check of seen
// addresses and for the removal of the day's duplicates after a run: the address in
// lower case, without a "&session=..." parameter (the name in any letter case) that
// another parameter follows. A session parameter at the very end stays.
std::string DuplicateKey(const std::string& address);

// Inserts the address's DuplicateKey into the set; true when it was new.
bool InsertSeenUrl(const std::string& address, SeenSet& set);
// The same for any text, taken as it is.
bool InsertSeenKey(const std::string& text, SeenSet& set);

void FreeArticleUrlMap(ArticleUrlMap& map);

// The article date of an ARTDATE text: local midnight of its first eight characters
// (year, month, day) when they make a date from 1970 on
// (a day past the month's end runs on into the next month); `fallback` otherwise.
// Each part is read as atoi reads it.
int64_t ArticleDateFromMarker(std::string_view artdate, int64_t fallback);

// The key of tag "ID_UYMD" for the review on the local day of `when`: the id right-
// aligned in 10 characters, the year, then month and day each as "%d" above 9 and as
// a blank and "%d" otherwise.
std::string MakeUymdKey(int reviewId, int64_t when);

// Deletes the review's ARTICLES records dated today, counting each in the deletion
// counter. Returns how many were deleted.
int DeleteTodaysReviewArticles(CCBArticle& articles, int reviewId);

}  // namespace cv
