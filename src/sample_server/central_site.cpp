/*
 * Plays the central server for a loopback HTTP server: it decodes a posted form, lets the owner's
 * search function choose the articles, and writes them out as result lines between a fixed opening
 * and a settable ending. Requests for the installed paths arrive in one dispatcher on the server's
 * threads, while the owner may replace the stored replies from another thread. One mutex guards
 * those replies, and the search runs outside it. Page packages are built as length-prefixed
 * records and compressed before they are stored.
 */
#include "sample_server/central_site.h"

#include <bzlib.h>

#include <cstdint>
#include <cstdlib>

namespace cv {
namespace {

// Works byte by byte without converting the character set, so "a%20b+c" gives "a b c" and "%A3"
// gives the single byte 0xA3. A '%' with fewer than two characters after it is copied as it
// stands.
std::string Decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex(text.substr(i + 1, 2));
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

// The BEREG marker as the central server writes it: '"' as 0xA3, '>' as '}', '<' as '{'.
std::string BeregMarker(const std::string& pattern) {
  // The pattern sits in a quoted value inside an HTML comment, where a raw quote or "-->" would
  // end it early. For example, <p> becomes {p}.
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

// Shifting makes the byte order independent of the host: 258 gives 02 01 00 00.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

}  // namespace

// Splits before decoding, so an encoded "%26" or "%3D" stays part of its name or value. "a=1&&b"
// gives (a, 1) and (b, empty), as empty fields are dropped.
CentralForm ParseCentralForm(std::string_view encoded) {
  CentralForm fields;
  size_t at = 0;
  while (at <= encoded.size()) {
    size_t end = encoded.find('&', at);
    if (end == std::string_view::npos) end = encoded.size();
    const std::string_view field = encoded.substr(at, end - at);
    if (!field.empty()) {
      const size_t eq = field.find('=');
      fields.emplace_back(Decode(field.substr(0, eq)),
                          eq == std::string_view::npos ? std::string() : Decode(field.substr(eq + 1)));
    }
    at = end + 1;
  }
  return fields;
}

std::string FormValue(const CentralForm& form, std::string_view name) {
  for (const auto& [key, value] : form)
    if (key == name) return value;
  return {};
}

std::vector<std::string> FormValues(const CentralForm& form, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : form)
    if (key == name) values.push_back(value);
  return values;
}

std::string CentralResultLine(const CentralArticle& a) {
  std::string line = "<u>" + a.source + "</u> : 1 : <i>" + a.section + "</i><a href=\"" + a.url + "\">" + a.title +
                     "</a> <b>" + std::to_string(a.relevance) + "</b>";
  if (!a.artdate.empty()) line += " <!-- ARTDATE=\"" + a.artdate + "\" -->";
  if (!a.pattern.empty()) line += " " + BeregMarker(a.pattern);
  return line + "\n";
}

// Each name follows its one-byte length, the content its four-byte length. "pagine", "home.htm"
// and 26 bytes of content make 1 + 6 + 1 + 8 + 4 + 26 = 46 bytes.
std::string PackageRecord(const std::string& folder, const std::string& file, const std::string& content) {
  return std::string(1, static_cast<char>(folder.size())) + folder + std::string(1, static_cast<char>(file.size())) +
         file + Le32(static_cast<uint32_t>(content.size())) + content;
}

std::string CompressedPackage(const std::string& raw) {
  // bzip2 asks for room of the input plus 1% plus 600 bytes, since data that does not compress
  // grows a little.
  std::string out(raw.size() + raw.size() / 100 + 1024, '\0');
  unsigned int size = static_cast<unsigned int>(out.size());
  // `size` goes in as the capacity and comes back as the packed length. On failure the result is
  // an empty string.
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(raw.data()), static_cast<unsigned int>(raw.size()),
                               4, 0, 0) != BZ_OK)
    return {};
  out.resize(size);
  return out;
}

CentralSite::CentralSite(Search search)
    : search_(std::move(search)),
      package_(CompressedPackage(PackageRecord("pagine", "home.htm", "<html><body></body></html>"))) {}

// All paths share one handler, so a new path needs a branch in Answer too; without it, it gets the
// final "0" reply.
void CentralSite::Install(LocalHttpServer& server) {
  for (const char* path : {"/QMVersion2", "/search_mycv.php", "/cv_article.php", "/CV/CVIT/html/html.bz2",
                           "/CV/CVIT/html/iconList.n16", "/CV/CVIT/html/home.htm", "/ita/get_papers1.php",
                           "/ita/show_paper_sets.php", "/ita/show_papers.php", "/cv_gp.php"})
    server.Handle(path, [this](const LocalHttpRequest& r) { return Answer(r); });
}

void CentralSite::SetVersionReply(std::string reply) {
  std::lock_guard<std::mutex> hold(lock_);
  versionReply_ = std::move(reply);
}

void CentralSite::SetCatalogue(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  catalogue_ = std::move(text);
}

// Compresses before taking the lock, so requests are not held up meanwhile.
void CentralSite::SetPackageRecords(const std::string& raw) {
  std::string packed = CompressedPackage(raw);
  std::lock_guard<std::mutex> hold(lock_);
  package_ = std::move(packed);
}

void CentralSite::SetSearchAnswerEnd(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  answerEnd_ = std::move(text);
}

void CentralSite::SetSourceGroups(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  groups_ = std::move(text);
}

void CentralSite::SetNewSources(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  newSources_ = std::move(text);
}

void CentralSite::SetHomePage(std::string html) {
  std::lock_guard<std::mutex> hold(lock_);
  home_ = std::move(html);
}

// Takes no lock itself: Answer holds it while the stored text is copied into the response.
LocalHttpResponse CentralSite::Fixed(const std::string& text, const char* type) const {
  return LocalHttpResponse::Text(text, type);
}

LocalHttpResponse CentralSite::Answer(const LocalHttpRequest& r) {
  if (r.path == "/search_mycv.php") {
    std::string end;
    {
      // Held only for the copy: a slow search then blocks no other request, and the search
      // function may call the setters without deadlock. Searches can overlap on several threads.
      std::lock_guard<std::mutex> hold(lock_);
      end = answerEnd_;
    }
    const std::optional<std::vector<CentralArticle>> found = search_(ParseCentralForm(r.body));
    // An empty list is still a valid answer, a page without result lines.
    if (!found) return LocalHttpResponse::Status(500, "Search failed");
    std::string page = "<html><body>\n<!-- STARTING TAG -->\n";
    for (const CentralArticle& a : *found) page += CentralResultLine(a);
    return LocalHttpResponse::Text(page + end);
  }
  if (r.path == "/cv_article.php") {
    const std::string url = FormValue(ParseCentralForm(r.query), "url");
    if (url.empty()) return LocalHttpResponse::Status(400, "No address");
    return LocalHttpResponse::Redirect(302, url);
  }
  // Held until return, so no setter can change a reply while it is being copied.
  std::lock_guard<std::mutex> hold(lock_);
  if (r.path == "/QMVersion2") {
    ++versionChecks_;
    return Fixed(versionReply_, "text/plain");
  }
  if (r.path == "/CV/CVIT/html/html.bz2") return Fixed(package_, "application/octet-stream");
  if (r.path == "/CV/CVIT/html/iconList.n16")
    return Fixed(std::string("ICONS\x01\x02", 7), "application/octet-stream");
  if (r.path == "/CV/CVIT/html/home.htm") return Fixed(home_, "text/html");
  if (r.path == "/ita/get_papers1.php") return Fixed(catalogue_, "text/plain");
  if (r.path == "/ita/show_paper_sets.php") return Fixed(groups_, "text/plain");
  if (r.path == "/ita/show_papers.php") return Fixed(newSources_, "text/plain");
  return Fixed("0\r\n", "text/plain");  // /cv_gp.php: no source's access is supplied
}

}  // namespace cv
