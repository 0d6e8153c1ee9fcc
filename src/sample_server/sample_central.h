// The local sample central server: the central protocol over TLS on a free loopback
// port (its authority made at start and written to a file the client is told to trust),
// answering every search from the sample corpus by the review's words, excluded words,
// sources, sections and date limit; and beside it, on a plain HTTP loopback port, the
// sources' sites that serve the articles' pages (pictures inside them) and the
// attached documents (PDF). Articles are dated relative to the day of the request and
// appear once their time of day has come.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sample_server/central_site.h"
#include "sample_server/local_http.h"
#include "sample_server/local_pki.h"
#include "sample_server/sample_corpus.h"

namespace cv {

// The region pattern of the sample sites' pages: the article body inside them.
inline constexpr const char* kSampleRegionPattern = "<div id=\"articolo\">(.*)=articolo=</div>";

class SampleCentral {
 public:
  struct Options {
    // The folder of the authority's certificate file ("ca.pem"); must exist.
    std::string folder;
    // The port of the central server (0: a free one).
    int port = 0;
    // Days the certificates stay valid.
    int validDays = 30;
    // The present moment, seconds since 1970 (default: the system's clock).
    std::function<int64_t()> now;
  };

  SampleCentral(const SampleCorpus& corpus, Options options);
  ~SampleCentral();

  // "127.0.0.1:<port>": the central server's host as the settings name it.
  std::string Host() const;
  const std::string& CaFile() const { return pki_.CaFile(); }
  // The address of an article's page on the sites' server.
  std::string ArticleUrl(const SampleArticle& article) const;
  // The local time at which an article came out, as seen at `now`.
  int64_t PublishedAt(const SampleArticle& article, int64_t now) const;

  // What a search form finds (also what the server answers): at most "max" articles,
  // the most relevant first.
  std::vector<CentralArticle> Find(const CentralForm& form) const;
  // The catalogue of the corpus's sources ("Papers.cfg" as the server hands it out).
  std::string CatalogueText() const;
  // The connections the central server has taken so far.
  int Connections() const { return central_->Connections(); }
  // The connections the sites' server (the articles' pages) has taken so far.
  int PageConnections() const { return sites_->Connections(); }

 private:
  LocalHttpResponse SitePage(const LocalHttpRequest& request) const;
  int64_t Now() const;

  const SampleCorpus& corpus_;
  Options options_;
  LocalPki pki_;
  CentralSite site_;
  std::unique_ptr<LocalHttpServer> sites_;    // the sources' pages, plain HTTP
  std::unique_ptr<LocalHttpServer> central_;  // last: stops before the rest goes
};

// The page of an article as its source's site serves it (UTF-8): heading, author and
// date, picture, paragraphs and the link to its attached document.
std::string SampleArticlePage(const SampleCorpus& corpus, const SampleArticle& article, int64_t published,
                              const std::string& documentUrl);
// The attached document of an article as a PDF file.
std::string SampleArticleDocument(const SampleCorpus& corpus, const SampleArticle& article, int64_t published);

}  // namespace cv
