// The download progress window as the run and the reload drive it, and the content
// it shows. A run's worker reaches the window only through DownloadProgress, from its
// own thread; the window carries every call over to the user-interface thread, where
// ProgressContent holds what is shown: the step line, one row per article with its
// state, and the bar.
//
// The rows are keyed by article address: a second row for an address is not added,
// and a state for an address without a row is ignored. The four row states each have
// their text and colour. The bar's range is 64-bit: a run of many reviews with many
// articles each (reviews x jobs past 65535) still fills the bar in proportion.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "classify/categories.h"
#include "retrieval/run_interfaces.h"

namespace cv {

// The string-table texts of the window.
inline constexpr int kTextFetched = 171;         // "recuperato"
inline constexpr int kTextFetchError = 172;      // "Errore recuperando"
inline constexpr int kTextReceiving = 173;       // "in ricezione"
inline constexpr int kTextDiskFullRow = 1104;    // "disco pieno: non salvato"
inline constexpr int kTextColumnSource = 343;
inline constexpr int kTextColumnAddress = 344;
inline constexpr int kTextColumnState = 345;
inline constexpr int kTextColumnTitle = 346;
inline constexpr int kTextWaiting = 348;         // "in attesa"
inline constexpr int kTextReviewCaption = 349;   // "Aggiornamento in corso della Rassegna:\n"
inline constexpr int kTextError = 357;           // "errore"
inline constexpr int kTextConnecting = 159;
inline constexpr int kTextSyncingFiles = 160;
inline constexpr int kTextFetchingReview = 347;
inline constexpr int kTextReloading = 129;

// A row's state, kept as the row's item data.
enum class RowState : int { kWaiting = 0, kError = 1, kFetched = 2, kReceiving = 3 };

// The colour a row is drawn in.
ColorRef RowStateColour(RowState state);

// The progress window as the workers use it (from any thread).
class DownloadProgress : public RunProgress {
 public:
  // The step line (control 1003); core text.
  virtual void SetCaption(const std::string& text) = 0;
  // At the run's start: the number of reviews it will search; the bar goes to
  // 0 .. count at 0.
  virtual void SetReviewCount(int count) = 0;
  // A review begins: the step line names it, and the bar moves to index x jobs.
  virtual void SetReviewCaption(int index, const std::string& name) = 0;
  virtual void DeleteAllRows() = 0;
  // The run ended with `code` (0 normal or cancelled, 1 failed): the window closes.
  virtual void RunDone(int code) = 0;
  // A reload ended: the window closes.
  virtual void ReloadDone() = 0;
  // The window exists (the worker waits for it before its first call).
  virtual bool HasWindow() = 0;
};

// 0 while the progress window is minimised: the main window stays enabled then (and is
// minimised with it), and restoring the main window alone disables it again.
extern std::atomic<int> g_bKeepFrameEnabled;

// The cancel button: the stack in use drops its connections, and the run's and the
// HTTP stacks' cancel flags are set. The window stays until the worker ends.
void CancelDownloadRun();

struct ProgressRow {
  std::string source;
  std::string title;
  std::string url;
  std::string stateText;  // core text, as shown in the state column
  RowState state = RowState::kWaiting;
};

// What the window shows, changed on the user-interface thread only.
class ProgressContent {
 public:
  ProgressContent();

  // The index of the new row, or -1 when the address already has one.
  int AddRow(const std::string& url, const std::string& source, const std::string& title);
  // The index of the row whose state changed, or -1 when the address has none. The
  // known texts set the row's state; "Errore recuperando" is shown as "errore"; any
  // other text is shown as it is and leaves the state, but "disco pieno: non salvato",
  // which makes the row an error row.
  int SetRowState(const std::string& url, const std::string& stateText);
  void DeleteAllRows();
  const std::vector<ProgressRow>& Rows() const { return rows_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text) { caption_ = text; }

  void SetReviewCount(int count);
  void SetReviewCaption(int index, const std::string& name);
  void SetProgressRange(int jobs);
  void SetProgressPos(int64_t position);

  int ReviewIndex() const { return reviewIndex_; }
  int ReviewCount() const { return reviewCount_; }
  int JobCount() const { return jobCount_; }
  int64_t Range() const { return range_; }
  int64_t Position() const { return position_; }
  // The bar's filling on a scale of 0 .. scale, in proportion to position / range.
  int ScaledPosition(int scale) const;

 private:
  std::vector<ProgressRow> rows_;
  std::unordered_map<std::string, int> rowByUrl_;
  std::string caption_;
  int reviewIndex_ = 0;
  int reviewCount_ = 0;
  int jobCount_ = 1;
  int64_t range_ = 0;
  int64_t position_ = 0;
};

}  // namespace cv
