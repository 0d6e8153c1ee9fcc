/*
 * Holds the process-wide choice of article table behind a mutex and hands it out as a copy, so the
 * name and folder in one result belong together.
 */
#include "store/article_view.h"

#include <strings.h>

#include <mutex>

namespace cv {

namespace {

std::mutex g_viewMutex;
ArticleTableRef g_shown;

}  // namespace

bool ArticleTableRef::IsArchive() const { return ::strcasecmp(name.c_str(), kArchiveTable) == 0; }

ArticleTableRef ShownArticleTable() {
  std::lock_guard<std::mutex> hold(g_viewMutex);
  return g_shown;
}

void SetShownArticleTable(const ArticleTableRef& table) {
  std::lock_guard<std::mutex> hold(g_viewMutex);
  g_shown = table;
}

bool ArchiveTableShown() { return ShownArticleTable().IsArchive(); }

}  // namespace cv
