/*
 * Runs an in-process server for tests by joining a CentralSite, which answers the central
 * protocol, to a FixtureServer that also gets a login handler and a catch-all for article pages. A
 * case first sets articles and switches; Search then turns the articles stored for a form's
 * keywords into result lines whose addresses lead back to Page. Page reads source and number from
 * the path, applies latency, holds and failures, and builds the text on the fly. The maps, sets
 * and recorded forms shared by setters, handlers and observers are guarded by lock_, while plain
 * counters and switches are atomics.
 */
#include "central_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace cv::testing {
namespace {

FixtureResponse Status(int status) { return FixtureResponse::Status(status, "Fixture"); }

}  // namespace

CentralFixture::CentralFixture(const TestCertificate* certificate)
    : site_([this](const CentralForm& form) { return Search(form); }), server_(certificate) {
  site_.Install(server_);
  // CatalogueText asks server_ for the login address, so this can only run once server_ is
  // constructed.
  site_.SetCatalogue(CatalogueText());
  site_.SetPackageRecords(PackageRecord("pagine", "fixture.htm", "<html><body>package</body></html>"));
  site_.SetSourceGroups("2\r\n1\tQuotidiani\r\n0\tAgenzie\r\n");
  site_.SetNewSources("1\r\nCorriere di Prova\thttp://corriere.example\t102\r\n");
  site_.SetHomePage("<html><body>home</body></html>");
  server_.Handle("/login", [this](const FixtureRequest& r) {
    const CentralForm query = ParseCentralForm(r.query);
    if (FormValue(query, "user") != kFixtureUser || FormValue(query, "pwd") != kFixturePassword) return Status(403);
    ++logins_;
    FixtureResponse ok = FixtureResponse::Text("benvenuto");
    // Page looks for exactly this "member=1" in the Cookie header, so the two strings must change
    // together.
    ok.headers.emplace_back("Set-Cookie", "member=1; Path=/");
    return ok;
  });
  server_.Handle("*", [this](const FixtureRequest& r) { return Page(r); });
}

CentralFixture::~CentralFixture() = default;

std::string CentralFixture::Host() const { return "127.0.0.1:" + std::to_string(Port()); }

std::string CentralFixture::ArticleUrl(int sourceId, int number) const {
  return server_.Url("/a/" + std::to_string(sourceId) + "/" + std::to_string(number));
}

void CentralFixture::SetArticles(const std::string& keywords, std::vector<FixtureArticle> articles) {
  std::lock_guard<std::mutex> hold(lock_);
  articles_[keywords] = std::move(articles);
}

void CentralFixture::SetArticlesForAnyReview(std::vector<FixtureArticle> articles) {
  std::lock_guard<std::mutex> hold(lock_);
  anyReview_ = std::move(articles);
}

std::vector<FixtureArticle> CentralFixture::MakeArticles(int sourceId, int first, int count,
                                                         const std::string& titlePrefix) const {
  static const std::map<int, std::string> kNames = {{kFixtureSourceA, "Gazzetta di Prova"},
                                                    {kFixtureSourceB, "Corriere di Prova"},
                                                    {kFixtureLoginSource, "Abbonati di Prova"}};
  std::vector<FixtureArticle> out;
  for (int n = first; n < first + count; ++n) {
    FixtureArticle a;
    a.sourceId = sourceId;
    // A source outside the table gets a made-up name: 7 becomes "Fonte 7".
    a.source = kNames.count(sourceId) ? kNames.at(sourceId) : "Fonte " + std::to_string(sourceId);
    a.title = titlePrefix + " " + std::to_string(n);
    a.number = n;
    // Cycles through 1 to 5 for numbers from 0 up: 4 gives 5, 5 gives 1.
    a.relevance = 1 + n % 5;
    out.push_back(std::move(a));
  }
  return out;
}

void CentralFixture::SetSearchAnswerEnd(std::string text) { site_.SetSearchAnswerEnd(std::move(text)); }

void CentralFixture::SetPackageRecords(const std::string& raw) { site_.SetPackageRecords(raw); }

void CentralFixture::SetVersionReply(std::string reply) { site_.SetVersionReply(std::move(reply)); }

void CentralFixture::SetCatalogue(std::string text) { site_.SetCatalogue(std::move(text)); }

std::string CentralFixture::CatalogueText() const {
  const std::string login = server_.Url("/login?user=%s&pwd=%s");
  // Counts stand before their rows: "3" precedes the three sources and "2" the two sections, so
  // adding a row means raising its count. The %s marks of the login address stay unfilled here.
  return "7 catalogue of the fixture\r\n-\r\n-\r\n"
         "1\r\n1\t0\t0\tItalia\r\n"
         "3\r\n"
         "101\t1\tGazzetta di Prova\thttp://gazzetta.example\t1\t0\t\t0\r\n"
         "102\t1\tCorriere di Prova\thttp://corriere.example\t1\t0\t\t0\r\n"
         "103\t1\tAbbonati di Prova\thttp://abbonati.example\t1\t2\t" +
         login +
         "||||\t0\r\n"
         "2\r\n1\tPolitica\r\n2\tEconomia\r\n"
         "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
}

void CentralFixture::SetFailingPages(std::set<int> numbers) {
  std::lock_guard<std::mutex> hold(lock_);
  failing_ = std::move(numbers);
}

// Replaces the set instead of adding to it, and wakes no waiting request; only ReleasePages
// notifies.
void CentralFixture::HoldPages(std::set<int> numbers) {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = std::move(numbers);
}

void CentralFixture::ReleasePages() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_.clear();
  }
  released_.notify_all();
}

std::vector<std::vector<std::pair<std::string, std::string>>> CentralFixture::SearchForms() const {
  std::lock_guard<std::mutex> hold(lock_);
  return forms_;
}

int CentralFixture::VersionChecks() const { return site_.VersionChecks(); }

int CentralFixture::MostPagesAtOnce(int sourceId) const {
  std::lock_guard<std::mutex> hold(lock_);
  const auto it = most_.find(sourceId);
  return it == most_.end() ? 0 : it->second;
}

int CentralFixture::PagesWithoutLogin(int sourceId) const {
  std::lock_guard<std::mutex> hold(lock_);
  const auto it = withoutLogin_.find(sourceId);
  return it == withoutLogin_.end() ? 0 : it->second;
}

std::optional<std::vector<CentralArticle>> CentralFixture::Search(const CentralForm& form) {
  const std::string keywords = FormValue(form, "testo");
  std::vector<FixtureArticle> articles;
  {
    std::lock_guard<std::mutex> hold(lock_);
    forms_.push_back(form);
    const int before = searchesBeforeFailure.load();
    // The form is already recorded, so refused searches show in SearchForms too. Counting runs
    // only while the switch is 0 or more: with 2, the first two searches are answered and the
    // third is refused.
    if (before >= 0 && searches_++ >= before) return std::nullopt;
    const auto it = articles_.find(keywords);
    // An entry set for the keywords wins even when its list is empty. Copying the list lets the
    // lines be built without the lock.
    articles = it != articles_.end() ? it->second : anyReview_;
  }
  std::vector<CentralArticle> lines;
  for (const FixtureArticle& a : articles)
    lines.push_back({a.source, a.section, a.title, ArticleUrl(a.sourceId, a.number) + a.urlTail, a.relevance, a.artdate,
                     a.pattern});
  return lines;
}

FixtureResponse CentralFixture::Page(const FixtureRequest& r) {
  int sourceId = 0, number = 0;
  // Parsing stops after the second number, so "/a/101/7x" still yields 101 and 7.
  if (std::sscanf(r.path.c_str(), "/a/%d/%d", &sourceId, &number) != 2) return Status(404);
  const auto cookie = r.Header("Cookie");
  const bool loggedIn = cookie && cookie->find("member=1") != std::string::npos;
  bool fails = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before the latency and the hold, so delayed requests overlap in the peak kept in
    // most_.
    const int now = ++running_[sourceId];
    most_[sourceId] = std::max(most_[sourceId], now);
    if (sourceId == kFixtureLoginSource && !loggedIn) ++withoutLogin_[sourceId];
    // Decided on arrival; a later SetFailingPages doesn't change a request already waiting.
    fails = failing_.count(number) != 0;
  }
  const int latency = pageLatencyMs.load();
  if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The wait gives up the lock, so other requests and ReleasePages can proceed. The result is
    // ignored because a timeout serves the page as well.
    released_.wait_for(hold, std::chrono::seconds(30), [&] { return held_.count(number) == 0; });
    --running_[sourceId];
  }
  // Includes the 404 and 403 answers below, but not paths that failed to parse; a held page counts
  // only once it is let go.
  ++pages_;
  if (fails) return Status(404);
  if (sourceId == kFixtureLoginSource && !loggedIn) return Status(403);
  std::string body = "<html><head><title>Articolo " + std::to_string(number) +
                     "</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>"
                     "<div id=\"nav\">menu</div><div id=\"art\"><p>Il testo dell'articolo " +
                     std::to_string(number) + " \xC3\xA8 qui.</p></div></body></html>";
  return FixtureResponse::Text(body, "text/html; charset=utf-8");
}

}  // namespace cv::testing
