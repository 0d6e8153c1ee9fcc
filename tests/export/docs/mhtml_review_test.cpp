/*
 * Checks the MHTML review: the message with its parts, the index page, the filling of templates
 * and the built-in images. The fixture writes small pages into a working folder and lists them as
 * entries, WriteMhtmlReview packs them into one file, and a Python script reads that file back, so
 * the result is judged by an independent MIME reader. Writing uses up its input: it empties the
 * folder, drops the index entry and sorts the list, so anything needed for comparison has to be
 * read beforehand. The index page is also built directly, for a golden file and a check without
 * scripts.
 */
#include "export/docs/mhtml_review.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "doc_test_util.h"
#include "export/export_entry.h"

namespace cv {
namespace {

using test::ReadText;
using test::RunTool;
using test::WriteText;

// Turns pairs of hex digits into bytes, zero bytes included: "0041" gives a zero byte and "A". A
// lone "-" stands for empty content.
std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One part as the script prints it: a part without a charset has "-", and the content id keeps its
// angle brackets.
struct ReadPart {
  std::string type, charset, cid, content;
};

class MhtmlReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so no test sees the half-prepared fixture.
    if (!test::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    folder_ = dir_ / "tmp";
    std::filesystem::create_directory(folder_);
    options_.templateFolder = dir_ / "templates";
    std::filesystem::create_directory(options_.templateFolder);
    // A fixed time and a fixed seed give the same output on every run.
    options_.now = 1700000000;
    options_.boundarySeed = 7;
    // Entry 0 is the index page, so the first article added is entry 1 and its page is
    // Art_x_1.htm.
    entries_.resize(1);
    entries_[0].title = "Indice";
    entries_[0].pageFile = folder_ + "/Index_x.html";
    WriteText(entries_[0].pageFile, "<html>indice</html>");
  }

  CEntry& Add(const std::string& title, const std::string& review, const std::string& source,
              const std::string& attachment = "") {
    CEntry e;
    e.title = title;
    e.review = review;
    e.source = source;
    e.filter = "Mattino";
    e.pageFile = folder_ + "/Art_x_" + std::to_string(entries_.size()) + ".htm";
    WriteText(e.pageFile, "<html><body>" + title + "\nriga due</body></html>\n");
    if (!attachment.empty()) {
      e.attachmentFile = folder_ + "/" + attachment;
      // The length is given because the text starts with a zero byte, where a plain literal would
      // end. The nine bytes are three escapes, a blank and "bytes"; the blank also keeps the "b"
      // from being read as a hex digit.
      WriteText(e.attachmentFile, std::string("\x00\xff\x10 bytes", 9));
    }
    entries_.push_back(e);
    return entries_.back();
  }

  // The message as Python's email package reads it.
  std::vector<ReadPart> Parse(std::string* root = nullptr) {
    // The script prints one line per finding, with tabs between the fields. Contents come as hex,
    // so tabs and line breaks inside a part cannot split a line.
    std::istringstream lines(RunTool("python3 " CV_TEST_TOOLS_DIR "/mime_readback.py '" + out_ + "'"));
    std::vector<ReadPart> parts;
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      // A defect found by the reader fails the test, but the remaining lines are still read.
      if (f[0] == "DEFECT") ADD_FAILURE() << line;
      if (f[0] == "ROOT" && root) *root = f[1];
      if (f[0] == "PART") parts.push_back({f[1], f[2], f[3], Unhex(f[5])});
    }
    return parts;
  }

  test::ScratchFolder dir_;
  std::string folder_;
  // Built from dir_, which therefore has to be declared before it.
  std::string out_ = dir_ / "rassegna.mhtml";
  EntryList entries_;
  MhtmlOptions options_;
  std::string error_;
};

// Drops the carriage return of each CRLF, so text from the message can be compared with files that
// use bare line feeds. A carriage return with no line feed after it stays.
std::string Lf(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST_F(MhtmlReviewTest, PartsComeInOrderWithTheirIdsTypesAndCharsets) {
  // The extension in capitals must still give image/jpeg, and the name without an extension gives
  // application/octet-stream.
  Add("Secondo", "Politica", "Corriere", "foto.JPG");
  Add("Primo", "Politica", "Corriere", "documento");
  // Read now, because writing the review deletes the pages and reorders the entries.
  const std::string second = ReadText(entries_[1].pageFile), first = ReadText(entries_[2].pageFile);
  ASSERT_TRUE(WriteMhtmlReview(entries_, folder_, out_, &error_, options_)) << error_;
  std::string root;
  auto parts = Parse(&root);
  EXPECT_EQ(root, "multipart/related");
  // Five fixed parts come first, then each article followed directly by its attachment.
  struct Want {
    std::string type, charset, cid;
  } want[] = {
      {"text/html", "windows-1252", "<index.html>"},
      {"text/html", "windows-1252", "<indice.htm>"},
      {"image/gif", "-", "<MINUSBL.GIF>"},
      {"image/gif", "-", "<PLUSBL.GIF>"},
      {"text/html", "windows-1252", "<top.htm>"},
      {"text/html", "windows-1252", "<Art_x_2.htm>"},  // sorted by title: "Primo" first
      {"application/octet-stream", "-", "<documento>"},
      {"text/html", "windows-1252", "<Art_x_1.htm>"},
      {"image/jpeg", "-", "<foto.JPG>"},
  };
  // Fatal, because the loop below uses the same index for both lists.
  ASSERT_EQ(parts.size(), std::size(want));
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].type, want[i].type) << i;
    EXPECT_EQ(parts[i].charset, want[i].charset) << i;
    EXPECT_EQ(parts[i].cid, want[i].cid) << i;
  }
  // The start page opens the first article in sorted order, which is "Primo", the second one
  // added.
  EXPECT_NE(parts[0].content.find("src=\"cid:Art_x_2.htm\""), std::string::npos) << parts[0].content;
  // Images and attachments are compared byte for byte; only the text parts go through Lf.
  EXPECT_EQ(parts[2].content, ReadText(CV_SOURCE_DIR "/res/export/MINUSBL.GIF"));
  EXPECT_EQ(parts[3].content, ReadText(CV_SOURCE_DIR "/res/export/PLUSBL.GIF"));
  EXPECT_EQ(Lf(parts[5].content), first);
  EXPECT_EQ(Lf(parts[7].content), second);
  EXPECT_EQ(parts[6].content, std::string("\x00\xff\x10 bytes", 9));
  // The list lost its index entry and is sorted; the folder is empty afterwards.
  ASSERT_EQ(entries_.size(), 2u);
  EXPECT_EQ(entries_[0].title, "Primo");
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(MhtmlReviewTest, IndexPageMatchesItsGoldenFile) {
  // The markup characters in this title and the comma in its source are there so that the golden
  // file covers them.
  Add("Tassi & mutui <oggi>", "Economia", "Sole, Il");
  Add("Il vertice", "Politica", "Corriere");
  Add("La crisi", "Politica", "Corriere");
  Add("Borse", "Economia", "Corriere");
  // A filter named as the day's news is headed by the date of its first article
  // (noon UTC: the same day in every time zone the tests run in).
  for (auto& e : entries_) e.filter = "Notizie di oggi", e.date = 1699963200;
  // The builder gets the articles without the index entry and already sorted, the state in which
  // WriteMhtmlReview leaves its own list.
  EntryList articles(entries_.begin() + 1, entries_.end());
  SortEntries(articles, GroupKeys{2, 3, 4, 0});
  std::string index, top;
  BuildMhtmlIndexPage(articles, index, top, options_);
  const std::string golden = CV_FIXTURES_DIR "/export/mhtml_index.golden.html";
  // With this variable set the golden file is rewritten first, so the comparison then passes
  // whatever the page holds.
  if (getenv("CV_UPDATE_GOLDEN")) WriteText(golden, index);
  EXPECT_EQ(index, ReadText(golden));
}

// A reader that runs no script in an MHTML file (most browsers today) sees every group
// open and no loading note; a script folds the groups after the first ones.
TEST_F(MhtmlReviewTest, TheIndexIsWholeWithoutAScript) {
  for (const char* review : {"Economia", "Politica", "Sport"})
    for (const char* source : {"Corriere", "Sole, Il"}) Add("Titolo", review, source);
  EntryList articles(entries_.begin() + 1, entries_.end());
  SortEntries(articles, GroupKeys{2, 3, 4, 0});
  std::string index, top;
  BuildMhtmlIndexPage(articles, index, top, options_);
  // What stands outside the scripts is what a script-less reader shows.
  std::string shown;
  // Copies what stands before each script, then jumps behind its closing tag, which is 9
  // characters long.
  for (size_t at = 0; at < index.size();) {
    const size_t open = index.find("<script", at);
    shown += index.substr(at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) break;
    at = index.find("</script>", open) + 9;
  }
  int groups = 0;
  for (size_t at = shown.find("<div id=\"dv"); at != std::string::npos; at = shown.find("<div id=\"dv", at + 1)) {
    const std::string tag = shown.substr(at, shown.find('>', at) - at);
    // The loading note may be in the page, but it has to start hidden.
    if (tag.find("dvStatus") != std::string::npos) {
      EXPECT_NE(tag.find("display:none"), std::string::npos) << tag;
    }
    // Only these two kinds of element are groups; other ids with the same beginning are passed
    // over.
    if (tag.find("dvSet") == std::string::npos && tag.find("dvAlbum") == std::string::npos) continue;
    ++groups;
    EXPECT_NE(tag.find("display:block"), std::string::npos) << tag;
  }
  EXPECT_EQ(groups, 3 + 6);  // three reviews, two sources in each
  // The image of a folded group may appear only inside the scripts, as all groups start open.
  EXPECT_EQ(shown.find("PLUSBL"), std::string::npos);
  EXPECT_NE(index.find("var folded = [\"Album"), std::string::npos);
}

TEST_F(MhtmlReviewTest, TemplatesAreFilledInOrderAndNeverUsedAsFormats) {
  // The start page has one value to fill in, the first article's name. The first "%s" takes it;
  // the other fields and the stray percent signs must come out unchanged.
  WriteText(options_.templateFolder + "/mhtml_fs.htm", "%n%s%s%x%% cid:%s 100%");
  WriteText(options_.templateFolder + "/mhtml_top.htm", "<h1>%s</h1> %02u/%02u/%04u %02u:%02u:%02u %s %d %p");
  Add("Titolo", "Politica", "Corriere");
  ASSERT_TRUE(WriteMhtmlReview(entries_, folder_, out_, &error_, options_)) << error_;
  auto parts = Parse();
  ASSERT_GE(parts.size(), 5u);
  EXPECT_EQ(Lf(parts[0].content), "%nArt_x_1.htm%s%x%% cid:%s 100%");
  // The expected time is worked out in local time as well, so the test holds in any time zone.
  std::time_t now = options_.now;
  std::tm tm{};
  localtime_r(&now, &tm);
  char expected[128];
  // Each doubled percent sign prints as one, which gives the three fields left over once the seven
  // values are used up.
  std::snprintf(expected, sizeof expected, "<h1>Rassegna Stampa</h1> %02d/%02d/%04d %02d:%02d:%02d %%s %%d %%p",
                tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  EXPECT_EQ(Lf(parts[4].content), expected);
}

TEST(TemplateFields, Table) {
  // One text and two numbers, taken in this order by the fields of a pattern. A number can also
  // fill "%s", and a field left without an argument stays as written: the fourth "%s" of the
  // second case.
  std::vector<TemplateArgument> args = {{"A"}, {{}, 7, true}, {{}, 2024, true}};
  struct Case {
    std::string pattern, filled;
  } cases[] = {
      {"%s-%02u-%u", "A-07-2024"},
      {"%s %s %s %s", "A 7 2024 %s"},
      {"%n %x %% %", "%n %x %% %"},
      {"%4s|%02d|%3u", "   A|07|2024"},  // a text is padded with blanks, a number with zeros when asked
      {"%s|%2d", "A| 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillTemplateFields(c.pattern, args), c.filled) << c.pattern;
}

TEST_F(MhtmlReviewTest, FewerThanTwoEntriesWriteNothing) {
  // A single entry is only the index page. That is no error: the call succeeds and makes no file.
  EntryList one(1);
  EXPECT_TRUE(WriteMhtmlReview(one, folder_, out_, &error_, options_));
  EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(MhtmlReviewTest, AnUnwritableTargetIsReportedAndTheFolderStillEmptied) {
  Add("Titolo", "Politica", "Corriere");
  // The parent folder is missing, so the file cannot be opened for writing.
  out_ = dir_ / "no/such/rassegna.mhtml";
  EXPECT_FALSE(WriteMhtmlReview(entries_, folder_, out_, &error_, options_));
  EXPECT_FALSE(error_.empty());
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST(MhtmlImages, BothImagesAreCompiledInAndOthersAreNot) {
  test::ScratchFolder dir;
  for (const char* name : {"MINUSBL.GIF", "PLUSBL.GIF"}) {
    ASSERT_TRUE(LoadGifResource(name, dir / name));
    // The first six bytes are the GIF signature, so an empty or cut file would fail here.
    EXPECT_EQ(ReadText(dir / name).substr(0, 6), "GIF89a");
  }
  // An unknown name and a target that cannot be written both give false.
  EXPECT_FALSE(LoadGifResource("OTHER.GIF", dir / "x"));
  EXPECT_FALSE(LoadGifResource("PLUSBL.GIF", dir / "no/such/x"));
}

}  // namespace
}  // namespace cv
