#include "net/cookie_jar.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "net/ascii.h"
#include "net/url.h"

namespace cv {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) { return net::ToLowerAscii(s); }

bool IsAttributeName(std::string_view name) {
  static constexpr std::string_view kAttributes[] = {"expires", "path",     "domain",  "max-age",
                                                     "secure",  "httponly", "samesite", "version",
                                                     "comment", "priority", "partitioned"};
  const std::string lower = Lower(Trim(name));
  for (auto a : kAttributes)
    if (lower == a) return true;
  return false;
}

struct Item {
  std::string_view name;
  std::string_view value;
  bool hasValue;
};

std::vector<Item> SplitItems(std::string_view text) {
  std::vector<Item> items;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = Trim(text.substr(pos, end - pos));
    if (!item.empty()) {
      const size_t eq = item.find('=');
      if (eq == std::string_view::npos)
        items.push_back({item, {}, false});
      else
        items.push_back({Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)), true});
    }
    pos = end + 1;
  }
  return items;
}

bool IsIpAddress(std::string_view host) {
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !IsIpAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// The request path without its query, as the cookie rules see it.
std::string RequestPath(const CUrl& url) {
  const std::string& full = url.Path();
  std::string path = full.substr(0, full.find('?'));
  if (path.empty()) path.push_back('/');
  return path;
}

std::string DefaultPath(const CUrl& url) {
  const std::string path = RequestPath(url);
  const size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return path.substr(0, slash);
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (!requestPath.starts_with(cookiePath)) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
         requestPath[cookiePath.size()] == '/';
}

int MonthOf(std::string_view token) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return -1;
  const std::string lower = Lower(token.substr(0, 3));
  for (int i = 0; i < 12; ++i)
    if (lower == kMonths[i]) return i;
  return -1;
}

}  // namespace

std::string CookieJarToString(const CookieMap& map) {
  std::string out;
  for (const auto& [name, value] : map) {
    if (!out.empty()) out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

void CookieJarParse(CookieMap& map, std::string_view text) {
  for (const Item& item : SplitItems(text)) {
    if (!item.hasValue || item.name.empty() || IsAttributeName(item.name)) continue;
    map[std::string(item.name)] = std::string(item.value);
  }
}

std::optional<std::time_t> ParseCookieDate(std::string_view text) {
  int day = -1, month = -1, year = -1, hh = -1, mm = -1, ss = -1;
  size_t pos = 0;
  auto isDelimiter = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != ':'; };
  while (pos < text.size()) {
    while (pos < text.size() && isDelimiter(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && !isDelimiter(text[end])) ++end;
    std::string_view token = text.substr(pos, end - pos);
    pos = end;
    if (token.empty()) continue;
    if (hh < 0 && std::count(token.begin(), token.end(), ':') == 2) {
      if (std::sscanf(std::string(token).c_str(), "%d:%d:%d", &hh, &mm, &ss) != 3) return std::nullopt;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(token[0]))) {
      const int value = std::atoi(std::string(token).c_str());
      if (day < 0 && token.size() <= 2) {
        day = value;
      } else if (year < 0 && token.size() >= 2 && token.size() <= 4) {
        year = value;
      }
      continue;
    }
    if (month < 0) month = MonthOf(token);
  }
  if (year >= 0 && year < 70) year += 2000;
  else if (year >= 70 && year < 100) year += 1900;
  if (day < 1 || day > 31 || month < 0 || year < 1601 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 ||
      ss > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  return timegm(&tm);
}

std::time_t CookieJar::Now() const { return fixedNow_ ? fixedNow_ : std::time(nullptr); }

namespace {
// Control bytes could split the Cookie line of a later request.
bool HasControlBytes(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}
}  // namespace

void CookieJar::Store(Cookie c) {
  if (c.name.empty() || HasControlBytes(c.name) || HasControlBytes(c.value) || HasControlBytes(c.path)) return;
  auto same = [&](const Cookie& o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; };
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), same), cookies_.end());
  if (c.expires != 0 && c.expires <= Now()) return;  // an expiry in the past deletes the cookie
  if (c.name.size() + c.value.size() > kMaxCookieBytes) return;
  // A site cannot grow the jar without bound: per site and in all, the oldest go first.
  const auto sameDomain = [&](const Cookie& o) { return o.domain == c.domain; };
  if (static_cast<size_t>(std::count_if(cookies_.begin(), cookies_.end(), sameDomain)) >= kMaxCookiesPerDomain)
    cookies_.erase(std::find_if(cookies_.begin(), cookies_.end(), sameDomain));
  if (cookies_.size() >= kMaxCookies) cookies_.erase(cookies_.begin());
  cookies_.push_back(std::move(c));
}

void CookieJar::SetFromHeader(const CUrl& url, std::string_view value) {
  const std::string host = Lower(url.Host());
  if (host.empty()) return;
  Cookie base;
  base.domain = host;
  base.path = DefaultPath(url);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<long long> maxAge;
  for (const Item& item : SplitItems(value)) {
    const std::string name = Lower(item.name);
    if (name == "domain" && item.hasValue) {
      std::string domain = Lower(item.value);
      while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
      if (domain.empty()) continue;
      // The host must belong to the domain, and a bare top-level name is no domain.
      if (!DomainMatches(host, domain)) return;
      if (domain != host && domain.find('.') == std::string::npos) return;
      base.domain = domain;
      base.hostOnly = domain == host;
    } else if (name == "path" && item.hasValue) {
      if (item.value.starts_with('/')) base.path = std::string(item.value);
    } else if (name == "secure") {
      base.secure = true;
    } else if (name == "max-age" && item.hasValue) {
      char* end = nullptr;
      const std::string digits(item.value);
      const long long v = std::strtoll(digits.c_str(), &end, 10);
      if (end && *end == '\0' && !digits.empty()) maxAge = v;
    } else if (name == "expires" && item.hasValue) {
      if (auto t = ParseCookieDate(item.value)) base.expires = *t ? *t : 1;
    } else if (IsAttributeName(item.name)) {
      // other attributes (HttpOnly, SameSite...) change nothing for this client
    } else if (item.hasValue && !item.name.empty()) {
      pairs.emplace_back(std::string(item.name), std::string(item.value));
    }
  }
  if (maxAge) base.expires = *maxAge <= 0 ? 1 : Now() + static_cast<std::time_t>(*maxAge);
  if (base.secure && url.Scheme() != kSchemeHttps) return;
  for (auto& [name, val] : pairs) {
    Cookie c = base;
    c.name = name;
    c.value = val;
    Store(std::move(c));
  }
}

void CookieJar::AddPairs(const CUrl& url, std::string_view text) {
  const std::string host = Lower(url.Host());
  if (host.empty()) return;
  CookieMap map;
  CookieJarParse(map, text);
  for (auto& [name, value] : map) {
    Cookie c;
    c.name = name;
    c.value = value;
    c.domain = host;
    Store(std::move(c));
  }
}

std::string CookieJar::HeaderFor(const CUrl& url) const {
  const std::string host = Lower(url.Host());
  const std::string path = RequestPath(url);
  const bool https = url.Scheme() == kSchemeHttps;
  const std::time_t now = Now();
  std::vector<const Cookie*> matching;
  for (const Cookie& c : cookies_) {
    if (c.expires != 0 && c.expires <= now) continue;
    if (c.secure && !https) continue;
    if (c.hostOnly ? host != c.domain : !DomainMatches(host, c.domain)) continue;
    if (!PathMatches(path, c.path)) continue;
    matching.push_back(&c);
  }
  // Names in byte order; for one name the cookie of the longer path goes first.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->name != b->name) return a->name < b->name;
    return a->path.size() > b->path.size();
  });
  std::string out;
  for (const Cookie* c : matching) {
    if (!out.empty()) out += "; ";
    out += c->name + "=" + c->value;
  }
  return out;
}

std::optional<std::string> CookieJar::Find(std::string_view name) const {
  for (const Cookie& c : cookies_)
    if (c.name == name) return c.value;
  return std::nullopt;
}

}  // namespace cv
