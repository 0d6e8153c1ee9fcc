// The prior-probability table of one review without its window: for every category
// (but "Non recuperato") the documents learned into it, its share of the review's
// documents, the boost and the cut of its bucket and what follows from them, with the
// boost and the cut edited in place and stored on OK.
//
// Each row keeps its boost and cut as numbers; the cells only show them. OK stores a
// value only when it differs from the bucket's, so OK without edits stores nothing.
// A typed value is normalised to the locale's decimal separator, read back and
// checked (0 to 100) before the row takes it. The classifier is only written by OK,
// through its locked operations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

class CBayesClassifier;
class CCategoryData;

// Digits grouped by three with ".": 1234567 -> "1.234.567".
std::string FormatThousands(uint64_t value);
// "%.2g", "%.8g" and the like of a number with `decimal` as its separator.
std::string FormatDecimal(const char* format, double value, char decimal);
// A typed number with its separators put right: with only one kind of separator, or
// none, every separator becomes the decimal one; with both, when the decimal kind comes
// first it is taken for grouping and removed, and the other becomes the decimal one;
// otherwise the text stays as it is.
std::string NormaliseDecimalText(std::string text, char decimal);
// The whole text as a number in the locale of `decimal` (grouping not allowed); false
// for anything else.
bool ReadDecimal(const std::string& text, char decimal, double& value);

class PriorTable {
 public:
  enum Column { kName, kDocuments, kPrior, kBoost, kBoostedPrior, kCut, kMeanWords, kWordLimit, kColumns };

  struct Row {
    int32_t categoryId = 0;
    std::string name;        // cp1252
    bool hasBucket = false;
    uint32_t documents = 0;
    uint32_t words = 0;
    double boost = 1.0;      // the value shown and stored on OK
    bool boostEdited = false;  // shown as typed ("%.8g") rather than as read ("%.2g")
    uint32_t cut = 0;
    double storedBoost = 1.0;  // the bucket's when the table was read
    uint32_t storedCut = 0;
  };

  // Reads the review's class (a copy) and the categories in table order.
  PriorTable(const CBayesClassifier& classifier, const CCategoryData& categories, int32_t reviewId, char decimal);

  int32_t ReviewId() const { return reviewId_; }
  uint32_t Total() const { return total_; }
  std::string TotalText() const { return FormatThousands(total_); }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
  // The text of a cell (cp1252).
  std::string Cell(int row, int column) const;
  static bool Editable(int column) { return column == kBoost || column == kCut; }
  // The editor's first text: the boost as "%.8g", the cut as "%d".
  std::string EditText(int row, int column) const;
  // Takes a typed value for an editable cell. False, with the message for the user
  // in `error` (cp1252), when it is no number from 0 to 100; the row keeps its value.
  bool Commit(int row, int column, const std::string& typed, std::string& error);
  // OK: every changed boost and cut into the review's buckets. The number of values
  // stored.
  int Store(CBayesClassifier& classifier) const;

 private:
  int32_t reviewId_;
  char decimal_;
  uint32_t total_ = 0;
  std::vector<Row> rows_;
};

}  // namespace cv
