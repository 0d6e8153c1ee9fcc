/*
 * Builds index pages as text from three template files: a head, a body whose marked lines serve as
 * patterns, and a foot. ComposeIndexPage and ComposePublishIndex load the body patterns, turn
 * their input into records and give WriteBody a lambda for the article line; WriteBody puts the
 * review and source lines around it. Groups are found by comparing neighbours, so the input must
 * arrive already grouped. Text is appended to `out`, which may hold part of a page when false is
 * returned; failedTemplate then names the template.
 */
#include "export/page_composer.h"

#include <ctime>

#include "pages/page_helpers.h"
#include "reviews/html_text.h"
#include "pages/browser_pages.h"
#include "retrieval/query_result.h"
#include "store/locale_date.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// The body template's markers in the order the lines are looked for.
constexpr std::string_view kQueryName = "<!-- queryname -->";
// The opening "<!-- " is part of each marker, so a search for the start marker does not match this
// end form.
constexpr std::string_view kEndQueryName = "<!-- endqueryname -->";
constexpr std::string_view kPaperName = "<!-- papername -->";
constexpr std::string_view kEndPaperName = "<!-- endpapername -->";
constexpr std::string_view kData = "<!-- data -->";
// The space after "data" in kData keeps that marker from matching a line marked with this one.
constexpr std::string_view kDataArt = "<!-- dataart -->";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trimmed(std::string_view line) {
  // The kept range runs from a up to but not including b; a blank line ends with the two equal and
  // gives an empty string.
  size_t a = 0, b = line.size();
  while (a < b && IsSpace(line[a])) ++a;
  while (b > a && IsSpace(line[b - 1])) --b;
  return std::string(line.substr(a, b - a));
}

// Today in the user's long date format without the day's name.
std::string TodayLongDate() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  return FormatLocaleLongDate(local, kDateNoDayName);
}

// A group line: the name in its one "%s" place, or the line as it stands.
std::string GroupLine(const std::string& line, const std::string& name) {
  if (CountStringPlaceholders(line) != 1) return line;
  return FillStringPlaceholders(line, {HtmlEscape(name)});
}

// An address a page may link to, as an attribute value; empty otherwise.
std::string LinkAddress(const std::string& address) {
  return IsWebAddress(address) ? EscapeHtmlAttribute(address) : std::string();
}

}  // namespace

IndexTemplates IndexTemplates::FromSettings() {
  return {g_Settings.templateHead, g_Settings.templateBody, g_Settings.templateFoot};
}

std::string ReadTextFileLf(const std::string& path) {
  std::string text = ReadFileToString(path);
  ReplaceAll(text, "\r\n", "\n");
  return text;
}

// Searches as FillStringPlaceholders does, so the count is the number of values that function can
// place. There is no escape: "%%s" counts as one.
int CountStringPlaceholders(std::string_view text) {
  int count = 0;
  for (size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", at + 1)) ++count;
  return count;
}

std::string FillStringPlaceholders(std::string_view text, const std::vector<std::string_view>& values) {
  std::string out;
  out.reserve(text.size());
  size_t used = 0, from = 0;
  for (size_t at = text.find("%s"); at != std::string_view::npos && used < values.size();
       at = text.find("%s", at + 1)) {
    out.append(text.substr(from, at - from));
    // An inserted value is not searched again, so a title that contains "%s" stays as it is.
    out.append(values[used++]);
    from = at + 2;
    // The loop adds one, so the search resumes exactly at `from`. For "a%sb%s" with the one value
    // "x", out becomes "ax" and from 3; the values are then used up and the tail "b%s" is copied
    // unchanged.
    at = from - 1;
  }
  out.append(text.substr(from));
  return out;
}

CPageComposer::CPageComposer() : CPageComposer(IndexTemplates::FromSettings()) {}

CPageComposer::CPageComposer(IndexTemplates templates) : templates_(std::move(templates)) {}

CPageComposer::~CPageComposer() = default;

bool CPageComposer::LoadBodyTemplate() {
  const std::string text = ReadFileToString(templates_.body);
  if (text.empty()) {
    failedTemplate = templates_.body;
    return false;
  }
  const std::pair<std::string_view, std::string*> markers[] = {
      {kQueryName, &queryNameLine}, {kEndQueryName, &endQueryNameLine}, {kPaperName, &paperNameLine},
      {kEndPaperName, &endPaperNameLine}, {kData, &dataLine}, {kDataArt, &dataArtLine}};
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    // Trimming moves a marker that opens an indented line to position 0, so cutting off its length
    // leaves the pattern: "  <!-- data --><li>%s" gives "<li>%s". A marker alone on its line gives
    // an empty pattern.
    const std::string line = Trimmed(std::string_view(text).substr(start, lf + 1 - start));
    start = lf + 1;
    for (const auto& [marker, member] : markers)
      if (line.find(marker) != std::string::npos) *member = line.size() > marker.size() ? line.substr(marker.size()) : "";
  }
  return true;
}

bool CPageComposer::WriteHead(std::string& out, bool fromHeadText) {
  std::string head = ReadTextFileLf(templates_.head);
  // The replacement comes before the emptiness test, so a missing head file is no failure when
  // headText is used.
  if (fromHeadText && !headText.empty()) head = headText;
  if (head.empty()) {
    failedTemplate = templates_.head;
    return false;
  }
  if (g_Options.hideIdentity > 0) CutMarkerPair(head, "<!-- #hideuser -->");
  CutMarkerPair(head, "<!-- #hidead -->");
  std::vector<Placeholder> fields = {{"#Date", HtmlEscape(TodayLongDate())}};
  for (Placeholder& p : IdentityPlaceholders(CurrentPageIdentity())) fields.push_back(std::move(p));
  out += FillPlaceholders(head, fields);
  return true;
}

bool CPageComposer::WriteFoot(std::string& out) {
  const std::string foot = ReadTextFileLf(templates_.foot);
  if (foot.empty()) {
    failedTemplate = templates_.foot;
    return false;
  }
  out += foot;
  return true;
}

// Writes a group's closing lines when the next record differs from the one before, ignoring letter
// case. For the records (A,X), (A,Y), (B,Y) it opens A and X, closes X and opens Y, then closes Y
// and A and opens B and Y, with an article line after each step and both closing lines at the end.
template <typename ArticleLine>
void CPageComposer::WriteBody(std::string& out, const std::vector<Record>& records, ArticleLine articleLine) {
  bool reviewOpen = false, sourceOpen = false;
  const auto writeLine = [&out](const std::string& line) {
    out += line;
    out += '\n';
  };
  const auto openReview = [&](const Record& r) {
    writeLine(GroupLine(queryNameLine, *r.review));
    reviewOpen = true;
  };
  const auto openSource = [&](const Record& r) {
    writeLine(GroupLine(paperNameLine, *r.source));
    sourceOpen = true;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (i == 0) {
      openReview(r);
      openSource(r);
    } else if (CompareNamesNoCase(*r.review, *records[i - 1].review) != 0) {
      if (sourceOpen) writeLine(endPaperNameLine);
      writeLine(endQueryNameLine);
      openReview(r);
      // A new review opens its source again even when the source's name is unchanged.
      openSource(r);
    } else if (CompareNamesNoCase(*r.source, *records[i - 1].source) != 0) {
      writeLine(endPaperNameLine);
      openSource(r);
    }
    writeLine(articleLine(i));
  }
  // With no records neither flag was set, and nothing is written.
  if (sourceOpen) writeLine(endPaperNameLine);
  if (reviewOpen) writeLine(endQueryNameLine);
}

bool CPageComposer::ComposeIndexPage(std::string& out, int mode, const std::vector<CEntry>& entries,
                                     bool dateInLine) {
  if ((mode & kComposeHead) && !WriteHead(out, true)) return false;
  if (!LoadBodyTemplate()) return false;
  std::vector<Record> records;
  for (const CEntry& e : entries) records.push_back({&e.review, &e.source});
  // Counted once on the pattern: the number put in for "#progr#" is digits only and cannot change
  // the count.
  const int places = CountStringPlaceholders(dataLine);
  WriteBody(out, records, [&](size_t i) -> std::string {
    const CEntry& e = entries[i];
    std::string title = HtmlEscape(e.title);
    if (dateInLine && !dataArtLine.empty()) {
      const std::string date = HtmlEscape(LocalShortDate(e.date));
      // The date becomes part of the title value, so it needs no place of its own in the data
      // line.
      title += CountStringPlaceholders(dataArtLine) == 1 ? FillStringPlaceholders(dataArtLine, {date}) : dataArtLine;
    }
    std::string line = dataLine;
    // Done before the title and address go in, so "#progr#" inside a title is left alone. The
    // number starts at 1 and runs on across the groups.
    ReplaceAll(line, "#progr#", std::to_string(i + 1));
    const std::string link = EscapeHtmlAttribute(e.pageFile);
    // The places are filled by position, so the template must have them in the order link, title,
    // address.
    if (places == 3) return FillStringPlaceholders(line, {link, title, LinkAddress(e.url)});
    if (places == 2) return FillStringPlaceholders(line, {link, title});
    return std::string();
  });
  if ((mode & kComposeFoot) && !WriteFoot(out)) return false;
  return true;
}

bool CPageComposer::ComposePublishIndex(std::string& out, int mode, const std::vector<const CQueryLine*>& lines) {
  // The head comes from the template file here even when headText is set.
  if ((mode & kComposeHead) && !WriteHead(out, false)) return false;
  if (!LoadBodyTemplate()) return false;
  std::vector<Record> records;
  for (const CQueryLine* l : lines) records.push_back({&l->reviewName, &l->source});
  const int places = CountStringPlaceholders(dataLine);
  WriteBody(out, records, [&](size_t i) -> std::string {
    const CQueryLine& l = *lines[i];
    // With another number of places the pattern is written as it stands, where ComposeIndexPage
    // gives an empty line.
    if (places != 2 && places != 3) return dataLine;
    std::string line = dataLine;
    ReplaceAll(line, "#progr#", std::to_string(i + 1));
    // An article without a page file of its own links to its web address instead; the link is
    // empty when that is not a web address.
    const std::string link = l.pageFile.empty() ? LinkAddress(l.url) : EscapeHtmlAttribute(l.pageFile);
    const std::string title = HtmlEscape(l.title);
    if (places == 3) return FillStringPlaceholders(line, {link, title, LinkAddress(l.url)});
    return FillStringPlaceholders(line, {link, title});
  });
  if ((mode & kComposeFoot) && !WriteFoot(out)) return false;
  return true;
}

}  // namespace cv
