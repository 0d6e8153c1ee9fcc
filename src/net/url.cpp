/*
 * Splits a URL into scheme, host, port, directory and file, and rebuilds one canonical text from
 * the parts, so that two spellings of an address can be compared. Parse works from left to right,
 * cutting recognised pieces off the front, and sets the full text as its last step, so an early
 * return leaves it empty. The redirect functions join a relative Location to the address that was
 * asked for and pass the result through the same parser. The rest works byte by byte on text:
 * percent escapes for request lines, and form pairs for POST bodies.
 */
#include "net/url.h"

#include "net/ascii.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace cv {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

struct SchemePrefix {
  std::string_view prefix;
  int scheme;
};
constexpr SchemePrefix kPrefixes[] = {
    {"http://", kSchemeHttp}, {"ftp://", kSchemeFtp}, {"https://", kSchemeHttps}};

// Names that are recognised as schemes; only the three of the prefix table parse.
constexpr std::string_view kKnownSchemes[] = {
    "cid:",      "clsid:", "file:",   "finger:",   "ftp:",    "gopher:", "hdl:",    "http:",
    "https:",    "ilu:",   "ior:",    "irc:",      "java:",   "javascript:", "lifn:", "mailto:",
    "mid:",      "news:",  "nntp:",   "path:",     "prospero:", "rlogin:", "service:", "shttp:",
    "snews:",    "stanf:", "telnet:", "tn3270:",   "wais:",   "whois++:"};

// Hexadecimal digits are ASCII in every locale: tested without the locale's tables.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character IsHex accepted. Setting bit 0x20 folds upper case onto lower: 'F' becomes
// 'f', and 'f' - 'a' + 10 is 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

int DefaultPort(int scheme) {
  switch (scheme) {
    case kSchemeFtp: return 21;
    case kSchemeHttps: return 443;
    default: return 80;
  }
}

std::string_view PrefixOf(int scheme) {
  for (const auto& p : kPrefixes)
    if (p.scheme == scheme) return p.prefix;
  return {};
}

// Unsafe but not reserved: these are the characters EscapeUrl escapes.
bool NeedsEscape(unsigned char c) {
  switch (c) {
    case ' ': case '"': case '<': case '>': case '[': case '\\': case ']':
    case '^': case '`': case '{': case '|': case '}': case '~': case 27:
      return true;
    default:
      return false;
  }
}

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Drops "." segments, lets ".." remove the segment before it (or vanish at the
// start), and merges runs of slashes; keeps one leading slash when asked to.
std::string NormaliseDirectory(std::string_view dir, bool keepLeadingSlash) {
  const bool leading = keepLeadingSlash && !dir.empty() && dir.front() == '/';
  std::vector<std::string_view> segments;
  size_t pos = 0;
  // The bound includes dir.size(), so the text after a trailing slash is taken as one last empty
  // segment and dropped. "a/./b/../c" leaves the segments a and c, giving "a/c".
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string_view::npos) next = dir.size();
    std::string_view seg = dir.substr(pos, next - pos);
    if (seg.empty() || seg == ".") {
      // nothing: runs of "/" and "." segments vanish
    } else if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else {
      segments.push_back(seg);
    }
    pos = next + 1;
  }
  std::string out;
  // A lone slash is not kept: when no segment survives, as with "/..", the result is empty rather
  // than "/".
  if (leading && !segments.empty()) out += '/';
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

}  // namespace

CUrl::CUrl(std::string_view text) {
  std::string copy(text);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  Parse(copy);
}

// scheme_ is left out, because Parse relies on the earlier scheme for a text without a prefix.
// text_ is overwritten by Parse right after.
void CUrl::Clear() {
  full_.clear();
  host_.clear();
  port_ = 0;
  path_.clear();
  dir_.clear();
  file_.clear();
  ftpType_ = 'I';
}

void CUrl::Parse(std::string_view text) {
  Clear();
  text_ = std::string(text);
  if (text.empty()) return;

  std::string_view rest = text;
  if (net::StartsWithNoCase(rest, "URL:")) {
    rest.remove_prefix(4);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  }

  bool prefixFound = false;
  for (const auto& p : kPrefixes) {
    if (net::StartsWithNoCase(rest, p.prefix)) {
      scheme_ = p.scheme;
      rest.remove_prefix(p.prefix.size());
      prefixFound = true;
      break;
    }
  }
  if (!prefixFound) {
    // An unprefixed text such as "mailto:x" would otherwise be read as the host "mailto" with a
    // path behind the colon.
    for (auto name : kKnownSchemes)
      if (net::StartsWithNoCase(rest, name)) return;  // a scheme we do not speak
  }

  const size_t hostEnd = std::min(rest.find_first_of(":/"), rest.size());
  host_ = std::string(rest.substr(0, hostEnd));
  rest.remove_prefix(hostEnd);

  int port = 0;
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
    // A digit after the colon means a port: "host:8080/x" becomes http on port 8080. Without a
    // digit, "host:dir/file" is taken as an FTP address whose path starts behind the colon,
    // provided no prefix was given.
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
      if (scheme_ == kSchemeUnknown) scheme_ = kSchemeHttp;
      const size_t portEnd = std::min(rest.find('/'), rest.size());
      std::string_view digits = rest.substr(0, portEnd);
      long value = 0;
      for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return;
        value = value * 10 + (c - '0');
        // Checked at each digit, so value stays below 655360 and a long run of digits cannot
        // overflow.
        if (value > 65535) return;
      }
      if (value == 0) return;
      port = static_cast<int>(value);
      rest.remove_prefix(portEnd);
    } else {
      if (prefixFound) return;
      scheme_ = kSchemeFtp;
    }
  } else if (scheme_ == kSchemeUnknown) {
    scheme_ = kSchemeHttp;
  }
  port_ = static_cast<uint16_t>(port ? port : DefaultPort(scheme_));

  const bool http = IsHttpFamily();
  if (http) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  } else if (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
  }
  std::string raw(rest);
  if (scheme_ == kSchemeFtp) {
    const size_t t = raw.rfind(";type=");
    // ";type=" has six characters, so the code letter sits at t + 6 and must be the last one.
    // "f.txt;type=a" gives type A and the name "f.txt"; letters other than A give I.
    if (t != std::string::npos && t + 7 == raw.size()) {
      const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(raw[t + 6])));
      ftpType_ = (type == 'A') ? 'A' : 'I';
      raw.resize(t);
    }
  }

  // Directory and file: split at the last "/" before any query.
  const size_t query = raw.find('?');
  const std::string_view beforeQuery = std::string_view(raw).substr(0, query == std::string::npos ? raw.size() : query);
  std::string dir, file;
  // A path ending in a dot segment has no file name: "a/.." goes whole to NormaliseDirectory and
  // yields an empty directory, so path_ is just "/".
  const bool allDirectory =
      query == std::string::npos &&
      (beforeQuery == "." || beforeQuery == ".." || beforeQuery.ends_with("/.") || beforeQuery.ends_with("/.."));
  if (allDirectory) {
    dir = raw;
  } else {
    // Slashes inside the query do not split: "a/b?u=/x" gives the directory "a" and the file
    // "b?u=/x".
    const size_t slash = beforeQuery.rfind('/');
    if (slash == std::string_view::npos) {
      file = raw;
    } else {
      dir = raw.substr(0, slash);
      file = raw.substr(slash + 1);
    }
  }
  dir_ = NormaliseDirectory(dir, !http);

  path_ = "/";
  if (scheme_ == kSchemeFtp && !dir_.empty() && dir_.front() == '/') {
    path_ += "%2F" + dir_.substr(1);
  } else {
    path_ += dir_;
  }
  file_ = file;
  if (!dir_.empty()) path_ += '/';
  path_ += file_;
  full_ = ToString();
}

std::string CUrl::ToString() const {
  if (scheme_ == kSchemeUnknown) return {};
  std::string out(PrefixOf(scheme_));
  out += EscapeUrl(host_);
  out += ':';
  out += std::to_string(port_);
  out += '/';
  out += EscapeUrl(dir_);
  if (!dir_.empty()) out += '/';
  out += EscapeUrl(file_);
  return out;
}

// The whole text is compared without case, path and query included. Two unusable texts both have
// an empty full text and so compare equal.
bool CUrl::IsSameUrl(std::string_view text) const {
  const CUrl other(text);
  return net::EqualsNoCase(full_, other.full_);
}

std::string RedirectScheme(std::string_view location) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (location.empty() || !isAlpha(location[0])) return {};
  for (size_t i = 1; i < location.size(); ++i) {
    const char c = location[i];
    if (c == ':') {
      std::string scheme(location.substr(0, i));
      for (char& s : scheme) s = static_cast<char>(s >= 'A' && s <= 'Z' ? s - 'A' + 'a' : s);
      return scheme;
    }
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool IsFollowableRedirect(std::string_view location) {
  const std::string scheme = RedirectScheme(location);
  return scheme.empty() || scheme == "http" || scheme == "https";
}

std::string ResolveRedirect(std::string_view location, std::string_view base) {
  // A scheme makes a Location absolute, whatever follows it: "javascript:x" is not a
  // file name beside the page that was asked for.
  if (!RedirectScheme(location).empty() || location.find("://") != std::string_view::npos ||
      location.find(":\\") != std::string_view::npos)
    return std::string(location);
  std::string loc(location), b(base);
  std::replace(loc.begin(), loc.end(), '\\', '/');
  std::replace(b.begin(), b.end(), '\\', '/');
  if (size_t q = b.find('?'); q != std::string::npos) b.resize(q);
  if (size_t h = b.find('#'); h != std::string::npos) b.resize(h);
  const size_t schemeEnd = b.find("://");
  // A location of the form "//host/path" keeps the scheme and names a new host.
  if (loc.starts_with("//") && schemeEnd != std::string::npos) return CUrl(b.substr(0, schemeEnd + 1) + loc).FullText();
  size_t authorityEnd = b.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
  if (authorityEnd == std::string::npos) {
    b += '/';
    authorityEnd = b.size() - 1;
  }
  std::string target;
  if (!loc.empty() && loc.front() == '/') {
    target = b.substr(0, authorityEnd) + loc;
  } else {
    target = b.substr(0, b.rfind('/') + 1) + loc;
  }
  return CUrl(target).FullText();
}

std::string EscapeUrl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c))
      AppendEscaped(out, c);
    else
      out += ch;
  }
  return out;
}

// The second pass meets the "%" signs written by the first; they lie inside the printable range,
// so nothing is escaped twice.
std::string EscapeRequestTarget(std::string_view text) {
  const std::string escaped = EscapeUrl(text);
  std::string out;
  out.reserve(escaped.size());
  for (char ch : escaped) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F)
      AppendEscaped(out, c);
    else
      out += ch;
  }
  return out;
}

void UrlDecode(std::string& text) {
  // Text before the first "%" stays where it is.
  size_t r = text.find('%');
  if (r == std::string::npos) return;
  // w never passes r, since an escape shrinks three bytes to one, so writing cannot overtake
  // unread text. Decoded bytes are not looked at again: "%2541" becomes "%41".
  size_t w = r;
  while (r < text.size()) {
    if (text[r] == '%' && r + 2 < text.size() && IsHex(text[r + 1]) && IsHex(text[r + 2])) {
      text[w++] = static_cast<char>(HexValue(text[r + 1]) * 16 + HexValue(text[r + 2]));
      r += 3;
      continue;
    }
    // Runs between escapes are short: moved byte by byte up to the next "%".
    do {
      text[w++] = text[r++];
    } while (r < text.size() && text[r] != '%');
  }
  text.resize(w);
}

std::string FormEncode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) && c < 0x80) {
      encoded += ch;
    } else if (c == '*' || c == '-' || c == '.' || c == '_') {
      encoded += ch;
    } else if (c == ' ') {
      encoded += '+';
    } else if (c == ',') {
      encoded += "+%2C+";
    } else {
      AppendEscaped(encoded, c);
    }
  }
  // One left-to-right pass turning "++" into "+", as the search server expects.
  std::string out;
  out.reserve(encoded.size());
  // Literal plus signs were escaped to "%2B", so each "+" here stands for a blank or the padding
  // of a comma. "a, b" is first "a+%2C++b" and then "a+%2C+b"; three in a row leave two.
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '+' && i + 1 < encoded.size() && encoded[i + 1] == '+') {
      out += '+';
      ++i;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

// The name goes in unencoded, so it must already be fit for a form body; the value is encoded
// here. An empty value still produces "name=".
void CPostData::AddString(std::string_view name, std::string_view value) {
  if (!body_.empty()) body_ += '&';
  body_ += name;
  body_ += '=';
  body_ += FormEncode(value);
}

void CPostData::AddInt(std::string_view name, long value) {
  if (!body_.empty()) body_ += '&';
  body_ += name;
  body_ += '=';
  body_ += std::to_string(value);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace cv
