// The rules of the main window's commands that need no tables: stepping through the
// article rows, cycling the panes' focus, the zoom's toggling, where a saved
// article's stored file goes, what the add-article command makes of an address, and
// the other article table a review's deletion reaches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/frame_commands.h"
#include "panes/tree_model.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

// In both arguments and results, -1 means no row. Stepping forward from nothing shown gives row 0,
// unless the list is empty. A shown row beyond the end is not clamped: with row 7 of 5, both
// directions give -1 instead of row 4.
TEST(FrameCommandRules, ArticleStepsStopAtTheEnds) {
  struct Case {
    const char* name;
    int shown, rows, previous, next;
  } cases[] = {
      {"nothing shown", -1, 5, -1, 0},
      {"the first row", 0, 5, -1, 1},
      {"a middle row", 2, 5, 1, 3},
      {"the last row", 4, 5, 3, -1},
      {"an empty list", -1, 0, -1, -1},
      {"a row beyond a list that shrank", 7, 5, -1, -1},
      {"one row shown", 0, 1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreviousArticleRow(c.shown, c.rows), c.previous) << c.name;
    EXPECT_EQ(NextArticleRow(c.shown, c.rows), c.next) << c.name;
  }
}

// The forward ring is tree, list, article, then tree again, and backward is its exact reverse. A
// focus outside the ring enters at the tree: kOther is tried forward and kNone backward.
TEST(FrameCommandRules, FocusCyclesThroughTheThreePanes) {
  struct Case {
    FocusArea from;
    bool forward;
    FocusArea to;
  } cases[] = {
      {FocusArea::kTree, true, FocusArea::kList},     {FocusArea::kTree, false, FocusArea::kArticle},
      {FocusArea::kList, true, FocusArea::kArticle},  {FocusArea::kList, false, FocusArea::kTree},
      {FocusArea::kArticle, true, FocusArea::kTree},  {FocusArea::kArticle, false, FocusArea::kList},
      {FocusArea::kOther, true, FocusArea::kTree},    {FocusArea::kNone, false, FocusArea::kTree},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextPane(c.from, c.forward), c.to) << static_cast<int>(c.from) << " " << c.forward;
}

// Only a final .htm or .html, in whichever case, gives way to the new extension; other endings
// stay and the extension is appended, so article.txt becomes article.txt.pdf. With the extension
// "htm", replacing the ending would return the page's own name, so article.htm becomes
// article.htm.htm.
TEST(FrameCommandRules, TheStoredFileNeverTakesThePagesPlace) {
  struct Case {
    const char* page;
    const char* extension;
    const char* file;
  } cases[] = {
      {"/home/u/article.htm", "pdf", "/home/u/article.pdf"},
      {"/home/u/article.HTM", "pdf", "/home/u/article.pdf"},
      {"/home/u/article.html", "jpg", "/home/u/article.jpg"},
      {"/home/u/Articolo.Html", "gif", "/home/u/Articolo.gif"},
      {"/home/u/article", "pdf", "/home/u/article.pdf"},
      {"/home/u/article.txt", "pdf", "/home/u/article.txt.pdf"},
      {"/home/u/a.htm.d/page", "doc", "/home/u/a.htm.d/page.doc"},
      {"/home/u/article.htm", "htm", "/home/u/article.htm.htm"},
      {"/home/u/x.htmlx", "pdf", "/home/u/x.htmlx.pdf"},
  };
  for (const Case& c : cases) {
    const std::string file = AttachmentPathFor(c.page, c.extension);
    EXPECT_EQ(file, c.file) << c.page;
    // Checked apart from the table, so a mistaken expectation equal to the page would still fail:
    // with equal names one write would overwrite the other.
    EXPECT_NE(file, c.page) << c.page;
  }
}

TEST(FrameCommandRules, ASavedArticleWithAStoredFileWritesBothFiles) {
  // The folder is joined by plain concatenation here and below, so the trailing slash is needed.
  // Removing the folder first clears what an aborted run may have left.
  const std::string dir = PrivateTempFolder() + "frame-save-as/";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(MakeDirs(dir));
  BuiltArticlePage built;
  built.page = "<iframe src=\"%url%\"></iframe><a href=\"%url%\">apri</a>";
  built.hasAttachment = true;
  // The explicit length keeps the zero byte: 8 bytes of "%PDF-1.4", the zero and 7 of "binario"
  // make 16. Built from the bare literal, the string would end after 8, and the test could not
  // show that binary content survives.
  built.attachment = std::string("%PDF-1.4\0binario", 16);
  built.extension = "pdf";
  ASSERT_TRUE(WriteSavedArticle(dir + "la mia pagina.htm", built));
  // Each %url% becomes the stored file's bare name, so the pair can be moved together. The blanks
  // are percent-encoded in the link, while the name on disk keeps them.
  EXPECT_EQ(ReadWholeFile(dir + "la mia pagina.htm").value_or(""),
            "<iframe src=\"la%20mia%20pagina.pdf\"></iframe><a href=\"la%20mia%20pagina.pdf\">apri</a>");
  EXPECT_EQ(ReadWholeFile(dir + "la mia pagina.pdf").value_or(""), built.attachment);

  BuiltArticlePage plain;
  plain.page = "<html><body>testo</body></html>";
  ASSERT_TRUE(WriteSavedArticle(dir + "plain.htm", plain));
  EXPECT_EQ(ReadWholeFile(dir + "plain.htm").value_or(""), plain.page);
  // A folder that does not exist is a failure, not a success.
  EXPECT_FALSE(WriteSavedArticle(dir + "missing/x.htm", plain));
  std::filesystem::remove_all(dir);
}

// The query and fragment are cut first, so report.docx?download=1#p2 gives docx. Case is kept and
// only the part after the last dot counts. An ending that is empty, has a blank or a percent sign,
// or is as long as the ten characters of "extension9" gives an empty result.
TEST(FrameCommandRules, TheExtensionComesFromTheLastPathSegmentOnly) {
  struct Case {
    const char* url;
    const char* ext;
  } cases[] = {
      {"file:///home/u/doc/relazione.pdf", "pdf"},
      {"file:///home/u/doc/foto.JPEG", "JPEG"},
      {"https://www.example.com/report", ""},
      {"https://www.example.com/a.b/report", ""},
      {"https://www.example.com/files/report.docx?download=1#p2", "docx"},
      {"https://www.example.com/files/archive.tar.gz", "gz"},
      {"https://www.example.com/files/strange.pd f", ""},
      {"https://www.example.com/files/long.extension9", ""},
      {"https://www.example.com/files/dot.", ""},
      {"file:///C:\\documenti\\nota.txt", "txt"},
      {"https://www.example.com/files/x.p%64f", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionFromUrl(c.url), c.ext) << c.url;
}

// The scheme matches in either case, backslashes become slashes and blanks stay as they are.
// Another scheme gives an empty path.
TEST(FrameCommandRules, LocalFileAddresses) {
  EXPECT_EQ(LocalPathOfFileUrl("file:///home/u/a.htm"), "/home/u/a.htm");
  EXPECT_EQ(LocalPathOfFileUrl("FILE:///home/u/a b.htm"), "/home/u/a b.htm");
  EXPECT_EQ(LocalPathOfFileUrl("file:///home\\u\\a.htm"), "/home/u/a.htm");
  EXPECT_EQ(LocalPathOfFileUrl("https://example.com/a.htm"), "");
}

TEST(FrameCommandRules, AddedArticleRecords) {
  AddedDocument doc;
  // The last segment matters for the link check below: next.html resolves beside article.html,
  // under /news/.
  doc.url = "https://www.example.com/news/article.html";
  doc.title = "Titolo";
  doc.source = "Manuale";
  doc.section = "Economia";
  doc.date = 1700000000;
  doc.reviewId = 4;
  doc.abstract = "riga uno<br>riga due";

  // A page: its links made absolute against the address, the abstract kept.
  auto page = BuildAddedArticle(doc, "<html><head></head><body><a href=\"next.html\">x</a></body></html>", "");
  // Asserted, not just expected, because the lines below dereference the result.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->reviewId, 4);
  EXPECT_EQ(page->date, 1700000000);
  EXPECT_EQ(page->title, "Titolo");
  EXPECT_EQ(page->source, "Manuale");
  EXPECT_EQ(page->section, "Economia");
  EXPECT_EQ(page->abstract, "riga uno<br>riga due");
  EXPECT_NE(page->text.find("https://www.example.com/news/next.html"), std::string::npos) << page->text;
  EXPECT_TRUE(page->attachment.empty());
  EXPECT_TRUE(page->extension.empty());

  // A stored file: the text "-", the bytes and the extension of the address's name.
  doc.url = "file:///home/u/Relazione.PDF";
  // The same record is used again, now with no page text but with bytes, which selects the
  // stored-file form. The length 6 counts the four characters of "%PDF", the zero byte and the
  // "x".
  auto file = BuildAddedArticle(doc, "", std::string("%PDF\0x", 6));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->text, "-");
  EXPECT_EQ(file->attachment, std::string("%PDF\0x", 6));
  EXPECT_EQ(file->extension, "PDF");

  // Nothing read, nothing stored.
  EXPECT_FALSE(BuildAddedArticle(doc, "", ""));
}

TEST(FrameCommandRules, TheOtherArticleTable) {
  const std::string dir = PrivateTempFolder() + "frame-other-table/";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(MakeDirs(dir + "archivio/"));
  const std::string data = dir, archive = dir + "archivio/";
  // The archive shown: the current articles of the data folder.
  EXPECT_EQ(OtherArticleTable(true, data, archive), (ArticleTableLocation{"ARTICLES", data}));
  // The current articles shown: the archive only when its table exists.
  EXPECT_FALSE(OtherArticleTable(false, data, archive));
  EXPECT_FALSE(OtherArticleTable(false, data, ""));
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call. One byte that is no valid table is enough, which shows that the table's presence
  // decides and not its content.
  std::ofstream(archive + "ARCHIVE.DBF") << "x";
  EXPECT_EQ(OtherArticleTable(false, data, archive), (ArticleTableLocation{"ARCHIVE", archive}));
  std::filesystem::remove_all(dir);
}

// A little tree: filter F (reviews R1, R2 under it) and the history root H with review
// A (years 2023, 2024 that open when asked) and review B.
struct LittleTree {
  LittleTree() {
    f = Add(nullptr, "F");
    r1 = Add(f, "R1");
    r2 = Add(f, "R2");
    h = Add(nullptr, "H");
    a = Add(h, "A");
    b = Add(h, "B");
  }
  // A null parent makes a root. The tree owns the node through its unique_ptr, so the returned raw
  // pointer stays valid when the vectors grow.
  TreeNode* Add(TreeNode* parent, const std::string& label) {
    auto node = std::make_unique<TreeNode>();
    node->label = label;
    node->parent = parent;
    TreeNode* raw = node.get();
    (parent ? parent->children : roots).push_back(std::move(node));
    return raw;
  }
  std::vector<TreeNode*> Roots() const {
    std::vector<TreeNode*> out;
    for (const auto& r : roots) out.push_back(r.get());
    return out;
  }
  // Opens A into its years the first time.
  std::function<void(TreeNode*)> Expander() {
    // The callback holds a pointer to this tree and must not outlive it. Each request is logged,
    // even for a node that has nothing to open, and the check for children keeps the years from
    // being added twice.
    return [this](TreeNode* n) {
      opened.push_back(n->label);
      if (n == a && a->children.empty()) {
        Add(a, "2023");
        Add(a, "2024");
      }
    };
  }
  std::vector<std::unique_ptr<TreeNode>> roots;
  TreeNode *f, *r1, *r2, *h, *a, *b;
  std::vector<std::string> opened;
};

std::string Label(const TreeNode* n) { return n ? n->label : "none"; }

// Forward, only a node without children is asked to open; with none gained, the step goes to the
// next sibling or climbs, as from R2 to H. Backward, the previous sibling is opened and its last
// child taken, repeatedly: from B, A opens to 2023 and 2024, then 2024 is asked too. A first child
// steps back to its parent with nothing opened.
TEST(FrameCommandRules, TreeStepsFollowTheRowsOfTheTree) {
  struct Case {
    const char* from;
    bool forward;
    const char* to;
    std::vector<std::string> opened;
  } cases[] = {
      {"F", true, "R1", {}},
      {"R1", true, "R2", {"R1"}},
      {"R2", true, "H", {"R2"}},
      {"H", true, "A", {}},
      {"A", true, "2023", {"A"}},
      {"B", true, "none", {"B"}},
      {"F", false, "none", {}},
      {"R1", false, "F", {}},
      {"R2", false, "R1", {"R1"}},
      {"H", false, "R2", {"F", "R2"}},
      {"B", false, "2024", {"A", "2024"}},
  };
  for (const Case& c : cases) {
    // A new tree for each case, since opening A changes it and the log of openings accumulates.
    LittleTree t;
    TreeNode* from = nullptr;
    for (TreeNode* n : {t.f, t.r1, t.r2, t.h, t.a, t.b})
      if (n->label == c.from) from = n;
    TreeNode* to = c.forward ? NextTreeTarget(from, t.Roots(), t.Expander())
                             : PreviousTreeTarget(from, t.Roots(), t.Expander());
    EXPECT_EQ(Label(to), c.to) << c.from << (c.forward ? " forward" : " back");
    // The log is compared in order, so a needless or repeated opening fails even when the target
    // is right.
    EXPECT_EQ(t.opened, c.opened) << c.from << (c.forward ? " forward" : " back");
  }
}

}  // namespace
}  // namespace cv
