// The lines of a review's result and their grouping.
#include "retrieval/query_result.h"

namespace cv {

CQueryResult::CQueryResult(std::unique_ptr<ArticleDownloads> manager) : m_pManager(std::move(manager)) {}

CQueryResult::~CQueryResult() {
  m_lines.clear();
  m_pManager.reset();
}

void CQueryResult::InsertLine(std::unique_ptr<CQueryLine> line) {
  // The lines stay grouped: every source in one run of lines, within it every section
  // in one run, in the order in which they first came.
  size_t lastOfSource = m_lines.size(), lastOfBoth = m_lines.size();
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i]->source != line->source) continue;
    lastOfSource = i;
    if (m_lines[i]->section == line->section) lastOfBoth = i;
  }
  size_t at = m_lines.size();
  if (lastOfBoth < m_lines.size())
    at = lastOfBoth + 1;
  else if (lastOfSource < m_lines.size())
    at = lastOfSource + 1;
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

}  // namespace cv
