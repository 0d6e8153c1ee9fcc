/*
 * Puts headers and footers on printed PDF files and joins such files, using libharu to draw and
 * qpdf to combine. StampPrintMarks counts the sheets of the document, has WriteStamp draw a
 * temporary PDF with the same number of sheets holding only the marks, and lets qpdf merge the
 * two. The count must come first, because qpdf pairs the files sheet by sheet. JoinPdfFiles works
 * independently of the stamping and keeps the order of its list. Text reaches the drawing
 * functions as UTF-8 and is converted to code page 1252 there.
 */
#include "export/docs/print_stamp.h"

#include <hpdf.h>
#include <unistd.h>

#include <cstdlib>

#include "export/docs/chm_export.h"
#include "pages/page_helpers.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

constexpr const char* kQpdf = "/usr/bin/qpdf";
// Converts the margins of the page setup to PDF points: a margin of 0.5 becomes 36 points.
constexpr double kPointsPerInch = 72.0;
constexpr double kMarkSize = 9.0;

// Does nothing, so control returns to the code after a libharu error. WriteStamp reports failure
// through the result of HPDF_SaveToFile.
void ErrorHandler(HPDF_STATUS, HPDF_STATUS, void*) {}

// Draws up to three texts on the baseline `y`. Between 36 and 559 a text 100 wide starts at 36 on
// the left, at (36 + 559 - 100) / 2 = 247.5 in the centre and at 459 on the right. The parts are
// placed independently of each other.
void DrawLine(HPDF_Page page, HPDF_Font font, const PrintMarkLine& line, double y, double left, double right) {
  const auto draw = [&](const std::string& utf8, int where) {
    if (utf8.empty()) return;
    // The base fonts draw code page 1252.
    const std::string text = Utf8ToCp1252(utf8);
    const double width = HPDF_Page_TextWidth(page, text.c_str());
    double x = left;
    if (where == 1) x = (left + right - width) / 2;
    if (where == 2) x = right - width;
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, kMarkSize);
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), text.c_str());
    HPDF_Page_EndText(page);
  };
  // Needed before the first draw: the lambda measures the text before it selects the font itself,
  // and the measure uses the page's current font.
  HPDF_Page_SetFontAndSize(page, font, kMarkSize);
  draw(line.left, 0);
  draw(line.centre, 1);
  draw(line.right, 2);
}

// The heading of an article printed as a stored file, in bold, left-aligned under the
// header line, cut with "..." where it is wider than the space between the margins.
void DrawHeading(HPDF_Page page, HPDF_Font font, const std::string& utf8, double y, double left, double right) {
  // Converted before cutting, so that each character is one byte and removing the last byte
  // removes a whole character. When no character fits beside the dots, "..." alone is drawn.
  std::string text = Utf8ToCp1252(utf8);
  HPDF_Page_SetFontAndSize(page, font, kMarkSize);
  const auto width = [&](const std::string& t) { return HPDF_Page_TextWidth(page, t.c_str()); };
  if (width(text) > right - left) {
    while (!text.empty() && width(text + "...") > right - left) text.pop_back();
    text += "...";
  }
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, font, kMarkSize);
  HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(left), static_cast<HPDF_REAL>(y), text.c_str());
  HPDF_Page_EndText(page);
}

bool WriteStamp(const std::string& path, int pages, const PageSetup& setup, const std::string& footerCodes,
                PrintMarkContext context, const SheetSize& sheet) {
  HPDF_Doc doc = HPDF_New(ErrorHandler, nullptr);
  if (!doc) return false;
  HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
  const double width = sheet.width, height = sheet.height;
  const double left = setup.left * kPointsPerInch, right = width - setup.right * kPointsPerInch;
  // Each mark sits in the middle of its margin, never in the printed body.
  const double headY = height - setup.top * kPointsPerInch / 2 - kMarkSize / 3;
  // PDF heights count from the bottom edge. A bottom margin of 0.5 puts the baseline at 36 / 2 - 3
  // = 15; the third of the mark size lowers the text so that it looks centred on the middle of the
  // margin.
  const double footY = setup.bottom * kPointsPerInch / 2 - kMarkSize / 3;
  // `context` is this function's own copy, so filling in the page numbers does not reach the
  // caller.
  context.pages = pages;
  for (int i = 0; i < pages; ++i) {
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(width));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(height));
    context.page = i + 1;
    DrawLine(page, font, FillPrintCodes(setup.header, context), headY, left, right);
    DrawLine(page, font, FillPrintCodes(footerCodes, context), footY, left, right);
    // The heading goes on the first sheet only, 1.3 * 9 = 11.7 points below the header's baseline.
    if (i == 0 && !context.heading.empty()) DrawHeading(page, bold, context.heading, headY - 1.3 * kMarkSize, left, right);
  }
  const bool ok = HPDF_SaveToFile(doc, path.c_str()) == HPDF_OK;
  // Frees the pages and fonts along with the document, whether or not the save succeeded.
  HPDF_Free(doc);
  return ok;
}

// Runs qpdf to write `out`; on a failure `out` is removed and the reason given.
bool RunQpdfInto(const std::vector<std::string>& args, const std::string& out, std::string* error) {
  std::string why;
  // Exit status 3: written with warnings.
  const int status = RunProgram(kQpdf, args, PrivateTempFolder(), &why, "", kPdfToolSeconds);
  if (status == 0 || status == 3) return true;
  ::unlink(out.c_str());
  // Without a reason from RunProgram, the exit status is all there is to report.
  if (error) *error = why.empty() ? "qpdf ended with status " + std::to_string(status) : why;
  return false;
}

}  // namespace

int PdfPageCount(const std::string& pdf) {
  const std::string out = MakeTempFileName();
  if (out.empty()) return 0;
  std::string why;
  // The count qpdf prints goes to the temporary file `out`, which is read back and then removed.
  const int status = RunProgram(kQpdf, {"--show-npages", pdf}, PrivateTempFolder(), &why, out, kPdfToolSeconds);
  const std::string text = ReadWholeFile(out).value_or("");
  ::unlink(out.c_str());
  // atoi stops at the line end after the number and gives 0 for text without one, which
  // StampPrintMarks treats as unreadable.
  return status == 0 ? std::atoi(text.c_str()) : 0;
}

bool StampPrintMarks(const std::string& pdf, const std::string& out, const PageSetup& setup,
                     const std::string& footerCodes, PrintMarkContext context, const SheetSize& sheet,
                     std::string* error, bool fitToSheet) {
  const int pages = PdfPageCount(pdf);
  if (pages <= 0) {
    if (error) *error = "the printed page cannot be read";
    return false;
  }
  // The stamp is a temporary file and is removed on each path from here, including after a failed
  // write that may have left part of it. `pdf` is only read.
  const std::string stamp = MakeTempFileName();
  if (stamp.empty() || !WriteStamp(stamp, pages, setup, footerCodes, context, sheet)) {
    if (!stamp.empty()) ::unlink(stamp.c_str());
    if (error) *error = "the header and footer cannot be written";
    return false;
  }
  // The sheets of the stamp are of the chosen paper: laid under them, the document's
  // pages take that paper (qpdf shrinks a page that is larger and centres it).
  const bool written = fitToSheet ? RunQpdfInto({stamp, "--underlay", pdf, "--", out}, out, error)
                                  : RunQpdfInto({pdf, "--overlay", stamp, "--", out}, out, error);
  ::unlink(stamp.c_str());
  return written;
}

bool JoinPdfFiles(const std::vector<std::string>& pdfs, const std::string& out, std::string* error) {
  // Refused before qpdf starts, so `out` is left as it was.
  if (pdfs.empty()) {
    if (error) *error = "nothing to print";
    return false;
  }
  // qpdf starts from an empty document and takes the pages of each listed file in turn; "--" ends
  // the list, and the name after it is the output.
  std::vector<std::string> args = {"--empty", "--pages"};
  args.insert(args.end(), pdfs.begin(), pdfs.end());
  args.insert(args.end(), {"--", out});
  return RunQpdfInto(args, out, error);
}

}  // namespace cv
