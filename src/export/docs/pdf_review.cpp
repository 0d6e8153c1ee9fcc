/*
 * Lays a review out as a PDF document with the libharu library. WritePdfReview orders the articles
 * and drives a PdfReviewWriter: open, set the entries, write the index if wanted, write the
 * articles, save. The index comes first in the document but cannot know the page numbers yet, so
 * it stores where its lines stand, and the article pass goes back to add numbers and links. The
 * drawing methods share the current page, the fonts and the body font, which also records whether
 * a keyword mark is open.
 */
#include "export/docs/pdf_review.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "export/docs/pdf_text.h"
#include "pages/html_to_text.h"
#include "pages/page_helpers.h"
#include "panes/link_policy.h"
#include "platform/files.h"
#include "retrieval/article_job.h"
#include "retrieval/page_prepare.h"
#include "reviews/highlight.h"
#include "reviews/query.h"
#include "reviews/query_cache.h"

namespace cv {

namespace {

// The fixed geometry of the pages, in points from the bottom left of an A4 page.
constexpr float kBoxX = 57.14f, kBoxW = 509.29f;
// The header box ends at 792.42 + 34.29 = 826.71, which is kHeaderTop, the upper end of the
// separator line; the values have to move together.
constexpr float kHeaderY = 792.42f, kHeaderH = 34.29f;
// The body box ends at 56.14 + 733.43 = 789.57, just below the header box. The full box ends at
// 56.14 + 770.57 = 826.71, level with the header's top, as continuation pages have no header.
constexpr float kBodyY = 56.14f, kBodyH = 733.43f, kFullH = 770.57f;
constexpr float kSeparatorX = 466.43f, kHeaderTop = 826.71f;
// A continuation page starts at 809 and steps down by 14 while y is above kPageBreak, so its last
// line stands at 67 and it holds 54 lines.
constexpr float kTopLine = 775.0f, kContinuationTop = 809.0f;
constexpr float kPageBreak = 60.0f, kFooterY = 43.0f;
constexpr float kLineStep = 14.0f;
constexpr float kTextWidth = 500.0f;
constexpr size_t kLongestMarkedText = 150000;

// Takes the result of a link call directly, so a link that could not be made is passed over.
void SetBorderless(HPDF_Annotation annot) {
  if (annot) HPDF_LinkAnnot_SetBorderStyle(annot, 0, 0, 0);
}

}  // namespace

std::string FormatPageNumber(int number) { return std::to_string(number); }

// The date is shown in local time. The value is compared after the cast so that one too large for
// time_t gives an empty text and not a wrong day.
std::string FormatPdfDate(int64_t date) {
  std::time_t t = static_cast<std::time_t>(date);
  if (static_cast<int64_t>(t) != date) return {};
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%d/%m/%y", &tm);
  return std::string(buf, n);
}

// Returns the text with matches enclosed in kMarkOpen and kMarkClose. With the keyword "x", the
// text "<b>x" travels as byte 3 followed by "b>x"; the matcher's tags around x become marks and
// the text's own "<b>" comes back as text.
std::string MarkPdfKeywords(const std::string& text, const std::string& keywords) {
  // The text's own "<" would be taken for the matcher's tags: it travels as a byte
  // the matcher never writes and comes back after the tags became marks.
  std::string work;
  work.reserve(text.size());
  for (char c : text) {
    // Mark bytes already in the text would be drawn as highlights, and a byte 3 would return as
    // "<", so they are dropped first.
    if (c == kMarkOpen || c == kMarkClose || c == '\x03') continue;
    work += c == '<' ? '\x03' : c;
  }
  if (!keywords.empty()) {
    work = HighlightMatches(work, keywords);
    ReplaceAll(work, "</b>", std::string(1, kMarkClose));
    ReplaceAll(work, "<b>", std::string(1, kMarkOpen));
  }
  // Runs without keywords too, since the "<" was replaced in either case.
  for (char& c : work) {
    if (c == '\x03') c = '<';
  }
  return work;
}

// Connects the writer to the program's page preparation and stored queries; another source can
// replace both. An empty function is allowed, as the writer tests them before calling.
PdfTextSource PdfTextSource::Program() {
  PdfTextSource s;
  s.preparePage = [](std::string& page) {
    std::string head;
    return PrepareArticlePage(page, head, true);
  };
  s.reviewKeywords = [](const std::string& name) -> std::string {
    int32_t id = GetQueryIdByName(name);
    // A review name with no stored query gives no keywords, and its articles are then drawn
    // without marks.
    if (id < 1) return {};
    CQuery query;
    GetQueryCopy(query, id);
    return query.keywords;
  };
  return s;
}

PdfReviewWriter::PdfReviewWriter(std::string outputPath, PdfTextSource source)
    : outputPath_(std::move(outputPath)), source_(std::move(source)) {}

// Pages, fonts and annotations belong to the document and go with it, so the handles kept here
// must not be used or freed separately.
PdfReviewWriter::~PdfReviewWriter() {
  if (doc_) HPDF_Free(doc_);
}

// Has to succeed before any other drawing step. No error handler is given, so a failing library
// call returns instead of jumping out. The encoding is WinAnsi, so texts drawn with these fonts
// must be windows-1252 bytes.
bool PdfReviewWriter::Open() {
  doc_ = HPDF_New(nullptr, nullptr);
  if (!doc_) return false;
  HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
  regular_ = HPDF_GetFont(doc_, "Times-Roman", "WinAnsiEncoding");
  bold_ = HPDF_GetFont(doc_, "Times-Bold", "WinAnsiEncoding");
  bodyFont_ = regular_;
  return regular_ && bold_;
}

// Counting starts at 1 because entry 0 is the index entry. The counts let the index title name the
// review when there is just one.
void PdfReviewWriter::SetEntries(const EntryList& entries) {
  entries_ = entries;
  reviewCounts_.clear();
  for (size_t i = 1; i < entries_.size(); ++i) ++reviewCounts_[entries_[i].review];
}

// Makes the new page current and appends it to pages_, so page number n is found at pages_[n - 1];
// the index links depend on that.
void PdfReviewWriter::NewPage() {
  page_ = HPDF_AddPage(doc_);
  pages_.push_back(page_);
  HPDF_Page_SetSize(page_, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Page_SetLineWidth(page_, 0.5f);
}

// The library gives widths in thousandths of the font size: 500 units at size 12 are 6 points.
float PdfReviewWriter::Width(HPDF_Font font, float size, const std::string& text) {
  if (text.empty()) return 0.0f;
  HPDF_TextWidth tw = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(text.data()),
                                          static_cast<HPDF_UINT>(text.size()));
  return static_cast<float>(tw.width) * size / 1000.0f;
}

// Opens and closes its own text block, because lines and boxes cannot be drawn inside one. The
// fill colour stays what the caller set.
void PdfReviewWriter::DrawText(float x, float y, HPDF_Font font, float size, const std::string& text) {
  HPDF_Page_BeginText(page_);
  HPDF_Page_SetFontAndSize(page_, font, size);
  if (!text.empty()) HPDF_Page_TextOut(page_, x, y, text.c_str());
  HPDF_Page_EndText(page_);
}

// Draws one labelled value at the field's fixed place. An empty label is left out for the date,
// the source and the left footer, and the value is drawn regardless.
void PdfReviewWriter::DrawPdfHeaderField(Field field, const std::string& label, const std::string& value) {
  auto rect = [this](HPDF_Font font, float size, float l, float t, float r, float b, HPDF_TextAlignment align,
                     const std::string& text) {
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, font, size);
    HPDF_Page_TextRect(page_, l, t, r, b, text.c_str(), align, nullptr);
    HPDF_Page_EndText(page_);
  };
  switch (field) {
    case Field::kDate:
      if (!label.empty()) DrawText(472, 815, regular_, 9, label);
      rect(bold_, 12, 472, 812.71f, 544.29f, kHeaderY, HPDF_TALIGN_RIGHT, value);
      break;
    case Field::kSource:
      if (!label.empty()) rect(regular_, 10, 62.14f, 807.71f, 465, kHeaderY, HPDF_TALIGN_LEFT, label);
      rect(bold_, 12, 62.14f, 822.71f, 465, kHeaderY, HPDF_TALIGN_LEFT, value);
      break;
    case Field::kFooterLeft:
      if (!label.empty()) DrawText(60, kFooterY, regular_, 10, label);
      DrawText(60 + Width(regular_, 10, label), kFooterY, bold_, 10, value);
      break;
    case Field::kFooterRight: {
      // The right footer is measured from its right edge, 563: a value 15 wide and a label 8 wide
      // start at 548 and 540.
      float wv = Width(bold_, 10, value);
      DrawText(563 - wv - Width(regular_, 10, label), kFooterY, regular_, 10, label);
      DrawText(563 - wv, kFooterY, bold_, 10, value);
      break;
    }
  }
}

// Frames a continuation page with the one tall box and a footer. The number is measured first so
// that it ends at 563, with "pag." ending where it begins.
void PdfReviewWriter::DrawPdfPageFrame(int pageNumber, const CEntry& entry) {
  HPDF_Page_SetSize(page_, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Page_SetLineWidth(page_, 0.5f);
  HPDF_Page_Rectangle(page_, kBoxX, kBodyY, kBoxW, kFullH);
  HPDF_Page_Stroke(page_);
  const std::string label = "Argomento: ";
  const std::string number = FormatPageNumber(pageNumber);
  const float wn = Width(bold_, 10, number);
  HPDF_Page_BeginText(page_);
  HPDF_Page_SetFontAndSize(page_, regular_, 10);
  HPDF_Page_TextOut(page_, 60, kFooterY, label.c_str());
  HPDF_Page_SetFontAndSize(page_, bold_, 10);
  HPDF_Page_TextOut(page_, 60 + Width(regular_, 10, label), kFooterY, entry.section.c_str());
  HPDF_Page_TextOut(page_, 563 - wn, kFooterY, number.c_str());
  HPDF_Page_SetFontAndSize(page_, regular_, 10);
  HPDF_Page_TextOut(page_, 563 - wn - Width(regular_, 10, "pag."), kFooterY, "pag.");
  HPDF_Page_EndText(page_);
}

void PdfReviewWriter::IndexPageFrame(bool withTitle, const std::string& title) {
  NewPage();
  HPDF_Page_Rectangle(page_, kBoxX, kHeaderY, kBoxW, kHeaderH);
  HPDF_Page_Stroke(page_);
  HPDF_Page_Rectangle(page_, kBoxX, kBodyY, kBoxW, kBodyH);
  HPDF_Page_Stroke(page_);
  // The count is taken after NewPage, so it includes this page and is its number.
  DrawPdfHeaderField(Field::kFooterRight, "p.", FormatPageNumber(PageCount()));
  if (withTitle) {
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, bold_, 16);
    HPDF_Page_TextRect(page_, 62.14f, 817.71f, 540, kHeaderY, title.c_str(), HPDF_TALIGN_CENTER, nullptr);
    HPDF_Page_EndText(page_);
  }
}

// Draws one index line and moves y to the next. The text is cut to end by 530 and the dots by 540,
// which leaves room for the page number that is later set to end at 558.
void PdfReviewWriter::WritePdfIndexLine(float& y, const std::string& label, const std::string& text) {
  const std::string head = label + ": ";
  DrawText(indexX_, y, bold_, textSize_, head);
  const float wl = Width(bold_, textSize_, head);
  // FitPdfText is given the page but no font, so the page's font must already be the one the text
  // is drawn in.
  HPDF_Page_SetFontAndSize(page_, regular_, textSize_);
  std::string shown = text;
  if (indexX_ + wl + Width(regular_, textSize_, shown) > 530) shown = FitPdfText(page_, shown, 530 - indexX_ - wl);
  DrawText(indexX_ + wl, y, regular_, textSize_, shown);
  const float end = indexX_ + wl + Width(regular_, textSize_, shown);
  const float wd = Width(regular_, textSize_, ".");
  // Dots start at a multiple of the dot's width, so they stand in columns from line to line. With
  // a width of 2.5 and text ending at 301, they start at 302.5 and (540 - 302.5) / 2.5 = 95 are
  // drawn.
  const float start = std::ceil(end / wd) * wd;
  const int count = static_cast<int>((540 - start) / wd);
  if (count >= 1) DrawText(start, y, regular_, textSize_, std::string(static_cast<size_t>(count), '.'));
  y -= indexLineHeight_;
}

// Writes the index lines and records each one's place for WritePdfArticlePages, which must run
// afterwards. Starting with y at 0 makes the first article open the first page.
void PdfReviewWriter::WritePdfIndexPages() {
  indexWritten_ = true;
  // The unused first slot keeps indexPos_[i] in step with entries_[i], whose entry 0 is the index
  // entry.
  indexPos_.assign(1, INDEX_POS{});
  std::string title = "Rassegna Stampa";
  if (reviewCounts_.size() == 1) title += ": " + reviewCounts_.begin()->first;
  float y = 0;
  std::string previous;
  // Called before a review heading and again after it, because either step down may use up the
  // page.
  auto headerPage = [&] {
    if (y <= kPageBreak) {
      IndexPageFrame(false, title);
      y = kTopLine;
    }
  };
  for (size_t i = 1; i < entries_.size(); ++i) {
    const CEntry& e = entries_[i];
    if (y <= kPageBreak) {
      IndexPageFrame(true, title);
      y = kTopLine;
    }
    if (e.review != previous) {
      // The gap before a heading is left out at the top of a page, where y still is exactly
      // kTopLine.
      if (y != kTopLine) y -= 10;
      headerPage();
      previous = e.review;
      HPDF_Page_SetRGBFill(page_, 0.3f, 0.3f, 0.3f);
      DrawText(indexX_, y, bold_, textSize_ + 1, e.review);
      HPDF_Page_SetRGBFill(page_, 0, 0, 0);
      y -= 14;
      headerPage();
    }
    // Stored before the line is drawn, since drawing moves y. Page number 0 means not known yet.
    indexPos_.push_back(INDEX_POS{page_, y, 0});
    WritePdfIndexLine(y, FormatPaperName(e.source), e.title);
  }
}

// Draws a line piece by piece between the mark bytes, which are not drawn themselves. An opening
// mark switches bodyFont_ to bold and a closing mark back to regular, so the font tells whether a
// mark is open, also from one line to the next. Without highlight the font stays regular and no
// box is drawn.
void PdfReviewWriter::LayoutLine(const std::string& line, float y, bool highlight) {
  float x = indexX_;
  float start = indexX_;
  size_t at = 0;
  while (at < line.size()) {
    size_t mark = line.find_first_of(std::string{kMarkOpen, kMarkClose}, at);
    if (mark == std::string::npos) {
      DrawText(x, y, bodyFont_, textSize_, line.substr(at));
      return;
    }
    std::string piece = line.substr(at, mark - at);
    // The box is filled before the words are drawn, or it would cover them. It runs from start,
    // the opening mark or the left margin when the mark opened on an earlier line, to the end of
    // this piece. The fill colour is set back to black for the text.
    if (line[mark] == kMarkClose && bodyFont_ == bold_) {
      // The marked words are drawn in the regular font on their box.
      bodyFont_ = regular_;
      float w = Width(bodyFont_, textSize_, piece);
      HPDF_Page_SetRGBFill(page_, 0.5f, 0.9f, 0.5f);
      HPDF_Page_Rectangle(page_, start, y - 3, x + w - start, 12.5f);
      HPDF_Page_Fill(page_);
      HPDF_Page_SetRGBFill(page_, 0, 0, 0);
    }
    float w = Width(bodyFont_, textSize_, piece);
    DrawText(x, y, bodyFont_, textSize_, piece);
    if (line[mark] == kMarkOpen) {
      start = x + w;
      if (highlight) bodyFont_ = bold_;
    }
    x += w;
    at = mark + 1;
  }
}

// Each article starts on a new page with the full header, and its text runs on over continuation
// pages. The file texts are reduced to plain text, marked, wrapped and drawn; at the end the index
// lines receive their numbers and links.
void PdfReviewWriter::WritePdfArticlePages(bool highlight) {
  for (size_t e = 1; e < entries_.size(); ++e) {
    const CEntry& entry = entries_[e];
    float y = kTopLine;
    NewPage();
    int pn = PageCount();
    if (indexWritten_ && e < indexPos_.size()) indexPos_[e].articlePage = pn;
    HPDF_Page_Rectangle(page_, kBoxX, kHeaderY, kBoxW, kHeaderH);
    HPDF_Page_Stroke(page_);
    HPDF_Page_Rectangle(page_, kBoxX, kBodyY, kBoxW, kBodyH);
    HPDF_Page_Stroke(page_);
    HPDF_Page_MoveTo(page_, kSeparatorX, kHeaderY);
    HPDF_Page_LineTo(page_, kSeparatorX, kHeaderTop);
    HPDF_Page_Stroke(page_);

    DrawPdfHeaderField(Field::kDate, "Data:", FormatPdfDate(entry.date));
    DrawPdfHeaderField(Field::kSource, entry.title, FormatPaperName(entry.source));
    DrawPdfHeaderField(Field::kFooterLeft, "Argomento:", entry.review);
    DrawPdfHeaderField(Field::kFooterRight, "p.", FormatPageNumber(pn));

    HPDF_Page_SetFontAndSize(page_, bold_, textSize_);
    for (const std::string& line : WrapPdfText(page_, entry.title, kTextWidth)) {
      DrawText(indexX_, y, bold_, textSize_, line);
      y -= kLineStep;
    }
    y -= 4;
    // y has already passed the title, so the link area grows with it: a one-line title leaves y at
    // 775 - 14 - 4 = 757 and the area runs from 769 to 787.
    if (!entry.url.empty() && IsPageLinkAddress(entry.url)) {
      HPDF_Rect r{indexX_, y + 12, 561, 787};
      SetBorderless(HPDF_Page_CreateURILinkAnnot(page_, r, entry.url.c_str()));
    }

    std::string page = entry.pageFile.empty() ? std::string() : ReadFileToString(entry.pageFile);
    // An article stored as an HTML file is a page: its text is the file's (read as the
    // article pane reads it), not that of the page that frames it.
    const size_t dot = entry.attachmentFile.rfind('.');
    if (dot != std::string::npos && IsPageExtension(std::string_view(entry.attachmentFile).substr(dot + 1))) {
      page = ReadFileToString(entry.attachmentFile);
      StoredPageToCp1252(page);
    }
    // preparePage changes the page in place, so the copy keeps the comment that the abstract is
    // taken from when preparation returns nothing.
    const std::string original = page;
    if (source_.preparePage && source_.preparePage(page).empty()) {
      std::string abstract = ExtractAbstractComment(original);
      if (!abstract.empty()) page = abstract;
    }
    int tagState = 0;
    HtmlToTextNoScripts(page, tagState);
    std::string text = CleanPdfArticleText(page, entry.title);
    std::string keywords;
    // A text of kLongestMarkedText bytes or more is printed without marks: its keywords are not
    // even looked up.
    if (text.size() < kLongestMarkedText && source_.reviewKeywords) keywords = source_.reviewKeywords(entry.review);
    text = MarkPdfKeywords(text, keywords);

    // Lines are measured in the font they are drawn in, and end inside the body box
    // (x 61 to 566.43): the width the title wraps at.
    HPDF_Page_SetFontAndSize(page_, bodyFont_, textSize_);
    for (const std::string& line : WrapPdfText(page_, text, kTextWidth)) {
      // Tested before drawing, so a new page is begun when there is a line for it and a text that
      // just fits leaves no blank page behind.
      if (y <= kPageBreak) {
        NewPage();
        ++pn;
        DrawPdfPageFrame(pn, entry);
        y = kContinuationTop;
      }
      LayoutLine(line, y, highlight);
      y -= kLineStep;
    }
  }
  if (!indexWritten_) return;
  // The numbers are known only now that the articles are laid out. The current page is turned back
  // to the stored index page, the number is drawn to end at 558, and the area over it links to the
  // article's first page.
  for (size_t i = 1; i < indexPos_.size(); ++i) {
    const INDEX_POS& pos = indexPos_[i];
    // A line whose article got no page keeps its dots and has no number or link.
    if (!pos.page || pos.articlePage < 1 || pos.articlePage > PageCount()) continue;
    page_ = pos.page;
    const std::string number = FormatPageNumber(pos.articlePage);
    const float w = Width(regular_, textSize_, number);
    DrawText(558 - w, pos.y, regular_, textSize_, number);
    HPDF_Destination dest = HPDF_Page_CreateDestination(pages_[static_cast<size_t>(pos.articlePage - 1)]);
    if (!dest) continue;
    HPDF_Destination_SetFit(dest);
    HPDF_Rect r{558 - w, pos.y - 3, 558, pos.y + indexLineHeight_ - 3};
    SetBorderless(HPDF_Page_CreateLinkAnnot(pos.page, r, dest));
  }
}

bool PdfReviewWriter::Save(std::string* error) {
  // The document is made in memory and written beside the target, which it replaces
  // only when whole: a disk that refuses it leaves a file that was there as it was.
  HPDF_STATUS status = HPDF_SaveToStream(doc_);
  std::string bytes;
  if (status == HPDF_OK) {
    // The buffer is sized to the stream, then cut to the count actually read, which the call
    // returns in size. Reaching the end of the stream is the normal finish and counts as success.
    bytes.resize(HPDF_GetStreamSize(doc_));
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    status = HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    if (status == HPDF_STREAM_EOF) status = HPDF_OK;
    bytes.resize(size);
  }
  if (status != HPDF_OK) {
    if (error) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "the PDF document could not be made (error 0x%04X, detail %u)",
                    static_cast<unsigned>(status), static_cast<unsigned>(HPDF_GetErrorDetail(doc_)));
      *error = buf;
    }
    return false;
  }
  int why = 0;
  if (WriteUserFile(outputPath_, bytes, &why)) return true;
  if (error) *error = WriteFailureText(why);
  return false;
}

// Returns false with a reason when there is no article, the document cannot be set up or it cannot
// be saved. The caller's list is left as it was, since a copy is sorted.
bool WritePdfReview(const EntryList& entries, bool withIndex, const std::string& /*folder*/, const std::string& path,
                    bool highlight, std::string* error, const PdfTextSource& source) {
  if (entries.size() < 2) {
    if (error) *error = "no article to write";
    return false;
  }
  PdfReviewWriter writer(path, source);
  if (!writer.Open()) {
    if (error) *error = "the PDF document could not be created";
    return false;
  }
  // The review's one order, grouped by review as the index heads them: each review
  // where its first article stands, its articles in that order.
  EntryList ordered = entries;
  EntryList articles(ordered.begin() + 1, ordered.end());
  SortEntries(articles);
  std::vector<std::string> reviews;
  // Gives a review's position in order of first appearance, adding names not seen before. If the
  // sorted articles have reviews B, A, B, then B is 0 and A is 1, and the result is B, B, A.
  auto place = [&reviews](const CEntry& e) {
    for (size_t i = 0; i < reviews.size(); ++i)
      if (CompareNamesNoCase(reviews[i], e.review) == 0) return i;
    reviews.push_back(e.review);
    return reviews.size() - 1;
  };
  // Fills the list before the sort. Without this the positions would depend on the order in which
  // the sort happens to compare articles.
  for (const CEntry& e : articles) place(e);
  std::stable_sort(articles.begin(), articles.end(),
                   [&place](const CEntry& a, const CEntry& b) { return place(a) < place(b); });
  std::copy(articles.begin(), articles.end(), ordered.begin() + 1);
  writer.SetEntries(ordered);
  // The index goes before the articles because pages are appended in call order and the article
  // pass completes its lines.
  if (withIndex) writer.WritePdfIndexPages();
  writer.WritePdfArticlePages(highlight);
  return writer.Save(error);
}

}  // namespace cv
