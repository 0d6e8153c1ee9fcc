// How the local sample central server matches a review's words against its articles.
// A review's words are written as the review sheet explains them: terms, exact
// phrases between double quotes, the wildcard "*" (any letters) inside a term, the
// operators AND, OR and NOT (in any letter case) and parentheses. Terms side by side
// without an operator must all be present for the words to find, and any one of them
// excludes an article for the excluded words. Words are compared without regard to
// letter case or accents ("citta" finds "Città"), whole words only. A malformed
// expression is read as far as it makes sense: a parenthesis left open closes at the
// end, a stray closing one and an operator without its operand are passed over.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// The words of a text in code page 1252, folded for comparison.
std::vector<std::string> SearchWords(std::string_view text);

class SearchExpression {
 public:
  // What terms side by side without an operator mean.
  enum class Adjacent { kAll, kAny };

  static SearchExpression Parse(std::string_view text, Adjacent adjacent);
  // True when the text held no term at all.
  bool Empty() const { return root_ == nullptr; }
  // Whether the folded words satisfy the expression.
  bool Matches(const std::vector<std::string>& words) const;
  // How often the expression's terms and phrases (those not under a NOT) occur.
  int Occurrences(const std::vector<std::string>& words) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
};

}  // namespace cv
