// The article search of a site ("/Find?"): walks the day folders of the asked range,
// matches the text of the published pages (title and abstract included, the other
// header comments not), and pages the result. Filters on review, source and category
// apply after counting, so a filtered page can show fewer blocks than "nrows".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ordered_ahead.h"
#include "platform/string_table.h"
#include "service/search_text.h"
#include "service/site_server.h"

namespace cv {
namespace {

// The searches running and waiting, and the turn a waiting one waits for.
std::mutex g_searchesMutex;
std::condition_variable g_searchTurn;
int g_runningSearches = 0;
int g_waitingSearches = 0;

constexpr int kCappedNotice = 482;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Lower(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// A text parameter: '+' as a blank, percent escapes decoded (a malformed one stays
// as it is), ASCII letters in lower case.
std::string TextParameter(std::string_view query, std::string_view name) {
  std::string value = GetQueryParameter(query, name);
  std::replace(value.begin(), value.end(), '+', ' ');
  DecodeUrlComponent(value);
  return Lower(std::move(value));
}

// One end of the range from "<prefix>day", "<prefix>month" and "<prefix>year"; today
// unless all three are given. Two-digit years: below 35 in this century, else the last.
void ReadRangeEnd(std::string_view query, const std::string& prefix, int& year, int& month, int& day) {
  if (!(GetQueryParameterInt(query, prefix + "day", day) & GetQueryParameterInt(query, prefix + "month", month) &
        GetQueryParameterInt(query, prefix + "year", year))) {
    LocalToday(year, month, day);
    return;
  }
  if (year < 35) year += 2000;
  else if (year < 100) year += 1900;
}

// The TITLE and ABS comments of a page opened up, so the title and the abstract
// count as text while the other header comments stay comments.
void OpenTitleAndAbstract(std::string& text) {
  size_t from = 0;
  for (const std::string_view marker : {std::string_view("<!-- TITLE"), std::string_view("<!-- ABS")}) {
    const size_t at = text.find(marker, from);
    if (at == std::string::npos) continue;
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), marker.size(), ' ');
    const size_t close = text.find(" -->", at + marker.size());
    if (close == std::string::npos) {
      from = at;
      continue;
    }
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(close + 1), 3, ' ');
    from = close;
  }
}

// Reads at most `limit` bytes of the published page `name` of the folder open as
// `folderFd` into `text`; `cut` tells whether the page is longer. False when it
// cannot be opened (removed since the listing, or no longer a plain file).
bool ReadPage(int folderFd, const std::string& name, uint64_t limit, std::string& text, bool& cut) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const uint64_t size = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit);
  cut = static_cast<uint64_t>(st.st_size) > limit;
  text.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return true;
}

// What a search asks of each page's text.
struct TextQuery {
  std::string_view text;
  bool whole = false;
  bool plainWord = false;  // lets a quick look at the page spare its conversion
};

// Whether the search text of the page read into `page` holds the query; `page` is
// turned into search text on the way.
bool PageHolds(std::string& page, const TextQuery& query) {
  OpenTitleAndAbstract(page);
  if (query.plainWord && !MayHoldWord(page, query.text)) return false;
  bool inTag = false;
  HtmlToSearchText(page, inTag);
  return query.whole ? FindWholeWord(page.data(), page.size(), query.text.data(), query.text.size(), true)
                     : QuickSearch(page.size(), query.text.size(), page.data(), query.text.data());
}

// The header lines at the start of a page: as much as ReadPublishedHeader reads.
std::string_view HeaderLines(std::string_view page) {
  size_t end = 0;
  for (int line = 0; line < 7 && end < page.size(); ++line) {
    const size_t newline = page.find('\n', end);
    end = newline == std::string_view::npos ? page.size() : newline + 1;
  }
  return page.substr(0, end);
}

// A page of the search, in the order the result shows pages.
struct SearchPage {
  size_t day;  // index into the day folders
  std::string name;
};

// The day folders of a search, each opened when first asked for and closed once the
// walk is past it. The readers ahead of the walk open at most kAheadFolders of them (the
// walk's own day among them when they reached it first), so that a search over many
// days of few pages holds few descriptors at once: a search holds at most that, the
// walk's day, and a page per reader and the walk's (the service counts them).
class DayFolders {
 public:
  static constexpr size_t kAheadFolders = 2;
  explicit DayFolders(std::vector<std::string> paths) : paths_(std::move(paths)), folders_(paths_.size()) {}

  // The folder's descriptor for the walk; -1 when it cannot be opened.
  int Fd(size_t day) {
    std::lock_guard<std::mutex> hold(lock_);
    return OpenLocked(day);
  }
  // The folder's descriptor for a reader ahead of the walk, when it is open or fewer
  // than kAheadFolders are; kNotNow otherwise (the walk reads that page itself).
  static constexpr int kNotNow = -2;
  int FdAhead(size_t day) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!folders_[day] && open_ >= kAheadFolders) return kNotNow;
    return OpenLocked(day);
  }
  // Only once every page of the day has been read: no reader uses it any more.
  void Close(size_t day) {
    std::lock_guard<std::mutex> hold(lock_);
    if (folders_[day]) --open_;
    folders_[day].reset();
  }

 private:
  int OpenLocked(size_t day) {
    if (!folders_[day]) {
      folders_[day] = std::make_unique<OpenFolder>(paths_[day]);
      ++open_;
    }
    return folders_[day]->Fd();
  }

  std::mutex lock_;
  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<OpenFolder>> folders_;
  size_t open_ = 0;
};

// One page read and matched ahead of the walk.
struct PageMatch {
  bool deferred = false;  // not read ahead (its folder could not be opened now): the walk reads it
  bool opened = false;  // false: removed since the listing, or no longer a plain file
  bool cut = false;     // longer than the search's byte limit
  bool found = false;
  uint64_t size = 0;    // bytes read
  std::string head;     // the header lines of a page that holds the text
};

// Pages a search's readers may be ahead of its walk.
constexpr size_t kPagesAhead = 256;

// Reads and matches one page ahead of the walk, as the walk would with the search's
// whole byte limit; `text` is the reading thread's buffer.
void MatchAhead(int folderFd, const std::string& name, const TextQuery& query, uint64_t limit, std::string& text,
                PageMatch& match) {
  match = PageMatch();
  match.deferred = folderFd == DayFolders::kNotNow;
  if (folderFd < 0 || !ReadPage(folderFd, name, limit, text, match.cut)) return;
  match.opened = true;
  match.size = text.size();
  const std::string head(HeaderLines(text));
  match.found = PageHolds(text, query);
  if (match.found) match.head = head;
}

int ReaderThreads(int asked) {
  if (asked > 0) return asked;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Calendar days from `start` to `end` (local midnights), counting both.
int64_t DaysIn(int64_t start, int64_t end) { return (end - start + 43200) / 86400 + 1; }

}  // namespace

int SearchesAtOnce(int limit) {
  if (limit > 0) return limit;
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

SearchSlot::SearchSlot(int limit, std::chrono::milliseconds wait, int maxWaiting) {
  limit = SearchesAtOnce(limit);
  std::unique_lock<std::mutex> hold(g_searchesMutex);
  if (g_runningSearches < limit) {
    ++g_runningSearches;
    held_ = true;
    return;
  }
  if (wait.count() <= 0 || g_waitingSearches >= maxWaiting) return;
  ++g_waitingSearches;
  held_ = g_searchTurn.wait_for(hold, wait, [limit] { return g_runningSearches < limit; });
  --g_waitingSearches;
  if (held_) ++g_runningSearches;
}

SearchSlot::~SearchSlot() {
  if (!held_) return;
  {
    std::lock_guard<std::mutex> hold(g_searchesMutex);
    --g_runningSearches;
  }
  g_searchTurn.notify_one();
}

void CCVServer::SendSearchesBusy() { SendStatus(503); }

void CCVServer::OnFind() {
  const SearchLimits& limits = site_->search;
  // The wait for a turn counts from the request's arrival: a search that waited for a
  // worker has spent that part of it already.
  const auto waited = std::chrono::milliseconds(Elapsed());
  const SearchSlot slot(limits.maxRunning, std::max(limits.maxWait - waited, std::chrono::milliseconds(0)),
                        limits.maxWaiting);
  if (!slot) {
    SendSearchesBusy();  // enough searches are running and waiting
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string query = TextAfterMark(url_);
  int page = 0, nrows = 0;
  ReadPaging(query, page, nrows);

  int fromYear, fromMonth, fromDay, uptoYear, uptoMonth, uptoDay;
  ReadRangeEnd(query, "from", fromYear, fromMonth, fromDay);
  ReadRangeEnd(query, "upto", uptoYear, uptoMonth, uptoDay);
  int64_t start = ValidLocalDay(fromYear, fromMonth, fromDay);
  int64_t end = ValidLocalDay(uptoYear, uptoMonth, uptoDay);
  if (!start || !end) {
    SendStatus(400);  // an impossible date: refused before anything is sent
    return;
  }
  if (start > end) std::swap(start, end);
  bool capped = false;
  if (DaysIn(start, end) > limits.maxDays) {
    start = AddDays(end, -(limits.maxDays - 1));  // the newest days of the range
    capped = true;
  }
  int step = 0;
  GetQueryParameterInt(query, "nstep", step);
  step = std::max(step, 0);
  if (step > limits.maxStep) {
    step = limits.maxStep;
    capped = true;
  }
  // Pages are looked for in the folders of a wider window, since a page keeps the day
  // it was downloaded in its name while its folder is the day it was published.
  const int64_t windowStart = AddDays(start, -step), windowEnd = AddDays(end, step);

  const std::string text = TextParameter(query, "testo");
  const std::string review = TextParameter(query, "query"), paper = TextParameter(query, "paper");
  const std::string category = Trim(TextParameter(query, "categ"));
  int whole = 0;
  GetQueryParameterInt(query, "bwhole", whole);

  SendStreamHead("text/html");
  PassReplyOn();  // a long result goes out while the search goes on
  Send(FillHead(Templates().GetTemplate(base_, kSearchHead), "#insertdate#", std::time(nullptr), "Find"));
  const std::string lprev = page >= 2 ? PagingLink(page - 1) : std::string();
  std::string lnext;

  struct Day {
    std::string name, path;
    int64_t time;
  };
  std::vector<Day> days;
  if (const auto folder = SiteDaysFolder()) {
    for (const auto& e : ListFolder(*folder)) {
      if (!e.isFolder || e.name.size() != 8 || e.name[0] < '0' || e.name[0] > '9') continue;
      const int64_t t = ParseFolderDate(e.name);
      if (t && t >= windowStart && t <= windowEnd) days.push_back({e.name, *folder + "/" + e.name, t});
    }
  }
  std::reverse(days.begin(), days.end());  // newest first

  // The pages in the order they are shown: newest day first, each day's in name order.
  std::vector<SearchPage> pages;
  std::vector<std::string> dayPaths;
  for (size_t d = 0; d < days.size(); ++d) {
    dayPaths.push_back(days[d].path);
    FileFinder finder;
    for (bool found = finder.FindFirst(days[d].path + "/Art*.htm"); found; found = finder.FindNext()) {
      const FolderEntry& entry = finder.Entry();
      if (!entry.isFile) continue;
      int64_t pageDate = DateOfArticlePageName(entry.name);
      if (!pageDate) pageDate = days[d].time;
      if (pageDate < start || pageDate > end) continue;
      pages.push_back({d, entry.name});
    }
  }
  DayFolders folders(std::move(dayPaths));
  const TextQuery textQuery{text, whole != 0, IsPlainWord(text)};
  // Reading and converting the pages is most of a search: a few threads do it ahead of
  // the walk, which keeps the counting, the limits and the output, so the result is
  // the one of the walk reading every page itself.
  const unsigned threads = static_cast<unsigned>(ReaderThreads(limits.readers));
  std::vector<std::string> readerTexts(threads);
  std::optional<OrderedAhead<PageMatch>> readers;
  if (!text.empty() && threads > 1 && pages.size() > 1) {
    readers.emplace(pages.size(), kPagesAhead, threads, [&](size_t i, PageMatch& match, unsigned thread) {
      MatchAhead(folders.FdAhead(pages[i].day), pages[i].name, textQuery, limits.maxBytes, readerTexts[thread], match);
    });
  }

  const std::string article = Templates().GetTemplate(base_, kSearchArt);
  std::string pageText;
  int64_t matches = 0;
  size_t shown = 0, filesRead = 0;
  uint64_t bytesRead = 0;
  size_t openDay = days.size();
  bool stop = false;  // set by a page the byte limit cut: it is the last one looked at
  for (size_t i = 0; i < pages.size() && !stop; ++i) {
    const SearchPage& entry = pages[i];
    if (readers) readers->PassedBefore(i);
    if (entry.day != openDay) {
      if (openDay < days.size()) folders.Close(openDay);
      openDay = entry.day;
    }
    const int folderFd = folders.Fd(entry.day);
    if (folderFd < 0) continue;  // the day's folder went since the listing

    const int64_t onPage = page > 0 ? matches / nrows + 1 : 0;
    const bool render = page == 0 || onPage == page;
    std::optional<PublishedHeaderInfo> header;
    if (!text.empty() || render) {
      if (filesRead >= limits.maxFiles || bytesRead >= limits.maxBytes ||
          std::chrono::steady_clock::now() - started >= limits.maxTime) {
        capped = true;
        break;
      }
      ++filesRead;
    }
    if (!text.empty()) {
      const uint64_t left = limits.maxBytes - bytesRead;
      const PageMatch* read = readers ? &readers->Get(i) : nullptr;
      const PageMatch* match = read && !read->deferred ? read : nullptr;
      if (match && !match->opened) continue;
      if (match && !match->cut && match->size <= left) {
        bytesRead += match->size;
        if (!match->found) continue;
        if (render) header = ReadPublishedHeader(match->head);
      } else {
        // Read here: without readers, or when the byte limit cuts this page.
        bool cut = false;
        if (!ReadPage(folderFd, entry.name, left, pageText, cut)) continue;
        bytesRead += pageText.size();
        if (cut) capped = stop = true;  // what was read is still searched
        if (render) header = ReadPublishedHeader(pageText);
        if (!PageHolds(pageText, textQuery)) continue;
      }
    }
    if (page > 0 && onPage > page) {
      // A match follows the asked page (also with one row per page).
      lnext = PagingLink(page + 1);
      break;
    }
    if (render) {
      if (!header) header = ReadPublishedHeaderFile(folderFd, entry.name);
      if (!header) continue;  // removed since the listing
      const int count = static_cast<int>(page > 0 ? matches % nrows + 1 : matches + 1);
      const bool pass = (review.empty() || Lower(header->query).find(review) != std::string::npos) &&
                        (paper.empty() || Lower(header->paper).find(paper) != std::string::npos) &&
                        (category.empty() || Lower(header->category) == category);
      if (pass) {
        Send(FillArticle(article, *header, count, days[entry.day].name, false, entry.name, std::string()));
        ++shown;
      }
    }
    ++matches;
  }
  if (shown == 0) Send(FillColors(Templates().GetTemplate(base_, kSearchErr)));
  if (capped) Send(FillColors(LoadResString(kCappedNotice)));
  Send(FillFoot(Templates().GetTemplate(base_, kSearchFoot), lprev, lnext));
}

}  // namespace cv
