// A central server for the tests and the benchmarks, on 127.0.0.1 with a port the
// system picks (TLS with the test CA, or plain HTTP): the shipped central protocol
// (sample_server/central_site.h) answering what a case sets, plus the sources' sites:
//
//   POST /search_mycv.php     the result page of a review, built from the articles
//                             given for its keywords ("testo")
//   GET  /a/<source>/<n>      article pages, with a latency and failure switches
//   GET  /login               the login of the subscribers' source (a cookie)
//   the rest as the central site answers it (version check, redirect, fixed files,
//   catalogue pages)
//
// Every request is recorded; the search forms are kept parsed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http_fixture.h"
#include "sample_server/central_site.h"

namespace cv::testing {

// Sources of the fixture's catalogue.
inline constexpr int kFixtureSourceA = 101;         // "Gazzetta di Prova"
inline constexpr int kFixtureSourceB = 102;         // "Corriere di Prova"
inline constexpr int kFixtureLoginSource = 103;     // "Abbonati di Prova": logs in with GET
inline constexpr const char* kFixtureUser = "lettore";
inline constexpr const char* kFixturePassword = "segreta";

struct FixtureArticle {
  std::string source;   // the source name of the result line
  int sourceId = kFixtureSourceA;
  std::string section = "Politica";
  std::string title;
  int number = 0;       // its page is /a/<sourceId>/<number>
  int relevance = 1;
  std::string artdate;  // "yyyymmddhhmmss" or empty
  std::string pattern = "<div id=\"art\">(.*)=articolo=</div>";
  std::string urlTail;  // appended to the page's address (its page is the same)
};

class CentralFixture {
 public:
  // TLS with `certificate` (null: plain HTTP).
  explicit CentralFixture(const TestCertificate* certificate);
  ~CentralFixture();

  int Port() const { return server_.Port(); }
  // "127.0.0.1:<port>": the central server's host for the settings.
  std::string Host() const;
  // The address of an article page (what result lines carry).
  std::string ArticleUrl(int sourceId, int number) const;
  FixtureServer& Server() { return server_; }

  // The articles of the reviews searched with `keywords`; a review with other
  // keywords gets an empty result section.
  void SetArticles(const std::string& keywords, std::vector<FixtureArticle> articles);
  // The articles of a review whose keywords have none of their own.
  void SetArticlesForAnyReview(std::vector<FixtureArticle> articles);
  // `count` articles of a source, numbered from `first`.
  std::vector<FixtureArticle> MakeArticles(int sourceId, int first, int count, const std::string& titlePrefix) const;

  // What follows the result lines of every search answer (default: the ending
  // marker's line and the page's end); another text makes answers cut short or bad.
  void SetSearchAnswerEnd(std::string text);
  // The page package served as "html.bz2": these raw records, compressed (default: one
  // file "pagine/fixture.htm").
  void SetPackageRecords(const std::string& raw);

  // The reply of the version check (default "1\r\n0\r\n0\r\n0\r\n").
  void SetVersionReply(std::string reply);
  // The catalogue the server hands out (default: CatalogueText()).
  void SetCatalogue(std::string text);
  // The fixture's catalogue: the three sources above, two sections.
  std::string CatalogueText() const;

  // Switches.
  std::atomic<int> pageLatencyMs{0};
  // The search answers 500 from the request after this many (-1: never).
  std::atomic<int> searchesBeforeFailure{-1};
  // Pages of these numbers answer 404 (any source).
  void SetFailingPages(std::set<int> numbers);
  // Pages of these numbers are answered only after ReleasePages (or after 30 s, so a
  // test that forgets never hangs): a run can be looked at while they are outstanding.
  void HoldPages(std::set<int> numbers);
  void ReleasePages();

  // Observations.
  // The parsed fields of each search request, in order.
  std::vector<std::vector<std::pair<std::string, std::string>>> SearchForms() const;
  int VersionChecks() const;
  int Logins() const { return logins_; }
  // The most page requests of one source that were served at the same time.
  int MostPagesAtOnce(int sourceId) const;
  // The page requests of a source that came without the login's cookie.
  int PagesWithoutLogin(int sourceId) const;
  int PagesServed() const { return pages_; }

 private:
  std::optional<std::vector<CentralArticle>> Search(const CentralForm& form);
  FixtureResponse Page(const FixtureRequest& r);

  mutable std::mutex lock_;
  std::map<std::string, std::vector<FixtureArticle>> articles_;
  std::vector<FixtureArticle> anyReview_;
  std::set<int> failing_;
  std::set<int> held_;
  std::condition_variable released_;
  std::vector<std::vector<std::pair<std::string, std::string>>> forms_;
  std::map<int, int> running_, most_, withoutLogin_;
  int searches_ = 0;
  std::atomic<int> logins_{0};
  std::atomic<int> pages_{0};
  CentralSite site_;
  FixtureServer server_;  // last: stops before the rest goes
};

}  // namespace cv::testing
