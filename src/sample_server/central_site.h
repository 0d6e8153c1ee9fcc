// The central server's side of the protocol that Clipvane speaks, on a loopback
// server: the version check, the search of a review and its result page, the article
// redirect, the server's fixed files (the page package, the source icons, the home
// page) and the catalogue pages (the catalogue, the source groups, the new sources,
// the sources whose access the service supplies). Which articles a search finds is
// the owner's: the local sample central server matches its corpus, the tests answer
// what a case sets.
//
//   POST /QMVersion2          the version check
//   POST /search_mycv.php     the result page of a review's search form
//   GET  /cv_article.php      the article redirect: 302 to the address in "url"
//   GET  /CV/CVIT/html/...    html.bz2 (the page package), iconList.n16, home.htm
//   GET  /ita/get_papers1.php, /ita/show_paper_sets.php, /ita/show_papers.php
//   GET  /cv_gp.php           the sources whose access the service supplies
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sample_server/local_http.h"

namespace cv {

// A form or a query as (name, value) pairs in their order, decoded.
using CentralForm = std::vector<std::pair<std::string, std::string>>;
CentralForm ParseCentralForm(std::string_view encoded);
// The first value of a field ("" when missing) and every value of a field.
std::string FormValue(const CentralForm& form, std::string_view name);
std::vector<std::string> FormValues(const CentralForm& form, std::string_view name);

// One line of a search answer.
struct CentralArticle {
  std::string source;   // the source's name
  std::string section;  // the section's name
  std::string title;
  std::string url;      // the article's address
  int relevance = 1;
  std::string artdate;  // "yyyymmddhhmmss" or empty
  std::string pattern;  // the region pattern of the source's pages, or empty
};

// The result line of an article as the central server writes it.
std::string CentralResultLine(const CentralArticle& article);
// One record of a page package: the folder and file names (each below 256 bytes) and
// the file's bytes.
std::string PackageRecord(const std::string& folder, const std::string& file, const std::string& content);
// A page package of raw records, compressed as the server sends it (bzip2, block 4).
std::string CompressedPackage(const std::string& raw);

class CentralSite {
 public:
  // The articles a search form finds, in the order of the answer; nullopt makes the
  // search answer 500.
  using Search = std::function<std::optional<std::vector<CentralArticle>>(const CentralForm& form)>;

  explicit CentralSite(Search search);
  // Installs the protocol's handlers on `server`. The server calls into the site from
  // its threads: it must stop before the site goes (declare it after the site).
  void Install(LocalHttpServer& server);

  // The reply of the version check (default "1\r\n0\r\n0\r\n0\r\n": nothing to refresh).
  void SetVersionReply(std::string reply);
  // The catalogue ("Papers.cfg" as the server hands it out).
  void SetCatalogue(std::string text);
  // The page package served as "html.bz2": these raw records, compressed (default: one
  // small page "pagine/home.htm").
  void SetPackageRecords(const std::string& raw);
  // What follows the result lines of every search answer (default: the ending marker's
  // line and the page's end).
  void SetSearchAnswerEnd(std::string text);
  // The source groups ("groups.txt"), the new sources ("papers.txt") and the home page.
  void SetSourceGroups(std::string text);
  void SetNewSources(std::string text);
  void SetHomePage(std::string html);

  int VersionChecks() const { return versionChecks_; }

 private:
  LocalHttpResponse Answer(const LocalHttpRequest& request);
  LocalHttpResponse Fixed(const std::string& text, const char* type) const;

  Search search_;
  mutable std::mutex lock_;
  std::string versionReply_ = "1\r\n0\r\n0\r\n0\r\n";
  std::string catalogue_;
  std::string package_;
  std::string answerEnd_ = "<!-- ENDING TAG -->\n</body></html>\n";
  std::string groups_ = "0\r\n";
  std::string newSources_ = "0\r\n";
  std::string home_ = "<html><body>home</body></html>";
  std::atomic<int> versionChecks_{0};
};

}  // namespace cv
