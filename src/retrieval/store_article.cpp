// Storing finished article jobs, the source naming and the advertising frames.
#include "retrieval/store_article.h"

#include <atomic>
#include <cctype>

#include "classify/bayes.h"
#include "net/url.h"
#include "platform/string_table.h"
#include "retrieval/custom_sources.h"
#include "retrieval/error_page.h"
#include "retrieval/page_prepare.h"
#include "retrieval/query_result.h"
#include "retrieval/relative_links.h"
#include "retrieval/run_progress.h"
#include "reviews/reg_matcher.h"
#include "sources/paper_data.h"
#include "store/cb_article.h"

namespace cv {
namespace {

using Job = CDownloadManager::CDownloadThread;

std::atomic<uint64_t> g_pagesStored{0};
std::atomic<uint64_t> g_errorPagesStored{0};
std::atomic<uint64_t> g_pagesKept{0};
std::atomic<uint64_t> g_keptErrorPages{0};

bool HasReloadLink(const std::string& page) { return page.find(kReloadLink) != std::string::npos; }

// Goes to the job's record and checks that it still is the job's article: a record
// deleted meanwhile, or another article in its place after a pack, is not written.
bool ReachJobRecord(CCBArticle& articles, const Job& job, bool withText) {
  // A pack by another process may have renumbered the records since the job was made:
  // the job's article is found again by its review and address.
  articles.skipText = !withText;
  const bool reached =
      GoToListRow(articles, ListRowKey(static_cast<int32_t>(job.recordNumber), job.reviewId, job.url));
  articles.skipText = false;
  return reached;
}

// The classifier's category for the record's article; also sets the record's page
// kind from the review's classifier switches. `page` is the job's page.
int ClassifyArticle(CCBArticle& articles, const std::string& page, bool force) {
  CBayesClassifier& bayes = TheBayesClassifier();
  std::string prepared = page;
  std::string head;
  PrepareArticlePage(prepared, head, force);
  std::string text = articles.title + " " + prepared;
  if (!articles.author.empty()) text += " " + articles.author;
  const int review = articles.reviewId;
  articles.frame = std::to_string((bayes.IsClassLearning(review) ? 1 : 0) + 2 * (bayes.IsClassEnabled(review) ? 1 : 0));
  const int mode = PaperCatalogue::Current()->GetPaperContinentByName(articles.source);
  const int category = bayes.Classify(mode, text, review, 0);
  // -1 stands for an article without text; the classifier's "no bucket fits" is no
  // category at all.
  return category < 0 ? 0 : category;
}

void ProcessFetchedText(CCBArticle& articles, const Job& job) {
  RemoveAdFrames(articles.text);
  InsertBaseHref(articles.text, job.url);
}

StoreOutcome Write(CCBArticle& articles) {
  if (articles.Update()) return StoreOutcome::kStored;
  return articles.DiskFull() ? StoreOutcome::kDiskFull : StoreOutcome::kNotWritten;
}

StoreOutcome StoreDownloaded(const Job& job, CCBArticle& articles) {
  if (!ReachJobRecord(articles, job, false)) return StoreOutcome::kStaleRecord;
  // An article found again today keeps the page it has until a new one arrives; the
  // run's last line counts it, and whether what it keeps is an error page.
  if (!job.fetched && job.refound) {
    ++g_pagesKept;
    if (ReachJobRecord(articles, job, true) && HasReloadLink(articles.text)) ++g_keptErrorPages;
    return StoreOutcome::kKeptStoredText;
  }
  articles.text = job.page;
  if (articles.source.empty()) {
    const std::string name = NameArticleSource(job.page, articles.url, *PaperCatalogue::Current());
    if (!name.empty()) articles.source = name;
  }
  if (!job.fetched || HasReloadLink(job.page)) {
    articles.category = -1;
    const StoreOutcome outcome = Write(articles);
    if (outcome == StoreOutcome::kStored) {
      ++g_pagesStored;
      ++g_errorPagesStored;
    }
    return outcome;
  }
  articles.category = 0;
  ProcessFetchedText(articles, job);
  if (TheBayesClassifier().IsEnabled()) articles.category = ClassifyArticle(articles, job.page, true);
  const StoreOutcome outcome = Write(articles);
  if (outcome == StoreOutcome::kStored) ++g_pagesStored;
  return outcome;
}

}  // namespace

StoredPages StoredPageCounts() {
  return {g_pagesStored.load(), g_errorPagesStored.load(), g_pagesKept.load(), g_keptErrorPages.load()};
}

StoreOutcome StoreDownloadedArticle(std::unique_ptr<Job> job, CQueryResult& result, CCBArticle& articles,
                                    RunProgress* progress) {
  const StoreOutcome outcome = StoreDownloaded(*job, articles);
  if (progress) {
    if (outcome == StoreOutcome::kStaleRecord || outcome == StoreOutcome::kNotWritten)
      progress->SetRowState(job->url, LoadResString(172));
    if (result.m_pManager) {
      const auto [state, address] = SplitStatusLine(result.m_pManager->RemoveStatusLine());
      if (!address.empty()) progress->SetRowState(address, state);
    }
    // Last, so that the fetch's own state line does not hide it.
    if (outcome == StoreOutcome::kDiskFull) progress->SetRowState(job->url, LoadResString(kTextDiskFullRow));
  }
  return outcome;
}

StoreOutcome StoreReloadedArticle(std::unique_ptr<Job> job, CCBArticle& articles) {
  if (!ReachJobRecord(articles, *job, true)) return StoreOutcome::kStaleRecord;
  // A failed fetch never replaces a text the article has; an error page it has may
  // give way to the newer one.
  if (!job->fetched && !articles.text.empty() && !HasReloadLink(articles.text)) return StoreOutcome::kKeptStoredText;
  const bool errorPage = !job->fetched || HasReloadLink(job->page);
  articles.text = job->page;
  if (articles.category <= 0) articles.category = errorPage ? -1 : 0;
  ProcessFetchedText(articles, *job);
  if (!errorPage && TheBayesClassifier().IsEnabled()) articles.category = ClassifyArticle(articles, job->page, false);
  return Write(articles);
}

void RemoveAdFrames(std::string& page) {
  static constexpr std::string_view kOpen = "<iframe";
  static constexpr std::string_view kClose = "</iframe>";
  size_t at = 0;
  for (;;) {
    const size_t open = page.find(kOpen, at);
    if (open == std::string::npos) return;
    const size_t close = page.find(kClose, open + kOpen.size());
    if (close == std::string::npos) return;
    std::string frame = page.substr(open, close - open);
    for (char& c : frame) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (frame.find(kAdNetworkName) != std::string::npos) {
      page.erase(open, close + kClose.size() - open);
      at = open;
    } else {
      at = close + kClose.size();
    }
  }
}

std::string NameArticleSource(const std::string& page, const std::string& address, const CPaperData& catalogue) {
  std::string name;
  try {
    CRegMatcher siteName("<meta property=[\"']og:site_name[\"'] +content=[\"']([^\"']+)[\"']", false);
    if (siteName.Search(page)) return siteName.GroupText(1);
    const std::string host = CUrl(address).Host();
    name = host.empty() ? std::string() : LookupCustomSourceName(host);
    if (!name.empty()) return name;
    CRegMatcher title("<title>.+ [-|] ([^-|]+)</title>", false);
    if (title.Search(page)) return title.GroupText(1);
    if (host.empty()) return {};
    for (const auto& paper : catalogue.Papers())
      if (paper.siteAddress.find(host) != std::string::npos) return paper.name;
    return host;
  } catch (...) {
    return name;
  }
}

}  // namespace cv
