// The text side of the article search: a published page becomes search text (tags
// and scripts dropped, entities and two-byte UTF-8 Latin letters decoded to their
// code-page byte, runs of blanks collapsed, ASCII letters in lower case), which is
// then searched for a phrase, as a plain byte string (Sunday's quick search) or as a
// whole word. All texts are bytes of code page 1252.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cv {

// The character at `pos` of `text` with an entity ("&eacute;", "&#32;", ...) or a
// 0xC3 pair decoded: on success `pos` moves to the last byte used (the ';' or the
// second byte); otherwise `c` comes back and `pos` stays. An '&' starts an entity
// only when a ';' follows within its next seven characters and the name up to and
// including it is known.
char DecodeHtmlEntities(std::string_view text, size_t& pos, char c);

// Turns HTML into search text in place. `inTag` carries whether the text ends inside
// a tag, so a page can be fed in pieces.
void HtmlToSearchText(std::string& text, bool& inTag);
// The same conversion one byte at a time, without the block copy of plain text that
// HtmlToSearchText uses: the reference it must agree with.
void HtmlToSearchTextByteWise(std::string& text, bool& inTag);

// True when `word` occurs in the first `length` bytes of `text`; with `whole`, only
// where neither the byte before nor the byte after it is an ASCII letter or digit.
// An empty word is always found.
bool FindWholeWord(const char* text, size_t length, const char* word, size_t wordLength, bool whole);

// True for a word of ASCII letters and digits in lower case only (not empty).
bool IsPlainWord(std::string_view word);
// False only when the search text that HtmlToSearchText makes of `page` cannot hold
// `word`, a plain word (IsPlainWord): a quick look at the page as it is, which spares
// the conversion of most pages a rare word is not in.
bool MayHoldWord(std::string_view page, std::string_view word);

// Sunday's quick search: true when the `m` bytes of `pattern` occur in the `n` bytes
// of `text`.
bool QuickSearch(size_t n, size_t m, const char* text, const char* pattern);

}  // namespace cv
