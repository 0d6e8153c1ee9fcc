// Showing an article, from the list row to the page file the browser opens: the read
// mark, the record loaded and its bzip2 memo unpacked, the page cleaned, five keyword
// terms marked, the policy and the quiet-page script added, the file written. And the
// abstract of 300 KB pages. The article pane's goal is under 20 ms per article shown.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "panes/text_extract.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "reviews/query_cache.h"
#include "store/cb_data.h"

namespace cv {
namespace {

// A news page of about `size` bytes: head with scripts and styles, navigation links,
// paragraphs with inline links and pictures.
std::string NewsPage(size_t size) {
  std::string page =
      "<html><head><title>Borsa, economia e mercati</title><script>var a = 1; function f() { return a; }</script>"
      "<style>p { margin: 0 } .nav a { color: red }</style></head><body><div class=nav>";
  for (int i = 0; i < 30; ++i) page += "<a href=\"/sezione/" + std::to_string(i) + "\">Sezione " + std::to_string(i) + "</a> ";
  page += "</div><h1>Borsa, economia e mercati</h1>";
  int n = 0;
  while (page.size() < size) {
    ++n;
    page += "<p>La borsa di Milano ha chiuso la seduta numero " + std::to_string(n) +
            " in rialzo, trainata dai titoli bancari e dall'energia; secondo gli analisti "
            "l'economia europea resta fragile e il mercato attende le decisioni della banca centrale "
            "sui tassi. <a href=\"/articolo/" + std::to_string(n) + "\">Leggi anche</a> "
            "<img src=\"foto" + std::to_string(n) + ".jpg\" data-original=\"grande.jpg\"> "
            "Roma e Milano guidano la ripresa dei consumi.</p>\r\n";
  }
  return page + "</body></html>";
}

class FakeList : public ArticleListSide {
 public:
  int RowCount() const override { return 1; }
  ListRowRecord& RowAt(int) override { return row; }
  int ShownRow() const override { return shownRow; }
  void SetShownRow(int r) override { shownRow = r; }
  void TakeFocus() override {}
  void EnsureVisible(int) override {}
  ListRowRecord row{};
  int shownRow = -1;
};

class FakePane : public ArticlePaneSide {
 public:
  ArticlePaneState& State() override { return state; }
  void StopBrowser() override {}
  void OpenArticlePage(const std::string& address) override { benchmark::DoNotOptimize(address.data()); }
  void ShowState() override {}
  ArticlePaneState state;
};

class Host : public PaneHost {
 public:
  CCBData* Database() override { return db; }
  CCBData* db = nullptr;
};

void ShowArticleOfSize(benchmark::State& state, size_t size) {
  const std::string dir = PrivateTempFolder() + "bench-article-pane/";
  MakeDirs(dir);
  ::setenv("CLIPVANE_LOCK_DIR", (dir + "locks").c_str(), 1);
  SetDataFolder(dir);
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::remove((dir + "ARTICLES" + ext).c_str());
  auto db = std::make_unique<CCBData>(dir);
  db->compactOnClose = false;
  db->articles.Create();
  Host host;
  host.db = db.get();
  SetPaneHost(&host);

  const std::string page = NewsPage(size);
  CCBArticle& a = db->articles;
  a.Open(0);
  a.AddNew();
  a.reviewId = 7;
  a.title = "Borsa, economia e mercati";
  a.source = "La Stampa";
  a.text = page;
  a.Update();
  FakeList list;
  list.row.recno = static_cast<int32_t>(a.RecNo());
  list.row.reviewId = 7;
  std::strcpy(list.row.paper, "La Stampa");
  a.Close();
  {
    auto review = std::make_unique<CQuery>();
    review->id = 7;
    review->name = "Economia";
    review->keywords = "borsa Econom* \"banca centrale\" Roma tassi";
    CQueryLock lock(false);
    g_QueryCache.Add(std::move(review));
  }

  FakePane pane;
  ArticleShowing showing;
  for (auto _ : state) {
    list.shownRow = -1;
    showing.Show(0, true, nullptr, list, &pane, nullptr);
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
  SetPaneHost(nullptr);
  {
    CQueryLock lock(false);
    g_QueryCache.RemoveAll();
  }
}
void BM_ShowArticle50KB(benchmark::State& state) { ShowArticleOfSize(state, 50 * 1024); }
BENCHMARK(BM_ShowArticle50KB)->Unit(benchmark::kMillisecond);

// A page far over the size the pane shows whole: the window must not wait for it.
void BM_ShowArticle50MB(benchmark::State& state) { ShowArticleOfSize(state, 50u << 20); }
BENCHMARK(BM_ShowArticle50MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExtractArticleText300KB(benchmark::State& state) {
  const std::string page = NewsPage(300 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(ExtractArticleText(page, "Borsa, economia e mercati", 280));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ExtractArticleText300KB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cv

BENCHMARK_MAIN();
