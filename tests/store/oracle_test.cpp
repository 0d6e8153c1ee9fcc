// Tables written by the wrappers, read back by python3-dbfread: the same fields, the
// same records and deletion flags, and the same memo bytes (packed article texts and
// attachments included).
#include <cstdio>
#include <map>
#include <sstream>

#include "store/cb_relation.h"
#include "tables_fixture.h"

namespace cv {
namespace {

std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// Runs a reader: dbfread, or with `reader` "--dbf" the dbf package. A missing module
// shows as "No module named".
std::string ReadWith(const std::string& reader, const std::string& table) {
  const std::string cmd =
      "/usr/bin/python3 " CV_TEST_TOOLS_DIR "/../store/read_tables.py " + reader + " '" + table + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The same listing from our engine: live records first, then deleted ones.
std::string ReadWithEngine(const std::string& table) {
  xbase::Engine engine;
  auto t = xbase::Table::Open(engine, table, {.read_only = true, .exclusive = false, .open_index = false});
  if (!t) return "open failed";
  std::string out = "FIELDS ";
  for (int i = 0; i < t->FieldCount(); ++i) out += (i ? "," : "") + t->Field(i).name;
  out += "\n";
  std::string deleted;
  for (int rc = t->Top(); rc == 0 && !t->Eof(); rc = t->Skip(1)) {
    std::string line = t->Deleted() ? "*" : "-";
    for (int i = 0; i < t->FieldCount(); ++i) {
      std::string v;
      if (t->Field(i).IsMemo()) {
        t->ReadMemo(i, v);
      } else {
        v = std::string(t->FieldRaw(i));
      }
      line += "|" + Hex(v);
    }
    (t->Deleted() ? deleted : out) += line + "\n";
  }
  return out + deleted;
}

class Oracle : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    for (const char* reader : {"", "--dbf"}) {
      if (ReadWith(reader, "/nonexistent").find("No module named") != std::string::npos)
        GTEST_SKIP() << "python3-dbfread or python3-dbf is not installed";
    }
    OpenDatabase();
  }
  // Both readers see what the engine sees; the dbf package decodes memos as text in the
  // table's code page unless their field is marked binary.
  void ExpectSame(const CCBFile& w) {
    const std::string ours = ReadWithEngine(w.GetPath() + ".DBF");
    EXPECT_EQ(ReadWith("", w.GetPath() + ".DBF"), ours) << "dbfread";
    EXPECT_EQ(ReadWith("--dbf", w.GetPath() + ".DBF"), ours) << "dbf";
    EXPECT_GT(ours.size(), 100u);
  }
};

TEST_F(Oracle, ArticleTableWithPackedTextsAndAttachment) {
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(a.Open(0));
  std::string page;
  for (int i = 0; page.size() < 60000; ++i) page += "<p>Riga " + std::to_string(i) + " dell'articolo \xe8 qui</p>\n";
  const struct {
    const char* title;
    std::string text, ext, blob;
  } rows[] = {{"small", "short text", "", ""},
              {"packed", page, "", ""},
              {"attached", "-document", "pdf", std::string("%PDF\0\x01\x02", 7) + page.substr(0, 3000)},
              {"deleted", page.substr(0, 900), "", ""}};
  for (const auto& r : rows) {
    ASSERT_TRUE(a.AddNew());
    a.reviewId = 12;
    a.date = Day(2024, 5, 17);
    a.artDate = Day(2024, 5, 16);
    a.title = r.title;
    a.author = "Autore";
    a.url = "http://example.org/";
    a.frame = "1";
    a.text = r.text;
    a.abstractText = "abstract";
    a.attachmentExt = r.ext;
    a.blob = r.blob;
    a.relevance = 70;
    ASSERT_TRUE(a.Update());
  }
  ASSERT_TRUE(a.DeleteRecord());
  a.Close();
  ExpectSame(a);
}

TEST_F(Oracle, SmallTables) {
  CCBView& v = db_->views;
  ASSERT_TRUE(v.Create());
  ExpectSame(v);
  CCBQuery& q = db_->queries;
  ASSERT_TRUE(q.Create());
  ASSERT_TRUE(q.Open(0));
  for (int id : {1, 2}) {
    ASSERT_TRUE(q.AddNew());
    q.id = id;
    q.name = "Rassegna " + std::to_string(id);
    q.andText = "parola";
    q.notText = "esclusa";
    q.lastRun = Day(2024, 1, id, 8, 30, 0);
    q.result = "risultato " + std::to_string(id);
    q.maximum = 50;
    ASSERT_TRUE(q.Update());
  }
  q.Close();
  ExpectSame(q);
  CCBRss& r = db_->rss;
  ASSERT_TRUE(r.Create());
  ASSERT_TRUE(r.Open(0));
  ASSERT_TRUE(r.AddNew());
  r.id = 1;
  r.url = "http://example.org/feed.xml";
  r.crc = 3000000000u;
  ASSERT_TRUE(r.Update());
  r.Close();
  ExpectSame(r);
}

}  // namespace
}  // namespace cv
