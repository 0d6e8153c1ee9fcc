// The header and footer of printed pages, and the one document a print sends. The web
// engine prints no header or footer, so each page is printed to a PDF file first; a
// second PDF of the same sheet size carries, sheet by sheet, the header in the top
// margin and the footer in the bottom margin (libharu), and qpdf lays it over the
// printed sheets. Every code works, page numbers included. The stamped pages of one
// print are then joined, in print order, into the single file the printer gets.
// qpdf runs with a time limit: a damaged or hostile file cannot hold the print up.
#pragma once
#include <string>
#include <vector>

#include "export/page_setup.h"

namespace cv {

// A sheet in PDF points (1/72 inch), as the paper lies (landscape: wider than high).
struct SheetSize {
  double width = 595.276;  // A4 portrait
  double height = 841.89;
};

// How long one qpdf run may take.
inline constexpr int kPdfToolSeconds = 60;

// The number of sheets of a PDF file (qpdf); 0 when it cannot be read.
int PdfPageCount(const std::string& pdf);

// Writes `out`: `pdf` with the header codes of `setup` and `footerCodes` filled for
// each sheet (`context` gives all but the page numbers) and drawn inside the margins
// of a `sheet`, and the context's heading, if any, under the header of the first sheet. With `fitToSheet` (a PDF document printed as it is, on paper of its
// own), every page of `pdf` is laid on a sheet of that size, shrunk to fit and centred,
// so that the whole print is on the chosen paper. False (with `error`) when a step
// fails; `out` is then not written.
bool StampPrintMarks(const std::string& pdf, const std::string& out, const PageSetup& setup,
                     const std::string& footerCodes, PrintMarkContext context, const SheetSize& sheet,
                     std::string* error, bool fitToSheet = false);

// Writes `out`: the sheets of `pdfs` one after the other, in that order. False (with
// `error`) when a file cannot be read or `out` cannot be written.
bool JoinPdfFiles(const std::vector<std::string>& pdfs, const std::string& out, std::string* error);

}  // namespace cv
