// The page helpers: the identity placeholders, the quiet-page script, escaping and
// whole-file reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "export/page_helpers.h"
#include "reviews/html_text.h"
#include "platform/folders.h"

namespace cv {
namespace {

TEST(IdentityPlaceholders, FillsEveryPlaceholderEscapedInOrder) {
  PageIdentity id{"http://x/logo.png?a=1&b=\"2\"", "Acme & Co", "Ann <admin>", "ann@x", "News"};
  // #UserName appears twice to show that each occurrence is filled, and #AdSpace becomes empty
  // text. The logo's alt text comes from the company name.
  const std::string out = FillIdentityPlaceholders("#logo|#CompanyName|#UserName|#UserMail|#UserDivision|#AdSpace|#UserName", id);
  EXPECT_EQ(out,
            "<img src=\"http://x/logo.png?a=1&amp;b=&quot;2&quot;\" alt=\"Acme &amp; Co\">|Acme &amp; Co|"
            "Ann &lt;admin&gt;|ann@x|News||Ann &lt;admin&gt;");
}

TEST(IdentityPlaceholders, EmptyOrForeignLogoAndEmptyCompanyGiveTheBrandTexts) {
  // A logo address that is not an accepted link is treated like an empty one.
  for (const char* logo : {"", "javascript:alert(1)"}) {
    PageIdentity id{logo, "", "", "", ""};
    EXPECT_EQ(FillIdentityPlaceholders("#logo / #CompanyName", id),
              "Clip<em><strong>vane</strong></em> / Do you want your Clip<em><strong>vane</strong></em>?")
        << logo;
  }
}

TEST(IdentityPlaceholders, AValueHoldingAPlaceholderNameIsNotReplacedAgain) {
  // Values hold other placeholders' names, so replacing one name after another over the whole text
  // would turn the company into "m@x". Inserted text must not be scanned again.
  PageIdentity id{"", "#UserMail", "#UserName", "m@x", ""};
  EXPECT_EQ(FillIdentityPlaceholders("#CompanyName #UserName #UserMail", id), "#UserMail #UserName m@x");
}

TEST(ErrorHandlerScript, GoesAfterHeadElseAfterDoctypeElseNowhere) {
  // The head tag is found in any letter case and with attributes; the script goes after its
  // closing angle bracket.
  std::string page = "<html><HEAD lang=it><title>t</title></head><body></body></html>";
  InjectErrorHandlerScript(page);
  EXPECT_EQ(page, std::string("<html><HEAD lang=it>") + kErrorHandlerScript + "<title>t</title></head><body></body></html>");
  const std::string once = page;
  // A second call must leave the page alone, so a page that passes through twice gets one script.
  InjectErrorHandlerScript(page);
  EXPECT_EQ(page, once);

  std::string doctype = "<!DOCTYPE html><body>x</body>";
  InjectErrorHandlerScript(doctype);
  EXPECT_EQ(doctype, std::string("<!DOCTYPE html>") + kErrorHandlerScript + "<body>x</body>");

  std::string bare = "<body>x</body>";
  InjectErrorHandlerScript(bare);
  EXPECT_EQ(bare, "<body>x</body>");
}

TEST(ErrorHandlerScript, IsTheTwelveLinesOfThePageScript) {
  const std::string s = kErrorHandlerScript;
  // Eleven line feeds make twelve lines because the last line has none.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 11);
  EXPECT_EQ(s.substr(0, 33), "<script  type='text/javascript'>\n");
  // The order matters: window.print is saved before it is cleared, otherwise the saved value would
  // be null.
  EXPECT_NE(s.find("cv_print=window.print;\nwindow.print=null;\n"), std::string::npos);
  EXPECT_EQ(s.back(), '>');
}

TEST(Escaping, Text) {
  // Quotes stay as they are, so this is for text between tags, not for attribute values.
  EXPECT_EQ(HtmlEscape("a & <b> \"c\""), "a &amp; &lt;b&gt; \"c\"");
  // Text that is already escaped gets escaped again, so it must go through only once.
  EXPECT_EQ(HtmlEscape("&amp;"), "&amp;amp;");
}

TEST(Escaping, LinkAddressesAreHttpHttpsOrFile) {
  EXPECT_TRUE(IsPageLinkAddress("http://a"));
  EXPECT_TRUE(IsPageLinkAddress("HTTPS://a"));
  EXPECT_TRUE(IsPageLinkAddress("file:///tmp/x"));
  EXPECT_FALSE(IsPageLinkAddress("javascript:alert(1)"));
  // The scheme must start at the first character; a leading blank is enough to refuse the address.
  EXPECT_FALSE(IsPageLinkAddress(" http://a"));
  EXPECT_FALSE(IsPageLinkAddress("www.example.com"));
}

TEST(ReadFile, KeepsEveryByteAndGivesEmptyOnError) {
  const std::string path = PrivateTempFolder() + "export-read-test.bin";
  // The explicit length 12 keeps the zero byte and the text after it, which a plain C string would
  // cut off.
  const std::string bytes = std::string("before\0after", 12) + std::string(3000, 'z');
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is read.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(ReadFileToString(path), bytes);
  // The caller cannot tell a missing file from an empty one.
  EXPECT_EQ(ReadFileToString(path + ".missing"), "");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace cv
