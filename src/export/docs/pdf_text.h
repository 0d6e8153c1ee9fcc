// Text preparation of the PDF export: word splitting, wrapping and fitting to a width
// with the metrics of the font selected on a libharu page, the display form of a
// source name, the abstract comment of an exported page and the cleaning of an
// article's text (lines of share buttons, navigation and other fragments dropped).
// Text is 8-bit, code page 1252.
#pragma once
#include <hpdf.h>

#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Words separated by blank, tab, CR and LF; every LF appends an empty word (a line
// break mark) after the word it ends.
std::vector<std::string> SplitPdfWords(std::string_view text);

// Lines no wider than `width` points in the font and size selected on `page`; a word
// wider than the width is cut over several lines. Blank lines of the text survive as
// empty lines.
std::vector<std::string> WrapPdfText(HPDF_Page page, std::string_view text, float width);

// The words of the first line that fit in `width`; a first word that does not fit
// at all is cut to the characters that fit.
std::string FitPdfText(HPDF_Page page, std::string_view text, float width);

// "Stampa, La (Torino)" -> "La Stampa (Torino)"; "Sole, Il" -> "Il Sole"; a name
// without a comma, or one whose parts do not have the expected blanks, comes back as
// given (trimmed).
std::string FormatPaperName(std::string_view name);

// The text of the "<!-- ABSTRACT:" comment the HTML export appends to its pages,
// trimmed; without the closing " -->" the whole rest of the page as it stands.
std::string ExtractAbstractComment(std::string_view page);

// The article's text from its title on, each line trimmed of blanks and double
// blanks halved, the lines IsSocialWidgetLine finds dropped, joined by LF.
std::string CleanPdfArticleText(std::string_view text, std::string_view title);

// True for a line of fewer than two characters, of fragments averaging under 2.2
// characters, or of at most three words naming a share, print or navigation button.
bool IsSocialWidgetLine(std::string_view line);

}  // namespace cv
