// Feeds arbitrary bytes to the feed readers (both formats, with and without the
// aggregator's address) and to the link and date helpers they use: no crash, no
// overflow, no hang, whatever the page holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/feed_check.h"
#include "sources/seen_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  cv::SeenItems seen;
  (void)cv::FeedKindOf(page);
  (void)cv::ParseRssItems(page, "https://news.google.com/rss", seen, 1276603200);
  (void)cv::ParseAtomEntries(page, "https://www.google.com/alerts/feeds/1", seen, 1276603200);
  (void)cv::ParseRssFeed(page, "http://www.example.it/rss", 1276603200);
  (void)cv::UnwrapRedirectUrl(page);
  (void)cv::ParseIsoDate(page);
  return 0;
}
