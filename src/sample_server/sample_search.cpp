/*
 * Turns a search text into a tree and tests lists of words against it. Tokens cuts the text into
 * words, operators and parentheses; Parser builds the Nodes by recursive descent, from Or through
 * And to Unary, which goes back to Or inside parentheses; Evaluate and Occurrences walk the
 * finished tree. Search terms and article texts are both split and folded by Words, so they can be
 * compared byte by byte; the lists handed to Matches and Occurrences must therefore come from
 * SearchWords.
 */
#include "sample_server/sample_search.h"

#include "reviews/text_tables.h"

namespace cv {

// kWords uses only `words`; kAnd and kOr have exactly two parts, kNot exactly one, and Evaluate
// indexes them on that promise. Nodes are const once built, so copies of an expression can share
// one tree.
struct SearchExpression::Node {
  enum Kind { kWords, kAnd, kOr, kNot } kind = kWords;
  // kWords: one word (a term, maybe with wildcards) or several in a row (a phrase).
  std::vector<std::string> words;
  std::vector<std::shared_ptr<const Node>> parts;
};

namespace {

using Node = SearchExpression::Node;
using NodePtr = std::shared_ptr<const Node>;

// Lower case without accents, for the letters of code page 1252.
char FoldLetter(char c) {
  const unsigned char folded = g_FoldTable[static_cast<unsigned char>(c)];
  // Indexed by the letter's distance from 0xE0: 0xE8, an e with a grave accent, is at index 8, an
  // 'e'. The '/' only holds the place of 0xF7, the division sign, which the test below leaves as
  // it is.
  static constexpr char kPlain[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // 0xE0 to 0xFF
  return folded >= 0xE0 && folded != 0xF7 ? kPlain[folded - 0xE0] : static_cast<char>(folded);
}

bool IsWordChar(char c) { return InTable(g_WordStartTable, c); }
bool IsWildcard(char c) { return c == '*' || c == '?'; }

// The words of a text; with `wildcards`, '*' and '?' belong to the words.
std::vector<std::string> Words(std::string_view text, bool wildcards) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (IsWordChar(c) || (wildcards && IsWildcard(c))) {
      word += FoldLetter(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// '*' any run of characters, '?' one character.
bool Glob(std::string_view pattern, std::string_view word) {
  // `star` is the place of the last '*' met and `mark` the end of the run it covers so far. On a
  // mismatch that run grows by one character and matching resumes after the star. With "c*a" and
  // "casa" the star first covers nothing, then "a", then "as", and the last 'a' fits.
  size_t p = 0, w = 0, star = std::string_view::npos, mark = 0;
  while (w < word.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == word[w])) {
      ++p;
      ++w;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = w;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      w = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The word is used up, so the pattern matches only if nothing but stars was left of it.
  return p == pattern.size();
}

bool WordMatches(const std::string& pattern, const std::string& word) {
  for (const char c : pattern)
    if (IsWildcard(c)) return Glob(pattern, word);
  return pattern == word;
}

// Where the words of a term or phrase occur in the text, counted.
int CountWords(const std::vector<std::string>& needle, const std::vector<std::string>& words) {
  int count = 0;
  // An empty needle would otherwise match at every position.
  if (needle.empty() || needle.size() > words.size()) return 0;
  // Every starting position is tried, so overlapping finds count: the phrase "a a" occurs twice in
  // "a a a".
  for (size_t at = 0; at + needle.size() <= words.size(); ++at) {
    bool all = true;
    for (size_t k = 0; all && k < needle.size(); ++k) all = WordMatches(needle[k], words[at + k]);
    if (all) ++count;
  }
  return count;
}

struct Token {
  enum Kind { kWords, kAnd, kOr, kNot, kOpen, kClose, kEnd } kind = kEnd;
  std::vector<std::string> words;
};

std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(' || c == ')') {
      tokens.push_back({c == '(' ? Token::kOpen : Token::kClose, {}});
      ++i;
    } else if (c == '"') {
      // A quote left open takes the rest of the text as its phrase. AND, OR and NOT inside quotes
      // remain ordinary words.
      const size_t close = text.find('"', i + 1);
      const std::string_view phrase = text.substr(i + 1, close == std::string_view::npos ? close : close - i - 1);
      if (auto words = Words(phrase, true); !words.empty()) tokens.push_back({Token::kWords, std::move(words)});
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else if (IsWordChar(c) || IsWildcard(c) || c == '-' || c == '\'' || c == '.' || c == '&' || c == '@') {
      size_t end = i;
      // The run ends only at a space, a parenthesis or a quote. If a sign inside it is no word
      // character, the run splits into several words in a single token, which then match as a
      // phrase.
      while (end < text.size() && text[end] != '(' && text[end] != ')' && text[end] != '"' && !InTable(g_SpaceTable, text[end]))
        ++end;
      const std::string_view bare = text.substr(i, end - i);
      std::string upper;
      for (const char b : bare) upper += static_cast<char>(g_UpperCaseMap[static_cast<unsigned char>(b)]);
      if (upper == "AND") {
        tokens.push_back({Token::kAnd, {}});
      } else if (upper == "OR") {
        tokens.push_back({Token::kOr, {}});
      } else if (upper == "NOT") {
        tokens.push_back({Token::kNot, {}});
      } else if (auto words = Words(bare, true); !words.empty()) {
        tokens.push_back({Token::kWords, std::move(words)});
      }
      i = end;
    } else {
      ++i;
    }
  }
  // The closing kEnd lets Peek look at the current token without a bounds check, as the parser
  // does not step past it.
  tokens.push_back({Token::kEnd, {}});
  return tokens;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, SearchExpression::Adjacent adjacent)
      : tokens_(std::move(tokens)), adjacent_(adjacent) {}

  // Each round moves at_ forward, so the loop ends for any input. In "a) b" the first round reads
  // a and skips the parenthesis, and the second joins b as if the two stood side by side.
  NodePtr Expression() {
    NodePtr result;
    while (Peek() != Token::kEnd) {
      const size_t before = at_;
      result = Join(Adjacency(), result, Or());
      if (at_ == before || Peek() == Token::kClose) ++at_;  // a stray closing parenthesis or operator
    }
    return result;
  }

 private:
  Token::Kind Peek() const { return tokens_[at_].kind; }
  // How parts that a stray token left apart are joined: as terms side by side are.
  Node::Kind Adjacency() const { return adjacent_ == SearchExpression::Adjacent::kAll ? Node::kAnd : Node::kOr; }
  bool StartsOperand() const {
    const Token::Kind k = Peek();
    return k == Token::kWords || k == Token::kOpen || k == Token::kNot;
  }

  // A missing side yields the other one alone, so "a AND" means just a, and nodes with a null part
  // are not made.
  static NodePtr Join(Node::Kind kind, NodePtr a, NodePtr b) {
    if (!a) return b;
    if (!b) return a;
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->parts = {std::move(a), std::move(b)};
    return node;
  }

  // OR binds weakest: "a OR b AND c" is a OR (b AND c). Under kAny, terms side by side are joined
  // at this level too, so "a b AND c" reads the same way.
  NodePtr Or() {
    NodePtr left = And();
    while (true) {
      if (Peek() == Token::kOr) {
        ++at_;
        left = Join(Node::kOr, left, And());
      } else if (adjacent_ == SearchExpression::Adjacent::kAny && StartsOperand()) {
        left = Join(Node::kOr, left, And());
      } else {
        return left;
      }
    }
  }

  // Under kAll, terms side by side bind as tightly as AND: "a b OR c" is (a AND b) OR c.
  NodePtr And() {
    NodePtr left = Unary();
    while (true) {
      if (Peek() == Token::kAnd) {
        ++at_;
        left = Join(Node::kAnd, left, Unary());
      } else if (adjacent_ == SearchExpression::Adjacent::kAll && StartsOperand()) {
        left = Join(Node::kAnd, left, Unary());
      } else {
        return left;
      }
    }
  }

  // NOT takes just the next operand: under kAll, "NOT a b" is (NOT a) AND b. A NOT without an
  // operand vanishes.
  NodePtr Unary() {
    if (Peek() == Token::kNot) {
      ++at_;
      NodePtr operand = Unary();
      if (!operand) return nullptr;
      auto node = std::make_shared<Node>();
      node->kind = Node::kNot;
      node->parts = {std::move(operand)};
      return node;
    }
    if (Peek() == Token::kOpen) {
      ++at_;
      NodePtr inner;
      while (Peek() != Token::kClose && Peek() != Token::kEnd) {
        const size_t before = at_;
        inner = Join(Adjacency(), inner, Or());
        if (at_ == before) ++at_;  // an operator without its operand
      }
      // At the end of the text there is nothing to step over: the open parenthesis simply closes
      // there.
      if (Peek() == Token::kClose) ++at_;
      return inner;
    }
    if (Peek() == Token::kWords) {
      auto node = std::make_shared<Node>();
      node->words = tokens_[at_++].words;
      return node;
    }
    return nullptr;  // an operator where an operand belongs: left for the caller to pass over
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  SearchExpression::Adjacent adjacent_;
};

bool Evaluate(const Node& node, const std::vector<std::string>& words) {
  switch (node.kind) {
    case Node::kWords: return CountWords(node.words, words) > 0;
    case Node::kAnd: return Evaluate(*node.parts[0], words) && Evaluate(*node.parts[1], words);
    case Node::kOr: return Evaluate(*node.parts[0], words) || Evaluate(*node.parts[1], words);
    case Node::kNot: return !Evaluate(*node.parts[0], words);
  }
  return false;
}

// Counts both sides of an OR and does not ask whether the expression matches: for "roma OR lazio",
// two of the first and one of the second give 3. The sum can be above 0 where Matches is false.
int Occurrences(const Node& node, const std::vector<std::string>& words) {
  if (node.kind == Node::kNot) return 0;
  if (node.kind == Node::kWords) return CountWords(node.words, words);
  int sum = 0;
  for (const auto& part : node.parts) sum += Occurrences(*part, words);
  return sum;
}

}  // namespace

std::vector<std::string> SearchWords(std::string_view text) { return Words(text, false); }

SearchExpression SearchExpression::Parse(std::string_view text, Adjacent adjacent) {
  SearchExpression e;
  Parser parser(Tokens(text), adjacent);
  e.root_ = parser.Expression();
  return e;
}

// An empty expression matches nothing; a caller for whom no words means no limit must ask Empty()
// first.
bool SearchExpression::Matches(const std::vector<std::string>& words) const {
  return root_ && Evaluate(*root_, words);
}

int SearchExpression::Occurrences(const std::vector<std::string>& words) const {
  // The cv:: is needed because the member function hides the free one of the same name.
  return root_ ? cv::Occurrences(*root_, words) : 0;
}

}  // namespace cv
