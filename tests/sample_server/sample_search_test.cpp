// The matching of a review's words by the local sample central server: one table of
// expressions against one text, for the words to find (terms side by side must all be
// present) and for the excluded words (any one of them excludes).
#include "sample_server/sample_search.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// "Città di Valdoria: energia solare sui tetti delle scuole, e-mail al sindaco."
const std::string kText =
    "Citt\xE0 di Valdoria: l'energia solare sui tetti delle scuole; un'e-mail al sindaco \"Rossi\" e all'assessore.";

struct Case {
  const char* expression;
  bool words;     // as the words to find
  bool excluded;  // as the excluded words
};

const Case kCases[] = {
    {"energia", true, true},
    {"ENERGIA", true, true},
    {"energie", false, false},                    // whole words only
    {"energia solare", true, true},               // both present
    {"energia eolica", false, true},              // side by side: all to find, any to exclude
    {"energia OR eolica", true, true},
    {"energia AND eolica", false, false},
    {"energia and eolica", false, false},         // operators in any letter case
    {"energia NOT eolica", true, true},
    {"energia NOT solare", false, true},          // excluded: "energia" alone is enough
    {"NOT eolica", true, true},
    {"(eolica OR solare) AND scuole", true, true},
    {"(eolica OR nucleare) AND scuole", false, false},  // an operator binds in both
    {"\"energia solare\"", true, true},           // a phrase, in order
    {"\"solare energia\"", false, false},
    {"\"tetti delle scuole\"", true, true},
    {"citta", true, true},                        // accents do not count
    {"CITT\xC0", true, true},
    {"sol*", true, true},                         // wildcards inside a term
    {"*olare", true, true},
    {"sc?ole", true, true},
    {"scu*x", false, false},
    {"e-mail", true, true},                       // a term of several words is a phrase
    {"\"mail e\"", false, false},
    {"l'energia", true, true},
    {"rossi", true, true},
    {"(energia OR", true, true},                  // malformed: read as far as it makes sense
    {"energia )) solare", true, true},
    {"AND energia", true, true},
    {"energia AND", true, true},
    {"NOT", false, false},
    {"", false, false},
    {"()", false, false},
    {"\"\"", false, false},
};

TEST(SampleSearch, ExpressionsAgainstOneText) {
  const std::vector<std::string> words = SearchWords(kText);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(SearchExpression::Parse(c.expression, SearchExpression::Adjacent::kAll).Matches(words), c.words);
    EXPECT_EQ(SearchExpression::Parse(c.expression, SearchExpression::Adjacent::kAny).Matches(words), c.excluded);
  }
}

TEST(SampleSearch, OccurrencesCountTheTermsFoundAndNotTheExcludedOnes) {
  const std::vector<std::string> words = SearchWords("sole e sole e luna; sole");
  EXPECT_EQ(SearchExpression::Parse("sole", SearchExpression::Adjacent::kAll).Occurrences(words), 3);
  EXPECT_EQ(SearchExpression::Parse("sole luna", SearchExpression::Adjacent::kAll).Occurrences(words), 4);
  EXPECT_EQ(SearchExpression::Parse("sole NOT luna", SearchExpression::Adjacent::kAll).Occurrences(words), 3);
  EXPECT_TRUE(SearchExpression::Parse("  ", SearchExpression::Adjacent::kAll).Empty());
}

}  // namespace
}  // namespace cv
