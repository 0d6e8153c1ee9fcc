// Find in the archive without tables: the match modes, the plain text a search looks
// at, and the stop handshake.
#include "reviews/find_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace cv {
namespace {

struct MatchCase {
  const char* name;
  const char* text;     // as typed
  FindOptions options;  // caseSensitive, wildcards, wholeWords, htmlCode
  const char* subject;
  bool match;
};

constexpr FindOptions kPlain{};
constexpr FindOptions kCase{true, false, false, false};
constexpr FindOptions kWord{false, false, true, false};
constexpr FindOptions kWordCase{true, false, true, false};
constexpr FindOptions kWild{false, true, false, false};
constexpr FindOptions kWildCase{true, true, false, false};
constexpr FindOptions kWildWord{false, true, true, false};

const MatchCase kMatchCases[] = {
    {"plain: any letter case", "Roma", kPlain, "a ROMA oggi", true},
    {"plain: inside a longer word", "rom", kPlain, "romano", true},
    {"plain: absent", "milano", kPlain, "roma e napoli", false},
    {"plain: accented letters fold", "\xC8 stato", kPlain, "ci\xF2 \xE8 stato detto", true},
    {"case: capitals differ", "Roma", kCase, "a roma oggi", false},
    {"case: exact", "Roma", kCase, "a Roma oggi", true},
    {"literal: the dot is a dot", "3.5", kPlain, "tasso al 345%", false},
    {"literal: the dot found", "3.5", kPlain, "tasso al 3.5%", true},
    {"literal: C++ finds C++", "C++", kPlain, "scritto in C++ moderno", true},
    {"literal: brackets and bar", "[a|b]*", kPlain, "x [a|b]* y", true},
    {"literal: a backslash", "a\\b", kPlain, "path a\\b here", true},
    {"word: between blanks", "roma", kWord, "da roma a", true},
    {"word: between punctuation", "roma", kWord, "(roma).", true},
    {"word: not inside a longer word", "roma", kWord, "romano e aroma", false},
    {"word: at the very start", "roma", kWord, "roma caput mundi", true},
    {"word: at the very end", "roma", kWord, "caput mundi roma", true},
    {"word: the whole text", "roma", kWord, "roma", true},
    {"word: a later occurrence is whole", "roma", kWord, "romano, poi roma", true},
    {"word: digits and underscore join words", "roma", kWord, "roma2 _roma", false},
    {"word: accented letters join words", "citt", kWord, "citt\xE0 citt\xC0", false},
    {"word case: a capital next to the word is a letter", "roma", kWordCase, "Xroma", false},
    {"word case: ROMA is not roma, the later roma is", "roma", kWordCase, "ROMA roma", true},
    {"word: C++ as a whole word", "C++", kWord, "in C++ e", true},
    {"word: C++ at the end", "C++", kWord, "linguaggio C++", true},
    {"wildcards: a dot is any character", "3.5", kWild, "tasso al 345%", true},
    {"wildcards: a set", "r[ao]ma", kWild, "la rAma", true},
    {"wildcards: case-sensitive", "R.ma", kWildCase, "la roma", false},
    {"wildcards: alternatives", "milano|napoli", kWild, "da Napoli", true},
    {"wildcards and words: inside a word", "r.ma", kWildWord, "aroma", false},
    {"wildcards and words: at both ends", "r.ma", kWildWord, "rima", true},
    {"wildcards and words: alternatives stay whole words", "ab|cd", kWildWord, "xcd", false},
    {"wildcards and words: an alternative as a word", "ab|cd", kWildWord, "xab cd", true},
    {"empty text finds nothing", "", kPlain, "anything", false},
};

TEST(FindMatch, EveryModeFindsWhatItShould) {
  for (const MatchCase& c : kMatchCases) {
    FindMatcher m(c.text, c.options);
    ASSERT_EQ(m.CompileError(), 0) << c.name;
    EXPECT_EQ(m.Matches(c.subject, false), c.match) << c.name;
    // A subject folded beforehand gives the same answer when letter case is ignored.
    if (!c.options.caseSensitive) {
      std::string folded = c.subject;
      int tag = 0;
      HtmlToText(tag, folded, true);
      EXPECT_EQ(m.Matches(folded, true), c.match) << c.name << " (folded subject)";
    }
  }
}

TEST(FindMatch, APatternThatDoesNotCompileIsReported) {
  FindMatcher m("ab(c", kWild);
  EXPECT_NE(m.CompileError(), 0);
  EXPECT_FALSE(m.ErrorText().empty());
  EXPECT_FALSE(m.Matches("ab(c", false));
  // Without wildcards the same text is literal and fine.
  FindMatcher literal("ab(c", kPlain);
  EXPECT_EQ(literal.CompileError(), 0);
  EXPECT_TRUE(literal.Matches("xab(cx", false));
}

struct TextCase {
  const char* name;
  const char* page;
  bool fold;
  const char* text;
};

const TextCase kTextCases[] = {
    {"tags dropped", "<p class=\"a\">Uno</p><p>due</p>", false, "Unodue"},
    {"BR leaves a blank", "uno<br>due<BR/>tre", false, "uno due tre"},
    {"white space collapses", "uno \r\n\t due", false, "uno due"},
    {"references decoded", "caff&egrave; &amp; t&#232;", false, "caff\xE8 & t\xE8"},
    {"a decoded lt opens no tag", "a &#60; b &#62; c", false, "a < b > c"},
    {"UTF-8 sequences become one character", "citt\xC3\xA0 \xE2\x80\x99", false, "citt\xE0 \x92"},
    {"a stray C2 is dropped", "a\xC2 b", false, "a b"},
    {"folded", "ROMA \xC8", true, "roma \xE8"},
    {"script text stays (cut beforehand when wanted)", "<script>var x;</script>t", false, "var x;t"},
    {"a tag without end hides the rest", "vis<b hidden", false, "vis"},
};

TEST(FindPlainText, PagesBecomePlainText) {
  for (const TextCase& c : kTextCases) {
    std::string text = c.page;
    int tag = 0;
    HtmlToText(tag, text, c.fold);
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST(FindPlainText, TheTagStateCarriesAcrossPieces) {
  std::string first = "uno <b clas", second = "s=\"x\">due";
  int tag = 0;
  HtmlToText(tag, first, false);
  EXPECT_EQ(tag, 1);
  HtmlToText(tag, second, false);
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(first + second, "uno due");
}

TEST(FindRun, OnlyOneSearchRunsAndAStopWaitsForItsWorker) {
  uint64_t first = 0, second = 0;
  ASSERT_TRUE(BeginFindRun(&first));
  EXPECT_FALSE(BeginFindRun(&second));
  EXPECT_EQ(g_FindRunning.load(), 1);
  std::atomic<bool> workerLeft{false};
  std::thread worker([&] {
    while (!FindStopRequested()) std::this_thread::yield();
    workerLeft = true;
    EndFindRun();
  });
  EXPECT_EQ(StopFindInArchive(), 1);
  EXPECT_TRUE(workerLeft.load());
  EXPECT_FALSE(FindInArchiveRunning());
  worker.join();
  // Nothing runs: the stop returns at once.
  EXPECT_EQ(StopFindInArchive(), 1);
  ASSERT_TRUE(BeginFindRun(&second));
  EXPECT_NE(first, second);
  EndFindRun();
}

// A worker that ends by itself while someone asks it to stop, over and over: the stop
// always returns, whichever comes first.
TEST(FindRun, AStopRacingTheWorkersOwnEndAlwaysReturns) {
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(BeginFindRun());
    std::thread worker([i] {
      if (i % 2 == 0) std::this_thread::yield();
      EndFindRun();
    });
    std::thread stopper([] { StopFindInArchive(); });
    stopper.join();
    worker.join();
    ASSERT_FALSE(FindInArchiveRunning());
  }
}

}  // namespace
}  // namespace cv
