/*
 * Keeps what the progress window shows and raises the flags that cancel a run. Rows stay in the
 * order added, and a map from address to index finds them again, so both containers change
 * together. The bar counts jobs over the whole run: its range and a review's starting point are
 * worked out from the counts last set.
 */
#include "retrieval/run_progress.h"

#include <algorithm>

#include "net/net_settings.h"
#include "net/socket.h"
#include "net/whttp.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"

namespace cv {

std::atomic<int> g_bKeepFrameEnabled{1};

ColorRef RowStateColour(RowState state) {
  switch (state) {
    case RowState::kWaiting: return Rgb(128, 128, 128);
    case RowState::kError: return Rgb(128, 0, 0);
    case RowState::kFetched: return Rgb(0, 0, 0);
    case RowState::kReceiving: return Rgb(0, 0, 128);
  }
  return Rgb(0, 0, 0);
}

void CancelDownloadRun() {
  if (g_bUseOwnSockets.load() != 0) {
    CBlockingSocket::CancelAll();
  } else {
    CWHTTP::CancelAll();
  }
  g_bCancelRun = 1;
  g_HTTPCancel = 1;
}

ProgressContent::ProgressContent() : caption_(Utf8ToCp1252("Attendere prego.\nCollegamento al server Clipvane in corso...")) {}

int ProgressContent::AddRow(const std::string& url, const std::string& source, const std::string& title) {
  if (rowByUrl_.count(url) != 0) return -1;
  // Taken before the push, so it is the new row's place; rows are only cleared all together, which
  // keeps the stored indexes valid.
  const int index = static_cast<int>(rows_.size());
  rows_.push_back({source, title, url, LoadResString(kTextWaiting), RowState::kWaiting});
  rowByUrl_[url] = index;
  return index;
}

int ProgressContent::SetRowState(const std::string& url, const std::string& stateText) {
  const auto it = rowByUrl_.find(url);
  if (it == rowByUrl_.end()) return -1;
  ProgressRow& row = rows_[static_cast<size_t>(it->second)];
  row.stateText = stateText;
  // The state changes only when the caller's text equals the loaded string exactly.
  if (stateText == LoadResString(kTextReceiving)) {
    row.state = RowState::kReceiving;
  } else if (stateText == LoadResString(kTextFetchError)) {
    row.state = RowState::kError;
    row.stateText = LoadResString(kTextError);
  } else if (stateText == LoadResString(kTextFetched)) {
    row.state = RowState::kFetched;
  } else if (stateText == LoadResString(kTextDiskFullRow)) {
    row.state = RowState::kError;  // the words stay: the article was fetched, not stored
  }
  return it->second;
}

void ProgressContent::DeleteAllRows() {
  rows_.clear();
  rowByUrl_.clear();
}

void ProgressContent::SetReviewCount(int count) {
  reviewCount_ = count;
  // One step per review until SetProgressRange supplies a job count.
  range_ = std::max(count, 0);
  position_ = 0;
}

void ProgressContent::SetReviewCaption(int index, const std::string& name) {
  caption_ = LoadResString(kTextReviewCaption) + name;
  reviewIndex_ = index;
  // Still the job count last set; SetProgressRange works the position out again.
  position_ = static_cast<int64_t>(index) * jobCount_;
}

void ProgressContent::SetProgressRange(int jobs) {
  jobCount_ = jobs;
  // With 3 reviews and 40 jobs the range is 120, and review index 1 starts at 40.
  range_ = static_cast<int64_t>(jobs) * reviewCount_;
  position_ = static_cast<int64_t>(jobs) * reviewIndex_;
}

void ProgressContent::SetProgressPos(int64_t position) { position_ = position; }

int ProgressContent::ScaledPosition(int scale) const {
  if (range_ <= 0 || scale <= 0) return 0;
  // A position past the range just fills the bar; 50 of 120 on a scale of 100 gives 41, the
  // fraction dropped.
  const int64_t p = std::clamp<int64_t>(position_, 0, range_);
  // In long double: reviews x jobs may pass 2^31, and p x scale could pass 2^63.
  return static_cast<int>(static_cast<long double>(p) * scale / static_cast<long double>(range_));
}

}  // namespace cv
