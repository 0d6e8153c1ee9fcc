#include "sources/feed_check.h"

#include <rapidxml/rapidxml.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/cp1252.h"
#include "net/url.h"
#include "platform/folders.h"
#include "reviews/html_text.h"
#include "sources/date_parser.h"
#include "sources/result_line.h"
#include "sources/text_util.h"
#include "store/registry.h"

namespace cv {
namespace {

using Node = rapidxml::xml_node<char>;

// Redirect links of search and news services, tried in this order on the first 40
// characters of a link; the first rule whose test holds is applied, and only it.
constexpr std::string_view kSearchA = "https://www.google.com/url?q=";  // 29 characters
constexpr std::string_view kCutA = "&ct=ga&cd=";
constexpr std::string_view kNewsB = "http://news.google.com";
constexpr std::string_view kNewsSearchC = "rds.yahoo.com";
constexpr std::string_view kSearchD = "bing.com/";
constexpr std::string_view kSearchE = "search.yahoo.com";
// The news aggregation service: its host (after "//") in RSS feed addresses, its
// domain marker in Atom feed addresses. Its item titles end in " - source".
constexpr std::string_view kAggregatorHost = "//news.google.com";
constexpr std::string_view kAggregatorDomain = ".google.";

// Real feeds nest a few levels; a document nested deeper is refused before parsing
// (the XML parser descends recursively).
constexpr int kMaxDepth = 256;

// `prefix` is lower case ASCII; letters of `s` match in either case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// The number written by the `len` digits at `at`; false when one is not a digit.
bool Digits(std::string_view s, size_t at, size_t len, int64_t& v) {
  v = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

bool Named(const Node* n, std::string_view name) {
  if (!n || n->type() != rapidxml::node_element || n->name_size() != name.size()) return false;
  const char* const own = n->name();
  for (size_t i = 0; i < name.size(); ++i)  // element names are short: no library call
    if (own[i] != name[i]) return false;
  return true;
}

// The same for a name written in the code, compared without a library call.
template <size_t N>
bool Named(const Node* n, const char (&name)[N]) {
  return n && n->type() == rapidxml::node_element && n->name_size() == N - 1 &&
         __builtin_memcmp(n->name(), name, N - 1) == 0;
}

const Node* FirstChild(const Node* parent, std::string_view name) {
  for (const Node* n = parent->first_node(); n; n = n->next_sibling())
    if (Named(n, name)) return n;
  return nullptr;
}

// The text of an element: its first child's when that is a CDATA section, else its own
// (a view into the parsed document).
std::string_view ElementText(const Node* n) {
  const Node* first = n->first_node();
  if (first && first->type() == rapidxml::node_cdata) return {first->value(), first->value_size()};
  return {n->value(), n->value_size()};
}

// The encoding named by the XML declaration, lower case; "" when none is named.
std::string DeclaredEncoding(std::string_view page) {
  if (page.substr(0, 3) == "\xEF\xBB\xBF") page.remove_prefix(3);
  if (page.substr(0, 5) != "<?xml") return {};
  const std::string_view decl = page.substr(0, page.find("?>"));
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t q = decl.find_first_of("\"'", at);
  if (q == std::string_view::npos) return {};
  const size_t end = decl.find(decl[q], q + 1);
  if (end == std::string_view::npos) return {};
  std::string enc(decl.substr(q + 1, end - q - 1));
  for (char& c : enc) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return enc;
}

bool IsLatin1Name(const std::string& enc) {
  return enc == "iso-8859-1" || enc == "iso8859-1" || enc == "iso_8859-1" || enc == "latin1" || enc == "latin-1" ||
         enc == "l1" || enc == "iso-ir-100";
}

bool IsCp1252Name(const std::string& enc) { return enc == "windows-1252" || enc == "cp1252" || enc == "x-cp1252"; }

// The document as UTF-8 (what the XML parser's character references produce too).
std::string DocumentAsUtf8(std::string_view page) {
  const std::string enc = DeclaredEncoding(page);
  if (IsLatin1Name(enc)) return Cp1252ToUtf8(Latin1ToCp1252(page));
  if (IsCp1252Name(enc)) return Cp1252ToUtf8(page);
  return std::string(page);  // UTF-8, ASCII, or undeclared (XML's default is UTF-8)
}

// Finds the angle brackets of a document 64 bytes at a time: for each block a bit
// mask of its "<" and one of its ">" (16 bytes a compare where the processor has
// SSE2, a byte at a time elsewhere), so that the search for the next bracket costs a
// few instructions however long the text or tag in between.
class BracketScanner {
 public:
  explicit BracketScanner(std::string_view s) : s_(s) {}

  // The first `c` ('<' or '>') at or after `from`, or npos.
  size_t Next(size_t from, char c) {
    while (from < s_.size()) {
      const size_t block = from & ~size_t{63};
      if (block != block_) Load(block);
      const uint64_t marks = (c == '<' ? open_ : close_) & (~uint64_t{0} << (from & 63));
      if (marks) return block + static_cast<size_t>(std::countr_zero(marks));
      from = block + 64;
    }
    return std::string_view::npos;
  }

 private:
  void Load(size_t block) {
    block_ = block;
    open_ = close_ = 0;
    const size_t n = std::min<size_t>(64, s_.size() - block);
    const char* p = s_.data() + block;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      open_ |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)))} << i;
      close_ |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, gt)))} << i;
    }
#endif
    for (; i < n; ++i) {
      open_ |= uint64_t{p[i] == '<'} << i;
      close_ |= uint64_t{p[i] == '>'} << i;
    }
  }

  std::string_view s_;
  size_t block_ = std::string_view::npos;
  uint64_t open_ = 0, close_ = 0;
};

// Skips comments, CDATA sections, declarations and processing instructions, so that
// markup inside them does not count. Jumps from one bracket to the next.
bool NestedTooDeep(std::string_view s) {
  BracketScanner brackets(s);
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    i = brackets.Next(i, '<');
    if (i == std::string_view::npos) break;
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    auto skipTo = [&](std::string_view end) {
      const size_t e = s.find(end, i);
      i = e == std::string_view::npos ? s.size() : e + end.size();
    };
    if (next == '!' || next == '?') {
      const std::string_view rest = s.substr(i);
      if (rest.starts_with("<!--")) {
        skipTo("-->");
      } else if (rest.starts_with("<![CDATA[")) {
        skipTo("]]>");
      } else {
        const size_t close = brackets.Next(i, '>');
        i = close == std::string_view::npos ? s.size() : close + 1;
      }
    } else if (next == '/') {
      --depth;
      ++i;
    } else {
      const size_t close = brackets.Next(i, '>');
      if (close == std::string_view::npos) break;
      if (s[close - 1] != '/' && ++depth > kMaxDepth) return true;
      i = close + 1;
    }
  }
  return false;
}

// Parses the page and walks the children of `outer`/`inner` named `item`; the
// callback gets each such element.
template <class Count, class F>
bool WalkItems(std::string_view page, std::string_view outer, std::string_view inner, std::string_view item,
               Count&& count, F&& each) {
  std::string doc = DocumentAsUtf8(page);
  if (NestedTooDeep(doc)) return false;
  rapidxml::xml_document<char> xml;
  try {
    xml.parse<0>(doc.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  const Node* top = FirstChild(&xml, outer);
  const Node* mid = top && !inner.empty() ? FirstChild(top, inner) : top;
  const Node* const first = mid ? FirstChild(mid, item) : nullptr;
  size_t items = 0;
  for (const Node* n = first; Named(n, item); n = n->next_sibling()) ++items;
  count(items);
  for (const Node* n = first; Named(n, item); n = n->next_sibling()) each(n);
  return true;
}

// The name of the document's root element: what follows the byte order mark, the XML
// declaration, comments, processing instructions and a document type. Empty when the
// page does not start like an XML document.
std::string_view RootElementName(std::string_view page) {
  if (page.substr(0, 3) == "\xEF\xBB\xBF") page.remove_prefix(3);
  size_t i = 0;
  while (true) {
    i = page.find_first_not_of(" \t\r\n", i);
    if (i == std::string_view::npos || page[i] != '<') return {};
    const std::string_view rest = page.substr(i);
    size_t end;
    if (rest.substr(0, 4) == "<!--") {
      end = page.find("-->", i + 4);
      if (end == std::string_view::npos) return {};
      i = end + 3;
    } else if (rest.substr(0, 2) == "<?") {
      end = page.find("?>", i + 2);
      if (end == std::string_view::npos) return {};
      i = end + 2;
    } else if (rest.substr(0, 2) == "<!") {
      // A document type, with an internal subset in brackets when it has one.
      end = page.find_first_of("[>", i);
      if (end != std::string_view::npos && page[end] == '[') {
        end = page.find(']', end);
        if (end != std::string_view::npos) end = page.find('>', end);
      }
      if (end == std::string_view::npos) return {};
      i = end + 1;
    } else {
      const size_t nameEnd = page.find_first_of(" \t\r\n/>", i + 1);
      if (nameEnd == std::string_view::npos) return {};
      return page.substr(i + 1, nameEnd - i - 1);
    }
  }
}

void PlainText(std::string& text) { StripHtml(text); }

// The same from `text` into `out`, whose buffer is reused: with a buffer of its own
// the conversion copies runs of plain text many bytes at a time.
void PlainTextInto(std::string_view text, std::string& out) {
  out.resize(text.size());
  out.resize(StripHtml(text, out.data()));
}

int64_t Now(int64_t now) { return now ? now : static_cast<int64_t>(std::time(nullptr)); }

// Appends the result line of an item `seen` did not hold. The item's texts are swapped
// into `data`, so that both keep their buffers for the next item.
void AppendNewItem(FeedItem& it, CUrlData& data, std::string& lines, SeenItems& seen, int64_t now) {
  if (seen.ItemHash(it.link)) return;
  data.title.swap(it.title);
  data.url.swap(it.link);
  data.source.swap(it.source);
  data.date = it.date > 0 ? it.date : Now(now);
  sources::AppendResultLine(lines, data);
}

std::string ResultLines(std::vector<FeedItem> items, SeenItems& seen, int64_t now) {
  std::string lines;
  seen.Reserve(items.size());
  CUrlData data;
  data.category = -1;
  for (FeedItem& it : items) AppendNewItem(it, data, lines, seen, now);
  return lines;
}

std::string_view TrimmedLink(std::string_view text) { return sources::Trim(text); }

// Trims the blanks sources::Trim trims, in the text's own buffer.
void TrimInPlace(std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  text.resize(end);
  size_t start = 0;
  while (start < end && blank(text[start])) ++start;
  text.erase(0, start);
}

// The target of a redirect link into `out` (its buffer reused), or the link as it is.
void UnwrapRedirectUrlInto(std::string_view link, std::string& out) {
  const std::string_view head = link.substr(0, 40);
  std::string_view target;
  if (head.substr(0, kSearchA.size()) == kSearchA) {
    target = link.substr(kSearchA.size());
    target = target.substr(0, target.find(kCutA));
  } else {
    std::string_view marker, cut;
    if (head.substr(0, kNewsB.size()) == kNewsB) {
      marker = "url=";
    } else if (head.find(kNewsSearchC) != std::string_view::npos) {
      marker = "/**";
    } else if (head.find(kSearchD) != std::string_view::npos) {
      marker = "url=";
      cut = "&";
    } else if (head.find(kSearchE) != std::string_view::npos) {
      marker = "/RU=";
      cut = "/";
    } else {
      out.assign(link);
      return;
    }
    const size_t at = link.find(marker);
    if (at == std::string_view::npos) {
      out.assign(link);
      return;
    }
    target = link.substr(at + marker.size());
    if (!cut.empty()) target = target.substr(0, target.find(cut));
  }
  out.assign(target);
  cv::UrlDecode(out);
}

}  // namespace

size_t FeedMaxBytes() {
  const uint32_t v = ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "feedMaxBytes", 0);
  return v > 0 ? static_cast<size_t>(v) : kDefaultFeedMaxBytes;
}

bool IsWebLink(std::string_view link) {
  const size_t colon = link.find("://");
  if (colon == std::string_view::npos || link.size() == colon + 3) return false;  // no host
  const std::string_view scheme = link.substr(0, colon);
  return (scheme.size() == 4 && StartsWithNoCase(scheme, "http")) ||
         (scheme.size() == 5 && StartsWithNoCase(scheme, "https"));
}

std::string UnwrapRedirectUrl(std::string_view link) {
  std::string out;
  UnwrapRedirectUrlInto(link, out);
  return out;
}

int64_t ParseIsoDate(std::string_view s) {
  if (s.size() < 19) return -1;
  int64_t y, mo, d, h, mi, se;
  if (!Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) || !Digits(s, 8, 2, d) || !Digits(s, 11, 2, h) ||
      !Digits(s, 14, 2, mi) || !Digits(s, 17, 2, se))
    return -1;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return -1;
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return -1;
  size_t i = 19;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  const std::string_view zone = sources::Trim(s.substr(i), " \t\r\n");
  std::tm tm{};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(mo - 1);
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(h);
  tm.tm_min = static_cast<int>(mi);
  tm.tm_sec = static_cast<int>(se);
  if (zone.empty()) {  // no zone: local time, daylight saving as the calendar has it
    tm.tm_isdst = -1;
    const time_t t = std::mktime(&tm);
    if (t == static_cast<time_t>(-1) || tm.tm_mday != d) return -1;  // 31 April is no date
    return static_cast<int64_t>(t);
  }
  int64_t offset = 0;
  if (zone != "Z" && zone != "z") {
    const bool colon = zone.size() == 6 && zone[3] == ':';
    int64_t zh, zm;
    if ((zone[0] != '+' && zone[0] != '-') || !(colon || zone.size() == 5) || !Digits(zone, 1, 2, zh) ||
        !Digits(zone, colon ? 4 : 3, 2, zm) || zh > 23 || zm > 59)
      return -1;
    offset = (zh * 60 + zm) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  const int64_t t = UtcSeconds(y, mo, d, h, mi, se);  // -1 for 31 April and the like
  if (t == -1) return -1;
  const int64_t result = t - offset;
  return result > 0 ? result : -1;
}

FeedKind FeedKindOf(std::string_view page) {
  const std::string_view name = RootElementName(page);
  if (name == "rss" || name == "rdf:RDF") return FeedKind::kRss;
  if (name == "feed") return FeedKind::kAtom;
  return FeedKind::kNone;
}

namespace {

// Reads the RSS items of the page one after the other into `it` (its strings keep
// their buffers from one item to the next) and calls `each(it)` for every item with a
// web link; `count(n)` first gets the number of item elements.
template <class Count, class Each>
void ForEachRssItem(std::string_view page, std::string_view feedUrl, int64_t now, FeedTextTrim trim, Count&& count,
                    Each&& each) {
  const size_t agg = feedUrl.find(kAggregatorHost);
  const bool aggregator = agg != std::string_view::npos && agg < 10;
  // RSS 2.0 keeps its items in the channel, RSS 1.0 beside it under the root.
  const bool rdf = RootElementName(page) == "rdf:RDF";
  FeedItem it;
  std::string cp1252Title;  // the title before its markup goes
  WalkItems(page, rdf ? "rdf:RDF" : "rss", rdf ? "" : "channel", "item", count, [&](const Node* item) {
    // The texts stay in the parsed page until the item has a web link; then they are
    // converted to the code page straight from it.
    std::string_view title, source;
    it.link.clear();
    it.date = 0;
    for (const Node* c = item->first_node(); c; c = c->next_sibling()) {
      if (Named(c, "title"))
        title = ElementText(c);
      else if (Named(c, "link"))
        UnwrapRedirectUrlInto(TrimmedLink(ElementText(c)), it.link);
      else if (Named(c, "source"))
        source = ElementText(c);
      else if (Named(c, "pubDate"))
        it.date = DateParserAt(ElementText(c), Now(now));
    }
    if (!IsWebLink(it.link)) return;
    Utf8ToCp1252(title, cp1252Title);
    Utf8ToCp1252(source, it.source);
    if (aggregator) {
      const size_t dash = cp1252Title.rfind(" - ");
      if (dash != std::string::npos) {
        it.source.assign(cp1252Title, dash + 3);
        cp1252Title.resize(dash);
      }
    }
    PlainTextInto(cp1252Title, it.title);
    PlainText(it.source);
    if (trim == FeedTextTrim::kTrim) {
      TrimInPlace(it.title);
      TrimInPlace(it.source);
    }
    each(it);
  });
}

}  // namespace

std::vector<FeedItem> ParseRssFeed(std::string_view page, std::string_view feedUrl, int64_t now, FeedTextTrim trim) {
  std::vector<FeedItem> items;
  ForEachRssItem(
      page, feedUrl, now, trim, [&](size_t n) { items.reserve(n); },
      [&](FeedItem& it) { items.push_back(it); });
  return items;
}

std::vector<FeedItem> ParseAtomFeed(std::string_view page, std::string_view feedUrl) {
  std::vector<FeedItem> items;
  const size_t agg = feedUrl.find(kAggregatorDomain);
  const bool aggregator = agg != std::string_view::npos && agg < 20;
  WalkItems(page, "feed", "", "entry", [&](size_t n) { items.reserve(n); }, [&](const Node* entry) {
    FeedItem it;
    bool hasPublished = false;
    int64_t published = 0, updated = 0;
    std::string alternate, firstLink;
    for (const Node* c = entry->first_node(); c; c = c->next_sibling()) {
      if (Named(c, "title")) {
        it.title = ElementText(c);
      } else if (Named(c, "link")) {
        const auto* href = c->first_attribute("href");
        if (!href) continue;
        const std::string target(href->value(), href->value_size());
        const auto* rel = c->first_attribute("rel");
        const bool isAlternate = !rel || std::string_view(rel->value(), rel->value_size()) == "alternate";
        if (isAlternate && alternate.empty()) alternate = target;
        if (firstLink.empty()) firstLink = target;
      } else if (Named(c, "source")) {
        it.source = ElementText(c);
      } else if (Named(c, "published")) {
        hasPublished = true;
        published = ParseIsoDate(ElementText(c));
      } else if (Named(c, "updated")) {
        updated = ParseIsoDate(ElementText(c));
      }
    }
    it.link = UnwrapRedirectUrl(TrimmedLink(alternate.empty() ? firstLink : alternate));
    if (!IsWebLink(it.link)) return;
    it.date = hasPublished ? published : updated;
    it.title = Utf8ToCp1252(it.title);
    it.source = Utf8ToCp1252(it.source);
    if (aggregator) {
      size_t sep = it.title.rfind(" - ");
      size_t sepLen = 3;
      if (sep == std::string::npos) sep = it.title.rfind(" | ");
      if (sep != std::string::npos) {
        if (it.source.empty()) it.source = it.title.substr(sep + sepLen);
        it.title.resize(sep);
      }
    }
    // Trimmed as the RSS reader trims: removed markup often leaves a blank in front.
    PlainText(it.title);
    PlainText(it.source);
    TrimInPlace(it.title);
    TrimInPlace(it.source);
    items.push_back(std::move(it));
  });
  return items;
}

std::string ParseRssItems(std::string_view page, std::string_view feedUrl, SeenItems& seen, int64_t now) {
  std::string lines;
  CUrlData data;
  data.category = -1;
  ForEachRssItem(
      page, feedUrl, now, FeedTextTrim::kTrim,
      [&](size_t n) {
        seen.Reserve(n);
        lines.reserve(n * 256);  // a line is some 200 bytes: the run grows at most once
      },
      [&](FeedItem& it) { AppendNewItem(it, data, lines, seen, now); });
  return lines;
}

std::string ParseAtomEntries(std::string_view page, std::string_view feedUrl, SeenItems& seen, int64_t now) {
  return ResultLines(ParseAtomFeed(page, feedUrl), seen, now);
}

std::string FeedCheck(const std::string& feedUrl, int reviewId, const FeedCheckContext& ctx) {
  SeenItems seen(reviewId, ctx.dataFolder.empty() ? DataFolder() : ctx.dataFolder);
  const size_t cap = ctx.maxBytes ? ctx.maxBytes : FeedMaxBytes();
  FetchResult reply;
  if (IsWebLink(feedUrl)) {
    try {
      reply = (ctx.get ? ctx.get : CurrentFetchFunction())(feedUrl, cap);
    } catch (const std::exception& e) {
      reply = {false, {}, e.what()};
    }
  }
  if (!reply.ok || reply.body.size() > cap) {
    seen.Save();
    return {};
  }
  const std::string_view page = sources::Trim(reply.body, " \t\r\n");
  if (page.empty()) return {};
  // The root element decides: an RSS feed that declares the Atom namespace for a few
  // of its elements is still RSS.
  const std::string lines = FeedKindOf(page) == FeedKind::kAtom ? ParseAtomEntries(page, feedUrl, seen, ctx.now)
                                                                : ParseRssItems(page, feedUrl, seen, ctx.now);
  seen.Save();
  return lines;
}

}  // namespace cv
