/*
 * Answers searches over an in-memory corpus of articles and serves the pages and PDF documents
 * that the results link to. Two loopback servers share the work: central_ speaks TLS and takes the
 * searches, which reach Find through site_, while sites_ speaks plain HTTP and answers through
 * SitePage. ArticleUrl ties them together, putting the port of sites_ into each result.
 * Publication times are not stored but computed from the current time by PublishedAt, and both
 * Find and SitePage hide an article whose time has not come. Corpus text is in code page 1252: the
 * HTML pages convert it to UTF-8, the PDF takes it as it is.
 */
#include "sample_server/sample_central.h"

#include <hpdf.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "platform/base64.h"
#include "platform/cp1252.h"
#include "reviews/html_text.h"
#include "sample_server/sample_search.h"

namespace cv {
namespace {

const char* const kMonths[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                               "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};

std::tm LocalTime(int64_t t) {
  std::tm tm{};
  const time_t tt = static_cast<time_t>(t);
  localtime_r(&tt, &tm);
  return tm;
}

// "d mese yyyy, hh:mm" in code page 1252.
std::string ItalianDate(int64_t t) {
  const std::tm tm = LocalTime(t);
  char text[64];
  std::snprintf(text, sizeof text, "%d %s %d, %02d:%02d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min);
  return text;
}

// HTML text of code page 1252 text, as UTF-8.
std::string Html(const std::string& cp1252) { return Cp1252ToUtf8(EscapeHtmlAttribute(cp1252)); }

// "yyyymmddhhmmss" of a UTC time in the search form; nullopt when it is not one.
std::optional<int64_t> FormTime(const std::string& text) {
  std::tm tm{};
  // Both tests are needed: the length rejects missing or extra characters, the count rejects text
  // that is not numeric. "20240305143000" yields 2024, 3, 5, 14, 30, 0, which struct tm wants as
  // year 124 and month 2.
  if (text.size() != 14 || std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                       &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime in PublishedAt reads them as local time.
  return static_cast<int64_t>(timegm(&tm));
}

// atoi gives 0 for text that is not a number, so erasing 0 drops such values along with a literal
// "0": "12", "0" and "x" leave {12}. An empty set means no restriction to Find.
std::set<int> Numbers(const std::vector<std::string>& values) {
  std::set<int> numbers;
  for (const std::string& v : values) numbers.insert(std::atoi(v.c_str()));
  numbers.erase(0);
  return numbers;
}

// An article that passed the filters, with its sort keys. It points into corpus_, so sorting and
// cutting the list copies no article text.
struct Candidate {
  const SampleArticle* article;
  int relevance;
  int64_t published;
};

}  // namespace

SampleCentral::SampleCentral(const SampleCorpus& corpus, Options options)
    : corpus_(corpus),
      options_(std::move(options)),
      pki_(options_.folder + "/ca.pem", {}, options_.validDays),
      site_([this](const CentralForm& form) { return std::optional<std::vector<CentralArticle>>(Find(form)); }) {
  // Made before central_, because a search needs the port of sites_ to build its links.
  sites_ = std::make_unique<LocalHttpServer>(nullptr);
  sites_->SetRecording(false);
  sites_->Handle("*", [this](const LocalHttpRequest& r) { return SitePage(r); });
  central_ = std::make_unique<LocalHttpServer>(&pki_.Server(), options_.port);
  central_->SetRecording(false);
  site_.SetCatalogue(CatalogueText());
  site_.Install(*central_);
}

SampleCentral::~SampleCentral() {
  // Goes first, so that no search still under way calls ArticleUrl after sites_ is gone.
  central_.reset();
  sites_.reset();
}

std::string SampleCentral::Host() const { return "127.0.0.1:" + std::to_string(central_->Port()); }

int64_t SampleCentral::Now() const { return options_.now ? options_.now() : static_cast<int64_t>(std::time(nullptr)); }

std::string SampleCentral::ArticleUrl(const SampleArticle& a) const {
  // The path must keep the form that SitePage parses: source 3, number 12 gives "/a/3/12".
  return sites_->Url("/a/" + std::to_string(a.sourceId) + "/" + std::to_string(a.number));
}

// Places the article daysBefore days before the local day of `now`, at its minute of the day, so
// the corpus never ages. minuteOfDay 570 is 09:30. The day may drop to zero or below, and mktime
// carries it into the month before: 5 days before 3 March is day -2, or 26 February in a common
// year. With daysBefore 0 the result can lie later than `now`.
int64_t SampleCentral::PublishedAt(const SampleArticle& a, int64_t now) const {
  std::tm tm = LocalTime(now);
  tm.tm_mday -= a.daysBefore;
  tm.tm_hour = a.minuteOfDay / 60;
  tm.tm_min = a.minuteOfDay % 60;
  tm.tm_sec = 0;
  // Lets mktime work out whether summer time applies on the target day; keeping the flag of `now`
  // would shift the time by an hour across a clock change.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::vector<CentralArticle> SampleCentral::Find(const CentralForm& form) const {
  const SearchExpression words = SearchExpression::Parse(FormValue(form, "testo"), SearchExpression::Adjacent::kAll);
  const SearchExpression excluded = SearchExpression::Parse(FormValue(form, "not"), SearchExpression::Adjacent::kAny);
  const std::set<int> sections = Numbers(FormValues(form, "Categorie"));
  const std::set<int> sources = Numbers(FormValues(form, "Giornale"));
  const std::optional<int64_t> after = FormTime(FormValue(form, "data"));
  int max = std::atoi(FormValue(form, "max").c_str());
  // A missing, non-numeric, zero or negative limit becomes 100.
  if (max <= 0) max = 100;
  const int64_t now = Now();

  std::vector<Candidate> found;
  // A search without words finds nothing, rather than the whole corpus.
  if (words.Empty()) return {};
  for (const SampleArticle& a : corpus_.articles) {
    if (!sections.empty() && !sections.count(a.section)) continue;
    if (!sources.empty() && !sources.count(a.sourceId)) continue;
    const int64_t published = PublishedAt(a, now);
    // The lower bound is exclusive: an article published exactly at `after` is left out. A "data"
    // field that FormTime cannot read sets no bound.
    if (published > now || (after && published <= *after)) continue;
    std::string text = a.title + " " + a.caption + " " + a.document;
    // The spaces keep the last word of one part from fusing with the first of the next.
    for (const std::string& p : a.paragraphs) text += " " + p;
    const std::vector<std::string> all = SearchWords(text);
    if (!words.Matches(all) || excluded.Matches(all)) continue;
    const int inTitle = words.Occurrences(SearchWords(a.title));
    // `all` includes the title's words, so they are subtracted once and a hit in the title weighs
    // three against one elsewhere. One hit in the title and two in the text give 3 + 3 - 1 = 5,
    // hence relevance 70; from a score of 8 on, relevance stays at 100.
    const int score = 3 * inTitle + words.Occurrences(all) - inTitle;
    found.push_back({&a, std::clamp(20 + 10 * score, 1, 100), published});
  }
  // Best relevance first, then newest; full ties keep the order of the corpus.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
    return x.relevance != y.relevance ? x.relevance > y.relevance : x.published > y.published;
  });
  // Cut only after sorting, so the best matches are the ones kept.
  if (found.size() > static_cast<size_t>(max)) found.resize(static_cast<size_t>(max));

  std::vector<CentralArticle> lines;
  for (const Candidate& c : found) {
    const SampleSource* source = corpus_.Source(c.article->sourceId);
    const std::tm tm = LocalTime(c.published);
    char artdate[32];
    // Local time in fourteen digits: 5 March 2024 at 14:30 is "20240305143000".
    std::snprintf(artdate, sizeof artdate, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    lines.push_back({source->name, SampleSectionName(c.article->section), c.article->title, ArticleUrl(*c.article),
                     c.relevance, artdate, kSampleRegionPattern});
  }
  return lines;
}

// After three heading lines, each list is a line with its count followed by that many rows, with
// tabs between fields and CRLF at the end. A count that differs from its rows would make a reader
// take the following lists at the wrong place.
std::string SampleCentral::CatalogueText() const {
  // Countries; sources; sections; continents; source continents; regions; source
  // regions; sectors; source sectors.
  std::string text = "1 catalogo delle fonti di prova\r\n-\r\n-\r\n1\r\n1\t0\t0\tItalia\r\n";
  text += std::to_string(corpus_.sources.size()) + "\r\n";
  for (const SampleSource& s : corpus_.sources)
    text += std::to_string(s.id) + "\t1\t" + s.name + "\t" + s.site + "\t" + std::to_string(s.periodicity) + "\t0\t\t" +
            std::to_string(s.kind) + "\r\n";
  text += std::to_string(SampleSections().size()) + "\r\n";
  for (const SampleSection& s : SampleSections()) text += std::to_string(s.id) + "\t" + s.name + "\r\n";
  text += "1\r\n1\tEuropa\r\n";
  text += std::to_string(corpus_.sources.size()) + "\r\n";
  for (const SampleSource& s : corpus_.sources) text += std::to_string(s.id) + "\t1\r\n";
  text += "6\r\n1\tNord-Ovest\r\n2\tNord-Est\r\n3\tCentro\r\n4\tSud\r\n5\tIsole\r\n6\tNazionale\r\n";
  // Counts precede rows, but are known only once all sources have been seen, so the rows are
  // collected apart. A source without a positive region adds no region row; one with three sectors
  // adds three sector rows.
  std::string regions, sectors;
  int regionCount = 0, sectorCount = 0;
  for (const SampleSource& s : corpus_.sources) {
    if (s.region > 0) {
      regions += std::to_string(s.id) + "\t" + std::to_string(s.region) + "\r\n";
      ++regionCount;
    }
    for (const int sector : s.sectors) {
      sectors += std::to_string(s.id) + "\t" + std::to_string(sector) + "\r\n";
      ++sectorCount;
    }
  }
  text += std::to_string(regionCount) + "\r\n" + regions;
  text += "5\r\n1\tInformazione generale\r\n2\tEconomia e finanza\r\n3\tCultura e spettacolo\r\n4\tSport\r\n"
          "5\tScienza e tecnologia\r\n";
  text += std::to_string(sectorCount) + "\r\n" + sectors;
  return text;
}

LocalHttpResponse SampleCentral::SitePage(const LocalHttpRequest& r) const {
  int sourceId = 0, number = 0;
  char tail = 0;
  const SampleArticle* article = nullptr;
  bool document = false;
  // The trailing %c detects leftovers: "/a/3/12" converts two fields, while "/a/3/12x" converts
  // three and is refused. In the document form the same variable catches the final f, since sscanf
  // would not report a mismatch in literal text after its last conversion.
  if (std::sscanf(r.path.c_str(), "/a/%d/%d%c", &sourceId, &number, &tail) == 2) {
    document = false;
  } else if (std::sscanf(r.path.c_str(), "/doc/%d.pd%c", &number, &tail) == 2 && tail == 'f') {
    document = true;
  } else {
    return LocalHttpResponse::Status(404, "Not Found");
  }
  // Numbers are positions counted from 1, so an article's number must equal its index in
  // corpus_.articles plus one, or links would lead to another article. The range is checked before
  // the subtraction.
  if (number >= 1 && static_cast<size_t>(number) <= corpus_.articles.size())
    article = &corpus_.articles[static_cast<size_t>(number) - 1];
  const int64_t now = Now();
  // The source in the path must be the article's own, and a document is served only for an article
  // that names one.
  if (!article || (!document && article->sourceId != sourceId) || (document && article->document.empty()))
    return LocalHttpResponse::Status(404, "Not Found");
  const int64_t published = PublishedAt(*article, now);
  // The same rule as in Find, so an address known in advance does not reveal an article early.
  if (published > now) return LocalHttpResponse::Status(404, "Not Found");
  if (document) return LocalHttpResponse::Text(SampleArticleDocument(corpus_, *article, published), "application/pdf");
  // Left empty when there is no document, which makes SampleArticlePage omit the link.
  const std::string documentUrl =
      article->document.empty() ? std::string() : sites_->Url("/doc/" + std::to_string(article->number) + ".pdf");
  return LocalHttpResponse::Text(SampleArticlePage(corpus_, *article, published, documentUrl),
                                 "text/html; charset=utf-8");
}

// Builds the whole page as UTF-8, passing corpus text through Html for escaping and conversion.
// Parts with no content (author, picture, caption, document link) are left out with their
// surrounding markup, and an unknown source gives an empty name.
std::string SampleArticlePage(const SampleCorpus& corpus, const SampleArticle& a, int64_t published,
                              const std::string& documentUrl) {
  const SampleSource* source = corpus.Source(a.sourceId);
  const std::string sourceName = source ? source->name : std::string();
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"it\"><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=utf-8\">\n<title>" +
      Html(a.title) + " - " + Html(sourceName) +
      "</title></head>\n<body>\n<div id=\"testata\"><b>" + Html(sourceName) + "</b> &middot; " +
      Html(SampleSectionName(a.section)) + "</div>\n<div id=\"articolo\">\n<h1>" + Html(a.title) + "</h1>\n<p><i>" +
      (a.author.empty() ? std::string() : "di " + Html(a.author) + " &middot; ") + Html(ItalianDate(published)) +
      "</i></p>\n";
  const std::string_view picture = BuiltInSamplePicture(a.picture);
  // The picture is embedded as a data URI, so showing it takes no further request to the server.
  if (!picture.empty()) {
    page += "<figure><img src=\"data:image/svg+xml;base64," + Base64Encode(picture) + "\" width=\"320\" height=\"200\" alt=\"" +
            Html(a.caption) + "\">";
    if (!a.caption.empty()) page += "<figcaption>" + Html(a.caption) + "</figcaption>";
    page += "</figure>\n";
  }
  for (const std::string& p : a.paragraphs) page += "<p>" + Html(p) + "</p>\n";
  if (!documentUrl.empty())
    page += "<p>Documento allegato: <a href=\"" + documentUrl + "\">" + Html(a.document) + "</a> (PDF)</p>\n";
  page += "</div>\n<div id=\"piede\">&copy; " + Html(sourceName) + "</div>\n</body></html>\n";
  return page;
}

namespace {

// Does nothing, so that a libharu error comes back as a status from the failing call;
// SampleArticleDocument tests the one from saving.
void OnPdfError(HPDF_STATUS, HPDF_STATUS, void*) {}

}  // namespace

// Lays the article out as a PDF, block by block down the page, and returns its bytes, or an empty
// string when the document cannot be created or saved.
std::string SampleArticleDocument(const SampleCorpus& corpus, const SampleArticle& a, int64_t published) {
  HPDF_Doc doc = HPDF_New(OnPdfError, nullptr);
  if (!doc) return {};
  HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
  // WinAnsiEncoding corresponds to code page 1252, so the corpus text is drawn without conversion.
  HPDF_Font bold = HPDF_GetFont(doc, "Times-Bold", "WinAnsiEncoding");
  HPDF_Font plain = HPDF_GetFont(doc, "Times-Roman", "WinAnsiEncoding");
  const SampleSource* source = corpus.Source(a.sourceId);
  std::vector<std::pair<HPDF_Font, std::string>> blocks = {
      {bold, a.document},
      {plain, (source ? source->name : std::string()) + " - " + ItalianDate(published)},
      {bold, a.title}};
  for (const std::string& p : a.paragraphs) blocks.emplace_back(plain, p);
  HPDF_Page page = nullptr;
  float top = 0;
  const float left = 60, right = 535, bottom = 60, size = 12;
  for (const auto& [font, text] : blocks) {
    // Each block starts on the page where the last ended; one that does not fit whole
    // goes on a new page (the texts are short).
    const float lines = 1 + static_cast<float>(text.size()) / 85;
    // The line count is an estimate at 85 characters a line, plus one: 170 characters count as 3
    // lines, so 3 * 16.8 + 12 = 62.4 points. The added `size` leaves a gap between blocks.
    const float height = lines * size * 1.4f + size;
    // PDF coordinates grow upwards, so `top` falls as blocks are placed. The null page makes the
    // first block open one.
    if (!page || top - height < bottom) {
      page = HPDF_AddPage(doc);
      HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
      top = HPDF_Page_GetHeight(page) - 60;
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_SetTextLeading(page, size * 1.4f);
    // Text that does not fit the rectangle is not drawn, which is why the height must not be
    // estimated too low.
    HPDF_Page_TextRect(page, left, top, right, top - height, text.c_str(), HPDF_TALIGN_LEFT, nullptr);
    HPDF_Page_EndText(page);
    top -= height;
  }
  std::string bytes;
  if (HPDF_SaveToStream(doc) == HPDF_OK) {
    // Rewinds the saved stream, so that reading starts at its first byte.
    HPDF_ResetStream(doc);
    while (true) {
      HPDF_BYTE buffer[4096];
      // Holds the buffer's capacity going in and the bytes read coming out, so it is set afresh on
      // each pass; zero marks the end.
      HPDF_UINT32 n = sizeof buffer;
      HPDF_ReadFromStream(doc, buffer, &n);
      if (n == 0) break;
      bytes.append(reinterpret_cast<const char*>(buffer), n);
    }
  }
  // Also releases the pages and fonts, which belong to the document.
  HPDF_Free(doc);
  return bytes;
}

}  // namespace cv
