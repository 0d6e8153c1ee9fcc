// The parts of the pages whose weight lies before their text, as the cut of a page too
// large to show or print whole meets them: a style of 4.6 MB (for a page's head), 5 MB
// of words (an attribute value, a comment), and the thirty short paragraphs of text
// that follow them, "Paragrafo n della notizia.".
#pragma once
#include <string>

namespace cv::test {

inline std::string MegabytesOfStyle() {
  std::string style = "<style>";
  while (style.size() < (4600u << 10)) style += ".c" + std::to_string(style.size()) + "{color:red}\n";
  return style + "</style>";
}

inline std::string MegabytesOfWords() {
  std::string words;
  while (words.size() < (5u << 20)) words += "parole della notizia ";
  return words;
}

inline std::string ParagraphText(int n) { return "Paragrafo " + std::to_string(n) + " della notizia."; }

inline std::string ThirtyParagraphs() {
  std::string paragraphs;
  for (int n = 1; n <= 30; ++n) paragraphs += "<p>" + ParagraphText(n) + "</p>\n";
  return paragraphs;
}

}  // namespace cv::test
