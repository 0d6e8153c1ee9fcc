// HTML to plain text for the classifier, the highlighters and the feed readers:
// entity decoding, the in-place stripper and the stripper that records where the
// text became shorter than the page, so that a position found in the text can be
// carried back into the page.
//
// Both converters work in place in one pass: the write position never passes the
// read position (every construct read is at least as long as what it writes), and
// they never read past the length they are given. Text is cp1252.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Decodes the entity whose name starts at `pos` (just behind an "&") and ends before
// `end`. The name runs up to the next ";", at most 6 characters after "#" or "#x";
// with no ";" in reach the result is "&" and `pos` stays. "#digits" is decimal,
// "#x"/"#X" hexadecimal; a stray character or a value above 255 gives a blank; a
// name outside the entity map gives a blank. The value is passed through
// `g_PlainTextMap`. On success `pos` moves past the ";".
char DecodeEntity(const char*& pos, const char* end);
// The same on a NUL-terminated text.
char DecodeEntity(const char*& pos);

// Converts an HTML page to plain text in place: UTF-8 pairs 0xC3 0x80-0xBF become their
// cp1252 letter, 0x92 an apostrophe, entities are decoded, comments and the SCRIPT,
// STYLE, HEAD and NOSCRIPT blocks dropped, tags dropped (block-like tags leave a
// blank) and white space collapsed to single blanks. The text ends at the first NUL,
// or where a block, tag or comment has no end. Returns the new length; the buffer is
// NUL-terminated when there is room.
size_t StripHtml(char* text, size_t length);
void StripHtml(std::string& text);
// The same from a page left as it is into `out` (room for page.size() bytes, not
// NUL-terminated).
size_t StripHtml(std::string_view page, char* out);

// Where the plain text is shorter than the page: at text position `textPos`, `count`
// page characters were dropped (a tag, a comment, collapsed blanks) or, when
// `widened` is set, the character at `textPos` was decoded from count + 1 page
// characters (an entity).
struct PositionCorrection {
  size_t textPos = 0;
  size_t count = 0;
  bool widened = false;
  bool operator==(const PositionCorrection&) const = default;
};
using PositionMap = std::vector<PositionCorrection>;

// Like StripHtml without the UTF-8 repair and without the NOSCRIPT block, recording
// the corrections in increasing text position (the map is cleared first).
void HtmlToTextWithMap(std::string& text, PositionMap& map);

// Carries text positions back into the page. A hit's start maps to the first page
// character that produced it (behind dropped tags, onto the "&" of an entity); its
// end maps behind the last page character that produced it (before dropped tags,
// behind the ";" of an entity).
class PageMapper {
 public:
  explicit PageMapper(const PositionMap& map);
  size_t StartToPage(size_t textPos) const;
  size_t EndToPage(size_t textPos) const;

 private:
  std::vector<size_t> positions_;  // text positions of the corrections, ascending
  std::vector<size_t> all_;        // all_[i]: sum of the counts of corrections [0, i)
  std::vector<size_t> plain_;      // plain_[i]: the same over the ones that are not widened
};

// The offset of the first occurrence of `text` in `page`, letter case of code page 1252
// ignored (both sides through g_UpperCaseMap); -1 when there is none or either is
// empty. The inside of SCRIPT elements (a "<" followed by "SCRIPT" up to the ">" that
// ends the next "</SCRIPT" tag) and of comments ("<!--" up to "--", optional white
// space and ">") is not searched; one without its end hides the rest of the page.
int FindTextInHtml(std::string_view page, std::string_view text);

// `text` made safe as (part of) an attribute value: "&", quotes, "<" and ">" become
// character references, so that nothing in it can end a quoted value or the tag; a
// browser reads the value back as the original text. Flags: kEscapeUnquoted also turns
// white space, other control bytes and "`" into references, for a value whose quoting
// is not known (it may stand unquoted); kKeepReferences leaves "&" alone, for text taken
// from a page, whose references are already in place.
enum AttributeEscapeFlags : unsigned { kEscapeQuoted = 0, kEscapeUnquoted = 1, kKeepReferences = 2 };
std::string EscapeHtmlAttribute(std::string_view text, unsigned flags = kEscapeQuoted);

}  // namespace cv
