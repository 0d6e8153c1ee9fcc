// The link scanner, the joining of relative links and the BASE element.
#include "retrieval/relative_links.h"

#include <array>
#include <utility>

#include "reviews/html_text.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

constexpr size_t kNone = std::string_view::npos;

// The tag and attribute pairs whose values are links.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kLinkAttributeTable{{
    {"a", "href"},     {"img", "src"},          {"img", "href"},      {"body", "background"}, {"frame", "src"},
    {"iframe", "src"}, {"fig", "src"},          {"overlay", "src"},   {"applet", "code"},     {"script", "src"},
    {"embed", "src"},  {"bgsound", "src"},      {"area", "href"},     {"img", "lowsrc"},      {"input", "src"},
    {"layer", "src"},  {"table", "background"}, {"th", "background"}, {"td", "background"},   {"link", "href"},
    {"base", "href"},  {"meta", "content"},
}};

// The prefixes that make a link value absolute.
constexpr std::array<std::string_view, 32> kAbsoluteSchemeList{
    "http:",  "https:", "cid:",    "clsid:",  "file:",     "finger:",     "ftp:",     "gopher:",
    "hdl:",   "ilu:",   "ior:",    "irc:",    "java:",     "javascript:", "lifn:",    "mailto:",
    "mid:",   "news:",  "nntp:",   "path:",   "prospero:", "rlogin:",     "service:", "shttp:",
    "snews:", "stanf:", "telnet:", "tn3270:", "wais:",     "whois++:",    "app:",     "data:",
};

// The lengths are compared first, so one index is in range for both views in the loop.
bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

bool StartsFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsFolded(text.substr(0, prefix.size()), prefix);
}

bool IsSpace(char c) { return InTable(g_SpaceTable, c); }

// Both names must match within one row of the table: "img" with "href" is a link, "a" with "src"
// is not.
bool IsLinkPair(std::string_view tag, std::string_view attribute) {
  for (const auto& [t, a] : kLinkAttributeTable)
    if (EqualsFolded(tag, t) && EqualsFolded(attribute, a)) return true;
  return false;
}

// One call of the scan; `i` is the read position.
class LinkWalk {
 public:
  // The walk object lives for one call. What must outlast it (tag, attribute, quote, base) is
  // copied into the caller's state, so that the next call can go on in the middle of a tag.
  LinkWalk(LinkScanState& state, std::string_view text, size_t from) : st_(state), t_(text), i_(from) {}

  // Alternates between looking for a tag and reading its attributes until a link value turns up or
  // the text runs out. After a returned value the next call resumes among the attributes of the
  // same tag, whose name is still in the state.
  std::optional<LinkSpan> Run() {
    Step step = kBetweenTags;
    if (i_ > t_.size()) return End();
    if (st_.insideValue) {
      st_.insideValue = false;
      step = kAttributes;
      if (st_.insideQuotes) {
        st_.insideQuotes = false;
        // The caller resumes behind the link part, which may be in front of a fragment: after
        // "x.htm" in "x.htm#top" the position is on '#'. Going to the closing quote skips the rest
        // of the value. For an unquoted value the rest is simply read as another attribute name.
        const size_t q = t_.find(st_.quote, i_);
        if (q == kNone || q + 1 >= t_.size()) return End();
        i_ = q + 1;
        if (t_[i_] == '>') step = EndOfTag();
      }
    }
    for (;;) {
      if (step == kBetweenTags) {
        if (!ReadTagName()) return End();
        step = st_.tag.empty() ? kBetweenTags : kAttributes;
        continue;
      }
      LinkSpan span;
      switch (ReadAttribute(span)) {
        case kOutOfText:
          return End();
        case kTagEnded:
          step = EndOfTag();
          break;
        case kNextAttribute:
          step = kAttributes;
          break;
        case kFound:
          // For a quoted value insideQuotes is still set here, because ReadAttribute returns
          // before it passes the closing quote; the next call relies on both flags.
          st_.insideValue = true;
          return span;
      }
    }
  }

 private:
  enum Step { kBetweenTags, kAttributes };
  enum Outcome { kOutOfText, kTagEnded, kNextAttribute, kFound };

  // Clears the whole state, the recorded base included, so a caller must use the base while values
  // are still being returned.
  std::optional<LinkSpan> End() {
    st_ = LinkScanState{};
    return std::nullopt;
  }
  bool AtEnd() const { return i_ >= t_.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(t_[i_])) ++i_;
  }
  // Up to white space, '>' or '='.
  std::string_view ReadName() {
    const size_t s = i_;
    while (!AtEnd() && !IsSpace(t_[i_]) && t_[i_] != '>' && t_[i_] != '=') ++i_;
    return t_.substr(s, i_ - s);
  }
  // The '>' of a tag: the names are forgotten; the search for the next tag passes it.
  Step EndOfTag() {
    st_.tag.clear();
    st_.attribute.clear();
    return kBetweenTags;
  }

  // Finds the next tag outside comments and reads its name; the name stays empty for
  // a tag that has no attributes to read. False when the text runs out.
  bool ReadTagName() {
    for (;;) {
      const size_t lt = t_.find('<', i_);
      if (lt == kNone) return false;
      i_ = lt;
      if (t_.substr(i_ + 1, 3) != "!--") break;
      // A comment ends at a '>' behind two hyphens, searched from the fourth byte on.
      size_t j = i_ + 4;
      while (j < t_.size() && !(t_[j] == '>' && t_[j - 1] == '-' && t_[j - 2] == '-')) ++j;
      // A comment that is never closed hides the rest of the text. The shortest one that closes is
      // "<!-->", where the first byte tested is already the '>' behind two hyphens.
      if (j >= t_.size()) return false;
      i_ = j + 1;
    }
    ++i_;
    SkipSpace();
    const std::string_view name = ReadName();
    if (AtEnd()) return false;
    if (t_[i_] == '=' || name.empty()) {  // "<=...": ignored; "<>": nothing to read
      ++i_;
      return true;
    }
    if (t_[i_] == '>') {  // a tag without attributes
      ++i_;
      return true;
    }
    st_.tag = name;
    return true;
  }

  // Reads one attribute and leaves the position where the next step starts. Each path that returns
  // kNextAttribute has moved on by at least one byte, which keeps the loop in Run from standing
  // still. A '>' is not consumed, so that Run can end the tag.
  Outcome ReadAttribute(LinkSpan& span) {
    st_.attribute.clear();
    SkipSpace();
    if (AtEnd()) return kOutOfText;
    if (t_[i_] == '>') return kTagEnded;
    if (t_[i_] == '=') {
      ++i_;
      if (AtEnd()) return kOutOfText;
      return t_[i_] == '>' ? kTagEnded : kNextAttribute;
    }
    st_.attribute = ReadName();
    if (AtEnd()) return kOutOfText;
    if (t_[i_] == '>') return kTagEnded;
    // White space is allowed on both sides of the '='. If something else follows the name, the
    // position stays on it and it is read as the next attribute.
    if (t_[i_] != '=') {
      SkipSpace();
      if (AtEnd()) return kOutOfText;
      if (t_[i_] == '>') return kTagEnded;
      if (t_[i_] != '=') return kNextAttribute;  // an attribute without a value
    }
    ++i_;
    SkipSpace();
    if (AtEnd()) return kOutOfText;
    if (t_[i_] == '>') return kTagEnded;

    size_t start = i_, end = kNone;
    if (t_[i_] == '"' || t_[i_] == '\'') {
      st_.insideQuotes = true;
      st_.quote = t_[i_];
      start = ++i_;
      while (!AtEnd() && t_[i_] != st_.quote && t_[i_] != '\n') ++i_;
      if (AtEnd()) return kOutOfText;
      if (t_[i_] == '\n') {  // a quoted value across a line feed is abandoned
        // Without this reset a later value, even an unquoted one, would be taken as still open,
        // and the next call would jump to some later quote.
        st_.insideQuotes = false;
        return kNextAttribute;
      }
    } else {
      while (!AtEnd() && !IsSpace(t_[i_]) && t_[i_] != '>') ++i_;
      if (AtEnd()) return kOutOfText;
    }
    end = i_;
    // The link part ends at the first '#' that does not follow '&' (no "&#38;").
    size_t linkEnd = end;
    // Looking at k - 1 is in range even for the first byte, since an '=' or a quote stands before
    // the value. In "a?x&#38;y#top" the '#' behind '&' is passed over and the link part is
    // "a?x&#38;y".
    for (size_t k = start; k < end; ++k) {
      if (t_[k] == '#' && t_[k - 1] != '&') {
        linkEnd = k;
        break;
      }
    }
    // A value that is only a fragment, such as "#top", has an empty link part and is not returned,
    // so jumps within the page stay as they are.
    if (linkEnd > start && !st_.tag.empty() && !st_.attribute.empty() && IsLinkPair(st_.tag, st_.attribute)) {
      if (EqualsFolded(st_.tag, "base")) {
        // Kept with its fragment, which JoinParts cuts off later. It counts from here on: links
        // returned earlier in the walk were joined without it.
        st_.base = std::string(t_.substr(start, end - start));
      } else if (!EqualsFolded(st_.tag, "meta")) {
        span = {start, linkEnd - start};
        return kFound;
      } else if (RefreshTarget(start, linkEnd, span)) {
        return kFound;
      }
    }
    if (st_.insideQuotes && t_[i_] == st_.quote) {
      st_.insideQuotes = false;
      ++i_;
      if (AtEnd()) return kOutOfText;
    }
    return t_[i_] == '>' ? kTagEnded : kNextAttribute;
  }

  // A meta refresh "digits;  URL=target": the target's place.
  bool RefreshTarget(size_t p, size_t end, LinkSpan& span) const {
    while (p < end && InTable(g_DigitTable, t_[p])) ++p;
    if (p >= end || t_[p] != ';') return false;
    ++p;
    while (p < end && IsSpace(t_[p])) ++p;
    if (end - p < 4 || !EqualsFolded(t_.substr(p, 4), "URL=")) return false;
    // For "0;URL=next.htm" the digits end at 1, the ';' is passed, "URL=" starts at 2, and the
    // target is the 8 bytes from 6. With nothing behind "URL=" the span has length zero, which
    // callers must expect.
    span = {p + 4, end - p - 4};
    return true;
  }

  LinkScanState& st_;
  std::string_view t_;
  size_t i_;
};

// ResolveRelativeUrl in two parts: the bytes taken from the base, and the link with its
// backslashes turned. False (nothing taken) for a link that is already absolute.
bool JoinParts(std::string& link, std::string base, std::string& prefix) {
  // Tested before anything is changed, so an absolute link keeps its backslashes.
  if (link.find("://") != std::string::npos || link.find(":\\\\") != std::string::npos) return false;
  for (char& c : base)
    if (c == '\\') c = '/';
  for (char& c : link)
    if (c == '\\') c = '/';
  // Query and fragment go before the slashes are looked for; otherwise a '/' inside a query would
  // be taken for the end of the directory.
  if (!base.empty()) base = base.substr(0, base.find('?'));
  if (!base.empty()) base = base.substr(0, base.find('#'));
  const size_t scheme = base.find("://");
  const size_t hostStart = scheme == std::string::npos ? 2 : scheme + 3;
  size_t hostEnd = hostStart < base.size() ? base.find('/', hostStart) : std::string::npos;
  if (hostEnd == std::string::npos) {
    hostEnd = base.size();
    base += '/';
  }
  if (!link.empty() && link[0] == '/')
    prefix = base.substr(0, hostEnd);
  else
    prefix = base.substr(0, base.rfind('/') + 1);
  return true;
}

// The colon is part of each prefix, so a relative path such as "news/today.htm" is not mistaken
// for the scheme "news:".
bool IsAbsolute(std::string_view value) {
  for (const std::string_view scheme : kAbsoluteSchemeList)
    if (StartsFolded(value, scheme)) return true;
  return false;
}

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// The value as it goes back into the page.
std::string RewriteValue(std::string_view value, const LinkScanState& walk, const std::string& pageAddress) {
  // Markup inside a script string, as in href=\"x\", gives an unquoted value that opens with a
  // backslash and a quote; a prefix in front of it would break the string.
  if (value.substr(0, 2) == "//" || value.substr(0, 2) == "\\\"" || value.substr(0, 1) == "\"")
    return std::string(value);
  if (IsAbsolute(value)) {
    // "http:" without the two slashes counts as relative: "http:pic.gif" loses its first five
    // bytes and "pic.gif" is joined to the base.
    if (!StartsFolded(value, "http:") || StartsFolded(value, "http://")) return std::string(value);
    value.remove_prefix(5);
  }
  // The link comes from the markup and is already in attribute form, so only the prefix is escaped
  // below; escaping both would turn "&amp;" into "&amp;amp;".
  std::string link(value), prefix;
  const bool baseFromPage = walk.base.has_value();
  if (!JoinParts(link, baseFromPage ? *walk.base : pageAddress, prefix)) return link;
  // The page's own BASE value keeps its references; the page address is plain text.
  return EscapeHtmlAttribute(prefix, kEscapeUnquoted | (baseFromPage ? kKeepReferences : 0u)) + link;
}

}  // namespace

std::optional<LinkSpan> FindNextLink(LinkScanState& state, std::string_view text, size_t from, bool start) {
  if (start) state = LinkScanState{};
  return LinkWalk(state, text, from).Run();
}

// Works on plain addresses and escapes nothing; RewriteValue does that for text going back into
// markup.
void ResolveRelativeUrl(std::string& link, const std::string& base) {
  std::string prefix;
  if (JoinParts(link, base, prefix)) link.insert(0, prefix);
}

// Builds the new page in a second string while the scan runs over the unchanged old one, so the
// offsets stay valid. The page is replaced only at the end.
void InsertBaseHref(std::string& page, const std::string& pageAddress) {
  std::string out;
  out.reserve(page.size() + page.size() / 8 + pageAddress.size() + 32);
  LinkScanState walk;
  size_t copy = 0;
  for (auto value = FindNextLink(walk, page, 0, true); value; value = FindNextLink(walk, page, copy, false)) {
    // Copies everything between two links as it stands, including a fragment left over from the
    // previous value.
    out.append(page, copy, value->offset - copy);
    copy = value->offset + value->length;
    const std::string_view link = TrimBlanks(std::string_view(page).substr(value->offset, value->length));
    // A value of blanks only is written back as an empty one.
    if (!link.empty()) out += RewriteValue(link, walk, pageAddress);
  }
  out.append(page, copy);

  // Done after the walk, so the inserted element has no part in joining the links. A page with
  // neither a head nor a body tag in these spellings gets no BASE.
  if (out.find("<BASE") == std::string::npos && out.find("<base") == std::string::npos) {
    const std::string address = EscapeHtmlAttribute(pageAddress);
    size_t head = out.find("<HEAD");
    if (head == std::string::npos) head = out.find("<head");
    if (head != std::string::npos) {
      const size_t gt = out.find('>', head);
      if (gt != std::string::npos) out.insert(gt + 1, "<BASE HREF=\"" + address + "\">");
    } else {
      size_t body = out.find("<BODY");
      if (body == std::string::npos) body = out.find("<body");
      if (body != std::string::npos) out.insert(body, "<HEAD><BASE HREF=\"" + address + "\"></HEAD>");
    }
  }
  page = std::move(out);
}

}  // namespace cv
