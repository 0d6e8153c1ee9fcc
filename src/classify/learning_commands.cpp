// The learning commands over their interfaces; see learning_commands.h.
#include "classify/learning_commands.h"

#include "classify/bayes.h"
#include "platform/text_numbers.h"

namespace cv {

bool BayesLearningClassifier::IsEnabled() const { return bayes_.IsEnabled(); }

bool BayesLearningClassifier::EnsureClass(int32_t reviewId) {
  // The download worker may make the class between the two calls: what counts is
  // that it exists afterwards.
  return bayes_.HasClass(reviewId) || bayes_.AddClass(reviewId) != 0 || bayes_.HasClass(reviewId);
}

bool BayesLearningClassifier::EnsureBucket(int32_t reviewId, int32_t categoryId) {
  return bayes_.HasBucket(reviewId, categoryId) || bayes_.AddBucket(reviewId, categoryId) != 0 ||
         bayes_.HasBucket(reviewId, categoryId);
}

bool BayesLearningClassifier::HasBucket(int32_t reviewId, int32_t categoryId) const {
  return bayes_.HasBucket(reviewId, categoryId);
}

bool BayesLearningClassifier::Learn(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId) {
  return bayes_.Learn(languageMode, text, reviewId, categoryId);
}

bool BayesLearningClassifier::Forget(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId) {
  return bayes_.Forget(languageMode, text, reviewId, categoryId);
}

int32_t BayesLearningClassifier::ClassifyWithoutLearning(int languageMode, std::string_view text, int32_t reviewId,
                                                         int32_t defaultCategory) {
  return bayes_.Classify(languageMode, text, reviewId, defaultCategory, /*mayLearn=*/false);
}

std::string FrameAfterClassifying(const std::string& storedFrame) {
  return (LeadingInt(storedFrame) & 1) != 0 ? "3" : "2";
}

namespace {

using Status = LearningResult::Status;

// Opens the table around the rows; `each` returns false to stop the run.
template <typename Each>
LearningResult ForEachRow(LearningRowSource& rows, LearningArticleTable& table, Each each) {
  LearningResult result;
  const std::vector<LearningRow> selected = rows.SelectedRows();
  if (selected.empty()) {
    result.status = Status::kNoSelection;
    return result;
  }
  if (!table.OpenForWriting()) {
    result.status = Status::kTableUnavailable;
    return result;
  }
  for (const LearningRow& row : selected) {
    if (!each(row, result)) {
      result.status = Status::kStopped;
      break;
    }
  }
  table.Close();
  return result;
}

// Reads the row's article; false (counted as stale) when the record cannot be read or
// holds another article than the row's now.
bool LoadRowArticle(LearningArticleTable& table, const LearningRow& row, bool withText, LearningArticle& article,
                    LearningResult& result) {
  if (!table.Load(row, withText, article) || article.reviewId != row.reviewId || article.url != row.url) {
    ++result.stale;
    return false;
  }
  return true;
}

}  // namespace

LearningResult LearnSelected(LearningRowSource& rows, LearningArticleTable& table, LearningClassifier& classifier,
                             const KeyState& keys, bool archiveShown) {
  const bool forced = keys.CtrlHeld();
  return ForEachRow(rows, table, [&](const LearningRow& row, LearningResult& result) {
    if (row.Learned() && !forced) {
      ++result.skipped;
      return true;
    }
    LearningArticle article;
    if (!LoadRowArticle(table, row, !archiveShown, article, result)) return true;
    if (!classifier.EnsureClass(article.reviewId) || !classifier.EnsureBucket(article.reviewId, row.category))
      return false;
    if (!classifier.Learn(article.languageMode, article.document, article.reviewId, row.category)) {
      ++result.failed;
      return true;
    }
    ++result.processed;
    if (!row.Learned()) {
      if (table.WriteMarks("1", std::nullopt))
        rows.SetRowFrame(row.index, 1);
      else
        ++result.failed;
    }
    return true;
  });
}

LearningResult ForgetSelected(LearningRowSource& rows, LearningArticleTable& table, LearningClassifier& classifier,
                              const KeyState& keys, bool archiveShown) {
  const bool forced = keys.CtrlHeld();
  return ForEachRow(rows, table, [&](const LearningRow& row, LearningResult& result) {
    if (row.category == -1 || (!row.Learned() && !forced)) {
      ++result.skipped;
      return true;
    }
    LearningArticle article;
    if (!LoadRowArticle(table, row, !archiveShown, article, result)) return true;
    // Without the review's bucket of the category there is nothing to forget, and
    // the mark stays.
    if (!classifier.HasBucket(article.reviewId, row.category)) {
      ++result.skipped;
      return true;
    }
    if (classifier.IsEnabled() &&
        !classifier.Forget(article.languageMode, article.document, article.reviewId, row.category)) {
      ++result.failed;
      return true;
    }
    ++result.processed;
    if (row.Learned()) {
      if (table.WriteMarks("", std::nullopt))
        rows.SetRowFrame(row.index, 0);
      else
        ++result.failed;
    }
    return true;
  });
}

LearningResult ClassifySelectedNow(LearningRowSource& rows, LearningArticleTable& table,
                                   LearningClassifier& classifier) {
  LearningResult result = ForEachRow(rows, table, [&](const LearningRow& row, LearningResult& r) {
    if (row.category == -1) {
      ++r.skipped;
      return true;
    }
    LearningArticle article;
    if (!LoadRowArticle(table, row, true, article, r)) return true;
    const std::string frame = FrameAfterClassifying(article.frame);
    const int32_t category =
        classifier.ClassifyWithoutLearning(article.languageMode, article.document, article.reviewId, 0);
    if (!table.WriteMarks(frame, category)) {
      ++r.failed;
      return true;
    }
    ++r.processed;
    rows.SetRowCategory(row.index, category);
    rows.SetRowFrame(row.index, static_cast<uint8_t>(frame[0] - '0'));
    return true;
  });
  if (result.status != Status::kNoSelection && result.status != Status::kTableUnavailable) rows.Repaint();
  return result;
}

}  // namespace cv
