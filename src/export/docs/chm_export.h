// The compiled-help export: the exported pages of a review or filter, a table of
// contents (".hhc" sitemap) with one item per group of the user's grouping and one
// line per article, a page per group listing its articles, and a project file
// (".hhp"), compiled into one ".chm" by the CHM compiler (chmcmd).
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "export/export_entry.h"

namespace cv {

// The part after the last "/" or "\" of a path, or the whole path without one.
std::string SplitPathName(std::string_view path);

// `depth` tabs in front of every line of the text.
std::string IndentLines(std::string_view text, int depth);

// What the contents need of the export's grouping: the four group keys (0 none,
// 1 date, 2 filter, 3 review, 4 source), the order of the records by them, the
// heading text of a key, and the page of one group composed from its records.
struct ChmGrouping {
  std::array<int, 4> keys{1, 2, 0, 0};
  std::function<void(EntryList& articles, const std::array<int, 4>& keys)> sort;
  std::function<std::string(const CEntry& entry, int key)> keyText;
  // Writes the group page at `path` (head, the records, footer); false on failure.
  std::function<bool(const std::string& path, const EntryList& records)> composePage;
  // The program's: sorting and headings of the export, pages from the index templates.
  static ChmGrouping Program(const std::array<int, 4>& keys);
};

inline constexpr std::string_view kChmContentsHead =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n<HTML>\n<HEAD>\n"
    "<meta name=\"GENERATOR\" content=\"Microsoft&reg; HTML Help Workshop 4.1\">\n"
    "<!-- Sitemap 1.0 -->\n</HEAD><BODY>\n<OBJECT type=\"text/site properties\">\n"
    "\t<param name=\"Window Styles\" value=\"0x800227\">\n</OBJECT>\n<UL>\n";
inline constexpr std::string_view kChmContentsFoot = "</UL></BODY></HTML>";

// Appends the contents body of `records` (entry 0 the index entry, left in place;
// the rest sorted) to `contents` and writes the group pages "Ind<n>.html" into
// `folder`. Returns one more than the number of group pages (0 without records).
// False in `pagesWritten` when a group page could not be written.
int BuildChmContents(std::string& contents, EntryList& records, const std::string& folder,
                     const ChmGrouping& grouping, bool* pagesWritten = nullptr);

// The project text of `title` for the records and the group pages 1 to count - 1.
std::string BuildChmProject(const std::string& title, const EntryList& records, int count);

// Text 729 of the string table: the title and language lines of the project.
std::string ChmProjectTitleLines();

struct ChmResult {
  bool ok = false;
  int messageId = 0;   // the string-table text to show, 0 for none
  std::string detail;  // what failed, for the message
};

// Compiles the exported `records` in `folder` into `target`: contents, project,
// chmcmd run with an argument vector in `folder`, its exit status and the compiled
// file checked, the result copied to `target`. The files it wrote into the folder
// are removed again whatever happened (the exported pages are the caller's).
ChmResult CompileChmExport(EntryList& records, const std::string& folder, const std::string& target,
                           const std::string& compiler, const ChmGrouping& grouping);

// Runs `program` with `args` in `workFolder` and waits for it; its exit status, or
// -1 when it could not be started (`error` then says why). Its output goes to
// `outputFile` when one is named, else nowhere. With `timeLimitSeconds` a program
// still running after that long is killed, and the result is -1 with the reason.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workFolder,
               std::string* error, const std::string& outputFile = "", int timeLimitSeconds = 0);

}  // namespace cv
