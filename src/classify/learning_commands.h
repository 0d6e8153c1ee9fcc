// The main window's learning commands without the window: "Utilizza per
// l'apprendimento" (learn the selected articles), "Non utilizzare per
// l'apprendimento" (forget them) and "Classifica in automatico" (classify them now).
// They work on the selected rows of the article list, the article table and the
// classifier through the small interfaces below; the frame implements them over its
// list and the database, tests over plain objects.
//
// Rules kept here:
// - Every change of the classifier goes through its locked operations; "classify
//   now" asks the classifier not to learn, so the global Learning switch is never
//   touched.
// - Whether Ctrl forces the command is read once, when the command starts (on the
//   user-interface thread), never while rows are processed.
// - FRAME and ATTR are written only to the record that still holds the row's article
//   (same review and address); a row whose article is gone or moved is skipped and
//   counted, never written over another article.
// - An article table that cannot be opened is reported to the caller.
// - Learning and classifying take the rows a chunk at a time: the chunk's articles are
//   read, handed to the classifier as one batch (tokenised on worker threads, taken
//   in in list order), and then each row's marks are written; counts, marks and the
//   model are those of one row after another.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classify/bayes_batch.h"

namespace cv {

class CBayesClassifier;

// Rows read and handed to the classifier at a time by LearnSelected and
// ClassifySelectedNow.
inline constexpr size_t kLearningChunkRows = 64;

// A selected row of the article list.
struct LearningRow {
  int index = -1;         // its position in the list
  int32_t recno = 0;      // the record it was read from
  int32_t reviewId = 0;
  std::string url;        // as stored
  int32_t category = 0;   // ATTR
  uint8_t frame = 0;      // the FRAME number; bit 0: used for learning
  bool Learned() const { return (frame & 1) != 0; }
};

class LearningRowSource {
 public:
  virtual ~LearningRowSource() = default;
  // The selected rows in list order.
  virtual std::vector<LearningRow> SelectedRows() = 0;
  virtual void SetRowFrame(int index, uint8_t frame) = 0;
  virtual void SetRowCategory(int index, int32_t category) = 0;
  virtual void Repaint() = 0;
};

// An article record as the commands read it.
struct LearningArticle {
  int32_t reviewId = 0;
  std::string url;
  // TITLE, a blank, the prepared page text and, when there is an author, a blank and
  // AUTHOR: what the classifier reads.
  std::string document;
  int languageMode = 0;  // of the article's source
  std::string frame;     // FRAME as stored
};

class LearningArticleTable {
 public:
  virtual ~LearningArticleTable() = default;
  virtual bool OpenForWriting() = 0;
  virtual void Close() = 0;
  // Makes the row's record the current one and reads it (the page text only with
  // `withText`). False when the record cannot be reached or read.
  virtual bool Load(const LearningRow& row, bool withText, LearningArticle& out) = 0;
  // Writes FRAME, and ATTR when a category is given, to the current record without
  // rewriting its page text. False when the record could not be written.
  virtual bool WriteMarks(const std::string& frame, std::optional<int32_t> category) = 0;
  // Makes the row's record the current one again, after other rows were read, for
  // WriteMarks; false when it cannot be reached or no longer holds the row's article.
  // The default reads it again without its page text.
  virtual bool Reselect(const LearningRow& row);
};

// A page for the classifier's batch operations.
using LearningPage = BayesPage;

// The classifier's operations the commands use, each one locked by the classifier.
class LearningClassifier {
 public:
  virtual ~LearningClassifier() = default;
  virtual bool IsEnabled() const = 0;
  // The review's class, made when missing; false when it cannot be had.
  virtual bool EnsureClass(int32_t reviewId) = 0;
  // The class's bucket of the category, made when missing; false when it cannot be had.
  virtual bool EnsureBucket(int32_t reviewId, int32_t categoryId) = 0;
  virtual bool HasBucket(int32_t reviewId, int32_t categoryId) const = 0;
  virtual bool Learn(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId) = 0;
  virtual bool Forget(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId) = 0;
  // The category of an article, without learning it.
  virtual int32_t ClassifyWithoutLearning(int languageMode, std::string_view text, int32_t reviewId,
                                          int32_t defaultCategory) = 0;
  // Learn and ClassifyWithoutLearning of each page in turn, with their results. The
  // defaults call them one page after another.
  virtual std::vector<bool> LearnPages(std::span<const LearningPage> pages);
  virtual std::vector<int32_t> ClassifyPagesWithoutLearning(std::span<const LearningPage> pages);
};

// The program's classifier (or any other) behind that interface.
class BayesLearningClassifier : public LearningClassifier {
 public:
  explicit BayesLearningClassifier(CBayesClassifier& bayes);
  ~BayesLearningClassifier() override;
  bool IsEnabled() const override;
  bool EnsureClass(int32_t reviewId) override;
  bool EnsureBucket(int32_t reviewId, int32_t categoryId) override;
  bool HasBucket(int32_t reviewId, int32_t categoryId) const override;
  bool Learn(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId) override;
  bool Forget(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId) override;
  int32_t ClassifyWithoutLearning(int languageMode, std::string_view text, int32_t reviewId,
                                  int32_t defaultCategory) override;
  // Through the classifier's batches, whose worker threads are started at the first
  // and kept for the next.
  std::vector<bool> LearnPages(std::span<const LearningPage> pages) override;
  std::vector<int32_t> ClassifyPagesWithoutLearning(std::span<const LearningPage> pages) override;

 private:
  CBayesBatch* Batch();

  CBayesClassifier& bayes_;
  std::unique_ptr<CBayesBatch> batch_;
};

// The state of the keyboard's modifier keys.
class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool CtrlHeld() const = 0;
};

struct LearningResult {
  enum class Status {
    kDone,             // every row was looked at
    kNoSelection,      // nothing selected: nothing done
    kTableUnavailable, // the article table did not open: nothing done
    kStopped,          // a class or a bucket could not be made: the rows after it were left
  };
  Status status = Status::kDone;
  int processed = 0;  // rows whose article was used
  int skipped = 0;    // rows the command's rules leave out
  int stale = 0;      // rows whose article is no longer at their record
  int failed = 0;     // rows whose record could not be written or whose article the classifier refused
};

// "Utilizza per l'apprendimento". With `archiveShown` the records are read without
// their page text.
LearningResult LearnSelected(LearningRowSource& rows, LearningArticleTable& table, LearningClassifier& classifier,
                             const KeyState& keys, bool archiveShown);
// "Non utilizzare per l'apprendimento".
LearningResult ForgetSelected(LearningRowSource& rows, LearningArticleTable& table, LearningClassifier& classifier,
                              const KeyState& keys, bool archiveShown);
// "Classifica in automatico".
LearningResult ClassifySelectedNow(LearningRowSource& rows, LearningArticleTable& table,
                                   LearningClassifier& classifier);

// The FRAME a classification now gives: "3" when the stored number has bit 0 set
// (the article stays learned), "2" otherwise.
std::string FrameAfterClassifying(const std::string& storedFrame);

}  // namespace cv
