#include "classify/word_counts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "classify/bayes.h"
#include "reviews/html_text.h"

namespace cv {
namespace {

// Golden values: files written by earlier versions hold these hashes, so the hash
// must never change (signed bytes, 32-bit wrap, 31-bit result).
TEST(WordHash, GoldenValues) {
  const struct {
    const char* word;
    uint32_t hash;
  } cases[] = {
      {"", 0u},
      {"a", 97u},
      {"ab", 15167409u},
      {"governo", 472241636u},
      {"economia", 2104568299u},
      {"citt\xE0", 1340372490u},    // a byte above 0x7F counts as negative
      {"perch\xE9", 277303165u},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 1246325440u},  // 40 bytes: wraps
  };
  for (const auto& c : cases) EXPECT_EQ(HashWord(c.word), c.hash) << c.word;
}

TEST(WordHash, HashWordsFoldsAndLaterWordOfTheSameHashReplacesTheCount) {
  StandardTextTools tools;
  // "fipbm" and "ugrdacoly" share the hash 1477858668; the word map is ordered, so
  // "ugrdacoly" comes later and its count is kept (counts are not added).
  WordMap words = {{"fipbm", 2}, {"ugrdacoly", 5}, {"Governo", 3}, {"CITT\xC0", 1}};
  WordCountMap hashes;
  HashWords(words, hashes, tools);
  EXPECT_TRUE(words.empty());
  ASSERT_EQ(hashes.size(), 3u);
  EXPECT_EQ(hashes[1477858668u], 5);
  EXPECT_EQ(hashes[472241636u], 3);
  EXPECT_EQ(hashes[1340372490u], 1);  // folded to "citt\xE0" by the shared table
}

// The word map path, as any text tools take it: CountWords, then HashWords.
class MapPathTools : public ClassifierTextTools {
 public:
  void CountWords(int languageMode, std::string text, WordMap& words) const override {
    standard_.CountWords(languageMode, std::move(text), words);
  }
  void FoldCase(std::string& text) const override { standard_.FoldCase(text); }

 private:
  StandardTextTools standard_;
};

TEST(WordHash, CountingByHashGivesWhatHashingTheWordMapGives) {
  std::ifstream in(std::string(CV_FIXTURES_DIR) + "/reviews/pages/quotidiano.html", std::ios::binary);
  std::ostringstream page;
  page << in.rdbuf();
  ASSERT_GT(page.str().size(), 1000u);
  const std::string texts[] = {
      page.str(),
      // Two words of one hash, in both orders and counts: the word that sorts later
      // gives the count, whichever comes first or more often.
      "fipbm fipbm ugrdacoly", "ugrdacoly fipbm fipbm ugrdacoly Fipbm", "fipbm", "",
      "Art. 18 e-mail AT&T citt\xE0 CITT\xC0 della casa",
  };
  StandardTextTools fast;
  MapPathTools mapPath;
  for (const std::string& text : texts) {
    for (const int language : {1, 4}) {
      WordCountMap a, b;
      fast.CountHashedText(language, text, a);
      mapPath.CountHashedText(language, text, b);
      EXPECT_EQ(a, b) << text.substr(0, 40) << " " << language;
      EXPECT_EQ(a.Sorted(), b.Sorted());
    }
  }
  WordCountMap shared;
  fast.CountHashedText(1, "fipbm fipbm ugrdacoly", shared);
  EXPECT_EQ(shared, (WordCountMap{{1477858668u, 1}}));
}

// The three ways to the hashed words of a page (from the page where it is, from a copy,
// and through the word map), one counter kept across all pages as the classifier does.
void ExpectTheSameWords(const std::string& page, int language) {
  static const StandardTextTools fast;
  static const MapPathTools mapPath;
  WordCountMap inPlace, copied, viaMap;
  fast.CountHashedText(language, page, inPlace);
  fast.CountHashedText(language, std::string(page), copied);
  mapPath.CountHashedText(language, page, viaMap);
  EXPECT_EQ(inPlace, viaMap) << page.substr(0, 60) << " " << language;
  EXPECT_EQ(copied, viaMap) << page.substr(0, 60) << " " << language;
  // As a list: one entry per hash, the same counts.
  std::vector<WordCountMap::value_type> entries;
  fast.CountHashedEntries(language, page, entries);
  SortByHash(entries);
  EXPECT_EQ(entries, viaMap.Sorted()) << page.substr(0, 60) << " " << language;
}

TEST(WordHash, FastTokenisingAgreesWithTheWordMapOnTrickyPages) {
  std::string manyWords;  // more candidates than the counter's first table holds
  for (int i = 0; i < 5000; ++i) manyWords += "parola" + std::to_string(i * 7919 % 100000) + "x ";
  const std::string pages[] = {
      "L&rsquo;Italia &egrave; citt&agrave; &#233;t&#xE9; &amp; AT&amp;T &unknown; &#300; &# &",
      "<script>var parola = 'nascosta';</script>visibile<style>p {nascosta: 1}</style>dopo",
      "<!-- commento nascosto -->testo <!-- senza fine",
      "<head><title>titolo</title></head><noscript>niente</noscript>corpo <textarea>x</textarea>",
      "CITT\xC0 citt\xE0 Citt\xC0 PERCH\xC9 perch\xE9 \xDF\xFF STRASSE stra\xDF" "e",
      "UTF-8: citt\xC3\xA0 perch\xC3\xA9 \xC3 fine\xC3",
      "art. 18 Art 25 12 345 -12 +7 e-mail e--mail -mail- AT&T a&b&c x_y_z @home user@host",
      "parola<b>unita</b>insieme<p>staccata</p>e<td>cella</td><i>in</i>linea",
      "ventuno-caratteri-ok lunghissimaparolachesuperaiquarantacaratteridiunghezza breve",
      "diciottocaratteri1 diciannovecaratter2 ventunocaratteriqui3 quarantacaratteriesattiquarantacaratteri",
      "bbbbbb aaaaaaa XYZW qwrtplk 123abc abc123 a1b2c3d4e5f6g7h8 ",
      "fine senza spazio alla fine del buffer: ultimaparola",
      std::string("prima\0dopo il NUL", 17),
      "fipbm ugrdacoly fipbm Ugrdacoly fipbm",  // two words of one hash
      "<a href=\"x>y\">link</a> <img alt='a>b'> <p class=\"aperto>resto",
      "", " ", "<", "&", "a", "ab",
      manyWords,
  };
  for (const int language : {1, 4, 1, 6})
    for (const std::string& page : pages) ExpectTheSameWords(page, language);
}

// Random pages from fragments that meet at every boundary, with a fixed seed.
TEST(WordHash, FastTokenisingAgreesWithTheWordMapOnRandomPages) {
  const unsigned seed = 46046;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const char* const fragments[] = {"casa", "Casa", "CASA", "citt\xE0", "CITT\xC0", "-", "&", "&amp;", "&egrave;",
                                   "&#65;", " ", "\n", "<p>", "</p>", "<b>", "<!--", "-->", "<script>", "</script>",
                                   "<style>", "</style>", "art", "18", "5", "x", "\xC3\xA9", "\x92", "'", "@", "_",
                                   "lungaparolaconmoltelettere", "qq", "aeiou", "bcdfg", ">", "\"", "="};
  for (int round = 0; round < 300; ++round) {
    std::string page;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) page += fragments[rng() % std::size(fragments)];
    ExpectTheSameWords(page, round % 3 == 0 ? 4 : 1);
    std::string inPlace = page;
    StripHtml(inPlace);
    std::string out(page.size(), '\0');
    out.resize(StripHtml(page, out.data()));
    EXPECT_EQ(out, inPlace) << page;
  }
}

// The hash table against an ordered map under a long run of random changes, with keys
// crowded into few slots and the extreme keys among them.
TEST(WordCounts, TableAgreesWithAnOrderedMap) {
  std::mt19937 rng(7);
  WordCountMap table;
  std::map<uint32_t, int32_t> reference;
  const uint32_t keys[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (int step = 0; step < 200000; ++step) {
    const uint32_t key = step % 7 == 0 ? keys[rng() % 5] : (rng() % 3000) * 65536u;
    switch (rng() % 4) {
      case 0:
      case 1:
        table[key] += 1;
        reference[key] += 1;
        break;
      case 2:
        EXPECT_EQ(table.Erase(key), reference.erase(key) == 1);
        break;
      default: {
        const int32_t* n = table.Find(key);
        const auto it = reference.find(key);
        ASSERT_EQ(n != nullptr, it != reference.end()) << step;
        if (n) {
          EXPECT_EQ(*n, it->second);
        }
      }
    }
    ASSERT_EQ(table.size(), reference.size());
  }
  const std::vector<WordCountMap::value_type> ordered(reference.begin(), reference.end());
  EXPECT_EQ(table.Sorted(), ordered);
  size_t visited = 0;
  for (const auto& [key, n] : table) visited += reference.at(key) == n;
  EXPECT_EQ(visited, reference.size());
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.begin(), table.end());
}

TEST(WordCounts, AddAndSubtractReturnTheSumAfterwards) {
  WordCountMap dst = {{1, 2}, {5, 1}};
  const WordCountMap doc = {{1, 1}, {3, 4}};
  EXPECT_EQ(AddWordCounts(dst, doc), 8);
  EXPECT_EQ(dst, (WordCountMap{{1, 3}, {3, 4}, {5, 1}}));
  // Source entries missing from the destination are ignored; entries reaching 0 go.
  EXPECT_EQ(SubtractWordCounts(dst, WordCountMap{{3, 4}, {9, 7}, {1, 1}}), 3);
  EXPECT_EQ(dst, (WordCountMap{{1, 2}, {5, 1}}));
}

TEST(WordCounts, DocumentLearnedTwiceLeavesOnlyWhenCountsReachZero) {
  WordCountMap bucket;
  const WordCountMap doc = {{10, 2}, {20, 1}};
  AddWordCounts(bucket, doc);
  AddWordCounts(bucket, doc);
  EXPECT_EQ(SubtractWordCounts(bucket, doc), 3);
  EXPECT_EQ(bucket, doc);
  EXPECT_EQ(SubtractWordCounts(bucket, doc), 0);
  EXPECT_TRUE(bucket.empty());
}

TEST(WordCounts, WalkAndLookupPathsAgreeAndCountsSaturate) {
  // A large destination with a small source takes lookups, similar sizes a walk.
  WordCountMap big, small = {{7, 1}, {1000001, 2}};
  for (uint32_t h = 0; h < 1000; ++h) big[h * 3] = 1;
  WordCountMap walked = small;
  const int64_t d1 = MergeWordCounts(big, small);
  const int64_t d2 = MergeWordCounts(walked, big);
  EXPECT_EQ(d1, 3);
  EXPECT_EQ(big.size(), 1002u);
  EXPECT_EQ(walked.size(), 1002u);
  EXPECT_EQ(walked[7], 2);
  EXPECT_EQ(walked[1000001], 4);
  EXPECT_EQ(d2, 1003);
  EXPECT_EQ(RemoveWordCounts(walked, big), -1003);
  EXPECT_EQ(walked, small);

  WordCountMap full = {{1, 2147483000}};
  EXPECT_EQ(MergeWordCounts(full, WordCountMap{{1, 5000}}), 647);
  EXPECT_EQ(full[1], 2147483647);
  EXPECT_EQ(ClampTotal(-5), 0u);
  EXPECT_EQ(ClampTotal(int64_t{1} << 40), 4294967295u);
}

}  // namespace
}  // namespace cv
