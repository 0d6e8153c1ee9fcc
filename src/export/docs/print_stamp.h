// The header and footer of printed pages. The web engine prints none, so each page is
// printed to a PDF file first; a second PDF of the same sheet size carries, sheet by
// sheet, the header in the top margin and the footer in the bottom margin (libharu),
// and qpdf lays it over the printed sheets. Every code works, page numbers included.
#pragma once
#include <string>

#include "export/page_setup.h"

namespace cv {

// The number of sheets of a PDF file (qpdf); 0 when it cannot be read.
int PdfPageCount(const std::string& pdf);

// Writes `out`: `pdf` with the header codes of `setup` and `footerCodes` filled for
// each sheet (`context` gives all but the page numbers) and drawn inside the margins.
// False (with `error`) when a step fails; `out` is then not written.
bool StampPrintMarks(const std::string& pdf, const std::string& out, const PageSetup& setup,
                     const std::string& footerCodes, PrintMarkContext context, std::string* error);

}  // namespace cv
