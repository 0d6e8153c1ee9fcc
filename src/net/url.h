// URLs and form bodies. CUrl splits a URL into scheme, host, port and path,
// normalises the path (no "." or ".." segments survive) and rebuilds a canonical
// full text that always carries the port; an unusable text leaves the full text
// empty. Both HTTP stacks parse every request URL and proxy address with it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cv {

enum UrlScheme : int {
  kSchemeFtp = 1,
  kSchemeHttp = 3,
  kSchemeUnknown = 4096,
  kSchemeHttps = 4107,
};

class CUrl {
 public:
  CUrl() = default;
  // Backslashes become slashes before the text is parsed.
  explicit CUrl(std::string_view text);

  // Fills the members; an empty or unusable text leaves the full text empty, also on
  // an object that held an earlier URL. A text without scheme prefix keeps the scheme
  // the object had (unknown for a new object).
  void Parse(std::string_view text);
  std::string ToString() const;
  // Same canonical URL, compared without regard to case.
  bool IsSameUrl(std::string_view text) const;

  const std::string& Text() const { return text_; }
  const std::string& FullText() const { return full_; }
  int Scheme() const { return scheme_; }
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  // Always starts with "/": directory, "/", file (with the query).
  const std::string& Path() const { return path_; }
  const std::string& Directory() const { return dir_; }
  const std::string& File() const { return file_; }
  char FtpType() const { return ftpType_; }
  bool IsHttpFamily() const { return scheme_ == kSchemeHttp || scheme_ == kSchemeHttps; }

 private:
  void Clear();

  std::string text_;
  std::string full_;
  int scheme_ = kSchemeUnknown;
  std::string host_;
  uint16_t port_ = 0;
  std::string path_;
  std::string dir_;
  std::string file_;
  char ftpType_ = 'I';
};

// The absolute target of a redirect answer's Location, resolved against the full
// text of the request that was answered. A Location that begins with a scheme
// ("javascript:", "data:", "file:", "http:"...) is absolute and comes back unchanged;
// the stacks follow only http and https.
std::string ResolveRedirect(std::string_view location, std::string_view base);

// The scheme a Location begins with, in lower case: a letter, then letters, digits,
// "+", "-" or ".", up to a ":". Empty when it begins with none (a relative Location).
std::string RedirectScheme(std::string_view location);

// True when a redirect may be followed to `location`: it has no scheme of its own
// (relative), or http or https.
bool IsFollowableRedirect(std::string_view location);

// Escapes the unsafe characters that are not reserved (blank, quote, <, >, [, \, ],
// ^, `, {, |, }, ~ and ESC) as "%XX"; everything else, existing escapes included,
// is copied unchanged.
std::string EscapeUrl(std::string_view text);

// EscapeUrl, then every remaining control byte, DEL and byte from 0x80 up is
// escaped too: the text can go into a request line as it is.
std::string EscapeRequestTarget(std::string_view text);

// Decodes "%XX" (either case) in place; a "%" without two hex digits stays.
void UrlDecode(std::string& text);

// application/x-www-form-urlencoded value encoding of the search form.
std::string FormEncode(std::string_view text);

// The body of a form POST, built pair by pair.
class CPostData {
 public:
  void AddString(std::string_view name, std::string_view value);
  void AddInt(std::string_view name, long value);
  const std::string& Body() const { return body_; }
  const char* c_str() const { return body_.c_str(); }

 private:
  std::string body_;
};

// True when the text holds a carriage return or a line feed: such a URL is refused,
// since it could split the request text.
bool HasLineBreak(std::string_view text);

}  // namespace cv
