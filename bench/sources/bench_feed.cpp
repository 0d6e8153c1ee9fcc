// Items per second through the feed monitor's parsing and extraction (XML parse,
// element walk, date parsing, redirect unwrapping, code-page conversion, HTML to
// text, item hashes and result lines) for a 2 MB RSS feed of 3000 items, next to
// rapidxml's bare parse of the same buffer: the floor any reader built on it has.
#include <benchmark/benchmark.h>
#include <rapidxml/rapidxml.hpp>

#include <malloc.h>

#include <cstdio>
#include <string>

#include "sources/feed_check.h"
#include "sources/seen_items.h"
#include "side_by_side.h"

namespace {

constexpr int kItems = 3000;
constexpr int64_t kNow = 1276603200;

const std::string& Feed() {
  static const std::string feed = [] {
    std::string f =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
        "<title>Notizie</title><link>http://www.example.it/</link>\n";
    char item[1024];
    for (int i = 0; i < kItems; ++i) {
      std::snprintf(item, sizeof item,
                    "<item>\n<title><![CDATA[Titolo della notizia numero %d: caff&egrave; <b>pi\xC3\xB9</b> "
                    "caro]]></title>\n<link>https://www.google.com/url?q=https%%3A%%2F%%2Fwww.example.it%%2Fa%%2F%d"
                    ".html&amp;ct=ga&amp;cd=CAIyGg</link>\n<guid isPermaLink=\"false\">id-%d</guid>\n"
                    "<source url=\"http://www.example.it/\">Il Quotidiano</source>\n"
                    "<pubDate>Tue, %02d Jun 2010 %02d:%02d:30 +0200</pubDate>\n<description>Il testo "
                    "dell'articolo in breve, con &lt;p&gt;markup&lt;/p&gt; e qualche entit&amp;agrave; per "
                    "riempire la descrizione fino alla lunghezza delle descrizioni vere dei giornali, che "
                    "riportano le prime righe del pezzo, un sommario, talvolta un'immagine e i link alle "
                    "sezioni.</description>\n</item>\n",
                    i, i, i, 1 + i % 28, i % 24, i % 60);
      f += item;
    }
    f += "</channel>\n</rss>\n";
    return f;
  }();
  return feed;
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Feed().size()));
  state.counters["feed_bytes"] = static_cast<double>(Feed().size());
}

// The floor: copy the page into a terminated buffer and parse it, nothing else.
void BM_RapidxmlBareParse(benchmark::State& state) {
  for (auto _ : state) {
    std::string doc = Feed();
    rapidxml::xml_document<char> xml;
    xml.parse<0>(doc.data());
    benchmark::DoNotOptimize(xml.first_node());
  }
  Report(state);
}
BENCHMARK(BM_RapidxmlBareParse)->Unit(benchmark::kMillisecond);

// The items as the feed dialog lists them.
void BM_FeedItems(benchmark::State& state) {
  for (auto _ : state) {
    auto items = cv::ParseRssFeed(Feed(), "http://www.example.it/rss", kNow);
    if (items.size() != kItems) state.SkipWithError("wrong item count");
    benchmark::DoNotOptimize(items);
  }
  Report(state);
}
BENCHMARK(BM_FeedItems)->Unit(benchmark::kMillisecond);

// What FeedCheck does with a fetched page: items, memory and result lines.
void BM_FeedCheckParseAndExtract(benchmark::State& state) {
  for (auto _ : state) {
    cv::SeenItems seen;
    const std::string lines = cv::ParseRssItems(Feed(), "http://www.example.it/rss", seen, kNow);
    if (seen.Size() != kItems) state.SkipWithError("wrong item count");
    benchmark::DoNotOptimize(lines);
  }
  Report(state);
}
BENCHMARK(BM_FeedCheckParseAndExtract)->Unit(benchmark::kMillisecond);

// Reading the feed for its items and result lines, as FeedCheck does with a fetched
// page, against rapidxml's bare parse of the same buffer (copied into a terminated
// buffer, parsed, its items counted). Each run reads the feed kReads times.
constexpr int kReads = 40;

cvbench::Comparison FeedComparison() {
  cvbench::Comparison c;
  c.title = "feed of 3 000 items read 40 times: items and result lines against a bare parse";
  c.units = kReads * kItems;
  c.unit_name = "items";
  c.sides.push_back({"clipvane feed check", nullptr, [] {
                       size_t items = 0, bytes = 0;
                       for (int r = 0; r < kReads; ++r) {
                         cv::SeenItems seen;
                         const std::string lines = cv::ParseRssItems(Feed(), "http://www.example.it/rss", seen, kNow);
                         items += seen.Size();
                         bytes += lines.size();
                       }
                       return std::to_string(items) + " items, " + std::to_string(bytes / kReads) +
                              " bytes of result lines a read";
                     }});
  c.sides.push_back({"rapidxml bare parse", nullptr, [] {
                       size_t items = 0;
                       for (int r = 0; r < kReads; ++r) {
                         std::string doc = Feed();
                         rapidxml::xml_document<char> xml;
                         xml.parse<0>(doc.data());
                         const auto* channel = xml.first_node("rss")->first_node("channel");
                         for (auto* n = channel->first_node("item"); n != nullptr; n = n->next_sibling("item")) ++items;
                       }
                       return std::to_string(items) + " items";
                     }});
  c.check = [](const std::string&, const std::string& result) -> std::string {
    return std::atol(result.c_str()) == static_cast<long>(kReads) * kItems ? "" : "items missing";
  };
  return c;
}

}  // namespace

// Memory freed by one iteration stays with the process for the next: otherwise glibc
// hands the parser's pool and the page copy back to the kernel every time and both
// sides measure page faults (very costly on virtual machines) instead of parsing.
int main(int argc, char** argv) {
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 512 << 20);
  // "--compare": the side-by-side comparison; otherwise the step benchmarks.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--compare") {
      cvbench::RunComparison(FeedComparison());
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
