// The HTML fragments the service builds its pages from, and the pages and pictures
// it carries compiled in. Each of the 19 templates has a default in the string table
// and may be replaced by a file in the web root; each named site ("base") may replace
// fourteen of them by files in its own folder below "Articles". A load builds a new
// immutable set and publishes it whole; a request keeps the set it started with, so a
// reload never changes or frees what a page being built is reading. Looking up a base
// that the set does not know gives the default site's texts and adds nothing.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/embedded_file.h"

namespace cv {

enum TemplateId : int {
  kSearchHead = 432, kSearchArt = 435, kSearchErr = 440, kGotoArt = 441, kGotoPreArt = 442,
  kGotoErr = 443, kGotoHead = 447, kShowHead = 465, kShowArt = 466, kShowErr = 467,
  kAdminShowArt = 468, kAdminGotoArt = 469, kGotoFoot = 470, kSearchFoot = 471, kShowFoot = 472,
  kAdminGotoHeadF = 473, kAdminGotoFootF = 474, kAdminGotoArtF = 475, kGotoPostArt = 476,
};

// The texts of one load: the default site (slot 0, "CVBase") and up to 999 bases.
class TemplateSet {
 public:
  // The text for a page of `base` ("" or "CVBase": the default site); a base the set
  // does not know, and an id its slot never loaded, give the default texts.
  std::string GetTemplate(std::string_view base, int id) const;
  size_t BaseCount() const { return slotOfBase_.size(); }

 private:
  friend std::shared_ptr<const TemplateSet> BuildTemplateSet(const std::string&);
  std::map<std::string, int, std::less<>> slotOfBase_;  // names compare exactly
  std::map<int, std::map<int, std::string>> slots_;
};

// Reads every template below `webRoot` (files as they are, bytes unchanged).
std::shared_ptr<const TemplateSet> BuildTemplateSet(const std::string& webRoot);

// (Re)loads the templates of the web root named by the settings and publishes them.
void LoadTemplates();
// Loads from a given web root (the server knows its root once it has started).
void LoadTemplatesFrom(const std::string& webRoot);
// The set published last (the string-table defaults before any load).
std::shared_ptr<const TemplateSet> CurrentTemplates();

// "#%02X%02X%02X" of the red, green and blue bytes of a COLORREF (0x00BBGGRR).
std::string FormatHtmlColor(uint32_t colorref);

// The four page colours, in the order bg, text, alt, url. The defaults are readable
// on their white: text, accent (#A35E00) and links (#3333CC) each have a contrast of
// at least 4.5:1 against it (the pale link colour of old, #A4A4FF, had 2.3:1).
struct PageColors {
  uint32_t bg = 0xFFFFFF, text = 0, alt = 0x005EA3, url = 0xCC3333;
};
// The contrast ratio of two COLORREFs (1 to 21), as the web's accessibility rules
// compute it from their relative luminance.
double ContrastRatio(uint32_t a, uint32_t b);
// Replaces "%%bgcolor", "%%textcolor", "%%altcolor" and "%%urlcolor".
std::string ReplaceColors(std::string text, const PageColors& colors);

// A page or picture compiled into the program, by its upper-case name.
struct HtmlResource {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
// The built-in page of that exact name, or null.
const HtmlResource* FindHtmlResource(std::string_view name);

// Content type of a built-in page by its extension (33 extensions; "text/plain"
// when there is none or it is not listed).
std::string GetMimeType(std::string_view name);

// The service's texts (string table) compiled into the program; loaded once.
void LoadServiceStrings();

}  // namespace cv
