// The feed monitor: a review's RSS 2.0 and Atom feeds are fetched during every
// download run, and the items not met before for that review come back as result
// lines in the form of the central server's result page.
//
// Each review remembers the items it has met in "rss_<review id>.txt" of the data
// folder (hashes of the item links, most recent first, at most 10000), shared by all
// its feeds: calls for one review must not overlap. Review id 0 remembers nothing.
//
// Safety: only http and https links are taken (also behind unwrapped redirects), the
// download is capped (setting "feedMaxBytes", 10 MiB by default), a document nested
// deeper than any feed is refused before it is parsed, and the feed's declared
// encoding is honoured for every text taken from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/fetch.h"
#include "sources/seen_items.h"

namespace cv {

// The cap in force: the setting "feedMaxBytes", or kDefaultFeedMaxBytes (input_limits.h).
size_t FeedMaxBytes();

struct FeedCheckContext {
  FetchFunction get;     // null: the process-wide fetch
  std::string dataFolder;  // empty: the data folder
  int64_t now = 0;         // 0: the clock (the date of items without one)
  size_t maxBytes = 0;     // 0: FeedMaxBytes()
};

// The result lines of the feed's new items in document order, each ending in "\n";
// empty when there is none or anything fails.
std::string FeedCheck(const std::string& feedUrl, int reviewId, const FeedCheckContext& ctx = {});

// One item of a feed as the readers take it: title and source in cp1252, the link
// after unwrapping, the date (-1 or 0 when it has none that parses).
struct FeedItem {
  std::string title;
  std::string link;
  std::string source;
  int64_t date = 0;
};

// Which reader a page takes, by its root element (after the XML declaration,
// comments, processing instructions and a document type): "rss" and RSS 1.0's
// "rdf:RDF" are RSS, "feed" is Atom. An RSS feed that declares the Atom namespace
// for a few elements of its own stays RSS.
enum class FeedKind { kRss, kAtom, kNone };
FeedKind FeedKindOf(std::string_view page);

// Every item of the page with a usable (http or https) link, in document order;
// empty when the page does not parse or lacks the rss/channel/item (rdf:RDF/item,
// feed/entry) elements. Relative "pubDate" texts count from `now` (0: the clock).
// An Atom entry's link is its first "alternate" link (or link without "rel"); only
// an entry without one takes its first link that has an address, so that an
// enclosure or a related page never stands for the article.
// The monitor trims the blanks at the ends of an RSS item's title and source; the
// listing of the feed dialog shows them as the feed has them.
enum class FeedTextTrim { kTrim, kKeepBlanks };
std::vector<FeedItem> ParseRssFeed(std::string_view page, std::string_view feedUrl, int64_t now = 0,
                                   FeedTextTrim trim = FeedTextTrim::kTrim);
std::vector<FeedItem> ParseAtomFeed(std::string_view page, std::string_view feedUrl);

// The readers as the monitor runs them: the lines of the items `seen` did not hold
// (each item met becomes the most recent entry); items without a date get `now`.
std::string ParseRssItems(std::string_view page, std::string_view feedUrl, SeenItems& seen, int64_t now);
std::string ParseAtomEntries(std::string_view page, std::string_view feedUrl, SeenItems& seen, int64_t now);

// The target of a search or news service's redirect link, or the link unchanged.
std::string UnwrapRedirectUrl(std::string_view link);
// True for an absolute http or https address.
bool IsWebLink(std::string_view link);
// An ISO 8601 date-time ("2010-06-15T10:20:30", optional fraction, then "Z", an
// offset "+hh:mm"/"+hhmm" or nothing for local time) as seconds since 1970; -1 when
// it is shorter than 19 characters or not such a date.
int64_t ParseIsoDate(std::string_view text);

}  // namespace cv
