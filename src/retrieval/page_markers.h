// The two markers the program keeps inside HTML comments, where a browser ignores
// them, and the small insertions made into fetched pages.
//
// ARTDATE: <!-- ARTDATE="yyyymmddhhmmss" --> in a result line: the article's date.
// BEREG:   <!-- BEREG="pattern" --> in a result line and in every stored article page:
//          the source's region pattern (its group "articolo" encloses the article
//          body), escaped: '"' as 0xA3, '>' as '}', '<' as '{'. Reading undoes it in
//          the same order, so braces and 0xA3 in a pattern do not come back unchanged.
//          An empty pattern is written as no marker at all.
//
// A stored page carries its marker directly behind the '>' of its first html tag (the
// tag found outside comments and SCRIPT elements), or at the very start when it has
// none. A page can bring a comment of the same form of its own; the stored marker is
// therefore read only at that place (ReadStoredBeregMarker), and MarkArticlePage
// defuses every foreign one before it writes the program's own.
//
// Every function works on its arguments only and may run on any thread. Text is
// code page 1252.
#pragma once
#include <string>
#include <string_view>

namespace cv {

inline constexpr std::string_view kArtdateOpening = "<!-- ARTDATE=\"";
inline constexpr std::string_view kBeregOpening = "<!-- BEREG=\"";
inline constexpr std::string_view kMarkerClosing = "\" -->";

// The text between the first `opening` and the next `closing` after it, white space
// trimmed; the untrimmed rest of the line when no closing follows; empty without opening.
std::string ExtractBetween(std::string_view line, std::string_view opening, std::string_view closing);

// The ARTDATE value of the first marker in `text`, white space trimmed; the untrimmed
// rest of the text when the marker has no closing; empty without a marker.
std::string ReadArtdateMarker(std::string_view text);

// The complete BEREG marker of `pattern`; empty for an empty pattern.
std::string FormatBeregMarker(std::string_view pattern);

// The pattern of the first BEREG marker anywhere in `text` (result lines), white
// space trimmed and unescaped; the raw rest of the text when the marker has no
// closing (the text then stays as it is); empty without a marker. With `remove` a
// complete marker is cut out of the text, the bytes around it kept.
std::string ReadBeregMarker(std::string& text, bool remove);

// The same for a stored page: only a marker at the place where the program writes it
// counts; a page without one there reads as having none.
std::string ReadStoredBeregMarker(std::string& page, bool remove);

// The page with `insert` placed directly behind the '>' of its first html tag, or in
// front of the page when it has none (or the tag does not close).
std::string InsertAfterHtmlTag(std::string_view insert, std::string_view page);

// The page as it is stored: every BEREG opening it brought is defused, then the marker
// of `pattern` goes behind its html tag.
std::string MarkArticlePage(std::string_view page, std::string_view pattern);

// Gives the page a Content-Type declaration with `contentType` as its content unless
// it already declares one (http-equiv with the name in double, single or no quotes,
// any letter case). Sources 341, 345 and 402 always get the new one. It goes behind
// the head tag, else as a head element behind the html tag, else in front of the
// page. The value is attribute-escaped: a header value cannot add markup.
void InsertCharsetMeta(std::string& page, int sourceId, std::string_view contentType);

// The declaration itself, whatever the page declares already: behind the head tag,
// else as a head element behind the html tag, else in front of the page.
void InsertContentTypeDeclaration(std::string& page, std::string_view contentType);

}  // namespace cv
