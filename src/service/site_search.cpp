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

#include "platform/string_table.h"
#include "service/search_text.h"
#include "service/site_server.h"

namespace cv {
namespace {

std::atomic<int> g_runningSearches{0};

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

// Calendar days from `start` to `end` (local midnights), counting both.
int64_t DaysIn(int64_t start, int64_t end) { return (end - start + 43200) / 86400 + 1; }

}  // namespace

SearchSlot::SearchSlot(int limit) {
  int running = g_runningSearches.load();
  while (running < limit) {
    if (g_runningSearches.compare_exchange_weak(running, running + 1)) {
      held_ = true;
      return;
    }
  }
}

SearchSlot::~SearchSlot() {
  if (held_) --g_runningSearches;
}

void CCVServer::OnFind() {
  const SearchLimits& limits = site_->search;
  const SearchSlot slot(limits.maxRunning);
  if (!slot) {
    SendStatus(503);  // enough searches are running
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
  const bool plainWord = IsPlainWord(text);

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

  const std::string article = Templates().GetTemplate(base_, kSearchArt);
  std::string pageText;
  int64_t matches = 0;
  size_t shown = 0, filesRead = 0;
  uint64_t bytesRead = 0;
  bool stop = false;
  for (const Day& day : days) {
    const OpenFolder folder(day.path);
    if (!folder) continue;
    FileFinder finder;
    for (bool found = finder.FindFirst(day.path + "/Art*.htm"); found && !stop; found = finder.FindNext()) {
      const FolderEntry& entry = finder.Entry();
      if (!entry.isFile) continue;
      int64_t pageDate = DateOfArticlePageName(entry.name);
      if (!pageDate) pageDate = day.time;
      if (pageDate < start || pageDate > end) continue;

      const int64_t onPage = page > 0 ? matches / nrows + 1 : 0;
      const bool render = page == 0 || onPage == page;
      std::optional<PublishedHeaderInfo> header;
      if (!text.empty() || render) {
        if (filesRead >= limits.maxFiles || bytesRead >= limits.maxBytes ||
            std::chrono::steady_clock::now() - started >= limits.maxTime) {
          capped = true;
          stop = true;
          break;
        }
        ++filesRead;
      }
      if (!text.empty()) {
        bool cut = false;
        if (!ReadPage(folder.Fd(), entry.name, limits.maxBytes - bytesRead, pageText, cut)) continue;
        bytesRead += pageText.size();
        if (cut) capped = stop = true;  // what was read is still searched
        if (render) header = ReadPublishedHeader(pageText);
        OpenTitleAndAbstract(pageText);
        if (plainWord && !MayHoldWord(pageText, text)) continue;
        bool inTag = false;
        HtmlToSearchText(pageText, inTag);
        const bool found = whole ? FindWholeWord(pageText.data(), pageText.size(), text.data(), text.size(), true)
                                 : QuickSearch(pageText.size(), text.size(), pageText.data(), text.data());
        if (!found) continue;
      }
      if (page > 0 && onPage > page) {
        // A match follows the asked page (also with one row per page).
        lnext = PagingLink(page + 1);
        stop = true;
        break;
      }
      if (render) {
        if (!header) header = ReadPublishedHeaderFile(folder.Fd(), entry.name);
        if (!header) continue;  // removed since the listing
        const int count = static_cast<int>(page > 0 ? matches % nrows + 1 : matches + 1);
        const bool pass = (review.empty() || Lower(header->query).find(review) != std::string::npos) &&
                          (paper.empty() || Lower(header->paper).find(paper) != std::string::npos) &&
                          (category.empty() || Lower(header->category) == category);
        if (pass) {
          Send(FillArticle(article, *header, count, day.name, false, entry.name, std::string()));
          ++shown;
        }
      }
      ++matches;
    }
    if (stop) break;
  }
  if (shown == 0) Send(FillColors(Templates().GetTemplate(base_, kSearchErr)));
  if (capped) Send(FillColors(LoadResString(kCappedNotice)));
  Send(FillFoot(Templates().GetTemplate(base_, kSearchFoot), lprev, lnext));
}

}  // namespace cv
