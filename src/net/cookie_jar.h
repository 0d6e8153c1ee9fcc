// The session's cookies. The string form (name=value pairs joined by "; ", names in
// byte order) is what goes into a Cookie header and what a login hands on; the jar
// itself keeps each cookie with the host or domain and path it belongs to and its
// Secure flag, so a request only carries the cookies of its own site. Cookie
// attributes (path, domain, expires, secure...) are never stored as cookies.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

class CUrl;

// Name to value, ordered by byte value of the name.
using CookieMap = std::map<std::string, std::string>;

// "a=1; b=2" with the names in byte order; empty for an empty map.
std::string CookieJarToString(const CookieMap& map);
// Reads name=value pairs separated by ";" into the map (a later value replaces an
// earlier one); cookie attributes and items without "=" are skipped.
void CookieJarParse(CookieMap& map, std::string_view text);

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, without a leading dot
  bool hostOnly = true;
  std::string path = "/";
  bool secure = false;
  std::time_t expires = 0;  // 0: until the session ends
};

class CookieJar {
 public:
  // Limits of the jar (the least RFC 6265 asks a client to keep).
  static constexpr size_t kMaxCookieBytes = 4096;
  static constexpr size_t kMaxCookiesPerDomain = 50;
  static constexpr size_t kMaxCookies = 3000;

  // Takes the cookies of one Set-Cookie value received in the answer to `url`. A
  // Domain the host does not belong to, or a Secure cookie over plain http, is refused.
  void SetFromHeader(const CUrl& url, std::string_view value);
  // Adds bare name=value pairs (found in a page's script, say) for the url's host.
  void AddPairs(const CUrl& url, std::string_view text);
  // The Cookie header value for a request to `url`: every live cookie whose domain,
  // path and Secure flag match, in the string form above; empty when none.
  std::string HeaderFor(const CUrl& url) const;

  void Clear() { cookies_.clear(); }
  bool Empty() const { return cookies_.empty(); }
  size_t Size() const { return cookies_.size(); }
  // The value of the first cookie of that name, whatever its site.
  std::optional<std::string> Find(std::string_view name) const;
  const std::vector<Cookie>& All() const { return cookies_; }

  // Current time used for expiry; tests may pin it.
  void SetClockForTest(std::time_t now) { fixedNow_ = now; }

 private:
  void Store(Cookie c);
  std::time_t Now() const;

  std::vector<Cookie> cookies_;
  std::time_t fixedNow_ = 0;
};

// Parses a cookie date ("Wed, 09 Jun 2021 10:18:14 GMT" and its older forms);
// nullopt when it is not a date.
std::optional<std::time_t> ParseCookieDate(std::string_view text);

}  // namespace cv
