// The MIME composer, read back by an independent parser (Python's email package,
// strict default policy): every part's type, charset, content id, file name and
// content must come back byte for byte, with no defect reported.
#include "platform/mime_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "../tools/mime_readback.h"

namespace cv {
namespace {

using testing::ReadBackMimeFile;

using testing::HexOf;

// Writes the message to a file named after the caller's case and returns the parser's report, one
// list of fields per line with the line's kind first. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::vector<std::vector<std::string>> ReadBack(const MimeMessage& message, const std::string& name) {
  const std::string dir = PrivateTempFolder() + "mime-test/";
  EXPECT_TRUE(MakeDirs(dir));
  const std::string path = dir + name + ".eml";
  std::string error;
  EXPECT_TRUE(message.SaveToFile(path, &error)) << error;
  return ReadBackMimeFile(path);
}

// Keeps the report's order, on which the tests rely when they match parts by position. Empty lines
// are skipped before their first field is read.
std::vector<std::vector<std::string>> Kind(const std::vector<std::vector<std::string>>& lines, const std::string& kind) {
  std::vector<std::vector<std::string>> out;
  for (const auto& l : lines)
    if (!l.empty() && l[0] == kind) out.push_back(l);
  return out;
}

// Three rounds make 768 bytes. As 256 leaves 1 when divided by 3, each value falls once on every
// place of a three-byte group, as base64 forms them: byte 0 stands at offsets 0, 256 and 512,
// which are places 0, 1 and 2.
std::string AllBytes() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// One part to compose and the fields the parser should report for it. The name only labels a
// failure.
struct PartCase {
  const char* name;
  MimePart part;
  std::string expectedType;
  std::string expectedCharset;  // "-" for none
  std::string expectedCid;      // "-" for none, else with angle brackets
  std::string expectedFileName; // cp1252, "" for none
  // For text parts this is the content after its line ends became CR LF; pictures and files are
  // expected unchanged.
  std::string expectedContent;
};

// All cases travel as children of a single multipart message, so the parts are also checked for
// not running into one another.
TEST(MimeMessage, PartsComeBackByteForByteThroughAnIndependentParser) {
  const std::string dir = PrivateTempFolder() + "mime-test/";
  ASSERT_TRUE(MakeDirs(dir));
  const std::string pdfPath = dir + "source.pdf";
  const std::string pdfBytes = "%PDF-1.4\n\x00\xff\xe8 binary\r\n tail" + std::string(5000, 'x');
  ASSERT_TRUE(WriteFileAtomic(pdfPath, pdfBytes));

  // The blank at index 100 leaves runs of 100 and 99 letters, both longer than the 79 characters
  // allowed below, so breaking at the blank is not enough and the encoding has to split the line.
  std::string longLine(200, 'w');
  longLine[100] = ' ';
  MimePart withIdAndPlace = MimePart::Text("text/html", "windows-1252", "<html><body>indice</body></html>");
  // Content ids are set bare; the angle brackets the parser reports are added in composing.
  withIdAndPlace.contentId = "indice.htm";
  withIdAndPlace.contentLocation = "indice.htm";
  MimePart picture;
  picture.contentType = "image/gif";
  picture.body = AllBytes();
  picture.contentId = "MINUSBL.GIF";

  // Line ends are evened out whatever they were: "a\rb\r\nc\nd" has a lone CR, a pair and a lone
  // LF, and comes back with three CR LF pairs.
  std::vector<PartCase> cases = {
      {"short ASCII text goes as it is, its line ends as CR LF",
       MimePart::Text("text/plain", "windows-1252", "Hello\nworld\n"), "text/plain", "windows-1252", "-", "",
       "Hello\r\nworld\r\n"},
      {"accents, a long line, trailing blanks and equals signs",
       MimePart::Text("text/plain", "windows-1252", "Citt\xE0 \x80 = 3  \n" + longLine + "\nend\t"), "text/plain",
       "windows-1252", "-", "", "Citt\xE0 \x80 = 3  \r\n" + longLine + "\r\nend\t"},
      {"lone CR and mixed line ends", MimePart::Text("text/plain", "windows-1252", "a\rb\r\nc\nd"), "text/plain",
       "windows-1252", "-", "", "a\r\nb\r\nc\r\nd"},
      {"an HTML part with its content id", withIdAndPlace, "text/html", "windows-1252", "<indice.htm>", "",
       "<html><body>indice</body></html>"},
      {"every byte value as a picture", picture, "image/gif", "-", "<MINUSBL.GIF>", "", AllBytes()},
      {"a file read at composing time, named with an accent",
       MimePart::File(pdfPath, "rassegna \xE8 pronta.pdf", "application/pdf"), "application/pdf", "-", "-",
       "rassegna \xE8 pronta.pdf", pdfBytes},
      {"an empty text", MimePart::Text("text/plain", "windows-1252", ""), "text/plain", "windows-1252", "-", "", ""},
  };

  MimeMessage message;
  ASSERT_TRUE(message.AddAddressHeader("From", {{"Redazione \xE8 Stampa", "redazione@example.org"}}));
  // The comma in "Rossi, Mario" would split the name into two addresses if it were not quoted; the
  // count of three addresses below depends on it.
  ASSERT_TRUE(message.AddAddressHeader("To", {{"Rossi, Mario", "mario@example.org"}, {"", "anna@example.org"}}));
  // Too long for one header line and not pure ASCII, so it must be both encoded and folded, and
  // still read back as the same cp1252 bytes.
  const std::string subject =
      "Rassegna del giorno: citt\xE0, economia e \x80uro, un oggetto molto lungo che va spezzato su pi\xF9 righe";
  ASSERT_TRUE(message.AddTextHeader("Subject", subject));
  message.Root() = MimePart::Multipart("mixed");
  for (const PartCase& c : cases) message.Root().children.push_back(c.part);

  const auto lines = ReadBack(message, "parts");
  // The streamed text is evaluated only when the check fails, so the index into the list is not
  // reached while it is empty.
  EXPECT_TRUE(Kind(lines, "DEFECT").empty()) << Kind(lines, "DEFECT")[0][2];
  ASSERT_EQ(Kind(lines, "ROOT").size(), 1u);
  EXPECT_EQ(Kind(lines, "ROOT")[0][1], "multipart/mixed");
  ASSERT_EQ(Kind(lines, "SUBJECT").size(), 1u);
  EXPECT_EQ(Kind(lines, "SUBJECT")[0][1], HexOf(subject));
  const auto addresses = Kind(lines, "ADDR");
  ASSERT_EQ(addresses.size(), 3u);
  EXPECT_EQ(addresses[0], (std::vector<std::string>{"ADDR", "from", HexOf("Redazione \xE8 Stampa"), "redazione@example.org"}));
  EXPECT_EQ(addresses[1], (std::vector<std::string>{"ADDR", "to", HexOf("Rossi, Mario"), "mario@example.org"}));
  // "-" stands for an address without a display name.
  EXPECT_EQ(addresses[2], (std::vector<std::string>{"ADDR", "to", "-", "anna@example.org"}));

  const auto parts = Kind(lines, "PART");
  ASSERT_EQ(parts.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The field count is asserted first because the lines below index up to field 5.
    ASSERT_EQ(parts[i].size(), 6u);
    EXPECT_EQ(parts[i][1], cases[i].expectedType);
    EXPECT_EQ(parts[i][2], cases[i].expectedCharset);
    EXPECT_EQ(parts[i][3], cases[i].expectedCid);
    EXPECT_EQ(parts[i][4], HexOf(cases[i].expectedFileName));
    EXPECT_EQ(parts[i][5], HexOf(cases[i].expectedContent));
  }

  // Every line stays within what mail servers take, headers and encoded bodies alike.
  std::string text;
  ASSERT_TRUE(message.Compose(text));
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline drops the LF but leaves the CR, so 79 here means 78 characters of content.
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(line.empty() ? false : line.back() != '\r') << "line without CR LF: " << line;
  }
}

// Values with line breaks are refused when added, by a false result, and the message stays usable
// afterwards.
TEST(MimeMessage, HeaderTextThatWouldAddALineIsRefused) {
  MimeMessage message;
  EXPECT_FALSE(message.AddTextHeader("Subject", "hello\r\nBcc: victim@example.org"));
  EXPECT_FALSE(message.AddTextHeader("Subject", "hello\nBcc: victim@example.org"));
  // A header name may not contain a blank.
  EXPECT_FALSE(message.AddTextHeader("Sub ject", "x"));
  EXPECT_FALSE(message.AddAddressHeader("To", {{"Name\r\nBcc: x", "a@example.org"}}));
  EXPECT_FALSE(message.AddAddressHeader("To", {{"", "a@example.org\r\nBcc: x@example.org"}}));
  // The "> <" inside would close the first address and open a second one.
  EXPECT_FALSE(message.AddAddressHeader("To", {{"", "a@example.org> <b@example.org"}}));
  EXPECT_FALSE(message.AddRawHeader("Date", "Mon\r\n"));
  // The file name is a plain field, which cannot refuse a value, so the line break in it comes to
  // light only in Compose.
  MimePart attachment = MimePart::Text("text/plain", "windows-1252", "x");
  attachment.fileName = "a\r\nContent-Type: text/html";
  message.Root() = attachment;
  std::string text, error;
  EXPECT_FALSE(message.Compose(text, &error));
  // What was refused left no trace.
  message.Root() = MimePart::Text("text/plain", "windows-1252", "x");
  ASSERT_TRUE(message.Compose(text, &error)) << error;
  EXPECT_EQ(text.find("Bcc"), std::string::npos);
  EXPECT_EQ(text.find("Subject"), std::string::npos);
}

// Composes once to learn which boundary seed 7 gives, then plants that boundary in a part of a
// second message with the same seed.
TEST(MimeMessage, ABoundaryFoundInsideAPartIsReplaced) {
  MimeMessage first;
  first.SetBoundarySeed(7);
  first.Root() = MimePart::Multipart("mixed");
  first.Root().children.push_back(MimePart::Text("text/plain", "us-ascii", "x"));
  std::string text;
  ASSERT_TRUE(first.Compose(text));
  const size_t at = text.find("boundary=\"");
  ASSERT_NE(at, std::string::npos);
  // The 10 is the length of boundary=" up to and including the quote. With the match at 50 and the
  // closing quote at 90, the value starts at 60 and is 30 long.
  const std::string boundary = text.substr(at + 10, text.find('"', at + 10) - at - 10);

  // The same seed again, with a 7bit part that carries the boundary the seed gives first.
  MimeMessage second;
  second.SetBoundarySeed(7);
  second.Root() = MimePart::Multipart("mixed");
  MimePart trap = MimePart::Text("text/plain", "us-ascii", "--" + boundary + "\r\nnot a part\r\n");
  // 7bit sends the body as it stands, so the planted line really appears in the output and the
  // composer has to choose another boundary.
  trap.encoding = TransferEncoding::kSevenBit;
  second.Root().children.push_back(trap);
  second.Root().children.push_back(MimePart::Text("text/plain", "us-ascii", "second"));
  ASSERT_TRUE(second.Compose(text));
  EXPECT_EQ(text.find("boundary=\"" + boundary + "\""), std::string::npos);
  const auto parts = Kind(ReadBack(second, "boundary"), "PART");
  // Had the old boundary been kept, the planted line would have been read as a separator and the
  // parts would not come back as these two.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0][5], HexOf("--" + boundary + "\r\nnot a part\r\n"));
  EXPECT_EQ(parts[1][5], HexOf("second"));
}

// The file is opened when composing, not when the part is made, so the failure shows in Compose.
// The error names the path, and no half-written text is left in the output.
TEST(MimeMessage, AFileThatCannotBeReadFailsTheMessage) {
  MimeMessage message;
  message.Root() = MimePart::Multipart("mixed");
  message.Root().children.push_back(MimePart::File("/nonexistent/clipvane.pdf", "a.pdf", "application/pdf"));
  std::string text, error;
  EXPECT_FALSE(message.Compose(text, &error));
  EXPECT_NE(error.find("/nonexistent/clipvane.pdf"), std::string::npos);
  EXPECT_TRUE(text.empty());
}

TEST(MimeMessage, HelpersFollowTheirRules) {
  // The extension is matched without regard to case, and one that is not in the table gives
  // application/octet-stream. In "dir.d/noext" the dot belongs to the folder and must not be taken
  // for an extension.
  struct {
    const char* path;
    const char* type;
  } types[] = {{"a.gif", "image/gif"},          {"b.JPG", "image/jpeg"},      {"c.jpeg", "image/jpeg"},
               {"d.tif", "image/tiff"},         {"e.TIFF", "image/tiff"},     {"f.doc", "application/msword"},
               {"g.rtf", "application/msword"}, {"h.Pdf", "application/pdf"}, {"i.html", "application/octet-stream"},
               {"noext", "application/octet-stream"}, {"dir.d/noext", "application/octet-stream"}};
  for (const auto& t : types) EXPECT_EQ(MimeTypeForExtension(t.path), t.type) << t.path;

  EXPECT_EQ(NormalizeLineEnds("a\nb\rc\r\n"), "a\r\nb\r\nc\r\n");
  // A blank inside a line stays, but one before a line end becomes =20 and a tab at the very end
  // =09, since trailing blanks can get lost on the way; the equals sign itself becomes =3D.
  EXPECT_EQ(EncodeQuotedPrintable("a b \r\n=x\t"), "a b=20\r\n=3Dx=09");
  EXPECT_EQ(FormatMailAddress({"", "a@b.c"}, "windows-1252"), "a@b.c");
  EXPECT_EQ(FormatMailAddress({"Anna", "a@b.c"}, "windows-1252"), "Anna <a@b.c>");
  // The comma makes quoting necessary, and the quotes inside the name are then escaped with
  // backslashes.
  EXPECT_EQ(FormatMailAddress({"Rossi, \"Mario\"", "a@b.c"}, "windows-1252"), "\"Rossi, \\\"Mario\\\"\" <a@b.c>");
  // Byte F2 is outside ASCII, so the name goes as an encoded word that states its charset.
  EXPECT_EQ(FormatMailAddress({"Nicol\xF2", "a@b.c"}, "windows-1252"), "=?windows-1252?Q?Nicol=F2?= <a@b.c>");
  const std::string date = FormatMailDate(0);
  // Only the length is checked, as the text may depend on the time zone. "Thu, 01 Jan 1970
  // 00:00:00 +0000" has 31 characters; a day without its leading zero would give 30.
  EXPECT_EQ(date.size(), 31u) << date;
  EXPECT_EQ(MakeMessageId("pc.example").back(), '>');
  // Two calls for the same host must differ, even right after each other.
  EXPECT_NE(MakeMessageId("pc.example"), MakeMessageId("pc.example"));
}

}  // namespace
}  // namespace cv
