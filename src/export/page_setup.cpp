/*
 * Keeps the print settings and turns header and footer codes into text for a sheet. Header, footer
 * and margins go through the current user's registry key as strings, while the orientation lives
 * only in a process-wide atomic and is lost when the program ends. A page's footer is first
 * extended with its number by PageFooter, still as codes, and FillPrintCodes then resolves the
 * codes into left, centre and right parts.
 */
#include "export/page_setup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "store/registry.h"

namespace cv {
namespace {

constexpr double kLargestMargin = 10.0;
std::atomic<int> g_orientation{static_cast<int>(PrintOrientation::kPortrait)};

std::string Read(const char* name) { return ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, name); }

bool Write(const char* name, const std::string& text) {
  return WriteRegistryString(RegRoot::CurrentUser, kPageSetupKey, name, text);
}

}  // namespace

std::string FormatMargin(double inches) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", inches);
  for (char* c = text; *c; ++c)
    if (*c == ',') *c = '.';  // a locale with a decimal comma
  return text;
}

// Both separators are accepted, so "0,450" and "0.450" each give 0.45. Blanks around the number
// are allowed.
double ParseMargin(const std::string& text, double fallback) {
  std::string number = text;
  for (char& c : number)
    if (c == ',') c = '.';
  const char* start = number.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  if (!*start) return fallback;
  // Parsed by hand: strtod follows the locale's separator.
  double whole = 0, scale = 1;
  bool digits = false, point = false;
  const char* p = start;
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits = true;
      // The scale shrinks before it is used: for "0.45" the 4 adds 0.1 * 4 and the 5 adds 0.01 *
      // 5.
      if (point) whole += (scale /= 10) * (*p - '0');
      else whole = whole * 10 + (*p - '0');
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  for (; *p == ' ' || *p == '\t'; ++p) {}
  // Anything left after the number rejects the whole text, such as the second point of "1.2.3" or
  // a unit. A minus sign stops the loop before any digit, so negative values end here too. Exactly
  // 10 is still accepted.
  if (!digits || *p || whole > kLargestMargin) return fallback;
  return whole;
}

PageSetup ReadPageSetup() {
  PageSetup setup;
  const std::string header = Read("Header");
  // A header saved as empty therefore comes back as the default, while an empty footer stays
  // empty.
  if (!header.empty()) setup.header = header;
  setup.footer = Read("Footer");
  setup.left = ParseMargin(Read("LeftMargin"), kDefaultPrintMargin);
  setup.right = ParseMargin(Read("RightMargin"), kDefaultPrintMargin);
  setup.top = ParseMargin(Read("TopMargin"), kDefaultPrintMargin);
  setup.bottom = ParseMargin(Read("BottomMargin"), kDefaultPrintMargin);
  setup.orientation = static_cast<PrintOrientation>(g_orientation.load());
  return setup;
}

bool WritePageSetup(const PageSetup& setup) {
  // Set before the writes, so the orientation holds for this run even when the registry fails.
  g_orientation = static_cast<int>(setup.orientation);
  bool ok = Write("Header", setup.header);
  // The write stands left of `&& ok` so that it runs even after an earlier one failed; the other
  // order would skip the remaining values.
  ok = Write("Footer", setup.footer) && ok;
  ok = Write("LeftMargin", FormatMargin(setup.left)) && ok;
  ok = Write("RightMargin", FormatMargin(setup.right)) && ok;
  ok = Write("TopMargin", FormatMargin(setup.top)) && ok;
  ok = Write("BottomMargin", FormatMargin(setup.bottom)) && ok;
  return ok;
}

// With a counter of 0, "" becomes "&b1", "Rome" becomes "Rome&b1" and "Rome&bItaly" becomes
// "Rome&bItaly 1".
std::string PageFooter(const std::string& userFooter, bool numbered, int printCounter) {
  if (!numbered) return userFooter;
  const std::string number = std::to_string(printCounter + 1);
  bool aligned = false;
  for (size_t i = 0; i + 1 < userFooter.size(); ++i) {
    if (userFooter[i] != '&') continue;
    aligned |= userFooter[i + 1] == 'b';
    ++i;  // "&&" is an ampersand, not the start of a code
  }
  if (userFooter.empty() || !aligned) return userFooter + "&b" + number;
  return userFooter + " " + number;
}

// Inserted values are not scanned for codes, so an "&" in a title prints as it is.
PrintMarkLine FillPrintCodes(const std::string& codes, const PrintMarkContext& context) {
  std::string parts[3];
  int part = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != '&') {
      parts[part] += codes[i];
      continue;
    }
    // A lone "&" at the end of the codes is dropped.
    if (++i >= codes.size()) break;
    switch (codes[i]) {
      case '&': parts[part] += '&'; break;
      case 'b':
        // From the third "&b" on, the text simply continues in the last part.
        if (part < 2) ++part;
        break;
      case 'w': parts[part] += context.title; break;
      case 'u': parts[part] += context.address; break;
      case 'd': parts[part] += context.shortDate; break;
      case 'D': parts[part] += context.longDate; break;
      case 't':
      case 'T': parts[part] += context.time; break;
      case 'p':
        if (context.page > 0) parts[part] += std::to_string(context.page);
        break;
      case 'P':
        if (context.pages > 0) parts[part] += std::to_string(context.pages);
        break;
      default: break;
    }
  }
  PrintMarkLine line;
  // The second part is the right one after a single "&b" but the centre after two, so the places
  // can be given out only once all codes are read.
  if (part == 0) line.left = parts[0];
  else if (part == 1) line.left = parts[0], line.right = parts[1];
  else line.left = parts[0], line.centre = parts[1], line.right = parts[2];
  return line;
}

}  // namespace cv
