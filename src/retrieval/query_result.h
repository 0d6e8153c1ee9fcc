// The result of one review's search: its lines in an ordered array grouped by source
// and then by section, and the download manager that fetches their articles.
// Publishing and the exports fill the same structure with their own lines (without a
// download manager).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "retrieval/run_interfaces.h"

namespace cv {

class CQuery;
struct ResultRun;

// One line of a review index. The download run fills the review index and name,
// source, section, title, address, the marker texts, the review id and the relevance;
// publishing fills the review label (filter name, ": ", review name), source, section,
// title, author, address, page file, date text and review id.
class CQueryLine {
 public:
  CQueryLine() = default;
  virtual ~CQueryLine() = default;

  int32_t reviewIndex = 0;  // the review's place in the review list
  std::string reviewName;
  std::string source;
  std::string section;
  std::string title;
  std::string author;
  std::string url;
  std::string midText;        // the text between the " : " markers of a result line
  std::string artdateText;    // the ARTDATE marker's value
  std::string regionPattern;  // the BEREG marker's value
  std::string pageFile;       // the published article page's file name
  std::string dateText;       // the stored article's DATE in the user's short date format
  int32_t lineFlag = 0;
  int32_t reviewId = 0;
  int32_t relevance = 0;
};

class CQueryResult {
 public:
  // Lines only (publishing, exports), or lines and the articles' downloads.
  explicit CQueryResult(std::unique_ptr<ArticleDownloads> manager = nullptr);
  // Deletes the lines, then the download manager (which stops it first).
  virtual ~CQueryResult();
  CQueryResult(const CQueryResult&) = delete;
  CQueryResult& operator=(const CQueryResult&) = delete;

  // Puts the line by its source and section: with no line of its source, at the end;
  // otherwise, when a line after the source's first line has its section, after the
  // run of lines of that section that begins there (even under another source);
  // otherwise before the first line of another source after the source's first line.
  // The result takes the line over.
  void InsertLine(std::unique_ptr<CQueryLine> line);

  // Parses one result line into a line object, writes its article record and queues
  // its download (search_results.cpp).
  void AddResultLine(const std::string& line, int reviewIndex, const CQuery& review, ResultRun& run);

  std::unique_ptr<ArticleDownloads> m_pManager;
  std::string m_strText;
  int32_t m_nCounter = 0;
  std::vector<std::unique_ptr<CQueryLine>> m_lines;
};

}  // namespace cv
