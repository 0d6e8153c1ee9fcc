// The abstract of an article page: the first substantial paragraph of its body, with
// the headline, navigation, scripts and styles left out, continued by the next
// paragraphs up to a set length and cut at a word boundary with "...". The CSV
// export, publishing and the article data dialog show it beside each article.
//
// Character classes here are those of the C library without a locale, by table
// (ASCII letters and digits, ASCII punctuation, the six white-space characters), never
// the user's locale; lower-casing changes only "A" to "Z". Text is code page 1252.
// Every function works on copies of its arguments.
#pragma once
#include <string>
#include <string_view>

namespace cv {

// The abstract, `maxChars` long at most (plus "..."); the overload without it reads
// "nAbstractChars" of the settings (0 means 280).
std::string ExtractArticleText(std::string_view page, std::string_view title, int maxChars);
std::string ExtractArticleText(std::string_view page, std::string_view title);

// The position of `what` in `text`, or -1, after both were lower-cased and, in the
// text only, each CR LF pair and then each remaining CR or LF became one blank.
int FindFoldedText(std::string_view text, std::string_view what);

// A text that begins with "(" or "[" loses everything up to the first ")" or "]" and
// the blanks, line ends and ".,-()[]^~<>!=" that follow it; without the closing
// bracket, or beginning otherwise, the text comes back as it is.
std::string SkipLeadingBracket(std::string_view text);

}  // namespace cv
