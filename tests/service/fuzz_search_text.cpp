// Feeds arbitrary bytes to the search-text conversion and compares it with a plain
// byte-by-byte reading of the same rules, whole and cut in two pieces; then checks
// both searches against a naive search for a piece of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/search_text.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsNoCase(std::string_view text, size_t pos, std::string_view word) {
  // A pos past the end is refused before the subtraction, which is unsigned and would wrap to a
  // huge length.
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[pos + i]) != Lower(word[i])) return false;
  return true;
}

// The rules read one character at a time, as they are written down.
std::string Reference(std::string_view text, bool& inTag) {
  std::string out;
  for (size_t r = 0; r < text.size(); ++r) {
    const char c = cv::DecodeHtmlEntities(text, r, text[r]);
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    // out is new for each call, so a blank that opens the second piece is kept even after one that
    // closed the first: "a " and " b" together give "a  b".
    const bool lastBlank = !out.empty() && out.back() == ' ';
    if (c == '<') {
      if (!lastBlank && (StartsNoCase(text, r + 1, "BR") || StartsNoCase(text, r + 1, "/P"))) {
        out += ' ';
        inTag = true;
      } else if (StartsNoCase(text, r + 1, "SCRIPT")) {
        // In "<script>a</script>b" close is 9 and gt is 17, and the loop's ++r goes on at 18, the
        // b. Without a closing tag only the opening tag is skipped; without its '>' the rest of
        // the text is dropped.
        size_t close = std::string_view::npos;
        for (size_t at = text.find("</", r + 1); at != std::string_view::npos; at = text.find("</", at + 1))
          if (StartsNoCase(text, at + 2, "script")) {
            close = at;
            break;
          }
        if (close == std::string_view::npos) {
          inTag = true;
        } else {
          const size_t gt = text.find('>', close);
          if (gt == std::string_view::npos) break;
          r = gt;
        }
      } else {
        inTag = true;
      }
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!lastBlank) out += ' ';
    } else if (static_cast<unsigned char>(c) != 0xC2) {
      // The cast in the test above is needed where char is signed: a negative value would never
      // equal 0xC2.
      out += Lower(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t cut : {size, size / 2}) {
    bool tagA = false, tagB = false;
    std::string a1 = input.substr(0, cut), a2 = input.substr(cut);
    // tagA takes a tag left open in the first piece into the second, so the two calls must keep
    // this order.
    cv::HtmlToSearchText(a1, tagA);
    cv::HtmlToSearchText(a2, tagA);
    std::string b = Reference(input.substr(0, cut), tagB);
    b += Reference(input.substr(cut), tagB);
    if (a1 + a2 != b || tagA != tagB) __builtin_trap();
  }
  if (size >= 2) {
    const std::string_view text(input);
    const size_t m = 1 + data[0] % 6;
    // size / 3 is below size, so the word has at least one byte. From three bytes on it starts
    // inside the searched part and is found; with two it starts at byte 0, which the search leaves
    // out.
    const std::string_view word = text.substr(size / 3, m);
    const bool found = text.substr(1).find(word) != std::string_view::npos;
    if (cv::QuickSearch(size - 1, word.size(), input.data() + 1, word.data()) != found) __builtin_trap();
    if (cv::FindWholeWord(input.data() + 1, size - 1, word.data(), word.size(), false) != found) __builtin_trap();
    // A whole-word match is the stricter one, so it may fail where the naive search succeeds, but
    // not the reverse.
    if (cv::FindWholeWord(input.data() + 1, size - 1, word.data(), word.size(), true) && !found) __builtin_trap();
  }
  return 0;
}
