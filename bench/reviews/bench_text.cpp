// Throughput of the text core on article pages, next to references run on the same
// bytes in the same process: memmem (case-sensitive, so a lower bound for any folded
// search), `grep -i -F` on a file of the same pages repeated to 512 MB (page cache
// warm, so its start-up and reading are a small part of the time; the folded search
// runs on the same 512 MB in memory beside it), and std::regex (ECMAScript) on a
// pattern equivalent to a region pattern.
// Run: build-*/bench/reviews/bench_text [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"

extern char** environ;

namespace {

std::string ReadPage(const char* name) {
  std::ifstream in(std::string(CV_FIXTURES_DIR) + "/reviews/pages/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The searched phrase, found once at the very end of each corpus.
constexpr const char* kNeedle = "parlamento europeo";
constexpr const char* kLastLine = "<p>Il PARLAMENTO Europeo ha votato.</p>";

// The fixture pages over and over up to `bytes`, each copy numbered so that no two
// are the same, without the searched phrase.
std::string Pages(size_t bytes) {
  const std::string pages[] = {ReadPage("quotidiano.html"), ReadPage("chipmakers.html"), ReadPage("derby.html")};
  std::string all;
  all.reserve(bytes + (1 << 20));
  for (int i = 0; all.size() < bytes; ++i) {
    all += pages[i % 3];
    all += "<!-- copia " + std::to_string(i) + " -->\n";
  }
  return all;
}

// About 4 MB of article pages with the phrase at the end.
const std::string& Corpus() {
  static const std::string corpus = Pages(4u << 20) + kLastLine;
  return corpus;
}

// 512 MB of article pages with the phrase at the end, for grep and the search beside it.
constexpr size_t kLargeBytes = size_t{512} << 20;
const std::string& LargeCorpus() {
  static const std::string corpus = Pages(kLargeBytes) + kLastLine;
  return corpus;
}

// A typical stored page: menus, scripts and an article body of about 40 KB.
const std::string& TypicalPage() {
  static const std::string page = [] {
    std::string p = ReadPage("quotidiano.html");
    const std::string body = "<p>Secondo le stime dell'Istat i prezzi al consumo sono cresciuti dello "
                             "0,3% rispetto a gennaio e del 2,1% su base annua; il rincaro pi\xF9 "
                             "forte riguarda l'energia.</p>\n";
    std::string filler;
    while (filler.size() < 40000) filler += body;
    const size_t at = p.find("<div class=\"fine\">");
    p.insert(at, filler);
    std::string menu;
    for (int i = 0; i < 200; ++i) menu += "<li><a href=\"/sezione" + std::to_string(i) + "/\">Sezione</a></li>";
    p.insert(p.find("<div class=\"menu\">"), "<ul>" + menu + "</ul>");
    return p;
  }();
  return page;
}

void BM_FindFolded(benchmark::State& state) {
  const std::string& text = Corpus();
  for (auto _ : state) benchmark::DoNotOptimize(cv::FindFolded(text, kNeedle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindFolded)->Unit(benchmark::kMillisecond);

// The same search over the 512 MB that grep reads, held in memory.
void BM_FindFoldedLarge(benchmark::State& state) {
  const std::string& text = LargeCorpus();
  for (auto _ : state) benchmark::DoNotOptimize(cv::FindFolded(text, kNeedle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindFoldedLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindTextWholeWord(benchmark::State& state) {
  const std::string& text = Corpus();
  for (auto _ : state) benchmark::DoNotOptimize(cv::FindText(text, kNeedle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindTextWholeWord)->Unit(benchmark::kMillisecond);

void BM_Memmem_Reference(benchmark::State& state) {
  const std::string& text = Corpus();
  const char* needle = "PARLAMENTO Europeo";
  for (auto _ : state)
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), needle, std::strlen(needle)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Memmem_Reference)->Unit(benchmark::kMillisecond);

// grep -i -F -c over a file of the 512 MB, process start included (a small part at
// this size), page cache warmed by one run before the clock starts; arg 0 runs it in
// the inherited locale, arg 1 with LC_ALL=C (byte-wise case folding).
void BM_GrepIF_Reference(benchmark::State& state) {
  const std::string& text = LargeCorpus();
  char path[] = "/tmp/bench_text_XXXXXX";
  const int fd = mkstemp(path);
  size_t written = 0;
  while (fd >= 0 && written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (fd >= 0) close(fd);
  if (written != text.size()) {
    unlink(path);
    state.SkipWithError("cannot write the corpus file");
    return;
  }
  char grep[] = "grep", i[] = "-i", f[] = "-F", c[] = "-c", needle[] = "parlamento europeo";
  char* argv[] = {grep, i, f, c, needle, path, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e)
    if (state.range(0) == 0 || std::strncmp(*e, "LC_ALL=", 7) != 0) envText.emplace_back(*e);
  if (state.range(0) == 1) envText.emplace_back("LC_ALL=C");
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  const auto runGrep = [&] {
    pid_t pid;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv, env.data()) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return true;
  };
  if (!runGrep()) state.SkipWithError("grep not found");  // also warms the page cache
  for (auto _ : state) {
    if (!runGrep()) break;
  }
  posix_spawn_file_actions_destroy(&actions);
  unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GrepIF_Reference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripHtml(benchmark::State& state) {
  const std::string& text = Corpus();
  std::string work;
  for (auto _ : state) {
    state.PauseTiming();
    work = text;
    state.ResumeTiming();
    cv::StripHtml(work);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StripHtml)->Unit(benchmark::kMillisecond);

void BM_HtmlToTextWithMap(benchmark::State& state) {
  const std::string& text = Corpus();
  std::string work;
  cv::PositionMap map;
  for (auto _ : state) {
    state.PauseTiming();
    work = text;
    state.ResumeTiming();
    cv::HtmlToTextWithMap(work, map);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HtmlToTextWithMap)->Unit(benchmark::kMillisecond);

// The region pattern of a typical page, case-insensitive as the page preparation and
// the highlighter run it; arg 1 = the same page without the closing marker (no match).
const char* kRegion = "<div class=\"articolo\">(.*)=articolo=<div class=\"fine\">";
const char* kRegionStd = "<div class=\"articolo\">([\\s\\S]*?)<div class=\"fine\">";

std::string RegionSubject(bool matching) {
  std::string page = TypicalPage();
  if (!matching) page.replace(page.find("<div class=\"fine\">"), 18, "<div class=\"coda\">");
  return page;
}

void BM_RegionPattern_CRegMatcher(benchmark::State& state) {
  const std::string page = RegionSubject(state.range(0) == 0);
  cv::CRegMatcher m(kRegion, true);
  size_t found = 0;
  for (auto _ : state) found += m.Search(page);
  state.counters["matched"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RegionPattern_CRegMatcher)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RegionPattern_StdRegex(benchmark::State& state) {
  const std::string page = RegionSubject(state.range(0) == 0);
  const std::regex re(kRegionStd, std::regex::ECMAScript | std::regex::icase);
  size_t found = 0;
  for (auto _ : state) {
    std::smatch m;
    found += std::regex_search(page, m, re);
  }
  state.counters["matched"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RegionPattern_StdRegex)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The script-removal loop of the article job on the typical page with ten scripts.
std::string ScriptPage() {
  std::string page = TypicalPage();
  for (int i = 0; i < 10; ++i)
    page.insert(page.size() / 11 * static_cast<size_t>(i + 1),
                "<SCRIPT type=\"text/javascript\">var x" + std::to_string(i) + " = 1;</script>");
  return page;
}

void BM_ScriptCut_CRegMatcher(benchmark::State& state) {
  const std::string page = ScriptPage();
  for (auto _ : state) {
    std::string work = page;
    cv::CRegMatcher m("<script[^>]*>.*</script[^>]*>", true);
    while (m.Search(work))
      work.erase(static_cast<size_t>(m.GroupOffset(0)), static_cast<size_t>(m.GroupLength(0)));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScriptCut_CRegMatcher)->Unit(benchmark::kMicrosecond);

void BM_ScriptCut_StdRegex(benchmark::State& state) {
  const std::string page = ScriptPage();
  const std::regex re("<script[^>]*>[\\s\\S]*?</script[^>]*>", std::regex::ECMAScript | std::regex::icase);
  for (auto _ : state) {
    std::string work = page;
    std::smatch m;
    while (std::regex_search(work, m, re))
      work.erase(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScriptCut_StdRegex)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
