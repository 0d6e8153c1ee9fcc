// Index pages from the head, body and footer templates.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/page_composer.h"
#include "pages/page_helpers.h"
#include "platform/folders.h"
#include "retrieval/query_result.h"
#include "store/options_data.h"

namespace cv {
namespace {

class Composer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder();
    ASSERT_FALSE(folder_.empty());
    // g_Options is shared by the whole process, so the fixture sets the value the expected pages
    // depend on.
    g_Options.hideIdentity = 0;
    Write("head.html", "<html><!-- #hidead -->ad<!-- #hidead --><h1>#CompanyName</h1>\r\n");
    Write("footer.html", "</html>\r\n");
  }
  void TearDown() override { RemoveTempFolder(folder_); }
  // The assertion leaves only this helper when writing fails; the calling test goes on.
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteBufferToFile(folder_ + "/" + name, text));
  }
  // The body file need not exist yet: one test composes without it to see the failure.
  CPageComposer Make() {
    return CPageComposer({folder_ + "/head.html", folder_ + "/body.html", folder_ + "/footer.html"});
  }
  static CEntry Entry(const char* review, const char* source, const char* title, const char* page = "/p.htm") {
    CEntry e;
    e.review = review;
    e.source = source;
    e.title = title;
    e.pageFile = page;
    e.url = "https://news.example/a";
    return e;
  }
  std::string folder_;
};

TEST_F(Composer, BodyLinesAreTakenAfterTheirMarkersAndTheLastLineNeedsALineFeed) {
  // Each template line is the text between its marker and the next line feed, and blanks before
  // the marker are ignored.
  Write("body.html",
        "  <!-- queryname --><h2>%s</h2>\n<!-- endqueryname --></div>\n<!-- papername --><h3>%s</h3>\n"
        "<!-- endpapername --></ul>\n<!-- data --><li>#progr#<a href=\"%s\">%s</a>\n<!-- dataart --> (%s)");
  CPageComposer composer = Make();
  ASSERT_TRUE(composer.LoadBodyTemplate());
  EXPECT_EQ(composer.queryNameLine, "<h2>%s</h2>");
  EXPECT_EQ(composer.endQueryNameLine, "</div>");
  EXPECT_EQ(composer.dataLine, "<li>#progr#<a href=\"%s\">%s</a>");
  EXPECT_EQ(composer.dataArtLine, "") << "the last line has no line feed";
  Write("body.html", "");
  EXPECT_FALSE(Make().LoadBodyTemplate());
}

TEST_F(Composer, IndexPageGolden) {
  Write("body.html",
        "<!-- queryname --><h2>%s</h2>\n<!-- endqueryname --></div>\n<!-- papername --><h3>%s</h3>\n"
        "<!-- endpapername --></ul>\n<!-- data --><li>#progr# <a href=\"%s\">%s</a> <a href=\"%s\">web</a>\n");
  // Headings compare without regard to case, so "economy" and "SOLE" stay in the group opened by
  // "Economy" and "Sole".
  std::vector<CEntry> entries = {Entry("Economy", "Sole", "Rates & <b>"), Entry("economy", "SOLE", "Second"),
                                 Entry("Economy", "Stampa", "Third", "/q \"x\".htm"), Entry("Sport", "Sole", "Fourth")};
  // An address that is not an accepted link is written as an empty href; the entry itself stays on
  // the page.
  entries[3].url = "javascript:alert(1)";
  std::string out;
  CPageComposer composer = Make();
  // This first page is thrown away. The second, from the same composer, must number from 1 again
  // and show the company set in between.
  composer.ComposeIndexPage(out, kComposeHead | kComposeFoot, entries, true);
  g_Options.company = "A&B";
  out.clear();
  ASSERT_TRUE(composer.ComposeIndexPage(out, kComposeHead | kComposeFoot, entries, true));
  // The progressive number runs on across headings, from 1 to 4. A new source closes only the
  // source group; a new review closes the source group, then the review group, before opening its
  // own. The end of the list closes both.
  EXPECT_EQ(out,
            "<html><h1>A&amp;B</h1>\n"
            "<h2>Economy</h2>\n<h3>Sole</h3>\n"
            "<li>1 <a href=\"/p.htm\">Rates &amp; &lt;b&gt;</a> <a href=\"https://news.example/a\">web</a>\n"
            "<li>2 <a href=\"/p.htm\">Second</a> <a href=\"https://news.example/a\">web</a>\n"
            "</ul>\n<h3>Stampa</h3>\n"
            "<li>3 <a href=\"/q &quot;x&quot;.htm\">Third</a> <a href=\"https://news.example/a\">web</a>\n"
            "</ul>\n</div>\n<h2>Sport</h2>\n<h3>Sole</h3>\n"
            "<li>4 <a href=\"/p.htm\">Fourth</a> <a href=\"\">web</a>\n"
            "</ul>\n</div>\n"
            "</html>\n");
  // Later tests expect the text used for an empty company.
  g_Options.company.clear();
}

TEST_F(Composer, TemplatesAreNeverFormats) {
  // Two places in a heading: written unchanged; "%n" and "%%" are plain text.
  Write("body.html",
        "<!-- queryname --><h2>%s %s</h2>\n<!-- papername --><h3>%s</h3>\n"
        "<!-- data -->%n%s%s%% #progr#\n<!-- dataart -->%x\n");
  // A heading is written when the review differs from the entry just before, so the order R, Q, R
  // gives three headings; nothing is sorted or merged.
  const std::vector<CEntry> entries = {Entry("R", "S", "T"), Entry("Q", "S", "U"), Entry("R", "S", "V")};
  std::string out;
  ASSERT_TRUE(Make().ComposeIndexPage(out, 0, entries, true));
  // The dataart text follows the title inside the same place, hence "T%x" ahead of "%%". The two
  // blank lines after each entry are the closing lines this template does not define: they are
  // written empty.
  EXPECT_EQ(out,
            "<h2>%s %s</h2>\n<h3>S</h3>\n%n/p.htmT%x%% 1\n\n\n"
            "<h2>%s %s</h2>\n<h3>S</h3>\n%n/p.htmU%x%% 2\n\n\n"
            "<h2>%s %s</h2>\n<h3>S</h3>\n%n/p.htmV%x%% 3\n\n\n")
      << "a review that comes back gets its heading again";
}

TEST_F(Composer, PublicationIndex) {
  // The data line has one place where two values are supplied, so it is written as it stands,
  // #progr# included.
  Write("body.html", "<!-- queryname --><h2>%s</h2>\n<!-- papername -->%s\n<!-- data -->#progr# only one %s\n");
  CQueryLine a, b;
  a.reviewName = b.reviewName = "View: Review";
  a.source = b.source = "Sole";
  a.title = "T";
  a.url = "http://x/a";
  std::string out;
  ASSERT_TRUE(Make().ComposePublishIndex(out, kComposeFoot, {&a, &b}));
  EXPECT_EQ(out, "<h2>View: Review</h2>\nSole\n#progr# only one %s\n#progr# only one %s\n\n\n</html>\n");
  Write("body.html", "<!-- data --><a href=\"%s\">%s</a>\n");
  // An entry with a page file links to that file, and one without links to its url. This one has
  // no title, so its link text is empty.
  b.pageFile = "00002.htm";
  out.clear();
  ASSERT_TRUE(Make().ComposePublishIndex(out, 0, {&a, &b}));
  // The two leading blank lines stand for the undefined review and source headings, the two
  // trailing ones for their closing lines.
  EXPECT_EQ(out, "\n\n<a href=\"http://x/a\">T</a>\n<a href=\"00002.htm\"></a>\n\n\n");
}

TEST_F(Composer, FailuresKeepWhatWasWritten) {
  std::string out;
  EXPECT_FALSE(Make().ComposeIndexPage(out, kComposeHead, {}, false)) << "no body template";
  // The head is written before the body template is needed, so it remains in the output although
  // the call returns false.
  EXPECT_EQ(out, "<html><h1>Do you want your Clip<em><strong>vane</strong></em>?</h1>\n");
  Write("body.html", "<!-- data -->%s%s\n");
  out.clear();
  // With no entries, neither headings nor closing lines are written, and that counts as success.
  EXPECT_TRUE(Make().ComposeIndexPage(out, kComposeFoot, {}, false));
  EXPECT_EQ(out, "</html>\n");
  Write("footer.html", "");
  EXPECT_FALSE(Make().ComposeIndexPage(out, kComposeFoot, {}, false));
  CPageComposer own = Make();
  // Text set here takes the place of the head file, and its placeholders are filled in too.
  own.headText = "<own>#Date";
  out.clear();
  EXPECT_TRUE(own.ComposeIndexPage(out, kComposeHead, {}, false));
  // Only the start is compared, because the date after it changes from day to day.
  EXPECT_EQ(out.rfind("<own>", 0), 0u);
  EXPECT_GT(out.size(), 5u) << "the date is filled in";
}

TEST(StringPlaces, CountAndFill) {
  // "%%" is not an escape here: the "%s" inside "%%s" counts as the third place.
  EXPECT_EQ(CountStringPlaceholders("%s%s %%s x"), 3);
  // Filling is a single pass: the "%s" brought in by the first value is left alone, and the third
  // place, which has no value, stays as written.
  EXPECT_EQ(FillStringPlaceholders("<%s|%s|%s>", {"a%s", "b"}), "<a%s|b|%s>");
}

}  // namespace
}  // namespace cv
