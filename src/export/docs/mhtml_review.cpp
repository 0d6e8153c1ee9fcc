/*
 * Builds the one-file MHTML form of a review from pages already exported as HTML. The writer drops
 * the index entry, sorts and groups the articles, has the index and title-bar pages made from
 * them, and packs these with the frameset, the images, the article pages and the attachments into
 * a multipart message. Part names double as content ids, so a link works only if it spells the id
 * its part was given. After the save the exported files are removed, whether it succeeded or not.
 */
#include "export/docs/mhtml_review.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pages/page_helpers.h"
#include "platform/embedded_file.h"
#include "platform/folders.h"
#include "platform/mime_message.h"
#include "platform/string_table.h"
#include "reviews/html_text.h"

namespace cv {

// The table ends with an entry whose name is null; the search for an image relies on that.
extern const EmbeddedFile kExportImages[];

namespace {

// Parts are labelled windows-1252, the code page the pages are written in (browsers
// read an iso-8859-1 label the same way).
constexpr const char* kPageCharset = "windows-1252";

// The "%s" takes the content id of the first article, shown when the document opens. The ids
// "top.htm" and "indice.htm" are those given to the parts in WriteMhtmlReview, and the frame name
// "articolo" is the target of the index links; change them together.
constexpr std::string_view kBuiltInFrameset =
    "<html>\n<head>\n<title>Rassegna Stampa Clipvane</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n</head>\n"
    "<frameset rows=\"80,*\" cols=\"*\" frameborder=\"NO\" border=\"0\" framespacing=\"0\">\n"
    "  <frame name=\"top\" src=\"cid:top.htm\" scrolling=\"NO\" noresize>\n"
    "  <frameset cols=\"220,*\" frameborder=\"NO\" border=\"0\" framespacing=\"0\">\n"
    "    <frame name=\"indice\" src=\"cid:indice.htm\" style=\"border: 5px\">\n"
    "    <frame name=\"articolo\" src=\"cid:%s\" style=\"border: 5px\">\n"
    "  </frameset>\n</frameset>\n<noframes><body>\n</body></noframes>\n</html>\n";

// Its seven fields are filled in the order title, day, month, year, hour, minute, second, and a
// template file has to keep that order. The "%" of width="100%" stays as it is because a quote
// follows it, which makes no field.
constexpr std::string_view kBuiltInTop =
    "<html>\n<head>\n<title>Rassegna Stampa Clipvane</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n"
    "<style>BODY{margin:0px;FONT-FAMILY:Tahoma}</style>\n</head>\n<body>\n"
    "<div id=\"dvMain\" align=\"center\">\n"
    "<table style=\"border-bottom:1px solid tan\" cellspacing=\"0\" cellpadding=\"5\" width=\"100%\">\n"
    "<tr style=\"background:ivory\"><td><h2 style=\"margin-bottom:5px\">%s</h2></td>\n"
    "<td align=\"right\"><h4 style=\"margin-bottom:5px;color:lightgrey\">"
    "%02u/%02u/%02u @ %02u:%02u:%02u</h4></td></tr>\n"
    "</table>\n</div>\n</body>\n</html>\n";

// The script cuts the first three characters from the clicked id: "hdrSet1" gives "Set1", which
// leads to "dvSet1" and "imgSet1". The ids written by BuildMhtmlIndexPage must keep these
// prefixes. This text is copied without field substitution, so a "%" in it needs no care.
constexpr std::string_view kIndexHead =
    "<html>\n<head>\n<title>Rassegna Stampa Clipvane</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n"
    "<style>\n"
    "H4 {margin-bottom:5px;color:lightgrey}\n"
    "IMG {margin-right:3px;margin-left:10px;margin-top 1px}\n"
    "LI {font-size:10pt;color:#000070;margin:1px}\n"
    "OL {margin-top:0px;margin-bottom:0px}\n"
    "TD {FONT-FAMILY:Tahoma;FONT-SIZE:9pt;}\n"
    "BODY {margin-left:10px;BACKGROUND-COLOR:white;COLOR:black;FONT-FAMILY:Tahoma;FONT-SIZE:8pt}\n"
    ".tdMain1 {border:1px solid tan;background:ivory}\n"
    ".bHdr {border-bottom:1px solid tan}\n"
    ".bBlueHdrSet {font-size:10pt;color:#000070;cursor:hand}\n"
    ".bBlueHdrAlbum {font-size:10pt;color:#007000;cursor:hand}\n"
    ".bBlueHdrArtist,.bBlueHdrAlbum {position:relative;left:+15}\n"
    ".subImage {position:relative; left:+15px}\n"
    "</style>\n"
    "<script type=\"text/javascript\">\n"
    "function doclick(e) {\n"
    "  var n = e.id.substring(3);\n"
    "  var dv = document.getElementById(\"dv\" + n);\n"
    "  var img = document.getElementById(\"img\" + n);\n"
    "  if (!dv) return;\n"
    "  if (dv.style.display == \"none\") {\n"
    "    dv.style.display = \"block\";\n"
    "    if (img) img.src = \"cid:MINUSBL.GIF\";\n"
    "  } else {\n"
    "    dv.style.display = \"none\";\n"
    "    if (img) img.src = \"cid:PLUSBL.GIF\";\n"
    "  }\n"
    "}\n"
    "function setHeaderColour(e, colour) {\n"
    "  if (e.id.substring(0, 3) == \"hdr\") e.style.color = colour;\n"
    "}\n"
    "function gettingRed(e) { setHeaderColour(e, \"red\"); }\n"
    "function gettingBlue(e) { setHeaderColour(e, \"#000070\"); }\n"
    "function gettingGreen(e) { setHeaderColour(e, \"#007000\"); }\n"
    "</script>\n"
    "</head>\n<body>\n"
    "<script type=\"text/javascript\">document.body.style.cursor = \"wait\";</script>\n"
    "<div id=\"dvIndex\">\n<table width=\"100%\" cellspacing=\"0\" cellpadding=\"5\">\n<tr><td>";

// The index is whole without a script: every group stands open and the loading note
// is hidden. A reader that runs scripts shows the note while the page loads, then
// folds the groups after the first ones, as the index was meant to be seen there.
constexpr std::string_view kIndexFootHead =
    "</td></tr>\n</table>\n</div>\n"
    "<script type=\"text/javascript\">\n"
    "var folded = [";
// The array holds names without prefix, such as "Album3", to which the script adds "dv" and "img".
// Folding sets the same display value and image that doclick sets, so the first click on a folded
// group opens it.
constexpr std::string_view kIndexFootTail =
    "];\n"
    "for (var i = 0; i < folded.length; ++i) {\n"
    "  var dv = document.getElementById(\"dv\" + folded[i]);\n"
    "  var img = document.getElementById(\"img\" + folded[i]);\n"
    "  if (dv) dv.style.display = \"none\";\n"
    "  if (img) img.src = \"cid:PLUSBL.GIF\";\n"
    "}\n"
    "document.body.style.cursor = \"default\";\n"
    "document.getElementById(\"dvStatus\").style.display = \"none\";\n"
    "</script>\n</body>\n</html>\n";

// ProgramFolder() is joined without a slash while a given folder gets one. With the error code
// passed, a failing lookup does not throw and counts as a missing file, which selects the built-in
// text.
std::string TemplateOrBuiltIn(const std::string& folder, const char* name, std::string_view builtIn) {
  const std::string path = (folder.empty() ? ProgramFolder() : folder + "/") + name;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::string(builtIn);
  return ReadFileToString(path);  // a file that cannot be read gives an empty page
}

std::string Escaped(std::string_view text) { return HtmlEscape(text); }

std::string ImagePath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

void RemoveQuietly(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace

// Walks the pattern once and copies it, replacing a field by the next unused argument. Inserted
// text is not scanned again, so a "%s" inside a title stays text. The letter of the field does not
// choose the format; the argument's own isNumber does.
std::string FillTemplateFields(std::string_view pattern, const std::vector<TemplateArgument>& arguments) {
  std::string out;
  out.reserve(pattern.size() + 64);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || next >= arguments.size()) {
      out += pattern[i];
      continue;
    }
    // "%" ["0"] [digit] ("s" | "d" | "u")
    size_t j = i + 1;
    bool zero = false;
    int width = 0;
    if (j < pattern.size() && pattern[j] == '0') zero = true, ++j;
    if (j < pattern.size() && pattern[j] >= '1' && pattern[j] <= '9') width = pattern[j++] - '0';
    if (j >= pattern.size() || (pattern[j] != 's' && pattern[j] != 'd' && pattern[j] != 'u')) {
      // Just the "%" is copied and the scan goes on with the character after it, so in "%%s" the
      // first "%" stays and the "%s" behind it is still filled.
      out += pattern[i];
      continue;
    }
    const TemplateArgument& a = arguments[next++];
    std::string value = a.isNumber ? std::to_string(a.number) : a.text;
    // The width pads and does not cut: "%02u" turns 7 into "07" and leaves 2024 whole. Zeros are
    // used for numbers alone; a text is padded with blanks even when the field asks for zeros.
    if (static_cast<int>(value.size()) < width) value.insert(0, width - value.size(), zero && a.isNumber ? '0' : ' ');
    out += value;
    // j stands on the field's letter, and the loop's own step then moves past it.
    i = j;
  }
  return out;
}

// Index links, the frameset and the content ids of the parts take their names from here, which
// keeps them equal.
std::string PartNameOf(std::string_view path) {
  size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// The name is matched exactly, including case.
bool LoadGifResource(const std::string& name, const std::string& path) {
  for (const EmbeddedFile* f = kExportImages; f->name; ++f) {
    if (name != f->name) continue;
    return WriteBufferToFile(path, reinterpret_cast<const char*>(f->data), f->size);
  }
  return false;
}

// Makes the index in one pass, opening a set when the review changes and an album when the source
// changes, so the articles must arrive grouped that way; a review that came back later would get a
// second set. Sets and albums share the counter n. Two sources in one review and then a second
// review give Set1, Album2, Album3, Set4, Album5, of which Album3, Set4 and Album5 are folded.
void BuildMhtmlIndexPage(const EntryList& articles, std::string& index, std::string& top,
                         const MhtmlOptions& options) {
  std::time_t now = options.now ? options.now : std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string topPattern = TemplateOrBuiltIn(options.templateFolder, "mhtml_top.htm", kBuiltInTop);
  auto number = [](long long v) { return TemplateArgument{{}, v, true}; };
  top = FillTemplateFields(topPattern, {TemplateArgument{"Rassegna Stampa"}, number(tm.tm_mday),
                                        number(tm.tm_mon + 1), number(tm.tm_year + 1900), number(tm.tm_hour),
                                        number(tm.tm_min), number(tm.tm_sec)});

  index.assign(kIndexHead);
  std::string setTitle, albumTitle;
  bool firstSet = true, firstAlbum = true;
  int n = 1;
  std::vector<std::string> folded;  // the groups a script folds
  for (size_t i = 0; i < articles.size(); ++i) {
    const CEntry& e = articles[i];
    // The first article supplies the heading of the whole index. When its filter text equals
    // string 2, less that string's leading blanks, the heading becomes "Rassegna del" with the
    // article's date. A string of blanks alone is erased to nothing and matches no title.
    if (i == 0) {
      std::string title = GroupKeyText(e, 2);
      std::string today = LoadResString(2);
      today.erase(0, today.find_first_not_of(" \t\r\n"));
      if (!today.empty() && title == today) {
        title = "Rassegna del " + LocalShortDate(e.date);
      }
      index += "</td></tr>\n<tr><td valign=\"top\" class=\"tdMain1\"><b class=\"bHdr\">" + Escaped(title) +
               "</b>\n<div id=\"dvStatus\" style=\"color:red;font-weight:700;display:none\">Loading...Please wait!</div>\n"
               "<script type=\"text/javascript\">document.getElementById(\"dvStatus\").style.display = "
               "\"block\";</script>\n";
    }
    bool setOpened = false;
    if (firstSet || e.review != setTitle) {
      setTitle = e.review;
      // Two levels are closed here: the last album's list and block, then the set's block.
      if (!firstSet) index += "</ol></div>\n</div>\n";
      const std::string id = std::to_string(n);
      if (!firstSet) folded.push_back("Set" + id);
      index += "<img id=\"imgSet" + id + "\" src=\"cid:MINUSBL.GIF" +
               "\"><b id=\"hdrSet" + id +
               "\" class=\"bBlueHdrSet\" OnMouseOver=\"gettingRed(this)\" OnMouseOut=\"gettingBlue(this)\" "
               "OnClick=\"doclick(this)\">" +
               Escaped(GroupKeyText(e, 3)) + "</b><br>\n<div id=\"dvSet" + id +
               "\" class=\"divSet\" style=\"margin-bottom:8px;display:block\">\n";
      firstSet = false;
      setOpened = true;
      ++n;
    }
    // A new set needs its own album even when its first source is the one the previous set ended
    // with, hence the test on setOpened.
    if (setOpened || e.source != albumTitle) {
      albumTitle = e.source;
      // When a set was just opened, the code above has already closed the previous album; closing
      // it again would unbalance the page.
      if (!firstAlbum && !setOpened) index += "</ol></div>\n";
      const std::string id = std::to_string(n);
      if (!firstAlbum) folded.push_back("Album" + id);
      index += "<img id=\"imgAlbum" + id + "\" class=\"subImage\" src=\"cid:MINUSBL.GIF" +
               std::string("\"><b id=\"hdrAlbum") + id +
               "\" class=\"bBlueHdrAlbum\" OnMouseOver=\"gettingRed(this)\" OnMouseOut=\"gettingGreen(this)\" "
               "OnClick=\"doclick(this)\">" +
               Escaped(GroupKeyText(e, 4)) + "</b><br>\n<div id=\"dvAlbum" + id +
               "\" style=\"position:relative;left:+15px;margin-bottom:8px;display:block\"><ol>\n";
      firstAlbum = false;
      ++n;
    }
    index += "<li><a href=\"cid:" + EscapeHtmlAttribute(PartNameOf(e.pageFile)) + "\" target=\"articolo\">" +
             Escaped(e.title) + "</a></li>\n";
  }
  // Without articles no group was opened, so there is nothing to close.
  if (!articles.empty()) index += "</ol></div>\n</div>\n";
  index += kIndexFootHead;
  for (size_t i = 0; i < folded.size(); ++i) index += (i ? ", \"" : "\"") + folded[i] + "\"";
  index += kIndexFootTail;
}

// The steps depend on their order: the entries get their final order before the index is built, as
// the index follows it and the frameset opens entries[0], and the files are deleted after the
// message is saved. The paths left in the entries afterwards name files that were removed.
bool WriteMhtmlReview(EntryList& entries, const std::string& folder, const std::string& path, std::string* error,
                      const MhtmlOptions& options) {
  // This return comes before the first deletion, so a list with no article keeps its files and its
  // index entry.
  if (entries.size() < 2) return true;
  // The exported index page is not used, since a new index is built below.
  RemoveQuietly(entries[0].pageFile);
  entries.erase(entries.begin());
  // The review's one order and numbering, then grouped by filter, review and source:
  // the index's sets and albums, whatever the user's grouping, each keeping that order.
  SortEntries(entries);
  NumberEntryPages(entries);
  GroupEntries(entries, GroupKeys{2, 3, 4, 0});

  std::string index, top;
  BuildMhtmlIndexPage(entries, index, top, options);

  MimeMessage message(kPageCharset);
  if (options.boundarySeed) message.SetBoundarySeed(options.boundarySeed);
  // The program names itself as sender and recipient; the address has a domain so
  // that mail readers do not take the header for a damaged one.
  const MailAddress program{"", "clipvane@localhost"};
  message.AddAddressHeader("From", {program});
  message.AddAddressHeader("Reply-To", {program});
  message.AddAddressHeader("To", {program});
  MimePart& root = message.Root();
  // In a related message the first part is the one a reader opens, so the frameset has to be the
  // first child; the "type" parameter names that part's type.
  root = MimePart::Multipart("related");
  root.typeParams.emplace_back("type", "text/html");

  // The content id is set bare; the pages refer to it with "cid:" in front.
  auto page = [](const std::string& id, std::string text) {
    MimePart part = MimePart::Text("text/html", kPageCharset, std::move(text));
    part.contentId = id;
    return part;
  };
  const std::string framesetPattern = TemplateOrBuiltIn(options.templateFolder, "mhtml_fs.htm", kBuiltInFrameset);
  root.children.push_back(page(
      "index.html",
      FillTemplateFields(framesetPattern, {TemplateArgument{EscapeHtmlAttribute(PartNameOf(entries[0].pageFile))}})));
  root.children.push_back(page("indice.htm", index));
  std::vector<std::string> images;
  // These names are the content ids the index uses, in its markup and in its script, and must
  // match them in case too.
  for (const char* name : {"MINUSBL.GIF", "PLUSBL.GIF"}) {
    const std::string imagePath = ImagePath(folder, name);
    LoadGifResource(name, imagePath);
    images.push_back(imagePath);
    MimePart part = MimePart::File(imagePath, name, "image/gif");
    part.contentId = name;
    root.children.push_back(std::move(part));
  }
  root.children.push_back(page("top.htm", top));
  for (const CEntry& e : entries) {
    // A page that cannot be read becomes an empty article part.
    root.children.push_back(page(PartNameOf(e.pageFile), e.pageFile.empty() ? "" : ReadFileToString(e.pageFile)));
    // The attachment's id is its bare file name, which is what a link in the article page has to
    // use.
    if (!e.attachmentFile.empty()) {
      const std::string name = PartNameOf(e.attachmentFile);
      MimePart part = MimePart::File(e.attachmentFile, name, MimeTypeForExtension(e.attachmentFile));
      part.contentId = name;
      root.children.push_back(std::move(part));
    }
  }
  std::string why;
  // A file that was there stays as it was when the new one cannot be written whole.
  const bool saved = message.SaveToFile(path, &why);
  if (!saved && error) *error = why.empty() ? "the file could not be written" : why;
  // The parts for images and attachments were given paths, so the files stay in place until
  // SaveToFile has returned. A failed save cleans up as well, and a retry would need a new export.
  for (const CEntry& e : entries) {
    RemoveQuietly(e.pageFile);
    RemoveQuietly(e.attachmentFile);
  }
  for (const std::string& image : images) RemoveQuietly(image);
  return saved;
}

}  // namespace cv
