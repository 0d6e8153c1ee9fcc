// The lines of a review's result and their grouping.
#include "retrieval/query_result.h"

namespace cv {

CQueryResult::CQueryResult(std::unique_ptr<ArticleDownloads> manager) : m_pManager(std::move(manager)) {}

CQueryResult::~CQueryResult() {
  m_lines.clear();
  m_pManager.reset();
}

void CQueryResult::InsertLine(std::unique_ptr<CQueryLine> line) {
  // Sources and sections compare exactly. The section is looked for among all the
  // lines after the source's first one, so a section name met under a later source
  // draws the line there: the index pages, the exports and the list all show this order.
  const auto place = [this](size_t at) { return m_lines.begin() + static_cast<std::ptrdiff_t>(at); };
  const size_t n = m_lines.size();
  size_t first = 0;
  while (first < n && m_lines[first]->source != line->source) ++first;
  size_t at = n;
  if (first < n) {
    size_t k = first + 1;
    while (k < n && m_lines[k]->section != line->section) ++k;
    if (k < n) {
      // After the run of lines of that section.
      at = k + 1;
      while (at < n && m_lines[at]->section == line->section) ++at;
    } else {
      // Before the first line of another source after the source's first line.
      at = first + 1;
      while (at < n && m_lines[at]->source == line->source) ++at;
    }
  }
  m_lines.insert(place(at), std::move(line));
}

}  // namespace cv
