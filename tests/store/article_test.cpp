// The article table: TEXT memo forms and thresholds, attachments, list rows, the
// ID_DATE key, deletion, older layouts and the bzip2 helpers.
#include <bzlib.h>

#include <cstring>
#include <fstream>

#include "platform/xbase/cdx_index.h"
#include "store/bz_helpers.h"
#include "tables_fixture.h"

namespace cv {
namespace {

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string Html(size_t n) {
  std::string s;
  int i = 0;
  while (s.size() < n) s += "<p class=\"x\">Paragraph " + std::to_string(i++) + " of the article text.</p>\n";
  s.resize(n);
  return s;
}

class Articles : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    OpenDatabase();
    ASSERT_TRUE(a().Create());
    ASSERT_TRUE(a().Open(0));
  }
  CCBArticle& a() { return db_->articles; }
  // Appends an article and returns its record number.
  long Add(const std::string& text, const std::string& abstract = "", int id = 1) {
    EXPECT_TRUE(a().AddNew());
    a().reviewId = id;
    a().date = Day(2024, 3, 5);
    a().title = "Title";
    a().text = text;
    a().abstractText = abstract;
    EXPECT_TRUE(a().Update());
    return a().RecNo();
  }
  std::string Memo(long recno) {
    a().table()->Go(recno);
    std::string m;
    a().table()->ReadMemo(a().table()->FieldIndex("TEXT"), m);
    return m;
  }
  // Replaces the table's index by one that has the tag ID alone (an index of an older
  // program, which the one-shot check rebuilds).
  void ReplaceIndexByIdTagAlone() {
    xbase::Engine engine;
    auto t = xbase::Table::Open(engine, a().GetPath(), {.read_only = false, .exclusive = false, .open_index = false});
    ASSERT_NE(t, nullptr);
    int rc = 0;
    auto old = xbase::CdxIndex::Create(*t, a().GetPath() + ".CDX", {{"ID", "ID", "", false, false}}, &rc);
    ASSERT_NE(old, nullptr) << rc;
    ASSERT_EQ(old->File().Close(), 0);
  }
  void SetMemo(long recno, const std::string& bytes) {
    a().table()->Go(recno);
    ASSERT_EQ(a().table()->WriteMemo(a().table()->FieldIndex("TEXT"), bytes), 0);
  }
};

TEST_F(Articles, SmallPageIsStoredPlain) {
  const std::string page(200, 'x');
  const long r = Add(page);
  EXPECT_EQ(Memo(r), std::string("\x01", 1) + Le32(0) + page);
}

TEST_F(Articles, LargePageIsCompressedWithBlockSize4AndLoadsBack) {
  const std::string page = Html(100 * 1024);
  const long r = Add(page + "  \r\n", "The abstract");
  const std::string m = Memo(r);
  ASSERT_GT(m.size(), 21u);
  EXPECT_EQ(m.substr(0, 17), std::string("\x01", 1) + Le32(12) + "The abstract");
  EXPECT_EQ(m.substr(17, 4), "BZh4");
  EXPECT_LT(m.size(), page.size() / 4);
  a().text = "stale";
  ASSERT_TRUE(a().Go(r));
  EXPECT_EQ(a().text, page);
  EXPECT_EQ(a().abstractText, "The abstract");
}

// TEXT holds bytes (bzip2 streams, attachments): its descriptor carries the binary
// flag, byte 18 = 0x04, so that readers that decode text memos leave it alone; the
// other fields carry none.
TEST_F(Articles, TextMemoIsMarkedBinaryInItsFieldDescriptor) {
  a().Close();
  std::ifstream in(a().GetPath() + ".DBF", std::ios::binary);
  std::string head(32 + 32 * 15, '\0');
  ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(head.size())));
  for (int i = 0; i < 15; ++i) {
    const std::string name = head.substr(32 + 32 * i, 11).c_str();
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(head[32 + 32 * i + 18])), name == "TEXT" ? 4 : 0) << name;
  }
}

TEST_F(Articles, CompressionMustSaveA512ByteStep) {
  // Random-looking bytes do not compress: stored plain even above the threshold.
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>('!' + (x >> 16) % 90));
  }
  const long r = Add(noise);
  EXPECT_EQ(Memo(r), std::string("\x01", 1) + Le32(0) + noise);
  // 249 bytes of memo (S = 248 + 1) stay plain however well they compress.
  const long r2 = Add(std::string(248, 'a'));
  EXPECT_EQ(Memo(r2).size(), 5u + 248u);
}

// ASCII text as UTF-16 behind `mark`, in the byte order asked for.
std::string Utf16(const std::string& mark, const std::string& ascii, bool big) {
  std::string out = mark;
  for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// Every page reads back as it was stored, whatever its first bytes look like: a plain
// page that begins like a compressed stream or like the attachment form is not taken
// for one.
TEST_F(Articles, EveryPageReadsBackAsStored) {
  std::string noise = "BZh";
  uint32_t x = 777;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>('!' + (x >> 16) % 90));
  }
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty page", ""},
      {"one character", "a"},
      {"the stream mark alone", "BZh"},
      {"a short page that begins like a stream", "BZh4 plain words"},
      {"a long page that begins like a stream", "BZh91AY&SY" + Html(20000)},
      {"a page that begins like a stream and does not compress", noise},
      {"a page that begins like the attachment form", ".htm-not an attachment"},
      {"a long page that begins like the attachment form", ".htm-" + Html(5000)},
      // Pages stored in UTF-16, NULs and all: the NUL that ends the text before an
      // attached file is none of theirs.
      {"a page in UTF-16 with its mark", Utf16("\xFF\xFE", "<html><body>" + Html(300) + "</body></html>", false)},
      {"a page in UTF-16, big-endian, with its mark", Utf16("\xFE\xFF", "<p>" + Html(300), true)},
      {"a page declared UTF-16 without a mark", Utf16("", "<meta charset=\"utf-16\"><p>" + Html(300), false)},
      {"a page declared UTF-16BE without a mark", Utf16("", "<meta charset=utf-16be><p>" + Html(300), true)},
  };
  for (const char* abstract : {"", "Sommario"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (*abstract ? ", with an abstract" : ""));
      const long r = Add(c.text, abstract);
      a().text = "stale";
      ASSERT_TRUE(a().Go(r));
      EXPECT_EQ(a().text, c.text);
      EXPECT_EQ(a().abstractText, abstract);
      EXPECT_TRUE(a().blob.empty());
      EXPECT_EQ(a().attachmentExt, "");
    }
  }
}

struct MemoCase {
  const char* name;
  std::string memo;
  std::string text;
  std::string abstract;
};

class MemoForms : public Articles, public ::testing::WithParamInterface<MemoCase> {};

TEST_P(MemoForms, Load) {
  const long r = Add("placeholder");
  SetMemo(r, GetParam().memo);
  ASSERT_TRUE(a().Go(r));
  EXPECT_EQ(a().text, GetParam().text);
  EXPECT_EQ(a().abstractText, GetParam().abstract);
  EXPECT_TRUE(a().blob.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Text, MemoForms,
    ::testing::Values(
        MemoCase{"FiveBytesArePlain", "\x01" "abcd", "\x01" "abcd", ""},
        // Earlier versions stored an empty page without abstract as the head alone.
        MemoCase{"TheHeadAloneIsAnEmptyPage", std::string("\x01", 1) + Le32(0), "", ""},
        MemoCase{"NoLeadingOneIsPlain", "plain page text", "plain page text", ""},
        MemoCase{"AbstractAndText", std::string("\x01", 1) + Le32(3) + "abs" + "body", "body", "abs"},
        MemoCase{"DamagedAbstractLengthStaysInText", std::string("\x01", 1) + Le32(20000) + "abcdefgh", "abcdefgh", ""},
        MemoCase{"ZeroAbstractLength", std::string("\x01", 1) + Le32(0) + "only text", "only text", ""},
        MemoCase{"NonPrintableFirstByteStillText", std::string("\x01", 1) + Le32(0) + "\xEF\xBB\xBFpage", "\xEF\xBB\xBFpage", ""},
        MemoCase{"BrokenStreamGivesTheErrorText", std::string("\x01", 1) + Le32(1) + "a" + "BZh4garbage", "Errore di compressione", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Articles, AttachmentSurvivesLoadAndStoreTwice) {
  std::string attachment("%PDF-1.4\0\x01\x02 binary\n", 20);
  attachment += Html(5000);
  ASSERT_TRUE(a().AddNew());
  a().reviewId = 2;
  a().text = "-attached document";
  a().attachmentExt = "pdf";
  a().blob = attachment;
  ASSERT_TRUE(a().Update());
  const long r = a().RecNo();
  const std::string first = Memo(r);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(a().Go(r));
    EXPECT_EQ(a().text, "-attached document");
    EXPECT_EQ(a().attachmentExt, "pdf");
    EXPECT_EQ(a().blob, attachment);
    ASSERT_TRUE(a().Update());
  }
  EXPECT_EQ(Memo(r), first);
  // A small attachment is kept as well, in the plain attachment form.
  ASSERT_TRUE(a().AddNew());
  a().text = "-x";
  a().attachmentExt = "gz";
  a().blob = std::string("\x1f\x8b\x08", 3);
  ASSERT_TRUE(a().Update());
  const long r2 = a().RecNo();
  EXPECT_EQ(Memo(r2), std::string("\x01", 1) + Le32(0) + ".gz -x" + std::string("\0\x1f\x8b\x08", 4));
  ASSERT_TRUE(a().Go(r2));
  EXPECT_EQ(a().attachmentExt, "gz");
  EXPECT_EQ(a().blob, std::string("\x1f\x8b\x08", 3));
}

// An article stored as a file reads back as one whatever the file holds: an HTML file in
// UTF-16 that declares its charset (so that the whole stored form would pass for a page
// in UTF-16) stays a stored file with its extension, its text and its bytes, in the
// plain form (".htm-", a NUL, the file) and packed.
TEST_F(Articles, AFileInUtf16StaysAStoredFile) {
  const std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">"
                           "</head><body><p>Il documento allegato.</p></body></html>";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"little-endian with its mark", Utf16("\xFF\xFE", html, false)},
      {"big-endian with its mark", Utf16("\xFE\xFF", html, true)},
      {"little-endian without a mark", Utf16("", html, false)},
      {"little-endian with its mark, long", Utf16("\xFF\xFE", html + Html(20000), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(a().AddNew());
    a().text = "-";
    a().attachmentExt = "htm";
    a().blob = c.file;
    ASSERT_TRUE(a().Update());
    const long r = a().RecNo();
    a().blob.clear();
    a().text = "stale";
    ASSERT_TRUE(a().Go(r));
    EXPECT_EQ(a().attachmentExt, "htm");
    EXPECT_EQ(a().text, "-");
    EXPECT_EQ(a().blob, c.file);
  }
  // The plain form is the one of the stored files of earlier versions.
  const long r = Add("placeholder");
  SetMemo(r, std::string("\x01", 1) + Le32(0) + ".htm-" + std::string(1, '\0') + cases[0].file);
  ASSERT_TRUE(a().Go(r));
  EXPECT_EQ(a().attachmentExt, "htm");
  EXPECT_EQ(a().blob, cases[0].file);
}

TEST_F(Articles, RawModeMovesTheWholeMemo) {
  const long r = Add(Html(4000), "abs");
  const std::string memo = Memo(r);
  a().rawText = true;
  ASSERT_TRUE(a().Go(r));
  EXPECT_EQ(a().blob, memo);
  const long r2 = Add("");
  a().blob = memo;
  ASSERT_TRUE(a().Update());
  EXPECT_EQ(Memo(r2), memo);
}

TEST_F(Articles, ListRowFromTheRecord) {
  ASSERT_TRUE(a().AddNew());
  a().reviewId = 42;
  a().date = Day(2024, 3, 5);
  a().artDate = Day(2024, 3, 1);
  a().title = "A title";
  a().author = "Someone";
  a().source = "Paper";
  a().section = "Esteri";
  a().url = "http://example.org/a";
  a().frame = " 2x";
  a().read = 1;
  a().category = 7;
  a().relevance = 88;
  ASSERT_TRUE(a().Update());
  ListRowRecord row{};
  std::strcpy(row.reviewName, "kept");
  a().title = "members untouched";
  a().FillListRow(&row);
  EXPECT_STREQ(row.title, "A title");
  EXPECT_STREQ(row.author, "Someone");
  EXPECT_STREQ(row.paper, "Paper");
  EXPECT_STREQ(row.section, "Esteri");
  EXPECT_STREQ(row.url, "http://example.org/a");
  EXPECT_STREQ(row.reviewName, "kept");
  EXPECT_EQ(row.reviewId, 42);
  EXPECT_EQ(row.date, Day(2024, 3, 5));
  EXPECT_EQ(row.artDate, Day(2024, 3, 1));
  EXPECT_EQ(row.read, 1);
  EXPECT_EQ(row.category, 7);
  EXPECT_EQ(row.relevance, 88);
  EXPECT_EQ(row.pageKind, 2);
  EXPECT_EQ(row.recno, 1);
  EXPECT_EQ(a().title, "members untouched");
  EXPECT_EQ(offsetof(ListRowRecord, relevance), 964u);
  EXPECT_EQ(offsetof(ListRowRecord, date), 972u);
  EXPECT_EQ(offsetof(ListRowRecord, url), 996u);
  EXPECT_EQ(offsetof(ListRowRecord, category), 1492u);
  EXPECT_EQ(offsetof(ListRowRecord, pageKind), 1496u);
  a().frame = "7";
  ASSERT_TRUE(a().Update());
  a().FillListRow(&row);
  EXPECT_EQ(row.pageKind, 0);
}

TEST_F(Articles, IdDateKeyAndSeek) {
  EXPECT_EQ(MakeIdDateKey(42, Day(2024, 3, 5, 15)), "        4220240305");
  Add("one", "", 42);
  Add("two", "", 43);
  ASSERT_TRUE(a().Seek(1, MakeIdDateKey(42, Day(2024, 3, 5)), "ID_DATE"));
  EXPECT_EQ(a().text, "one");
  EXPECT_FALSE(a().Seek(1, MakeIdDateKey(42, Day(2024, 3, 6)), "ID_DATE"));
}

TEST_F(Articles, PrefixWalkOnTheDayTag) {
  const int days[][3] = {{2023, 12, 31}, {2024, 1, 2}, {2024, 6, 1}, {2025, 1, 1}};
  for (const auto& d : days) {
    ASSERT_TRUE(a().AddNew());
    a().date = Day(d[0], d[1], d[2]);
    a().title = std::to_string(d[0]) + "-" + std::to_string(d[1]);
    ASSERT_TRUE(a().Update());
  }
  std::vector<std::string> seen;
  for (bool ok = a().SeekPrefix("2024", "DATE_S"); ok; ok = a().Next()) seen.push_back(a().title);
  EXPECT_EQ(seen, (std::vector<std::string>{"2024-1", "2024-6"}));
}

TEST_F(Articles, DeleteRecordEmptiesTheTextAndMarksModified) {
  const long r = Add(Html(3000));
  EXPECT_FALSE(a().modified());
  ASSERT_TRUE(a().Go(r));
  ASSERT_TRUE(a().DeleteRecord());
  EXPECT_TRUE(a().modified());
  EXPECT_TRUE(a().table()->Deleted());
  EXPECT_EQ(Memo(r), "");
  EXPECT_FALSE(a().Seek(1, "1"));
  a().Close();
  EXPECT_TRUE(a().modified());  // survives the close until compaction
}

TEST_F(Articles, ElevenFieldTableReadsTheDateAsArticleDate) {
  a().Close();
  xbase::Engine engine;
  std::vector<xbase::FieldDef> f;
  for (const FieldSpec& s : CCBArticle::kFields11) f.push_back({s.name, s.type, s.width, 0});
  ASSERT_NE(xbase::Table::Create(engine, a().GetPath() + ".DBF", f), nullptr);
  a().SetUp(&db_->engine(), dir_);
  EXPECT_EQ(a().DiskFieldCount(), 11);
  ASSERT_TRUE(a().Open(0));
  ASSERT_TRUE(a().AddNew());
  a().date = Day(2020, 2, 2);
  a().author = "not stored";
  a().title = "old";
  ASSERT_TRUE(a().Update());
  ListRowRecord row{};
  std::strcpy(row.author, "caller's");
  a().FillListRow(&row);
  EXPECT_STREQ(row.author, "caller's");
  EXPECT_EQ(row.artDate, Day(2020, 2, 2));
  a().artDate = 0;
  ASSERT_TRUE(a().Go(1));
  EXPECT_EQ(a().artDate, Day(2020, 2, 2));
}

TEST_F(Articles, OneShotIndexCheckRebuildsAnIndexWithoutTheDayTag) {
  EXPECT_FALSE(CCBArticle::NeedsIndexRebuild({"ID", "date_s"}));
  EXPECT_TRUE(CCBArticle::NeedsIndexRebuild({"ID", "DATE", "ID_DATE"}));
  Add("kept", "", 5);
  a().Close();
  EXPECT_TRUE(FileExists(a().GetPath() + ".CDX"));
  ReplaceIndexByIdTagAlone();
  CCBArticle::s_indexCheckPending = true;
  ASSERT_TRUE(a().Open(1));
  EXPECT_FALSE(CCBArticle::s_indexCheckPending);
  EXPECT_EQ(a().TagNames().size(), 9u);
  EXPECT_FALSE(FileExists(a().GetPath() + ".NEW"));
  ASSERT_TRUE(a().Seek(1, MakeIdDateKey(5, Day(2024, 3, 5)), "ID_DATE"));
  EXPECT_EQ(a().text, "kept");
  a().Close();
  // Only once per process: a later open leaves the index alone.
  ASSERT_TRUE(a().Open(1));
  a().Close();
}

// A rebuild that cannot open the table for writing (another program has it open for
// writing) fails the open and gives back the lock side that open took: a writer of
// this program is not shut out for good.
TEST_F(Articles, FailedIndexRebuildGivesTheLockBack) {
  Add("kept", "", 5);
  a().Close();
  ReplaceIndexByIdTagAlone();
  xbase::Engine engine;
  auto other = xbase::Table::Open(engine, a().GetPath(), {.read_only = false, .exclusive = false, .open_index = false});
  ASSERT_NE(other, nullptr);
  CCBArticle::s_indexCheckPending = true;
  EXPECT_FALSE(a().Open(1));
  EXPECT_TRUE(a().lock()->LockWrite(0)) << "the reader side of the failed open is still held";
  a().lock()->UnlockWrite();
  ASSERT_EQ(other->Close(), 0);
  other.reset();
  ASSERT_TRUE(a().Open(0));
  a().Close();
}

// ---- bzip2 helpers ----

TEST(Bzip2, CapAndDamageFailCleanly) {
  const std::string big(1 << 20, 'z');
  std::string packed;
  ASSERT_EQ(Bzip2Compress(big, big.size() + 1000, packed), 0);
  std::string out;
  int code = 0;
  EXPECT_TRUE(Bunzip2Buffer(packed.data(), packed.size(), out, big.size(), &code));
  EXPECT_EQ(out, big);
  EXPECT_FALSE(Bunzip2Buffer(packed.data(), packed.size(), out, big.size() - 1, &code));
  EXPECT_EQ(code, -101);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Bunzip2Buffer(packed.data(), packed.size() / 2, out, big.size(), &code));
  EXPECT_EQ(code, -100);
  std::string bad = packed;
  bad[bad.size() / 2] ^= 0x55;
  EXPECT_FALSE(Bunzip2Buffer(bad.data(), bad.size(), out));
  EXPECT_NE(Bzip2Compress(big, 10, packed), 0);  // output does not fit
  char msg[8];
  ASSERT_TRUE(CBZException(-4).GetErrorMessage(msg, sizeof msg));
  EXPECT_STREQ(msg, "BZerror");
}

// The store packs with work areas kept between articles; what it writes must stay the
// bytes of the library's own one-call compression (block size 4), and an output that
// does not fit fails with the library's code, whatever was packed before.
TEST(Bzip2, PacksExactlyLikeTheLibrarysOneCallCompression) {
  std::string noise(70000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::string page;
  for (int i = 0; page.size() < 900000; ++i) page += "<p>parola " + std::to_string(i % 977) + " \xE8 testo</p>\n";
  const std::vector<std::string> inputs = {"", "a", std::string(5000, 'q'), noise, page, "breve dopo lungo"};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& input : inputs) {
      const size_t capacity = input.size() + input.size() / 10 + 700;
      std::string ref(capacity, '\0');
      unsigned int refLength = static_cast<unsigned int>(capacity);
      ASSERT_EQ(BZ2_bzBuffToBuffCompress(ref.data(), &refLength, const_cast<char*>(input.data()),
                                         static_cast<unsigned int>(input.size()), 4, 0, 0),
                BZ_OK);
      ref.resize(refLength);
      std::string packed;
      ASSERT_EQ(Bzip2Compress(input, capacity, packed), BZ_OK) << input.size();
      EXPECT_EQ(packed, ref) << "input of " << input.size() << " bytes, round " << round;
      unsigned int tight = 16;
      std::string small(tight, '\0');
      const int refCode = BZ2_bzBuffToBuffCompress(small.data(), &tight, const_cast<char*>(input.data()),
                                                   static_cast<unsigned int>(input.size()), 4, 0, 0);
      EXPECT_EQ(Bzip2Compress(input, 16, packed), refCode) << input.size();
      if (refCode != BZ_OK) {
        EXPECT_TRUE(packed.empty());
      }
    }
  }
}

TEST_F(TablesFixture, Bunzip2FileReplacesTheSourceOnlyOnSuccess) {
  const std::string text = Html(300000);
  std::string packed;
  ASSERT_EQ(Bzip2Compress(text, text.size() + 1000, packed), 0);
  const std::string src = dir_ + "html.bz2", dst = dir_ + "html";
  std::ofstream(src, std::ios::binary) << packed;
  ASSERT_TRUE(Bunzip2File(src, dst));
  EXPECT_FALSE(FileExists(src));
  EXPECT_EQ(ReadWholeFile(dst).value_or(""), text);
  std::ofstream(src, std::ios::binary) << packed.substr(0, packed.size() - 20);
  EXPECT_FALSE(Bunzip2File(src, dst));
  EXPECT_TRUE(FileExists(src));
  EXPECT_FALSE(FileExists(dst));
  EXPECT_FALSE(Bunzip2File(dir_ + "missing.bz2", dst));
}

// A stream that decompresses past the cap (a bzip2 bomb) stops there: no output stays.
TEST_F(TablesFixture, Bunzip2FileStopsAtItsCap) {
  const std::string text(4u << 20, '\0');
  std::string packed;
  ASSERT_EQ(Bzip2Compress(text, text.size() + 1000, packed), 0);
  const std::string src = dir_ + "bomb.bz2", dst = dir_ + "bomb";
  std::ofstream(src, std::ios::binary) << packed;
  EXPECT_FALSE(Bunzip2File(src, dst, text.size() - 1));
  EXPECT_FALSE(FileExists(dst));
  EXPECT_TRUE(FileExists(src));
  EXPECT_TRUE(Bunzip2File(src, dst, text.size()));
  EXPECT_EQ(ReadWholeFile(dst).value_or("").size(), text.size());
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// A load with a limit reads a packed or plain page only up to it and says it cut it;
// a page within the limit and an attachment come back whole.
TEST_F(Articles, ALoadWithALimitReadsThePageOnlyUpToIt) {
  const std::string packed = Html(400 * 1024), plain(300, 'p');
  const long rp = Add(packed), rs = Add(plain), rw = Add("<p>corto</p>");
  ASSERT_TRUE(a().AddNew());
  a().text = "-attached document";
  a().attachmentExt = "pdf";
  a().blob = Html(300 * 1024);
  ASSERT_TRUE(a().Update());
  const long ra = a().RecNo();
  a().textLimit = 1000;
  ASSERT_TRUE(a().Go(rp));
  EXPECT_TRUE(a().textCut);
  // As every load, the page's trailing white space is dropped.
  std::string start = packed.substr(0, 1000);
  while (!start.empty() && (start.back() == ' ' || start.back() == '\n')) start.pop_back();
  EXPECT_EQ(a().text, start);
  a().textLimit = 100;
  ASSERT_TRUE(a().Go(rs));
  EXPECT_TRUE(a().textCut);
  EXPECT_EQ(a().text, plain.substr(0, 100));
  ASSERT_TRUE(a().Go(rw));
  EXPECT_FALSE(a().textCut);
  EXPECT_EQ(a().text, "<p>corto</p>");
  ASSERT_TRUE(a().Go(ra));
  EXPECT_FALSE(a().textCut);
  EXPECT_EQ(a().blob, Html(300 * 1024));
  a().textLimit = 0;
  ASSERT_TRUE(a().Go(rp));
  EXPECT_FALSE(a().textCut);
  EXPECT_EQ(a().text, packed);
}

}  // namespace
}  // namespace cv
