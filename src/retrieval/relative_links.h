// Making a stored page's links absolute. An article page is shown later from the local
// database, away from its site, so before a fetched page is stored every link value of
// the page is joined to the page's address (or to the page's own BASE address, for the
// links after it) and the page gets a BASE element naming its address.
//
// FindNextLink is a resumable scan over HTML text: it skips comments, reads tags and
// their attributes with quoted and unquoted values, and returns the value of each
// attribute of the link table (22 tag/attribute pairs; a meta refresh gives only its
// URL part; the BASE href is recorded, not returned). A value's "#fragment" is not part
// of the link.
//
// The page address and a BASE address come from outside the page's markup (or from
// another attribute of it): what of them goes into a rewritten value or into the BASE
// element is attribute-escaped, so an address with a quote or an angle bracket cannot
// end the attribute.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// The state of one walk over one text, kept between the calls of the walk.
struct LinkScanState {
  bool insideValue = false;   // the last call returned a value; the next one leaves it first
  bool insideQuotes = false;  // that value opened with a quote not yet passed
  char quote = '"';
  std::string tag;                  // empty: none
  std::string attribute;            // empty: none
  std::optional<std::string> base;  // the last BASE href met so far in this walk
};

// A link value: its offset in the text and the length of its link part.
struct LinkSpan {
  size_t offset = 0;
  size_t length = 0;
};

// The next link value of `text` from `from` on; `start` begins a new walk (the state is
// cleared). A walk goes on with `from` just behind the last value returned. None when
// the text holds no further link; the state is then cleared.
std::optional<LinkSpan> FindNextLink(LinkScanState& state, std::string_view text, size_t from, bool start);

// Joins a relative link to a base address: a link with "://" (or ":\\") stays; else
// backslashes become slashes, the base loses its query and fragment, and a link that
// begins with '/' follows the base's scheme and host, any other follows the base up to
// its last '/'. Dot segments and references are joined as they are.
void ResolveRelativeUrl(std::string& link, const std::string& base);

// Rewrites every link value of the page to an absolute address against `pageAddress`
// (or the page's BASE href for the links after it) and inserts
// <BASE HREF="pageAddress"> behind the head tag, or a head holding it before the body
// tag, unless the page already names a base.
void InsertBaseHref(std::string& page, const std::string& pageAddress);

}  // namespace cv
