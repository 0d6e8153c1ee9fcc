// The learning commands over their interfaces; see learning_commands.h.
#include "classify/learning_commands.h"

#include <system_error>

#include "classify/bayes.h"
#include "platform/text_numbers.h"

namespace cv {

bool LearningArticleTable::Reselect(const LearningRow& row) {
  LearningArticle article;
  return Load(row, false, article) && article.reviewId == row.reviewId && article.url == row.url;
}

std::vector<bool> LearningClassifier::LearnPages(std::span<const LearningPage> pages) {
  std::vector<bool> learned;
  for (const LearningPage& p : pages) learned.push_back(Learn(p.languageMode, p.text, p.reviewId, p.categoryId));
  return learned;
}

std::vector<int32_t> LearningClassifier::ClassifyPagesWithoutLearning(std::span<const LearningPage> pages) {
  std::vector<int32_t> categories;
  for (const LearningPage& p : pages)
    categories.push_back(ClassifyWithoutLearning(p.languageMode, p.text, p.reviewId, p.categoryId));
  return categories;
}

BayesLearningClassifier::BayesLearningClassifier(CBayesClassifier& bayes) : bayes_(bayes) {}
BayesLearningClassifier::~BayesLearningClassifier() = default;

// The batch, made on first use; null when the system gives no thread for it.
CBayesBatch* BayesLearningClassifier::Batch() {
  if (!batch_) {
    try {
      batch_ = std::make_unique<CBayesBatch>(bayes_);
    } catch (const std::system_error&) {
      return nullptr;
    }
  }
  return batch_.get();
}

// A single page needs no worker threads; without them the pages go one by one.
std::vector<bool> BayesLearningClassifier::LearnPages(std::span<const LearningPage> pages) {
  CBayesBatch* batch = pages.size() < 2 ? nullptr : Batch();
  return batch ? batch->Learn(pages) : LearningClassifier::LearnPages(pages);
}

std::vector<int32_t> BayesLearningClassifier::ClassifyPagesWithoutLearning(std::span<const LearningPage> pages) {
  CBayesBatch* batch = pages.size() < 2 ? nullptr : Batch();
  return batch ? batch->Classify(pages, /*mayLearn=*/false) : LearningClassifier::ClassifyPagesWithoutLearning(pages);
}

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

// The selected rows with the table opened for them, or the status that ends the
// command before any row.
Status OpenRows(LearningRowSource& rows, LearningArticleTable& table, std::vector<LearningRow>& selected) {
  selected = rows.SelectedRows();
  if (selected.empty()) return Status::kNoSelection;
  if (!table.OpenForWriting()) return Status::kTableUnavailable;
  return Status::kDone;
}

// Opens the table around the rows; `each` returns false to stop the run.
template <typename Each>
LearningResult ForEachRow(LearningRowSource& rows, LearningArticleTable& table, Each each) {
  LearningResult result;
  std::vector<LearningRow> selected;
  result.status = OpenRows(rows, table, selected);
  if (result.status != Status::kDone) return result;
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

// Rows whose articles were read, waiting for the classifier and their marks.
struct Chunk {
  struct Row {
    const LearningRow* row;
    LearningArticle article;
  };
  std::vector<Row> rows;
  const LearningRow* current = nullptr;  // the row whose record the table reached last

  // Reads the row's article into the chunk (LoadRowArticle); false when it is stale.
  bool Read(LearningArticleTable& table, const LearningRow& row, bool withText, LearningResult& result) {
    current = &row;
    LearningArticle article;
    if (!LoadRowArticle(table, row, withText, article, result)) return false;
    rows.push_back({&row, std::move(article)});
    return true;
  }
  // The pages of the rows read, each with `category(row)`.
  template <typename Category>
  std::vector<LearningPage> Pages(Category category) const {
    std::vector<LearningPage> pages;
    for (const Row& r : rows)
      pages.push_back({r.article.languageMode, r.article.document, r.article.reviewId, category(*r.row)});
    return pages;
  }
  // Makes the row's record the one WriteMarks writes, reaching it again when other
  // rows were read after it.
  bool MakeCurrent(LearningArticleTable& table, const LearningRow& row) {
    if (current == &row) return true;
    current = &row;
    return table.Reselect(row);
  }
};

// Opens the table around the rows and takes them kLearningChunkRows read rows at a
// time: `read(row, chunk, result)` looks at each row in list order, counting it or
// reading its article into the chunk, and returns false to stop the run (after the
// rows read before); `finish(chunk, result)` then handles the chunk's rows in order.
template <typename Read, typename Finish>
LearningResult ForEachChunk(LearningRowSource& rows, LearningArticleTable& table, Read read, Finish finish) {
  LearningResult result;
  std::vector<LearningRow> selected;
  result.status = OpenRows(rows, table, selected);
  if (result.status != Status::kDone) return result;
  Chunk chunk;
  for (size_t at = 0; at < selected.size() && result.status == Status::kDone;) {
    chunk.rows.clear();
    for (; at < selected.size() && chunk.rows.size() < kLearningChunkRows; ++at) {
      if (!read(selected[at], chunk, result)) {
        result.status = Status::kStopped;
        break;
      }
    }
    finish(chunk, result);
  }
  table.Close();
  return result;
}

}  // namespace

LearningResult LearnSelected(LearningRowSource& rows, LearningArticleTable& table, LearningClassifier& classifier,
                             const KeyState& keys, bool archiveShown) {
  const bool forced = keys.CtrlHeld();
  auto read = [&](const LearningRow& row, Chunk& chunk, LearningResult& result) {
    if (row.Learned() && !forced) {
      ++result.skipped;
      return true;
    }
    if (!chunk.Read(table, row, !archiveShown, result)) return true;
    const int32_t reviewId = chunk.rows.back().article.reviewId;
    if (!classifier.EnsureClass(reviewId) || !classifier.EnsureBucket(reviewId, row.category)) {
      chunk.rows.pop_back();
      return false;
    }
    return true;
  };
  auto finish = [&](Chunk& chunk, LearningResult& result) {
    const std::vector<bool> learned =
        classifier.LearnPages(chunk.Pages([](const LearningRow& row) { return row.category; }));
    for (size_t k = 0; k < chunk.rows.size(); ++k) {
      const LearningRow& row = *chunk.rows[k].row;
      if (!learned[k]) {
        ++result.failed;
        continue;
      }
      ++result.processed;
      if (!row.Learned()) {
        if (chunk.MakeCurrent(table, row) && table.WriteMarks("1", std::nullopt))
          rows.SetRowFrame(row.index, 1);
        else
          ++result.failed;
      }
    }
  };
  return ForEachChunk(rows, table, read, finish);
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
  auto read = [&](const LearningRow& row, Chunk& chunk, LearningResult& result) {
    if (row.category == -1)
      ++result.skipped;
    else
      chunk.Read(table, row, true, result);
    return true;
  };
  auto finish = [&](Chunk& chunk, LearningResult& result) {
    const std::vector<int32_t> categories =
        classifier.ClassifyPagesWithoutLearning(chunk.Pages([](const LearningRow&) { return 0; }));
    for (size_t k = 0; k < chunk.rows.size(); ++k) {
      const LearningRow& row = *chunk.rows[k].row;
      const std::string frame = FrameAfterClassifying(chunk.rows[k].article.frame);
      if (!chunk.MakeCurrent(table, row) || !table.WriteMarks(frame, categories[k])) {
        ++result.failed;
        continue;
      }
      ++result.processed;
      rows.SetRowCategory(row.index, categories[k]);
      rows.SetRowFrame(row.index, static_cast<uint8_t>(frame[0] - '0'));
    }
  };
  LearningResult result = ForEachChunk(rows, table, read, finish);
  if (result.status != Status::kNoSelection && result.status != Status::kTableUnavailable) rows.Repaint();
  return result;
}

}  // namespace cv
