// The page helpers: the identity placeholders, the quiet-page script, escaping and
// whole-file reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "pages/page_helpers.h"
#include "reviews/html_text.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

// Pins the page helpers by exact output, so a change of one byte in their markup or escaping fails
// here. FillIdentityPlaceholders and HtmlEscape return new text, while InjectErrorHandlerScript
// and RemoveScriptAttributes edit the string they are given, which is why those tests work on a
// copy or a local page. The file tests touch the real disk: they take paths from
// PrivateTempFolder, MakeTempFileName or MakeTempFolder, write there and read back through
// ReadFileToString or stat. A folder must stay until its last check and then goes through
// RemoveTempFolder.
TEST(IdentityPlaceholders, FillsEveryPlaceholderEscapedInOrder) {
  PageIdentity id{"http://x/logo.png?a=1&b=\"2\"", "Acme & Co", "Ann <admin>", "ann@x", "News"};
  // #AdSpace has no field in the identity and becomes empty text, hence the two bars in a row in
  // the result; #UserName stands twice to show that a repeat is filled too.
  const std::string out = FillIdentityPlaceholders("#logo|#CompanyName|#UserName|#UserMail|#UserDivision|#AdSpace|#UserName", id);
  EXPECT_EQ(out,
            "<img src=\"http://x/logo.png?a=1&amp;b=&quot;2&quot;\" alt=\"Acme &amp; Co\">|Acme &amp; Co|"
            "Ann &lt;admin&gt;|ann@x|News||Ann &lt;admin&gt;");
}

TEST(IdentityPlaceholders, EmptyOrForeignLogoAndEmptyCompanyGiveTheBrandTexts) {
  // A logo address with a foreign scheme counts as no logo: both values must give the brand text
  // and no img tag.
  for (const char* logo : {"", "javascript:alert(1)"}) {
    PageIdentity id{logo, "", "", "", ""};
    EXPECT_EQ(FillIdentityPlaceholders("#logo / #CompanyName", id),
              "Clip<em><strong>vane</strong></em> / Do you want your Clip<em><strong>vane</strong></em>?")
        << logo;
  }
}

// Filling is a single pass over the template. Replacing one name after another over the whole text
// would turn the company "#UserMail" into "m@x".
TEST(IdentityPlaceholders, AValueHoldingAPlaceholderNameIsNotReplacedAgain) {
  PageIdentity id{"", "#UserMail", "#UserName", "m@x", ""};
  EXPECT_EQ(FillIdentityPlaceholders("#CompanyName #UserName #UserMail", id), "#UserMail #UserName m@x");
}

TEST(ErrorHandlerScript, GoesAfterHeadElseAfterDoctypeElseNowhere) {
  std::string page = "<html><HEAD lang=it><title>t</title></head><body></body></html>";
  InjectErrorHandlerScript(page);
  EXPECT_EQ(page, std::string("<html><HEAD lang=it>") + kErrorHandlerScript + "<title>t</title></head><body></body></html>");
  // Injecting twice must equal injecting once, so a page that already carries the script is left
  // alone.
  const std::string once = page;
  InjectErrorHandlerScript(page);
  EXPECT_EQ(page, once);

  std::string doctype = "<!DOCTYPE html><body>x</body>";
  InjectErrorHandlerScript(doctype);
  EXPECT_EQ(doctype, std::string("<!DOCTYPE html>") + kErrorHandlerScript + "<body>x</body>");

  std::string bare = "<body>x</body>";
  InjectErrorHandlerScript(bare);
  EXPECT_EQ(bare, "<body>x</body>");
}

// A head tag that stands in text (an attribute, a text area, a title) is no place for
// the script: it would show as text there. The script then goes first into the page,
// where the parser takes it into the head.
TEST(ErrorHandlerScript, NeverGoesWhereAHeadTagStandsInText) {
  const std::string s = kErrorHandlerScript;
  struct Case {
    const char* name;
    std::string page, expected;
  };
  // A "<head" that is mere text still makes the script go in, at the page start or after the
  // doctype; a page with neither a head nor a doctype stays unchanged. Quoted values are skipped
  // as a whole, so the ">" in data-x does not end the head tag.
  const Case cases[] = {
      {"HeadInATextArea", "<textarea><head></textarea><p>x</p>", s + "<textarea><head></textarea><p>x</p>"},
      {"HeadInAnAttribute", "<p title=\"<head>\">x</p>", s + "<p title=\"<head>\">x</p>"},
      {"HeadInATitleAfterADoctype", "<!DOCTYPE html><title><head></title>", "<!DOCTYPE html>" + s + "<title><head></title>"},
      {"QuotedBracketInTheHeadTag", "<head data-x=\">\"><title>t</title>", "<head data-x=\">\">" + s + "<title>t</title>"},
      {"CommentsAndHtmlTagBeforeTheHead", "\xEF\xBB\xBF<!-- a --> <html lang=\"it>\">\n<head>x",
       "\xEF\xBB\xBF<!-- a --> <html lang=\"it>\">\n<head>" + s + "x"},
      {"HeadInACommentIsNotTheHead", "<!-- <head> --><body>x", s + "<!-- <head> --><body>x"},
      {"NeitherHeadNorDoctype", "<p>x</p>", "<p>x</p>"},
  };
  for (const Case& c : cases) {
    std::string page = c.page;
    InjectErrorHandlerScript(page);
    EXPECT_EQ(page, c.expected) << c.name;
  }
}

TEST(PageStart, AfterALeadingDoctypeElseAtTheStart) {
  EXPECT_EQ(PageStartPosition("<!DOCTYPE html><p>"), 15u);
  // The mark, the space, the XML declaration and the line break are passed over before the
  // doctype: 3 + 1 + 21 + 1 + 15 = 41.
  EXPECT_EQ(PageStartPosition("\xEF\xBB\xBF <?xml version=\"1.0\"?>\n<!doctype html><p>"), 41u);
  // A doctype after other markup does not count, so the start is just behind the three bytes of
  // the mark.
  EXPECT_EQ(PageStartPosition("\xEF\xBB\xBF<p><!DOCTYPE html>"), 3u);
  // A doctype that never closes has no end to stand after, which gives 0.
  EXPECT_EQ(PageStartPosition("<!DOCTYPE html"), 0u);
  EXPECT_EQ(PageStartPosition(""), 0u);
}

TEST(ErrorHandlerScript, IsTheTwelveLinesOfThePageScript) {
  const std::string s = kErrorHandlerScript;
  // Eleven line breaks make twelve lines because the last line has none; the script ends right at
  // the ">" of its closing tag.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 11);
  EXPECT_EQ(s.substr(0, 33), "<script  type='text/javascript'>\n");
  // The order matters: print is saved in cv_print before it is set to null, otherwise the saved
  // value would be null as well.
  EXPECT_NE(s.find("cv_print=window.print;\nwindow.print=null;\n"), std::string::npos);
  EXPECT_EQ(s.back(), '>');
}

TEST(Escaping, Text) {
  // Double quotes stay as they are, so this result fits element text but not a quoted attribute
  // value.
  EXPECT_EQ(HtmlEscape("a & <b> \"c\""), "a &amp; &lt;b&gt; \"c\"");
  // Text that is already escaped is escaped again, so a value must pass through here exactly once.
  EXPECT_EQ(HtmlEscape("&amp;"), "&amp;amp;");
}

TEST(Escaping, LinkAddressesAreHttpHttpsOrFile) {
  EXPECT_TRUE(IsPageLinkAddress("http://a"));
  EXPECT_TRUE(IsPageLinkAddress("HTTPS://a"));
  EXPECT_TRUE(IsPageLinkAddress("file:///tmp/x"));
  EXPECT_FALSE(IsPageLinkAddress("javascript:alert(1)"));
  // The scheme must start at the first character, in either case; a leading space is not trimmed.
  EXPECT_FALSE(IsPageLinkAddress(" http://a"));
  EXPECT_FALSE(IsPageLinkAddress("www.example.com"));
}

TEST(ReadFile, KeepsEveryByteAndGivesEmptyOnError) {
  const std::string path = PrivateTempFolder() + "export-read-test.bin";
  // The explicit length 12 keeps the NUL and what follows it; built from the bare literal, the
  // string would end at "before".
  const std::string bytes = std::string("before\0after", 12) + std::string(3000, 'z');
  // The stream is a temporary, closed at the end of this statement, so the bytes are on file
  // before the read below.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(ReadFileToString(path), bytes);
  // A missing file gives the same result as an empty one, so a caller cannot tell them apart by
  // the text.
  EXPECT_EQ(ReadFileToString(path + ".missing"), "");
  std::remove(path.c_str());
}

TEST(TempNames, FilesAndFoldersAreMadeExclusivelyInThePrivateFolder) {
  const std::string file = MakeTempFileName();
  ASSERT_FALSE(file.empty());
  // rfind with position 0 looks for a match at the very start only, which makes this a prefix
  // test.
  EXPECT_EQ(file.rfind(PrivateTempFolder(), 0), 0u);
  EXPECT_TRUE(FileExists(file)) << "a name handed out is taken";
  EXPECT_NE(MakeTempFileName(), file);
  const std::string folder = MakeTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(IsDirectory(folder));
  EXPECT_NE(MakeTempFolder(), folder);
  // Puts a file in the folder so that the removal is tried on one that is not empty.
  ASSERT_TRUE(WriteBufferToFile(folder + "/page.htm", "x"));
  RemoveTempFolder(folder);
  EXPECT_FALSE(IsDirectory(folder));
  std::remove(file.c_str());
}

TEST(WriteFile, WritesEveryByteAndReportsFailure) {
  const std::string folder = MakeTempFolder();
  const std::string bytes("a\0b\r\n", 5);
  EXPECT_TRUE(WriteBufferToFile(folder + "/f", bytes));
  EXPECT_EQ(ReadFileToString(folder + "/f"), bytes);
  EXPECT_TRUE(WriteBufferToFile(folder + "/f", "short"));
  EXPECT_EQ(ReadFileToString(folder + "/f"), "short") << "an existing file is truncated";
  // The parent folder is not created on the way; the write reports false instead.
  EXPECT_FALSE(WriteBufferToFile(folder + "/missing/f", bytes));
  RemoveTempFolder(folder);
}

// An exported file is shared like any other file the user makes: its mode comes
// from the user's umask.
TEST(WriteFile, ANewFileTakesTheUsersUmask) {
  const std::string folder = MakeTempFolder();
  // The expected mode is 0666 without the bits of the mask: 0666 & ~027 = 0640.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {077, 0600}}) {
    // The umask belongs to the whole process, so it is put back right after the write and before
    // ASSERT_TRUE, which would leave the test on failure with the mask still changed.
    const mode_t saved = ::umask(mask);
    // Each mask needs a file of its own, since the umask acts only when a file is created; the
    // number is decimal, so 022 gives "export18".
    const std::string file = folder + "/export" + std::to_string(mask);
    const bool written = WriteBufferToFile(file, "x");
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also holds the file type, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mask;
  }
  RemoveTempFolder(folder);
}

TEST(UniqueName, IsTheDateAndANumber) {
  const std::string name = MakeUniqueName();
  // Six digits, the underscore and at least one digit of the number make 8; this must hold before
  // the indexing below.
  ASSERT_GE(name.size(), 8u);
  EXPECT_EQ(name[6], '_');
  // isdigit is undefined for negative values, which a plain char can have, hence the cast.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[static_cast<size_t>(i)])));
  const int n = std::stoi(name.substr(7));
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 60689);
}

// An attribute goes together with the space before it, and the rest of the tag keeps its spelling.
// Script schemes are found despite case, a leading space or a tab inside the word. The name "on"
// alone is no event, a quoted ">" does not end the tag, tags inside comments are treated too, and
// a tag that never closes stays untouched.
TEST(ScriptAttributes, EventsAndScriptAddressesGoEverythingElseStays) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<body onload=\"go()\" class=a>", "<body class=a>"},
      {"<IMG SRC=x.png ONERROR='bad()'>", "<IMG SRC=x.png>"},
      {"<a href=\"java\tscript:x()\">l</a>", "<a>l</a>"},
      {"<a href=' JAVASCRIPT:x()'>", "<a>"},
      {"<a href=vbscript:x>", "<a>"},
      {"<a href=\"https://x/?on=1\" data-x='a > b'>t</a>", "<a href=\"https://x/?on=1\" data-x='a > b'>t</a>"},
      {"<p class=one on=2>x < y</p>", "<p class=one on=2>x < y</p>"},
      {"<br/><input disabled onclick=x>", "<br/><input disabled>"},
      {"text <!-- <b onclick=x> --> end", "text <!-- <b> --> end"},
      {"cut <a href=\"unfinished", "cut <a href=\"unfinished"},
  };
  for (const Case& c : cases) {
    std::string page = c.in;
    RemoveScriptAttributes(page);
    EXPECT_EQ(page, c.out) << c.in;
  }
}

}  // namespace
}  // namespace cv
