// The program's own page setup for everything it prints: a header and a footer in
// the browser's header and footer codes and four margins in inches, kept under the
// current user's key "Software\Clipvane\PageSetup", plus the paper's orientation for
// the running program. The web engine prints no header or footer of its own, so the
// codes are filled here and stamped on each printed sheet by the print step.
#pragma once
#include <string>

namespace cv {

inline constexpr const char* kPageSetupKey = "Software\\Clipvane\\PageSetup";
inline constexpr const char* kDefaultPrintHeader = "Clipdesk&b&d";
inline constexpr double kDefaultPrintMargin = 0.45;

enum class PrintOrientation { kPortrait = 1, kLandscape = 2 };

struct PageSetup {
  std::string header = kDefaultPrintHeader;
  std::string footer;
  double left = kDefaultPrintMargin, top = kDefaultPrintMargin, right = kDefaultPrintMargin,
         bottom = kDefaultPrintMargin;
  PrintOrientation orientation = PrintOrientation::kPortrait;
};

// The stored values: an empty or missing "Header" reads as "Clipdesk&b&d", an empty,
// missing or unreadable margin as 0.45; the orientation is the one chosen last in
// this run (portrait at start).
PageSetup ReadPageSetup();
// Writes "Header", "Footer" and the margins ("%.3f") and keeps the orientation for the
// run. False when the store cannot be written.
bool WritePageSetup(const PageSetup& setup);

// A margin as stored: three decimals, a point as separator whatever the locale.
std::string FormatMargin(double inches);
// A stored margin: "," or "." as separator; `fallback` for empty text, text that is no
// number, or a negative or larger-than-page value (over 10 inches).
double ParseMargin(const std::string& text, double fallback);

// The footer of one printed page: the footer the user typed in the page setup, and
// on an unattended or no-prompt page also its number (the print counter plus one) at
// the right edge: "&b" and the number after a footer without an alignment code of its
// own, else a blank and the number at the end of the footer's last part.
std::string PageFooter(const std::string& userFooter, bool numbered, int printCounter);

// What the codes of a header or footer stand for on one page.
struct PrintMarkContext {
  std::string title;      // &w
  std::string address;    // &u
  std::string shortDate;  // &d
  std::string longDate;   // &D
  std::string time;       // &t
  int page = 0;           // &p, the sheet's number; 0 when not known
  int pages = 0;          // &P, the number of sheets
  // The heading of an article printed as a stored file (UTF-8), printed on the first
  // sheet under the header; "" for none.
  std::string heading{};
};

// A header or footer filled from its codes, in up to three parts: "&b" moves the text
// after it to the next part (one "&b": left and right; two: left, centre, right);
// "&&" is an ampersand; &p and &P are left out while the page numbers are not known.
// Any other code letter is dropped with its "&".
struct PrintMarkLine {
  std::string left, centre, right;
  bool Empty() const { return left.empty() && centre.empty() && right.empty(); }
};
PrintMarkLine FillPrintCodes(const std::string& codes, const PrintMarkContext& context);

}  // namespace cv
