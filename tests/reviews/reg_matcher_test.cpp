// The regular-expression dialect: matching, groups and labels, case folding, the
// error table and the limits that keep server patterns from hanging a search.
#include "reviews/reg_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "golden.h"

namespace cv {
namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool ignoreCase;
  const char* subject;
  int offset;  // of the whole match; -1 = no match
  int length;
  int group = 0;              // a group to check as well
  const char* groupText = nullptr;
};

const MatchCase kMatchCases[] = {
    // Shortest-first repetition of single characters, longest-first of groups.
    {"star takes the fewest: empty at 0", "a*", false, "aaa", 0, 0},
    {"plus takes one", "a+", false, "aaa", 0, 1},
    {"group plus takes all, group is the last", "(a)+", false, "aaa", 0, 3, 1, "a"},
    {"dot star stops at the first closing tag", "<script[^>]*>.*</script[^>]*>", false,
     "x<script a>1</script><p>y<script>2</script>", 1, 20},
    {"comment up to the first hyphen bracket", "<!--.*->", false, "a<!-- b -> c --> d", 1, 9},
    {"star before a literal jumps to it", ".*abc", false, "xxabcabc", 0, 5},
    {"run split before star", "abc*", false, "abd", 0, 2},
    {"run split keeps the rest", "abc+", false, "abccc", 0, 3},
    {"group star backs off", "(ab)*a", false, "ababx", 0, 3, 1, "ab"},
    {"optional atom is tried first", "ab?", false, "abb", 0, 2},
    {"optional group", "x(ab)?y", false, "xy xaby", 0, 2},
    {"empty alternative makes a group optional", "x(ab|)y", false, "xaby", 0, 4, 1, "ab"},
    {"alternatives left to right", "ab|a", false, "ab", 0, 2},
    {"alternatives left to right, first wins", "a|ab", false, "ab", 0, 1},
    {"caret only at the start", "a|^b", false, "cb", -1, 0},
    {"caret at the start", "a|^b", false, "bc", 0, 1},
    {"dollar at the end", "b$", false, "abab", 3, 1},
    {"dot matches line breaks", "a.b", false, "a\nb", 0, 3},
    {"empty pattern matches at 0", "", false, "abc", 0, 0},
    {"end position is tried", "$", false, "abc", 3, 0},
    // Sets.
    {"backslash hyphen: hyphen", "[\\-]", false, "x-", 1, 1},
    {"backslash hyphen: backslash", "[\\-]", false, "x\\", 1, 1},
    {"final hyphen is a member", "[a-]", false, "x-", 1, 1},
    {"leading bracket is a member", "[]a]+", false, "x]a]", 1, 1},
    {"negated set", "[^a-c]+", false, "abcd", 3, 1},
    {"accented range", "[\xE0-\xF9]", false, "citt\xE8", 4, 1},
    {"set does not match the end", "[^a]", false, "aaa", -1, 0},
    // Word tests and classes.
    {"word start after a blank", "\\<roma", false, "aroma roma", 6, 4},
    {"word start not inside a word", "\\<roma", false, "aroma", -1, 0},
    {"word end before a blank", "roma\\>", false, "romano roma x", 7, 4},
    {"word end at the subject's end", "roma\\>", false, "la roma", 3, 4},
    {"whole word drops a final hyphen", "\\w", false, "post-war- x", 0, 8},
    {"whole word after an underscore", "\\w", false, "_abc", 1, 3},
    {"whole word not inside a word", "b\\w", false, "ab", -1, 0},
    {"word char: first of two letters", "\\c", false, "ab", 0, 1},
    {"word char: never the last character", "\\c$", false, "ab", -1, 0},
    {"word char: second letter before a stop", "\\c\\.", false, "ab.", 1, 2},
    {"word char run stops before the last", "\\c+", false, "abc", 0, 1},
    {"space class: blank", "ab\\s", false, "ab c", 0, 3},
    {"space class: carriage return", "ab\\s", false, "ab\r", 0, 3},
    {"space class: line feed", "ab\\s", false, "ab\n", 0, 3},
    {"space class: tab", "ab\\s", false, "ab\t", 0, 3},
    {"space class: not a stop", "ab\\s", false, "ab.", -1, 0},
    {"non-space class", "\\S+", false, "  x", 2, 1},
    {"escaped dot is literal", "a\\.b", false, "axb a.b", 4, 3},
    {"escaped parenthesis", "\\(x\\)", false, "f(x)", 1, 3},
    {"newline in a literal", "a\nb", false, "a\nb", 0, 3},
    // Labels.
    {"label is not part of the pattern", "<title>([^<]+)=titolo=<", false,
     "<title>Roma</title>", 0, 12, 1, "Roma"},
    {"escaped parenthesis does not shift numbers", "\\((x+)=n=\\)", false, "(xx)", 0, 4, 1, "xx"},
    // Case-insensitive mode.
    {"style block in mixed case", "<STYLE[^>]*>.*(</STYLE)[^>]*>", true,
     "<Style type=x>p{}</sTyLe >z", 0, 26, 1, "</sTyLe"},
    {"sharp s and y diaeresis match each other", "stra\xDF" "e", true, "STRA\xFF" "E", 0, 6},
    {"folded subject: capitals are letters", "[^0-9_a-z]", true, "abcD1-", 5, 1},
    {"escape folds too: \\S reads as \\s", "a\\Sb", true, "a b", 0, 3},
    // Repetition of the whole-word atom cannot be counted.
    {"whole word star matches empty", "x\\w*", false, "xabc", 0, 1},
    {"whole word plus never matches", "\\w+", false, "abc", -1, 0},
};

TEST(RegMatcher, Cases) {
  for (const auto& c : kMatchCases) {
    CRegMatcher m(c.pattern, c.ignoreCase);
    EXPECT_EQ(m.CompileError(), 0) << c.name;
    const bool found = m.Search(c.subject);
    EXPECT_EQ(found, c.offset >= 0) << c.name;
    if (!found || c.offset < 0) continue;
    EXPECT_EQ(m.GroupOffset(0), c.offset) << c.name;
    EXPECT_EQ(m.GroupLength(0), c.length) << c.name;
    EXPECT_EQ(m.GroupText(0), std::string(c.subject).substr(c.offset, c.length)) << c.name;
    if (c.groupText) {
      EXPECT_EQ(m.GroupText(c.group), c.groupText) << c.name;
    }
  }
}

TEST(RegMatcher, GroupSpans) {
  CRegMatcher m("(a)+", false);
  ASSERT_TRUE(m.Search("xaaa"));
  EXPECT_EQ(m.GroupOffset(1), 3);  // the last repetition
  EXPECT_EQ(m.GroupLength(1), 1);
  EXPECT_EQ(m.GroupOffset(12), m.GroupOffset(9));  // above 9 reads as 9
  EXPECT_EQ(m.GroupOffset(9), -1);
  EXPECT_EQ(m.GroupLength(9), 0);
  EXPECT_EQ(m.GroupText(9), "");
  EXPECT_FALSE(m.Search("bbb"));
  EXPECT_EQ(m.GroupOffset(0), -1);
  EXPECT_EQ(m.GroupText(0), "");
}

TEST(RegMatcher, GroupNames) {
  CRegMatcher m("name=(\"|)(.+)=name=(\"| )", false);
  EXPECT_EQ(m.GroupNumber("name"), 2);
  EXPECT_EQ(m.GroupNumber("other"), 0);
  ASSERT_TRUE(m.Search("<input name=\"user\" >"));
  EXPECT_EQ(m.GroupText(2), "user");
  // The third parenthesis named "ctype"; a later definition replaces the earlier.
  CRegMatcher ct("(a)(b)(c)=ctype=(d)=x=(e)=x=", false);
  EXPECT_EQ(ct.GroupNumber("ctype"), 3);
  EXPECT_EQ(ct.GroupNumber("x"), 5);
  ASSERT_TRUE(ct.Search("abcde"));
  // A "(" inside a set counts for the labels as it always did.
  CRegMatcher set("[(](x)=n=", false);
  EXPECT_EQ(set.GroupNumber("n"), 2);
}

TEST(RegMatcher, SearchFromAnOffset) {
  CRegMatcher m("\\<roma", false);
  ASSERT_TRUE(m.Search("aroma roma roma", 1));
  EXPECT_EQ(m.GroupOffset(0), 6);
  ASSERT_TRUE(m.Search("aroma roma roma", 7));
  EXPECT_EQ(m.GroupOffset(0), 11);
  EXPECT_FALSE(m.Search("aroma", 99));
  CRegMatcher anchored("^a", false);
  EXPECT_FALSE(anchored.Search("aa", 1));
}

TEST(RegMatcher, CaseInsensitiveSearchLeavesTheSubjectAlone) {
  // A string literal lives in read-only memory: a write would crash the test.
  static const char* const kSubject = "<HTML><STYLE>x</STYLE>";
  CRegMatcher m("<style>.*</style>", true);
  ASSERT_TRUE(m.Search(kSubject));
  EXPECT_EQ(m.GroupText(0), "<STYLE>x</STYLE>");  // the caller's letters
  EXPECT_STREQ(kSubject, "<HTML><STYLE>x</STYLE>");
}

struct ErrorCase {
  const char* pattern;
  int code;
};

const ErrorCase kErrorCases[] = {
    {"a**", 17},  {"a*?", 17},    {"*a", 21},   {"a|+b", 21},   {"(*a)", 21},
    {"(a", 13},   {"a)", 14},     {"a\\", 22},  {"[abc", 19},   {"(a|)*", 16},
    {"\\<*", 16}, {"^+", 16},     {"[z-a]", 18}, {"[a-\xE9]", 18},
    {"(((((((((((a)))))))))))", 12}, {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", 12},
};

TEST(RegMatcher, CompileErrors) {
  for (const auto& c : kErrorCases) {
    CRegMatcher m(c.pattern, false);
    EXPECT_EQ(m.CompileError(), c.code) << c.pattern;
    EXPECT_FALSE(m.Search("aaaa (a) bbbb")) << c.pattern;
    EXPECT_EQ(m.ErrorText(), "corrupted regexp") << c.pattern;
  }
  CRegMatcher nine("(a)(b)(c)(d)(e)(f)(g)(h)(i)", false);
  EXPECT_EQ(nine.CompileError(), 0);
  CRegMatcher null(static_cast<const char*>(nullptr), false);
  EXPECT_EQ(null.CompileError(), 10);
  EXPECT_FALSE(null.Search("x"));
  CRegMatcher ok("a", false);
  EXPECT_FALSE(ok.Search(static_cast<const char*>(nullptr)));
  EXPECT_EQ(ok.ErrorText(), "NULL argument to regexec");
}

TEST(RegMatcher, ErrorMessages) {
  EXPECT_STREQ(RegErrorMessage(11), "regexp too big");
  EXPECT_STREQ(RegErrorMessage(20), "internal error: \\0|) unexpected");
  EXPECT_STREQ(RegErrorMessage(22), "trailing \\");
  EXPECT_STREQ(RegErrorMessage(24), "NULL regexp");
  EXPECT_STREQ(RegErrorMessage(99), "Unknown error");
  EXPECT_STREQ(RegErrorMessage(0), "Unknown error");
  CRegMatcher w("\\w+", false);
  EXPECT_FALSE(w.Search("abc"));
  EXPECT_EQ(w.ErrorText(), "internal error: bad call of regrepeat");
}

TEST(RegMatcher, ProgramSizeLimit) {
  std::string big(40000, 'a');
  CRegMatcher m(big, false);
  EXPECT_EQ(m.CompileError(), 11);
  std::string fits(30000, 'a');
  CRegMatcher ok(fits, false);
  EXPECT_EQ(ok.CompileError(), 0);
  EXPECT_TRUE(ok.Search(fits + "b"));
}

// Server patterns run on whole pages: an exponential pattern or a deep loop must end
// as "no match" within its budget, never hang or overflow the stack.
TEST(RegMatcher, LimitsEndRunawaySearches) {
  const std::string as(40, 'a');
  CRegMatcher exponential("(a|aa)+(b|c)+d", false);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(exponential.Search(as + "x"));
  EXPECT_TRUE(exponential.LimitHit());
  EXPECT_EQ(exponential.ErrorText(), "match step or depth limit exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));

  std::string pairs;
  for (int i = 0; i < 200000; ++i) pairs += "ab";
  CRegMatcher deep("(ab)*x", false);
  EXPECT_FALSE(deep.Search(pairs + "x"));  // would need 200000 nested frames
  EXPECT_TRUE(deep.LimitHit());

  CRegMatcher small("(ab)*x", false);
  EXPECT_TRUE(small.Search("ababx"));
  EXPECT_FALSE(small.LimitHit());

  CRegMatcher tight("a.*z", false);
  tight.SetLimits(50, 0);
  EXPECT_FALSE(tight.Search(std::string(5000, 'a').c_str()));
  EXPECT_TRUE(tight.LimitHit());
}

TEST(RegMatcher, RegionOfARealPage) {
  const std::string page = test::ReadFixture("pages/quotidiano.html");
  CRegMatcher region("<div class=\"articolo\">(.*)=articolo=<div class=\"fine\">", true);
  ASSERT_TRUE(region.Search(page));
  const int g = region.GroupNumber("articolo");
  EXPECT_EQ(g, 1);
  const std::string body = region.GroupText(g);
  EXPECT_EQ(body.find("<h1>L'inflazione"), 1u);
  EXPECT_NE(body.find("Nessun allarme"), std::string::npos);
  EXPECT_EQ(body.find("class=\"fine\""), std::string::npos);
  // The search-and-cut loop used to remove blocks.
  std::string cut = page;
  CRegMatcher script("<SCRIPT[^>]*>.*</SCRIPT[^>]*>", true);
  int removed = 0;
  while (script.Search(cut)) {
    cut.erase(static_cast<size_t>(script.GroupOffset(0)), static_cast<size_t>(script.GroupLength(0)));
    ++removed;
  }
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(cut.find("document.write"), std::string::npos);
  CRegMatcher title("<title>([^<]+)=titolo=<", true);
  ASSERT_TRUE(title.Search(page));
  EXPECT_EQ(title.GroupText(title.GroupNumber("titolo")),
            "Economia: l'inflazione torna a salire - Il Quotidiano");
}

}  // namespace
}  // namespace cv
