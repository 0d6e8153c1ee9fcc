/*
 * Logs in to web sites that need a subscription and hands the resulting cookies, challenge and
 * credentials to download jobs. A manager keeps one session per source id, created by
 * CreateSessions or GetSession; PrepareSession does not create one, so a source without a session
 * passes straight through. On first use PrepareSession runs Login under the session's own lock,
 * and later jobs reuse its state. Login fetches any preparatory pages, fills the user and password
 * into the address or form data, sends the request and then fetches check pages. Sites with habits
 * of their own are described by a table of steps, not by subclasses.
 */
#include "net/source_login.h"

#include <chrono>
#include <thread>

#include "net/ascii.h"
#include "net/net_settings.h"
#include "net/url.h"

namespace cv {
namespace {

// Source ids whose sites need steps of their own.
constexpr int kSourceLoginCheck = 1;
constexpr int kSourceRegistrationFirst = 2;
constexpr int kSourceScriptCookies = 17;
constexpr int kSourceFormAction = 25;
constexpr int kSourceAlwaysLoggedIn = 270;
constexpr int kSourceFormPageA = 414;
constexpr int kSourceFormPageB = 480;

// Compares at each offset from `from`; an empty `what` or a `from` too near the end gives npos.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
  if (what.empty() || text.size() < what.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (net::EqualsNoCase(text.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

// The search resumes behind the inserted text, so a replacement is never scanned again: one pass
// turns four blanks into two, not one. `what` must not be empty, because an empty string is found
// at every position and the loop would not end.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
    text.replace(p, what.size(), with);
}

// A text without a bar comes back whole, since substr accepts npos as the length.
std::string BeforeBar(const std::string& loginUrl) { return loginUrl.substr(0, loginUrl.find('|')); }

// The site's home page of a request address: its scheme is http, its port kept when
// it is not the default of the request's scheme.
std::string HomePageOf(const CUrl& u) {
  const uint16_t standard = u.Scheme() == kSchemeHttps ? 443 : 80;
  std::string home = "http://" + u.Host();
  if (u.Port() != standard) home += ":" + std::to_string(u.Port());
  return home + "/";
}

}  // namespace

SiteLoginTable SiteLoginTable::Defaults() {
  // The sites' own page addresses are configuration of those sites; where this
  // program does not know them, the site's root page stands in (it gives the session
  // the site's cookies, which is what fetching the login form page is for).
  SiteLoginTable t;
  t.bySource[kSourceFormAction].scrapeFormAction = true;
  t.bySource[kSourceScriptCookies].scriptCookies = true;
  t.bySource[kSourceAlwaysLoggedIn].alwaysLoggedIn = true;
  t.bySource[kSourceFormPageA].formPage = "/";
  t.bySource[kSourceFormPageB].formPage = "/";
  t.bySource[kSourceRegistrationFirst].firstPage = "/";
  t.bySource[kSourceLoginCheck];
  return t;
}

// Percent-encodes each byte outside letters, digits and "-._~", so a UTF-8 "é" becomes "%C3%A9"
// and "&" becomes "%26".
std::string EncodeLoginValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char ch : value) {
    // Where char is signed, a byte above 127 would be negative and index outside kHex without this
    // cast.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Puts the encoded values into the "%s" places in order: "u=%s&p=%s" with "a b" and "x&y" gives
// "u=a%20b&p=x%26y". More places than values gives nullopt; surplus values are ignored. "%%" is
// tested first, so "%%s" yields a literal "%s" and uses up no value.
std::optional<std::string> FillLoginTemplate(std::string_view tpl, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] == '%' && i + 1 < tpl.size() && tpl[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (tpl[i] == '%' && i + 1 < tpl.size() && tpl[i + 1] == 's') {
      if (next >= values.size()) return std::nullopt;
      out += EncodeLoginValue(values[next++]);
      ++i;
    } else {
      out += tpl[i];
    }
  }
  return out;
}

// Expects the attributes in exactly this order and spacing, in any letter case: <form id="a"
// method="POST" action="/in"> gives "/in". The method search runs on past the first form's tag, so
// a search form sent by GET may come before the login form.
std::optional<std::string> FindPostFormAction(std::string_view page) {
  static constexpr std::string_view kForm = "<form ";
  static constexpr std::string_view kMethod = " method=\"POST\" action=\"";
  const size_t form = FindNoCase(page, kForm, 0);
  if (form == std::string_view::npos) return std::nullopt;
  // At least one character between the tag name and the method.
  const size_t method = FindNoCase(page, kMethod, form + kForm.size() + 1);
  if (method == std::string_view::npos) return std::nullopt;
  const size_t start = method + kMethod.size();
  if (start >= page.size()) return std::nullopt;
  const size_t end = page.find('"', start + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(page.substr(start, end - start));
}

// Collects the cookie texts a page would set by script, each running from the opening quote to the
// next "domain". The text id=" + '42' + "; path=/; becomes id=42; path=/; once the joins are
// removed, and is then cut to id=42.
std::vector<std::string> FindScriptCookies(std::string_view page) {
  static constexpr std::string_view kStart = "document.cookie = \"";
  std::vector<std::string> found;
  size_t pos = 0;
  while (true) {
    const size_t p = page.find(kStart, pos);
    if (p == std::string_view::npos) break;
    const size_t start = p + kStart.size();
    if (start >= page.size()) break;
    const size_t end = page.find("domain", start + 1);
    if (end == std::string_view::npos) break;
    std::string text(page.substr(start, end - start));
    // 6 is the length of "domain"; moving past it makes each round advance.
    pos = end + 6;
    // The script joins its pieces with quotes and plus signs: take them out.
    ReplaceAll(text, "\" + '", "");
    // Both joins have to go before the plain quotes do, as they contain a quote and would no
    // longer match.
    ReplaceAll(text, "' + \"", "");
    ReplaceAll(text, "\"", "");
    while (text.find("  ") != std::string::npos) ReplaceAll(text, "  ", " ");
    // Line breaks go after the blanks are collapsed, so blanks from both sides of a break can meet
    // again; the loop below therefore skips any number of them.
    ReplaceAll(text, "\r", "");
    ReplaceAll(text, "\n", "");
    // Keep what comes before the first "; path=" (one or more blanks after the semicolon).
    for (size_t s = text.find(';'); s != std::string::npos; s = text.find(';', s + 1)) {
      size_t q = s + 1;
      while (q < text.size() && text[q] == ' ') ++q;
      if (q > s + 1 && text.compare(q, 5, "path=") == 0) {
        text.resize(s);
        break;
      }
    }
    found.push_back(std::move(text));
  }
  return found;
}

// A source supplied by the service gets type 0, for which RunLogin succeeds without a request.
// Types 4 and 5 become 2 (credentials in the address) and 1 (form post), with fetchFirst_ asking
// for pages to be fetched beforehand.
CHTTPAuth::CHTTPAuth(const LoginSource& source, bool serviceSupplied, std::string clientAddress,
                     SiteLoginSteps steps, std::vector<GroupLoginCheck> groupChecks)
    : loginType_(serviceSupplied ? 0 : source.loginType),
      loginUrl_(source.loginUrl),
      catalogueLoginUrl_(source.loginUrl),
      logoutUrl_(source.logoutUrl),
      clientAddress_(std::move(clientAddress)),
      steps_(std::move(steps)),
      groupChecks_(std::move(groupChecks)) {
  if (loginType_ == 4) {
    loginType_ = 2;
    fetchFirst_ = true;
  } else if (loginType_ == 5) {
    loginType_ = 1;
    fetchFirst_ = true;
  }
  SetCredentials(source.user, source.password);
  SetReferer(source.referer);
}

// Allows any https address, but plain http only when the configured login address is itself http
// on the same host; ports are not compared. The test uses catalogueLoginUrl_, so a form action
// read from a page cannot widen it.
bool CHTTPAuth::CredentialsAllowed(const std::string& url) const {
  const CUrl target(url);
  if (target.Scheme() == kSchemeHttps) return true;
  const CUrl own(BeforeBar(catalogueLoginUrl_));
  return own.Scheme() == kSchemeHttp && !own.Host().empty() && net::EqualsNoCase(own.Host(), target.Host());
}

// Sends a GET when postData is null, otherwise a POST, and succeeds only on result code 0.
bool CHTTPAuth::Fetch(const std::string& url, const char* postData, std::string& out) {
  if (!SetUrl(url, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword())) return false;
  // The subscription's credentials answer no challenge of a site they may not go to.
  const bool withhold = !CredentialsAllowed(url);
  // Copies are taken first, because the session's own values are emptied for the request and put
  // back after it.
  const OptText user = User(), password = Password();
  if (withhold) SetCredentials(std::nullopt, std::nullopt);
  const int rc = postData ? Post(out, postData) : Get(out);
  if (withhold) SetCredentials(user, password);
  return rc == 0;
}

// Any exception counts as a failed login. With alwaysLoggedIn the steps still run, and may gather
// cookies, but their outcome is ignored.
int CHTTPAuth::Login(int /*sourceId*/) {
  bool ok = false;
  try {
    ok = RunLogin();
  } catch (...) {
    ok = false;
  }
  if (steps_.alwaysLoggedIn) ok = true;
  SetReferer("");
  Close();
  return ok ? 1 : 0;
}

// For type 1 the login text is "address|form data", for other types it is the address alone. Any
// preparatory fetch that fails ends the login.
bool CHTTPAuth::RunLogin() {
  if (loginType_ == 0) return true;
  if ((loginType_ == 1 || loginType_ == 2) && (!User() || User()->empty() || !Password() || Password()->empty()))
    return false;
  // Types other than 1 and 2 can arrive here without credentials; empty strings then fill their
  // places.
  const std::vector<std::string> values = {User().value_or(""), Password().value_or("")};
  std::string page;
  std::string login = loginUrl_;

  if (steps_.scrapeFormAction) {
    const std::string formUrl = BeforeBar(login);
    if (!Fetch(formUrl, nullptr, page)) return false;
    const auto action = FindPostFormAction(page);
    if (!action) return false;
    const size_t bar = login.find('|');
    login = ResolveRedirect(*action, CUrl(formUrl).FullText()) + (bar == std::string::npos ? "" : login.substr(bar));
  }
  if (!steps_.formPage.empty()) {
    if (!Fetch(ResolveRedirect(steps_.formPage, CUrl(BeforeBar(login)).FullText()), nullptr, page)) return false;
  }
  // The text comes from the central server: encoded, it can add neither a field nor
  // a "%s" place for the credentials to the address or the form data.
  ReplaceAll(login, "%%ip", EncodeLoginValue(clientAddress_));

  std::string requestUrl;
  std::string data;
  bool carriesCredentials = false;
  if (loginType_ == 1) {
    const size_t bar = login.find('|');
    if (bar == std::string::npos) return false;
    requestUrl = login.substr(0, bar);
    data = login.substr(bar + 1);
    if (data.empty()) return false;
    // Data without "%s" skips the template step, so a "%%" in it stays doubled.
    if (data.find("%s") != std::string::npos) {
      auto filled = FillLoginTemplate(data, values);
      if (!filled) return false;
      data = std::move(*filled);
      // The values' blanks are already encoded; this catches those of the template itself, such as
      // "btn=Log in".
      ReplaceAll(data, " ", "%20");
      carriesCredentials = true;
    }
  } else {
    requestUrl = login;
    if (requestUrl.find("%s") != std::string::npos) {
      auto filled = FillLoginTemplate(requestUrl, values);
      if (!filled) return false;
      requestUrl = std::move(*filled);
      carriesCredentials = true;
    }
  }
  // Here the credentials are part of the text, so Fetch could not withhold them; the request is
  // dropped instead. The check waits until the final address is known, as a scraped action may
  // have changed it.
  if (carriesCredentials && !CredentialsAllowed(requestUrl)) return false;

  if (fetchFirst_) {
    const CUrl target(requestUrl);
    // Without a configured first page, both the home page and the request address are fetched by
    // GET before the real request; with one, only that page is.
    const std::string first = steps_.firstPage.empty() ? HomePageOf(target)
                                                       : ResolveRedirect(steps_.firstPage, target.FullText());
    if (!Fetch(first, nullptr, page)) return false;
    if (steps_.firstPage.empty() && !Fetch(requestUrl, nullptr, page)) return false;
  }

  bool result = Fetch(requestUrl, loginType_ == 1 ? data.c_str() : nullptr, page);
  if (result && steps_.scriptCookies) {
    const CUrl url(requestUrl);
    bool first = true;
    for (const std::string& text : FindScriptCookies(page)) {
      // The jar is emptied once, and only if the page sets script cookies; otherwise the cookies
      // from the earlier fetches stay.
      if (first) Cookies().Clear();
      first = false;
      Cookies().AddPairs(url, text);
    }
  }
  if (result) result = RunChecks(requestUrl, result);
  return result;
}

// The last check fetched decides, so a group's check replaces the result of checkUrl. With no
// check to make, `result` is returned unchanged.
bool CHTTPAuth::RunChecks(const std::string& requestUrl, bool result) {
  std::string page;
  const CUrl url(requestUrl);
  if (!steps_.checkUrl.empty()) result = Fetch(ResolveRedirect(steps_.checkUrl, url.FullText()), nullptr, page);
  for (const GroupLoginCheck& g : groupChecks_) {
    const std::string host = net::ToLowerAscii(url.Host());
    const std::string want = net::ToLowerAscii(g.host);
    const bool match = host == want || (host.size() > want.size() && host.ends_with("." + want));
    if (!match) continue;
    std::string check = g.checkUrl;
    if (g.takesSegment) {
      // With folder "g", the path "/g/abc/login" gives the segment "abc". A group whose folder or
      // segment is absent is passed over and the next one is tried.
      const std::string marker = "/" + g.folder + "/";
      const size_t at = url.Path().find(marker);
      if (at == std::string::npos) continue;
      const size_t from = at + marker.size();
      const size_t end = url.Path().find_first_of("/?#", from);
      const std::string segment = url.Path().substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (segment.empty()) continue;
      ReplaceAll(check, "{segment}", EncodeLoginValue(segment));
    }
    result = Fetch(ResolveRedirect(check, url.FullText()), nullptr, page);
    break;
  }
  return result;
}

// Returns 1 when there is nothing to do. Once a logout is attempted, the session counts as logged
// out even if the request fails.
int CHTTPAuth::Logout() {
  if (!loggedIn_ || logoutUrl_.empty()) return 1;
  int ok = 0;
  try {
    std::string page;
    if (SetUrl(logoutUrl_, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword()))
      ok = Get(page) == 0 ? 1 : 0;
  } catch (...) {
    ok = 0;
  }
  loggedIn_ = false;
  Close();
  return ok;
}

CHTTPManager::CHTTPManager(LoginDirectory directory) : directory_(std::move(directory)) {}

// Taking each entry's lock waits for a PrepareSession still at work on it; the lock is released
// before clear() destroys the mutex.
CHTTPManager::~CHTTPManager() {
  std::lock_guard<std::mutex> map(mapMutex_);
  for (auto& [id, entry] : sessions_) {
    std::lock_guard<std::mutex> lock(entry->lock);
    entry->session->Logout();
  }
  sessions_.clear();
}

bool CHTTPManager::FindServicePaper(int sourceId) const { return directory_.serviceSupplied.count(sourceId) != 0; }

// Creates the session on first request, without logging in; null for an unknown id. The manager
// keeps ownership, and the pointer stays good until the manager is destroyed, since entries are
// removed nowhere else.
CHTTPAuth* CHTTPManager::GetSession(int sourceId) {
  std::lock_guard<std::mutex> map(mapMutex_);
  auto it = sessions_.find(sourceId);
  if (it != sessions_.end()) return it->second->session.get();
  const auto src = directory_.sources.find(sourceId);
  if (src == directory_.sources.end()) return nullptr;
  const auto steps = directory_.sites.bySource.find(sourceId);
  auto entry = std::make_unique<Entry>();
  entry->session = std::make_unique<CHTTPAuth>(
      src->second, FindServicePaper(sourceId), directory_.clientAddress,
      steps == directory_.sites.bySource.end() ? SiteLoginSteps() : steps->second, directory_.sites.groupChecks);
  // Taken before the move, which leaves `entry` empty.
  CHTTPAuth* session = entry->session.get();
  sessions_.emplace(sourceId, std::move(entry));
  return session;
}

// GetSession locks mapMutex_ itself, so it must not be held here.
void CHTTPManager::CreateSessions() {
  for (const auto& [id, source] : directory_.sources)
    if (source.loginType != 0 && !FindServicePaper(id)) GetSession(id);
}

// The map lock ends on return, so a slow login on one source does not block lookups of others.
CHTTPManager::Entry* CHTTPManager::FindEntry(int sourceId) {
  std::lock_guard<std::mutex> map(mapMutex_);
  auto it = sessions_.find(sourceId);
  return it == sessions_.end() ? nullptr : it->second.get();
}

// Holding the entry's lock throughout makes parallel jobs of one source wait for a single login.
// After a failure LoggedIn stays false and the next job tries again.
bool CHTTPManager::PrepareSession(int sourceId, CHTTP_Chooser& job) {
  if (sourceId == -1) return true;
  Entry* entry = FindEntry(sourceId);
  if (!entry) return true;
  std::lock_guard<std::mutex> lock(entry->lock);
  CHTTPAuth& s = *entry->session;
  if (s.LoginType() != 0) {
    if (s.LoggedIn()) {
      // The pause is made under the lock, so jobs of the same source start at least kPauseMs
      // apart.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    } else {
      if (!s.Login(sourceId)) return false;
      s.SetLoggedIn(true);
    }
    // "1" and other short values stand for no challenge.
    if (s.Challenge().size() <= 3 && s.Cookies().Empty()) return false;
  }
  job.Cookies() = s.Cookies();
  job.SetChallenge(s.Challenge(), s.ChallengeOrigin());
  job.SetCredentials(s.User(), s.Password());
  return true;
}

}  // namespace cv
