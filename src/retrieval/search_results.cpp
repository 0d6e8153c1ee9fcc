// Search result page, article records and the download of their pages.
#include "retrieval/search_results.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/string_table.h"
#include "retrieval/central_server.h"
#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "reviews/query.h"
#include "reviews/text_tables.h"
#include "sources/feed_check.h"
#include "sources/paper_data.h"
#include "sources/result_line.h"
#include "sources/text_util.h"
#include "store/cb_article.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry_settings.h"
#include "store/settings_text.h"

namespace cv {

SeenSet g_SeenUrls;

namespace {

// The lines of a text: each ends with its line feed; text after the last one is no line.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  for (size_t at = 0, lf; (lf = text.find('\n', at)) != std::string_view::npos; at = lf + 1)
    if (!visit(text.substr(at, lf + 1 - at))) return;
}

std::string TrimRightWhite(std::string_view line) { return std::string(sources::TrimRight(line, " \t\r\n\v\f")); }

// The value of the leading digits; 0 without any.
int32_t LeadingDigits(std::string_view text) {
  int64_t v = 0;
  for (size_t i = 0; i < text.size() && InTable(g_DigitTable, text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

// Titles that say nothing of the article: their record is never reused.
bool IsGenericTitle(const std::string& title) {
  return sources::EqualsIgnoreCase(title, "Read more...") || title == "-" || title == LoadResString(639);
}

// What of a result line decides its record: the source as the line names it, the
// title (string 639 when it has none), and the address in the form the URL field keeps.
struct LineParts {
  std::string source, title, url;
};

LineParts PartsOfLine(const std::string& text, const ResultRun& run) {
  LineParts parts;
  parts.source = ExtractBetween(text, "<u>", "</u>");
  parts.title = ExtractBetween(text, "\">", "</a>");
  if (parts.title.empty()) parts.title = LoadResString(639);
  std::string url = ExtractBetween(text, "<a href=\"", "\">");
  ReplaceHostAfterScheme(url, run.replicaHost, run.newsSiteHost);
  // The record, the job, the reload and the duplicate removal all see this one form.
  parts.url = StoredFieldText(url, kArticleUrlWidth);
  return parts;
}

// Counts the answer's lines that name a source, by source and address, as their
// records are looked up (see ResultRun::namedLines). Lines the run drops (no address,
// an address seen before with the removal of doubles on) and lines whose title never
// reuses a record count for nothing.
void CountNamedLines(std::string_view text, ResultRun& run) {
  run.namedLines.clear();
  const SeenSet& seen = run.seen ? *run.seen : g_SeenUrls;
  SeenSet answer;
  ForEachLine(text, [&](std::string_view raw) {
    if (raw.find(kEndingTag) != std::string_view::npos) return false;
    const std::string line = TrimRightWhite(raw);
    if (line.empty()) return true;
    const LineParts parts = PartsOfLine(line, run);
    if (parts.url.empty()) return true;
    if (g_Options.autoDeleteDouble != 0) {
      const std::string key = DuplicateKey(parts.url);
      if (seen.count(key) != 0 || !answer.insert(key).second) return true;
    }
    const std::string source = StoredFieldText(parts.source, kArticleTextWidth);
    if (!source.empty() && !IsGenericTitle(parts.title)) ++run.namedLines[{source, parts.url}];
    return true;
  });
}

// The day's record of a result line, 0 when it has none (see ResultRun::namedLines).
// A line without a source had its record's source named from the page when that page
// was stored, so it looks for its address under every source.
long DayRecordOf(const ResultRun& run, const std::string& source, const std::string& url) {
  auto firstFree = [&run](const std::vector<long>& records, size_t from) -> long {
    for (size_t i = from; i < records.size(); ++i)
      if (run.taken.count(records[i]) == 0) return records[i];
    return 0;
  };
  if (!source.empty()) {
    const auto named = run.urlMap.find(source);
    if (named == run.urlMap.end()) return 0;
    const auto records = named->second.find(url);
    return records == named->second.end() ? 0 : firstFree(records->second, 0);
  }
  for (const auto& [name, byUrl] : run.urlMap) {
    const auto records = byUrl.find(url);
    if (records == byUrl.end()) continue;
    const auto lines = run.namedLines.find({name, url});
    const size_t theirs = lines == run.namedLines.end() ? 0 : static_cast<size_t>(lines->second);
    if (const long record = firstFree(records->second, theirs); record > 0) return record;
  }
  return 0;
}

int SourceIdOf(const CPaperData& catalogue, const std::string& source) {
  const std::string_view name = sources::TrimRight(source, " ");
  for (const auto& paper : catalogue.Papers())
    if (sources::EqualsIgnoreCase(paper.name, name)) return paper.id;
  return -1;
}

// The review's records of the day (tag "ID_DATE"): source -> address -> record number;
// every one of them into `today` as well when it is given.
void BuildArticleUrlMap(CCBArticle& articles, const CQuery& review, ArticleUrlMap& map,
                        std::map<long, std::string>* today) {
  articles.skipText = true;
  for (bool found = articles.Seek(1, MakeIdDateKey(review.id, static_cast<time_t>(review.date)), "ID_DATE"); found;
       found = articles.Next()) {
    map[articles.source][articles.url].push_back(articles.RecNo());
    if (today) (*today)[articles.RecNo()] = articles.url;
  }
  articles.skipText = false;
}

// Deletes the review's records of today that its answer did not bring again, once the
// answer's articles are stored. A record that is no longer the one noted (a pack by
// another process renumbered the table) is left alone.
void DeleteTodaysLeft(CCBArticle& articles, const CQuery& review, ResultRun& run) {
  if (run.todaysLeft.empty() || !articles.Open(0)) return;
  articles.skipText = true;
  const std::string day = DateText(static_cast<time_t>(review.date));
  int deleted = 0;
  for (const auto& [recno, url] : run.todaysLeft) {
    if (!articles.Go(recno) || articles.table()->Deleted() || articles.reviewId != review.id ||
        articles.url != url || DateText(articles.date) != day)
      continue;
    articles.DeleteRecord();
    ++deleted;
  }
  articles.skipText = false;
  articles.Close();
  g_Settings.deletedArticles += deleted;
  run.todaysLeft.clear();
}

// Runs the download manager, relaying its status lines and storing every finished job.
void RunDownloads(CQueryResult& result, ResultRun& run) {
  ArticleDownloads& manager = *result.m_pManager;
  RunProgress* progress = run.progress;
  CCBArticle& articles = run.articles;
  const int jobs = manager.WaitingCount();
  if (jobs == 0) return;
  manager.Start();
  if (progress) progress->SetProgressRange(jobs);
  int stored = 0, shown = 0;
  do {
    const auto [state, address] = SplitStatusLine(manager.RemoveStatusLine());
    if (!address.empty() && g_bCancelRun == 0 && progress) progress->SetRowState(address, state);
    if (stored != shown && g_bCancelRun == 0 && progress) {
      progress->SetProgressPos(progress->ReviewIndex() * progress->JobCount() + stored);
      shown = stored;
    }
    if (manager.FinishedCount() == 0) {
      manager.WaitForFinished();
    } else if (articles.Open(0)) {
      // The table is held only around each store, so that others get it in between.
      if (!manager.StoreNextFinished(articles, result, progress)) run.refused = true;
      ++stored;
      articles.Close();
    } else {
      run.refused = true;
    }
    if (run.refused) {
      // Nothing more is stored: no job is started, the running ones end and go with
      // the manager.
      manager.StopStarting();
      break;
    }
  } while (manager.IsRunning());
  if (!run.refused && manager.FinishedCount() > 0) {
    if (articles.Open(0)) {
      while (!run.refused && manager.FinishedCount() > 0)
        run.refused = !manager.StoreNextFinished(articles, result, progress);
      articles.Close();
    } else {
      run.refused = true;
    }
  }
  // The lines not shown yet: no row is left saying its page is still being fetched.
  for (std::string line = manager.RemoveStatusLine(); !line.empty(); line = manager.RemoveStatusLine()) {
    const auto [state, address] = SplitStatusLine(line);
    if (!address.empty() && g_bCancelRun == 0 && progress) progress->SetRowState(address, state);
  }
  manager.Stop();
}

}  // namespace

std::string DuplicateKey(const std::string& address) {
  std::string key = address;
  FoldCaseInPlace(key);
  const size_t session = key.find("&session=");
  if (session != std::string::npos) {
    const size_t next = key.find('&', session + 1);
    if (next != std::string::npos) key.erase(session, next - session);
  }
  return key;
}

bool InsertSeenUrl(const std::string& address, SeenSet& set) { return set.insert(DuplicateKey(address)).second; }

bool InsertSeenKey(const std::string& text, SeenSet& set) { return set.insert(text).second; }

void FreeArticleUrlMap(ArticleUrlMap& map) { map.clear(); }

int64_t ArticleDateFromMarker(std::string_view artdate, int64_t fallback) {
  if (artdate.size() < 8) return fallback;
  // Each part is read as atoi reads it: blanks, a sign, then the leading digits.
  const int year = LeadingNumber32(artdate.substr(0, 4));
  const int month = LeadingNumber32(artdate.substr(4, 2));
  const int day = LeadingNumber32(artdate.substr(6, 2));
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return fallback;
  const int64_t midnight = FromLocalTime(year, month, day, 0, 0, 0);
  return midnight == -1 ? fallback : midnight;
}

std::string MakeUymdKey(int reviewId, int64_t when) {
  std::tm tm{};
  if (!ToLocalTime(when, tm)) return {};
  char key[48];
  std::snprintf(key, sizeof key, "%10d%d%s%d%s%d", reviewId, tm.tm_year + 1900, tm.tm_mon + 1 > 9 ? "" : " ",
                tm.tm_mon + 1, tm.tm_mday > 9 ? "" : " ", tm.tm_mday);
  return key;
}

int DeleteTodaysReviewArticles(CCBArticle& articles, int reviewId) {
  const std::string key = MakeUymdKey(reviewId, NowSeconds());
  if (key.empty() || !articles.Open(0)) return 0;
  int deleted = 0;
  articles.skipText = true;
  for (bool found = articles.SeekPrefix(key, "ID_UYMD"); found; found = articles.Next()) {
    articles.DeleteRecord();
    ++deleted;
  }
  articles.skipText = false;
  articles.Close();
  g_Settings.deletedArticles += deleted;
  return deleted;
}

void CQueryResult::AddResultLine(const std::string& text, int reviewIndex, const CQuery& review, ResultRun& run) {
  if (text.empty()) return;
  auto line = std::make_unique<CQueryLine>();
  line->reviewId = review.id;
  line->reviewIndex = reviewIndex;
  LineParts parts = PartsOfLine(text, run);
  line->source = std::move(parts.source);
  line->midText = ExtractBetween(text, " : ", " : ");
  line->section = ExtractBetween(text, "<i>", "</i>");
  line->title = std::move(parts.title);
  line->url = std::move(parts.url);
  if (line->url.empty()) return;
  if (g_Options.autoDeleteDouble != 0 && !InsertSeenUrl(line->url, run.seen ? *run.seen : g_SeenUrls)) return;
  line->relevance = LeadingDigits(ExtractBetween(text, "<b>", "</b>"));
  std::string markers = text;
  line->regionPattern = ReadBeregMarker(markers, false);
  line->artdateText = ReadArtdateMarker(text);
  line->lineFlag = 0;

  CCBArticle& a = run.articles;
  bool refound = false;
  if (!IsGenericTitle(line->title)) {
    if (const long record = DayRecordOf(run, StoredFieldText(line->source, kArticleTextWidth), line->url);
        record > 0) {
      run.taken.insert(record);
      // The record's page and category stay until the new page is stored.
      a.skipText = true;
      refound = a.Go(record);
      if (!refound) a.skipText = false;
    }
  }
  if (!refound && !a.AddNew()) return;
  a.reviewId = review.id;
  // A line without a source keeps the source its record was given from the page: a
  // fetch that fails now leaves the record as it was.
  if (!refound || !line->source.empty()) a.source = line->source;
  a.section = line->section;
  a.title = line->title;
  a.author.clear();
  a.url = line->url;
  a.date = static_cast<time_t>(review.date);
  a.artDate = static_cast<time_t>(ArticleDateFromMarker(line->artdateText, review.date));
  a.relevance = line->relevance;
  if (!refound) {
    a.text = MarkArticlePage(MakeErrorPage(line->url, 174), line->regionPattern);
    a.category = -1;
  }
  const bool written = a.Update();
  a.skipText = false;
  if (!written) {
    run.refused = a.WriteRefused();
    return;
  }
  if (refound) run.todaysLeft.erase(a.RecNo());

  const std::shared_ptr<const CPaperData> catalogue = run.catalogue ? run.catalogue : PaperCatalogue::Current();
  ArticleJobRequest job;
  job.url = line->url;
  job.recordNumber = a.RecNo();
  job.regionPattern = line->regionPattern;
  job.sourceId = SourceIdOf(*catalogue, line->source);
  job.refound = refound;
  job.reviewId = review.id;
  if (run.progress) run.progress->AddRow(line->url, line->source, line->title);
  m_pManager->QueueJob(job);
  InsertLine(std::move(line));
}

int ProcessSearchResults(const CQuery& review, int reviewIndex, const std::string& answer, CQueryResult& result,
                         ResultRun& run) {
  if (!result.m_pManager) return -1;
  // The server's part: the lines after the one with the start marker.
  std::string_view server;
  bool started = false;
  ForEachLine(answer, [&](std::string_view line) {
    started = line.find(kStartingTag) != std::string_view::npos;
    if (started)
      server = std::string_view(answer).substr(static_cast<size_t>(line.data() + line.size() - answer.data()));
    return !started;
  });
  // Without a section only the review's own lines count, and they need a monitored
  // address to make a result (the feeds alone do not).
  if (!started && review.urlEntries.empty()) return -1;

  const std::shared_ptr<const CPaperData> catalogue = run.catalogue ? run.catalogue : PaperCatalogue::Current();
  std::string text;
  for (const CRssData& feed : review.feedEntries)
    text += run.feedCheck ? run.feedCheck(feed.url, review.id) : FeedCheck(feed.url, review.id);
  for (const CUrlData& entry : review.urlEntries) text += sources::FormatResultLine(entry, &catalogue->Sections());
  text += server;
  // The review's own lines end their section themselves; an answer without any of them
  // and without an ending line is read to its end and then counts as no result.
  if ((!review.urlEntries.empty() || !review.feedEntries.empty()) && text.find(kEndingTag) == std::string::npos) {
    text += kEndingTag;
    text += '\n';
  }

  CCBArticle& articles = run.articles;
  // A table that is there but does not open (its disk refuses the repair it needs) is
  // never made anew over the articles it holds.
  if (!articles.Open(0)) {
    const bool missing = !FileExists(xbase::Table::ResolveFile(articles.GetPath(), ".DBF"));
    if (!missing || !articles.Create() || !articles.Open(0)) {
      run.refused =
          articles.WriteRefused() || articles.repair_refused() != 0 || articles.last_error() == kErrSwapPending;
      return -1;
    }
  }
  run.replicaHost = ReplicaHost();
  run.newsSiteHost = NewsSiteHost();
  FreeArticleUrlMap(run.urlMap);
  run.todaysLeft.clear();
  run.taken.clear();
  BuildArticleUrlMap(articles, review, run.urlMap, run.replaceToday ? &run.todaysLeft : nullptr);
  CountNamedLines(text, run);

  // The answer's records reach the disk together, after the last line.
  articles.BeginStoreSeries();
  bool ended = false, cancelled = false;
  ForEachLine(text, [&](std::string_view raw) {
    if (raw.find(kEndingTag) != std::string_view::npos) {
      ended = true;
      return false;
    }
    const std::string line = TrimRightWhite(raw);
    if (!line.empty()) result.AddResultLine(line, reviewIndex, review, run);
    cancelled = g_bCancelRun != 0;
    return !cancelled && !run.refused;
  });
  if (!articles.EndStoreSeries() && articles.WriteRefused()) run.refused = true;
  articles.Close();
  FreeArticleUrlMap(run.urlMap);
  if (cancelled) return 0;
  // The archive refused a record: no page is asked for, nothing is deleted.
  if (run.refused) return -1;
  // A section that never ended (an answer cut short): the lines read keep their
  // records with the placeholder page, whose reload link fetches them later; no page
  // is asked for now.
  if (!ended) return -1;

  if (run.progress) run.progress->SetListRedraw(true);
  RunDownloads(result, run);
  // Today's articles that the answer did not bring again go only now that the new
  // ones are stored; a run that could not store them, or was cancelled, keeps them.
  if (run.replaceToday && !run.refused && g_bCancelRun == 0) DeleteTodaysLeft(articles, review, run);
  return static_cast<int>(result.m_lines.size());
}

}  // namespace cv
