#include "central_fixture.h"

#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace cv::testing {
namespace {

std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex = text.substr(i + 1, 2);
      char* end = nullptr;
      const long v = std::strtol(hex.c_str(), &end, 16);
      if (hex.size() == 2 && end == hex.c_str() + 2) {
        out += static_cast<char>(v);
        i += 2;
      } else {
        out += '%';
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(at, end - at);
    if (!field.empty()) {
      const size_t eq = field.find('=');
      fields.emplace_back(Decode(field.substr(0, eq)), eq == std::string::npos ? "" : Decode(field.substr(eq + 1)));
    }
    at = end + 1;
  }
  return fields;
}

std::string QueryValue(const std::string& query, const std::string& name) {
  for (const auto& [key, value] : ParseForm(query))
    if (key == name) return value;
  return {};
}

// The BEREG marker as the central server writes it: '"' as 0xA3, '>' as '}', '<' as '{'.
std::string BeregMarker(const std::string& pattern) {
  std::string escaped;
  for (const char c : pattern) {
    if (c == '"') {
      escaped += '\xA3';
    } else if (c == '>') {
      escaped += '}';
    } else if (c == '<') {
      escaped += '{';
    } else {
      escaped += c;
    }
  }
  return "<!-- BEREG=\"" + escaped + "\" -->";
}

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string Compressed(const std::string& raw) {
  std::string out(raw.size() + 1024, '\0');
  unsigned int size = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(raw.data()), static_cast<unsigned int>(raw.size()),
                               4, 0, 0) != BZ_OK)
    return {};
  out.resize(size);
  return out;
}

// A page package of one file, compressed.
std::string MakePackage() {
  const std::string folder = "pagine", file = "fixture.htm", content = "<html><body>package</body></html>";
  return Compressed(std::string(1, static_cast<char>(folder.size())) + folder +
                    std::string(1, static_cast<char>(file.size())) + file +
                    Le32(static_cast<uint32_t>(content.size())) + content);
}

FixtureResponse Status(int status) {
  FixtureResponse r = FixtureResponse::Text("status " + std::to_string(status));
  r.status = status;
  r.reason = "Fixture";
  return r;
}

}  // namespace

CentralFixture::CentralFixture(const TestCertificate* certificate) : package_(MakePackage()), server_(certificate) {
  catalogue_ = CatalogueText();
  server_.Handle("/QMVersion2", [this](const FixtureRequest&) {
    std::lock_guard<std::mutex> hold(lock_);
    ++versionChecks_;
    return FixtureResponse::Text(versionReply_, "text/plain");
  });
  server_.Handle("/search_mycv.php", [this](const FixtureRequest& r) { return Search(r); });
  server_.Handle("/cv_article.php", [](const FixtureRequest& r) {
    const std::string url = QueryValue(r.query, "url");
    if (url.empty()) return Status(400);
    return FixtureResponse::Redirect(302, url);
  });
  server_.Handle("/login", [this](const FixtureRequest& r) {
    if (QueryValue(r.query, "user") != kFixtureUser || QueryValue(r.query, "pwd") != kFixturePassword)
      return Status(403);
    ++logins_;
    FixtureResponse ok = FixtureResponse::Text("benvenuto");
    ok.headers.emplace_back("Set-Cookie", "member=1; Path=/");
    return ok;
  });
  server_.Handle("/CV/CVIT/html/html.bz2", [this](const FixtureRequest&) {
    std::lock_guard<std::mutex> hold(lock_);
    return FixtureResponse::Text(package_, "application/octet-stream");
  });
  server_.Handle("/CV/CVIT/html/iconList.n16", [](const FixtureRequest&) {
    return FixtureResponse::Text(std::string("ICONS\x01\x02", 7), "application/octet-stream");
  });
  server_.Handle("/CV/CVIT/html/home.htm", [](const FixtureRequest&) {
    return FixtureResponse::Text("<html><body>home</body></html>");
  });
  server_.Handle("/ita/get_papers1.php", [this](const FixtureRequest&) {
    std::lock_guard<std::mutex> hold(lock_);
    return FixtureResponse::Text(catalogue_, "text/plain");
  });
  server_.Handle("/ita/show_paper_sets.php", [](const FixtureRequest&) {
    return FixtureResponse::Text("2\r\n1\tQuotidiani\r\n0\tAgenzie\r\n", "text/plain");
  });
  server_.Handle("/ita/show_papers.php", [](const FixtureRequest&) {
    return FixtureResponse::Text("1\r\nCorriere di Prova\thttp://corriere.example\t102\r\n", "text/plain");
  });
  server_.Handle("/cv_gp.php", [](const FixtureRequest&) { return FixtureResponse::Text("0\r\n", "text/plain"); });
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
    a.source = kNames.count(sourceId) ? kNames.at(sourceId) : "Fonte " + std::to_string(sourceId);
    a.title = titlePrefix + " " + std::to_string(n);
    a.number = n;
    a.relevance = 1 + n % 5;
    out.push_back(std::move(a));
  }
  return out;
}

void CentralFixture::SetSearchAnswerEnd(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  answerEnd_ = std::move(text);
}

void CentralFixture::SetPackageRecords(const std::string& raw) {
  std::lock_guard<std::mutex> hold(lock_);
  package_ = Compressed(raw);
}

void CentralFixture::SetVersionReply(std::string reply) {
  std::lock_guard<std::mutex> hold(lock_);
  versionReply_ = std::move(reply);
}

void CentralFixture::SetCatalogue(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  catalogue_ = std::move(text);
}

std::string CentralFixture::CatalogueText() const {
  const std::string login = server_.Url("/login?user=%s&pwd=%s");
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

int CentralFixture::VersionChecks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return versionChecks_;
}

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

std::string CentralFixture::ResultLine(const FixtureArticle& a) const {
  std::string line = "<u>" + a.source + "</u> : 1 : <i>" + a.section + "</i><a href=\"" +
                     ArticleUrl(a.sourceId, a.number) + a.urlTail + "\">" + a.title + "</a> <b>" + std::to_string(a.relevance) +
                     "</b>";
  if (!a.artdate.empty()) line += " <!-- ARTDATE=\"" + a.artdate + "\" -->";
  if (!a.pattern.empty()) line += " " + BeregMarker(a.pattern);
  return line + "\n";
}

FixtureResponse CentralFixture::Search(const FixtureRequest& r) {
  const auto form = ParseForm(r.body);
  std::string keywords;
  for (const auto& [name, value] : form)
    if (name == "testo") keywords = value;
  std::vector<FixtureArticle> articles;
  std::string end;
  {
    std::lock_guard<std::mutex> hold(lock_);
    end = answerEnd_;
    forms_.push_back(form);
    const int before = searchesBeforeFailure.load();
    if (before >= 0 && searches_++ >= before) return Status(500);
    const auto it = articles_.find(keywords);
    articles = it != articles_.end() ? it->second : anyReview_;
  }
  std::string page = "<html><body>\n<!-- STARTING TAG -->\n";
  for (const FixtureArticle& a : articles) page += ResultLine(a);
  page += end;
  return FixtureResponse::Text(page);
}

FixtureResponse CentralFixture::Page(const FixtureRequest& r) {
  int sourceId = 0, number = 0;
  if (std::sscanf(r.path.c_str(), "/a/%d/%d", &sourceId, &number) != 2) return Status(404);
  const auto cookie = r.Header("Cookie");
  const bool loggedIn = cookie && cookie->find("member=1") != std::string::npos;
  bool fails = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const int now = ++running_[sourceId];
    most_[sourceId] = std::max(most_[sourceId], now);
    if (sourceId == kFixtureLoginSource && !loggedIn) ++withoutLogin_[sourceId];
    fails = failing_.count(number) != 0;
  }
  const int latency = pageLatencyMs.load();
  if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
  {
    std::unique_lock<std::mutex> hold(lock_);
    released_.wait_for(hold, std::chrono::seconds(30), [&] { return held_.count(number) == 0; });
    --running_[sourceId];
  }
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
