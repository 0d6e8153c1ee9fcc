// The result line that a monitored page or feed item (CUrlData) becomes: the same text form
// as a line of the central server's result page, which the download run turns into
// an article like any other result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "reviews/query.h"
#include "sources/paper_data.h"

namespace cv::sources {

// One line "<u> source </u> :   : <i> section </i><a href=" link "> title </a> <b> 0
// </b> <!-- ARTDATE="yyyymmddhhmmss" -->" ending in "\n"; the date as local time, the
// section name empty when the index is outside `sections`. The line must stay one
// line of that form whatever the feed sent: line breaks in the texts become blanks,
// "<" and ">" in title and source are written as entities, and the characters that
// would end the address ('"', '<', '>', blanks, control characters) are %-escaped.
std::string FormatResultLine(const CUrlData& item, const std::vector<CPaperData::CSection>* sections = nullptr);
// The same line appended to `line` (a run of lines grows one string).
void AppendResultLine(std::string& line, const CUrlData& item,
                      const std::vector<CPaperData::CSection>* sections = nullptr);

}  // namespace cv::sources
