// The PDF export of a review or filter: index pages listing every article with its
// page number (linked to the article's page), then each article's text on its own A4
// pages with a header box, its title linked to its web address, the review's keywords
// highlighted on light green boxes, and footers. Drawn with libharu in Times
// (WinAnsiEncoding) at fixed positions.
//
// Keyword marks travel through the text as the bytes kMarkOpen and kMarkClose, never
// as tags, so an article whose text holds "<b" prints it as text.
#pragma once
#include <hpdf.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export/export_entry.h"

namespace cv {

inline constexpr char kMarkOpen = '\x01';
inline constexpr char kMarkClose = '\x02';

// Where the writer takes an article's text from. The defaults are the program's:
// the page prepared by article retrieval and the keywords of the review named by the
// entry (the review list).
struct PdfTextSource {
  // The page's body extraction (PrepareArticlePage); returns the extraction marker,
  // empty when the page has none.
  std::function<std::string(std::string& page)> preparePage;
  // The keywords of the review called `reviewName`, empty for none.
  std::function<std::string(const std::string& reviewName)> reviewKeywords;
  static PdfTextSource Program();
};

// `text` with every hit of `keywords` between kMarkOpen and kMarkClose; marks already
// in the text are removed first.
std::string MarkPdfKeywords(const std::string& text, const std::string& keywords);

struct INDEX_POS {
  HPDF_Page page = nullptr;
  float y = 0;
  int articlePage = 0;
};

class PdfReviewWriter {
 public:
  PdfReviewWriter(std::string outputPath, PdfTextSource source);
  ~PdfReviewWriter();
  PdfReviewWriter(const PdfReviewWriter&) = delete;
  PdfReviewWriter& operator=(const PdfReviewWriter&) = delete;

  // False when the document or its fonts cannot be made.
  bool Open();
  void SetEntries(const EntryList& entries);
  void WritePdfIndexPages();
  void WritePdfArticlePages(bool highlight);
  // False, with the reason (the file itself not named: the caller's message names
  // it), when the file cannot be written.
  bool Save(std::string* error);

  // One index line at `y` (label in bold, the text cut to fit, dot leaders); y moves
  // down one index line.
  void WritePdfIndexLine(float& y, const std::string& label, const std::string& text);

  enum class Field { kDate, kSource, kFooterLeft, kFooterRight };
  void DrawPdfHeaderField(Field field, const std::string& label, const std::string& value);
  void DrawPdfPageFrame(int pageNumber, const CEntry& entry);

  int PageCount() const { return static_cast<int>(pages_.size()); }

 private:
  void NewPage();
  void IndexPageFrame(bool withTitle, const std::string& title);
  void DrawText(float x, float y, HPDF_Font font, float size, const std::string& text);
  float Width(HPDF_Font font, float size, const std::string& text);
  void LayoutLine(const std::string& line, float y, bool highlight);

  std::string outputPath_;
  HPDF_Doc doc_ = nullptr;
  HPDF_Font regular_ = nullptr;
  HPDF_Font bold_ = nullptr;
  HPDF_Font bodyFont_ = nullptr;
  std::vector<HPDF_Page> pages_;
  std::vector<INDEX_POS> indexPos_;
  EntryList entries_;
  std::map<std::string, int> reviewCounts_;
  HPDF_Page page_ = nullptr;
  float indexX_ = 61.0f;
  float indexLineHeight_ = 15.4f;
  float textSize_ = 11.0f;
  bool indexWritten_ = false;
  PdfTextSource source_;
};

// The decimal text of a page number.
std::string FormatPageNumber(int number);

// "%d/%m/%y" of the local time of `date`; empty when it cannot be converted.
std::string FormatPdfDate(int64_t date);

// Writes the PDF of `entries` (entry 0 the index entry, never drawn) to `path`.
// False, writing nothing, without an article; false, with the reason in `error`
// (without the file's name), when the document cannot be made or saved. `folder` is
// not read.
bool WritePdfReview(const EntryList& entries, bool withIndex, const std::string& folder, const std::string& path,
                    bool highlight, std::string* error = nullptr,
                    const PdfTextSource& source = PdfTextSource::Program());

}  // namespace cv
