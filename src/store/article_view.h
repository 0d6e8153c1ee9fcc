// Which article table the main window shows: the current articles (ARTICLES in the
// data folder) or the archived ones (ARCHIVE in the archive folder).
//
// Only what serves the user's view follows it: the main database's article wrapper
// (bound again by the archive view commands), the list's row cache and its selection
// expressions, find in the archive. A download run, a reload and the archiving run
// bind article wrappers of their own and are never moved by it. Any thread may read
// it; the user-interface thread changes it.
#pragma once
#include <string>

#include "store/cb_article.h"

namespace cv {

struct ArticleTableRef {
  std::string name = kArticlesTable;
  // The folder of the table, ending with a separator; empty: the data folder of the
  // program's tables.
  std::string folder;
  bool IsArchive() const;
  bool operator==(const ArticleTableRef&) const = default;
};

ArticleTableRef ShownArticleTable();
void SetShownArticleTable(const ArticleTableRef& table);
// Back to the current articles of the data folder.
inline void ShowCurrentArticleTable() { SetShownArticleTable(ArticleTableRef{}); }
bool ArchiveTableShown();

}  // namespace cv
