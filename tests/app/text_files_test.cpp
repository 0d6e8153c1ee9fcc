// The text files the program reads, as other systems write them: one table of
// encodings (LF, CR LF, CR alone, a UTF-8 mark, UTF-16 little- and big-endian with
// their marks) through every reader of such a file ("bayes.cfg" in its readable form,
// "category.cfg", "Subscr.cfg", "cpapers.txt", review and filter files), each of which
// must read the same as from the program's own LF file; and what a file that still is
// no text does: it is refused with its reason, the data files are moved aside, and a
// start never writes over one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/shell_open.h"
#include "classify/bayes.h"
#include "classify/categories.h"
#include "odd_files.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "retrieval/custom_sources.h"
#include "review_db_fixture.h"
#include "reviews/manager_model.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"
#include "reviews/view_page.h"
#include "sources/subscriptions.h"
#include "store/registry.h"
#include "subscription_fixture.h"

namespace cv {
namespace {

using namespace std::string_literals;

// ---- the encodings ----

// `text` (cp1252, LF line ends) in UTF-16 with its mark; CR LF line ends, as a Windows
// editor saves it.
std::string Utf16(const std::string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](char32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  };
  for (const char c : text) {
    if (c == '\n') unit('\r');
    unit(Cp1252ToCodePoint(static_cast<unsigned char>(c)));  // every cp1252 letter is in the BMP
  }
  return out;
}

std::string WithLineEnd(const std::string& text, const std::string& end) {
  std::string out;
  for (const char c : text) out += c == '\n' ? end : std::string(1, c);
  return out;
}

struct Encoding {
  const char* name;
  std::function<std::string(const std::string&)> encode;
};

const std::vector<Encoding>& Encodings() {
  static const std::vector<Encoding> all = {
      {"LF", [](const std::string& t) { return t; }},
      {"CR LF", [](const std::string& t) { return WithLineEnd(t, "\r\n"); }},
      {"CR", [](const std::string& t) { return WithLineEnd(t, "\r"); }},
      {"UTF-8 mark", [](const std::string& t) { return "\xEF\xBB\xBF" + Cp1252ToUtf8(WithLineEnd(t, "\r\n")); }},
      {"UTF-16 LE mark", [](const std::string& t) { return Utf16(t, false); }},
      {"UTF-16 BE mark", [](const std::string& t) { return Utf16(t, true); }},
  };
  return all;
}

// ---- the readers ----

class TextFiles : public test::ReviewDbTest {
 protected:
  void SetUp() override {
    test::ReviewDbTest::SetUp();
    // A data folder of the test's own ("cpapers.txt" is read from the program's).
    formerData_ = DataFolder();
    data_ = (folder_ / "data").string() + "/";
    ASSERT_TRUE(MakeDirs(data_));
    SetDataFolder(data_);
    UnloadCustomSourceNames();
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "bayesEnabled", 1);
  }
  void TearDown() override {
    UnloadCustomSourceNames();
    SetDataFolder(formerData_);
    test::ReviewDbTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // One reader: the file it reads, that file's text as the program writes it, and
  // what it read from `bytes` put there, in words.
  struct Reader {
    const char* name;
    std::string text;
    std::function<std::string(const std::string& bytes)> read;
  };

  // The classifier's start: "bayes.cfg" read, a class kept for the review, and the file
  // left as it was (no class to add, so nothing to save).
  std::string ReadModel(const std::string& bytes) {
    const std::string path = data_ + "bayes.cfg";
    EXPECT_TRUE(WriteFileAtomic(path, bytes));
    CBayesClassifier model;
    BayesStartUp(model, path, {{7, 0}});
    std::string out;
    for (const int32_t id : model.ReviewIds()) {
      out += "class " + std::to_string(id) + ":";
      const std::optional<CBayesClass> found = model.FindClass(id);
      for (const CBayesBucket& b : found->buckets) {
        out += " bucket " + std::to_string(b.categoryId) + " docs " + std::to_string(b.documentCount) + " boost " +
               std::to_string(b.boost);
        for (const auto& [hash, n] : b.words.Sorted()) out += " " + std::to_string(hash) + "x" + std::to_string(n);
      }
    }
    if (ReadWholeFile(path) != bytes) out += " (the file was written over)";
    return out;
  }

  std::string ReadCategories(const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(data_ + "category.cfg", bytes));
    CCategoryData table;
    table.Load(data_);
    std::string out;
    for (const auto& c : table.All())
      if (c.id > 0 && c.id < 100) out += std::to_string(c.id) + "=" + c.name + "/" + std::to_string(c.color) + " ";
    return out;
  }

  std::string ReadSubscriptions(const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(data_ + kSubscriptionsFileName, bytes));
    auto catalogue = test::LoginCatalogue({{5, "Qualit\xe0", 1}, {6, "Sport", 1}});
    catalogue->LoadSubscriptionsFrom(data_);
    return "5=" + catalogue->FindPaper(5)->userName + " 6=" + catalogue->FindPaper(6)->userName;
  }

  std::string ReadCustomNames(const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(data_ + kCustomSourcesFile, bytes));
    UnloadCustomSourceNames();
    std::string out;
    for (const auto& [host, name] : CustomSourceNames()) out += host + "=" + name + " ";
    return out;
  }

  // The manager's import (the desktop's takes the same road): what was stored.
  std::string ImportReview(const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(Path("qualita.cvq"), bytes));
    int32_t id = 0;
    std::string error;
    if (ImportReviewFile(Path("qualita.cvq"), &id, &error) != ImportResult::kDone) return "refused: " + error;
    const CQuery q = Reloaded(id);
    std::string out = q.name + "|" + q.keywords + "|" + q.excluded + "|";
    for (const int32_t s : q.sources) out += std::to_string(s) + ",";
    for (const CUrlData& u : q.urlEntries) out += "|" + u.title + " " + u.url;
    DeleteQuery(id);  // the next one takes the same title
    return out;
  }

  std::string ReadFilter(const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(Path("qualita.cvf"), bytes));
    CViewData view;
    std::string error;
    if (ReadFilterFile(Path("qualita.cvf"), view, &error) != ImportResult::kDone) return "refused: " + error;
    return view.name + "|" + std::to_string(view.type1) + "/" + std::to_string(view.comp1) + "/" + view.value1 +
           "|" + std::to_string(view.reviewIds.size());
  }

  std::vector<Reader> Readers() {
    const std::string scrambledAnna = ScrambleCredential("anna", SubscriptionKey());
    const std::string scrambledBruno = ScrambleCredential("bruno", SubscriptionKey());
    return {
        {"bayes.cfg",
         "<begin bayes>\n# 01.01.24\nEnabled = 1\nLearning = 1\n# list of classes\n\n<begin class>\nclass id = 7\n"
         "class name = Qualit\xe0\nclass status = 3\n# list of buckets\n\n<begin bucket>\nbucket id = 2\n"
         "bucket name = Qualit\xe0\nprior probability = 0,500000\nboost = 1,500000\nignore = 0\n"
         "document count = 4\n\n# hashed word frequency\nword = 11 : 2\nword = 12 : 5\n<end bucket>\n\n\n"
         "<end class>\n\n\n<end bayes>\n",
         [this](const std::string& b) { return ReadModel(b); }},
        {"category.cfg", "1;Qualit\xe0;255\n2;Sport;0\n", [this](const std::string& b) { return ReadCategories(b); }},
        {"Subscr.cfg", "5\n" + scrambledAnna + "\n\n6\n" + scrambledBruno + "\n\n",
         [this](const std::string& b) { return ReadSubscriptions(b); }},
        {"cpapers.txt", "www.qualita.it\tQualit\xe0\nsport.example\tSport\n",
         [this](const std::string& b) { return ReadCustomNames(b); }},
        {"review file", "Qualit\xe0\nborsa \xe8 titoli\nvino\n0\n2\n11\n12\n1\nPrima\nhttp://a.example/\nA\n0\n0\n0\n0\n",
         [this](const std::string& b) { return ImportReview(b); }},
        {"filter file", "Qualit\xe0\n0\n6\n-1\n-1\n5\n-1\n-1\n3\n\n\n0\n0\n1\n7\n1\n",
         [this](const std::string& b) { return ReadFilter(b); }},
    };
  }

  std::string data_, formerData_;
};

TEST_F(TextFiles, EveryReaderReadsEveryEncodingAsTheSameText) {
  // What each reader makes of the program's own file: every entry, the first too.
  const std::vector<std::string> fromLf = {
      "class 7: bucket 2 docs 4 boost 1.500000 11x2 12x5 bucket 0 docs 0 boost 1.000000",
      "1=Qualit\xe0/255 2=Sport/0 3=Pubblicato/16711680 ",
      "5=anna 6=bruno",
      "sport.example=Sport www.qualita.it=Qualit\xe0 ",
      "Qualit\xe0|borsa \xe8 titoli|vino|11,12,|Prima http://a.example/",
      "Qualit\xe0|6/5/3|1",
  };
  test::KeptMessages messages;
  const std::vector<Reader> readers = Readers();
  ASSERT_EQ(readers.size(), fromLf.size());
  for (size_t r = 0; r < readers.size(); ++r) {
    for (const Encoding& e : Encodings()) {
      SCOPED_TRACE(std::string(readers[r].name) + ", " + e.name);
      EXPECT_EQ(readers[r].read(e.encode(readers[r].text)), fromLf[r]);
    }
  }
  EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);
}

// A data file that is still no text after its mark is read (a NUL byte, UTF-16 cut in
// the middle of a character or holding half a pair, a readable model with no line of a
// model in it) is refused with the file's name and the reason, and moved aside: what
// the program writes in its place afterwards (a new model at the start, the default
// categories) loses nothing.
TEST_F(TextFiles, ADataFileThatIsStillNoTextIsRefusedMovedAsideAndNeverWrittenOver) {
  struct Bad {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Bad> bad = {
      {"a NUL byte", "1;Qualit\xe0\0;255\n"s, "NUL"},
      {"UTF-16 cut in a character", "\xFF\xFE" "1\0;\0A"s, "UTF-16"},
      {"UTF-16 with half a pair", "\xFF\xFE" "1\0;\0\x00\xDC"s, "UTF-16"},
  };
  struct File {
    const char* name;
    std::function<void()> read;
  };
  const std::vector<File> files = {
      {"bayes.cfg",
       [this] {
         CBayesClassifier model;
         BayesStartUp(model, data_ + "bayes.cfg", {{7, 0}});  // adds a class for review 7 and saves
         EXPECT_EQ(model.ReviewIds(), std::vector<int32_t>{7});
       }},
      {"category.cfg",
       [this] {
         CCategoryData table;
         table.Load(data_);  // the default set is written
       }},
      {"Subscr.cfg",
       [this] {
         auto catalogue = test::LoginCatalogue({{5, "Qualit\xe0", 1}});
         catalogue->LoadSubscriptionsFrom(data_);
         catalogue->FindPaper(5)->userName = "anna";
         catalogue->SaveSubscriptionsTo(data_);
       }},
      {"cpapers.txt",
       [] {
         UnloadCustomSourceNames();
         SetCustomSourceName("www.qualita.it", "Qualit\xe0");
       }},
  };
  for (const File& f : files) {
    for (const Bad& b : bad) {
      SCOPED_TRACE(std::string(f.name) + ", " + b.name);
      const std::string path = data_ + f.name;
      ::unlink((path + ".refused").c_str());
      ASSERT_TRUE(WriteFileAtomic(path, b.bytes));
      test::KeptMessages messages;
      f.read();
      EXPECT_TRUE(messages.Said({path, b.reason, path + ".refused"})) << ::testing::PrintToString(messages.texts);
      EXPECT_EQ(ReadWholeFile(path + ".refused"), b.bytes) << "not kept aside as it was";
      EXPECT_NE(ReadWholeFile(path), b.bytes);
    }
  }
  // A readable model is a model: a text without one line of it is no model.
  const std::string path = data_ + "bayes.cfg";
  ::unlink((path + ".refused").c_str());
  ASSERT_TRUE(WriteFileAtomic(path, "Questo file non contiene un modello.\r\nNiente altro.\r\n"));
  test::KeptMessages messages;
  CBayesClassifier model;
  BayesStartUp(model, path, {{7, 0}});
  EXPECT_TRUE(messages.Said({path, "classificatore", path + ".refused"})) << ::testing::PrintToString(messages.texts);
  EXPECT_EQ(ReadWholeFile(path + ".refused"), "Questo file non contiene un modello.\r\nNiente altro.\r\n");
}

// A review or filter file that the sheet's OK would refuse, or that is no text, is
// refused by the import with the file named and the reason; nothing is stored. The
// manager's import and a file opened from the desktop take the same road.
TEST_F(TextFiles, ReviewAndFilterFilesTheSheetsWouldRefuseAreNamedWithTheirReasonAndNothingIsStored) {
  std::mt19937 random(68);  // fixed seed
  std::string noise(3000, ' ');
  for (char& c : noise) c = static_cast<char>(random() % 256);
  std::string noiseWithoutNul = noise;
  for (char& c : noiseWithoutNul)
    if (c == '\0') c = '\x01';
  const std::string longWords(2300, 'a');
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"3000 random bytes", "rumore.cvq", noise, ""},
      {"random bytes without a NUL", "rumore2.cvq", noiseWithoutNul, ""},
      {"a blank title", "vuoto.cvq", "   \nborsa\n\n0\n0\n", LoadResString(138)},
      {"no keywords", "parole.cvq", "Economia\n \t \n\n0\n0\n", LoadResString(140)},
      {"keywords over the limit", "lunghe.cvq", "Economia\n" + longWords + "\n\n0\n0\n", LoadResString(282)},
      {"a NUL inside the title", "nul.cvq", "Eco\0nomia\nborsa\n\n0\n0\n"s, "NUL"},
      {"a control character in the title", "controllo.cvq", "Eco\x1bnomia\nborsa\n\n0\n0\n", "controllo"},
      {"UTF-16 cut in a character", "mezzo.cvq", Utf16("Economia\nborsa\n\n0\n0\n", false) + "x", "UTF-16"},
      {"a filter with a blank name", "vuoto.cvf", "  \n1\n-1\n-1\n-1\n-1\n-1\n-1\n\n\n\n0\n0\n0\n",
       LoadResString(162)},
      {"a filter name with a control character", "controllo.cvf",
       "Fil\x07tro\n1\n-1\n-1\n-1\n-1\n-1\n-1\n\n\n\n0\n0\n0\n", "controllo"},
      {"a filter with a NUL", "nul.cvf", "Filtro\n1\n\0\n"s, "NUL"},
  };
  const size_t viewsBefore = ListStoredViews()->size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.file);
    ASSERT_TRUE(WriteFileAtomic(path, c.bytes));
    const bool review = std::string(c.file).ends_with(".cvq");
    int32_t id = 0;
    std::string error;
    const ImportResult result = review ? ImportReviewFile(path, &id, &error) : ImportFilterFile(path, &id, &error);
    EXPECT_NE(result, ImportResult::kDone);
    if (result != ImportResult::kCorrupt) {  // a cut file is called damaged (501, with its name)
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Opened from the desktop: the same answer, said with the file's name.
    const ImportOutcome opened = ImportShellFile(path);
    EXPECT_FALSE(opened.ok);
    EXPECT_NE(opened.error.find(path), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(c.says), std::string::npos) << opened.error;
  }
  EXPECT_EQ(QueryRows().size(), 0u) << "a review was stored";
  EXPECT_EQ(ListStoredViews()->size(), viewsBefore) << "a filter was stored";
  EXPECT_TRUE(services_.classes.empty());
}

// An id beyond the 32 bits of a category is not clamped to the largest one (which
// would make two categories one): the line is refused with its number, the other
// categories are read, and a copy keeps the file for a later save of the categories.
TEST_F(TextFiles, ACategoryIdOutOfRangeIsRefusedWithItsLineNumber) {
  const std::string path = data_ + "category.cfg";
  const std::string text = "1;Uno;0\n2147483647;Ultima;0\n\n2147483648;Troppo;0\n3;Tre;0\n99999999999;Ancora;0\n";
  ::unlink((path + ".refused").c_str());
  ASSERT_TRUE(WriteFileAtomic(path, text));
  test::KeptMessages messages;
  CCategoryData table;
  table.Load(data_);
  std::vector<std::string> names;
  for (const auto& c : table.All())
    if (c.id > 0) names.push_back(std::to_string(c.id) + "=" + c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1=Uno", "2147483647=Ultima", "3=Tre", "2=Pubblicato"}));
  ASSERT_EQ(messages.texts.size(), 1u) << ::testing::PrintToString(messages.texts);
  EXPECT_TRUE(messages.Said({path, "riga 4", "2147483648", "altra riga", path + ".refused"})) << messages.texts[0];
  EXPECT_EQ(ReadWholeFile(path + ".refused"), text);
  EXPECT_EQ(ReadWholeFile(path), text) << "the file itself stays";
}

}  // namespace
}  // namespace cv
