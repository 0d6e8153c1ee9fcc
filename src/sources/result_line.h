// A monitored page or feed item and the result line it becomes: the same text form
// as a line of the central server's result page, which the download run turns into
// an article like any other result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/paper_data.h"

namespace cv::sources {

struct CUrlData {
  std::string title;
  std::string url;
  std::string source;
  std::string abstract;
  int64_t date = 0;      // seconds since 1970
  int sectionIndex = 0;  // index into the catalogue's sections, -1 none
  int crc = 0;
};

// One line "<u> source </u> :   : <i> section </i><a href=" link "> title </a> <b> 0
// </b> <!-- ARTDATE="yyyymmddhhmmss" -->" ending in "\n"; the date as local time, the
// section name empty when the index is outside `sections`. The line must stay one
// line of that form whatever the feed sent: line breaks in the texts become blanks,
// "<" and ">" in title and source are written as entities, and the characters that
// would end the address ('"', '<', '>', blanks, control characters) are %-escaped.
std::string FormatResultLine(const CUrlData& item, const std::vector<CPaperData::CSection>* sections = nullptr);

}  // namespace cv::sources
