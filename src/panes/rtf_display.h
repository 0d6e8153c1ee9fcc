// An RTF document as simple HTML for display: paragraphs with their alignment, line
// breaks, bold, italic, underline and font sizes; font, colour and style tables,
// pictures and other destinations are left out. The scrolling text window renders
// the result once with the toolkit's HTML renderer.
//
// Input bytes are code page 1252 (as "\ansicpg1252" documents are); the result is
// code page 1252 HTML, with characters outside the code page as numeric references.
#pragma once
#include <string>
#include <string_view>

namespace cv {

std::string RtfDisplayHtml(std::string_view rtf);

}  // namespace cv
