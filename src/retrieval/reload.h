// The reload of selected articles: their pages are fetched again through a download
// manager of their own while the progress window shows each row, and each new page
// replaces the stored text. A fetch that fails keeps a stored text and its category;
// a record that is no longer the row's article is not written.
//
// The rows are taken from the article list when the reload starts (a snapshot), so
// that the list may change meanwhile; the list is told which row to show afterwards.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "retrieval/download_manager.h"

namespace cv {

class CCBArticle;
class DownloadProgress;

// What the reload reads of one selected row of the article list.
struct ReloadRow {
  std::string url;
  long recordNumber = 0;
  std::string source;
  std::string title;
  int reviewId = 0;
};

// The article list, as the reload uses it (on the user-interface thread).
class ReloadRowSource {
 public:
  virtual ~ReloadRowSource() = default;
  virtual int RowCount() = 0;
  // The focused row when it is selected; -1 otherwise.
  virtual int FocusedSelectedRow() = 0;
  // The selected rows in list order.
  virtual std::vector<ReloadRow> SelectedRows() = 0;
  // Hides the cell tip window of the list.
  virtual void HideCellTip() {}
  // After the reload: the list is built again with `row` selected, and the selected
  // rows' categories are read again from their records.
  virtual void ShowRow(int row) = 0;
};

struct ReloadEnvironment {
  CCBArticle* articles = nullptr;
  DownloadProgress* progress = nullptr;
  std::vector<ReloadRow> rows;
  int focusedRow = 0;
  CDownloadManager::Options managerOptions;
  std::chrono::milliseconds windowWait{30000};
  // How often the final storing tries a table that does not open for writing (100 ms
  // apart) before the jobs left go with the manager.
  int drainAttempts = 50;
};

// The reload's worker, on the calling thread: fetches and stores every row's page.
// The row to show afterwards.
int ReloadWorkerProc(ReloadEnvironment& env);

// The region pattern of the stored page of a row's article ("" when the article cannot
// be read or has none).
std::string StoredRegionPattern(CCBArticle& articles, const ReloadRow& row);

}  // namespace cv
