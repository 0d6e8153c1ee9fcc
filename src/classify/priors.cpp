// The prior-probability table; see priors.h.
#include "classify/priors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <optional>

#include "classify/bayes.h"
#include "classify/categories.h"

namespace cv {

namespace {

// Both bounds are inclusive and hold for the boost and the cut alike. The messages in Commit spell
// the same numbers out, so they must change together.
constexpr double kMinValue = 0.0;
constexpr double kMaxValue = 100.0;

char OtherSeparator(char decimal) { return decimal == ',' ? '.' : ','; }

}  // namespace

// A point goes before a digit when the number of digits still to come, that digit included, is a
// multiple of three. With 1234567 that happens at i = 1 (six left) and i = 4 (three left); the
// test i > 0 keeps a point off the front of 123456.
std::string FormatThousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// The format must hold one conversion for a double, and anything past 63 characters is cut off.
// Since every point and comma becomes the decimal separator, the format must not ask for grouping.
std::string FormatDecimal(const char* format, double value, char decimal) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  // The C library may already use the process's locale: both separators are set right.
  std::string text = buffer;
  for (char& c : text)
    if (c == '.' || c == ',') c = decimal;
  return text;
}

// With a decimal comma, "1.5" becomes "1,5" and "1,234.5" becomes "1234,5". "1.234,5" stays as it
// is, and ReadDecimal then refuses it for its point.
std::string NormaliseDecimalText(std::string text, char decimal) {
  const char other = OtherSeparator(decimal);
  const size_t firstDecimal = text.find(decimal);
  const size_t firstOther = text.find(other);
  if (firstDecimal == std::string::npos || firstOther == std::string::npos) {
    for (char& c : text)
      if (c == other) c = decimal;
  } else if (firstDecimal < firstOther) {
    std::string out;
    for (char c : text) {
      if (c == decimal) continue;
      out += c == other ? decimal : c;
    }
    text = out;
  }
  return text;
}

// Blanks and tabs are dropped wherever they stand, so "1 2" reads as 12. On false, value keeps
// what it held.
bool ReadDecimal(const std::string& text, char decimal, double& value) {
  std::string plain;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c == OtherSeparator(decimal)) return false;
    plain += c == decimal ? '.' : c;
  }
  // Text of blanks alone ends here, before the first character is looked at below.
  if (plain.empty()) return false;
  // The C reading of the number, whatever the process's locale.
  for (char c : plain)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  // Read whatever the process's locale: from_chars knows only the point.
  const char* begin = plain.data();
  const char* end = begin + plain.size();
  // from_chars takes no leading plus, so it is skipped, but only before a digit or a point: "+-5"
  // stays refused.
  if (*begin == '+' && end - begin > 1 && (std::isdigit(static_cast<unsigned char>(begin[1])) || begin[1] == '.')) ++begin;
  double v = 0;
  const auto [stop, error] = std::from_chars(begin, end, v);
  // The number must reach the end of the text: "1.2.3" stops at the second point and is refused.
  if (error != std::errc() || stop != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The total counts every bucket of the class, even one whose category gets no row, so the priors
// shown need not add up to 1. Without a class the total stays 0 and the rows keep their defaults.
PriorTable::PriorTable(const CBayesClassifier& classifier, const CCategoryData& categories, int32_t reviewId,
                       char decimal)
    : reviewId_(reviewId), decimal_(decimal) {
  const std::optional<CBayesClass> cls = classifier.FindClass(reviewId);
  if (cls)
    for (const CBayesBucket& b : cls->buckets) total_ += b.documentCount;
  for (const CCategoryData::CCategory& c : categories.All()) {
    if (c.id == -1) continue;
    Row row;
    row.categoryId = c.id;
    row.name = c.name;
    if (cls) {
      if (const CBayesBucket* b = cls->FindBucket(c.id)) {
        row.hasBucket = true;
        row.documents = b->documentCount;
        row.words = b->wordTotal;
        // Value and stored value start out equal; Store finds the edits by comparing them.
        row.boost = row.storedBoost = b->boost;
        row.cut = row.storedCut = b->cut;
      }
    }
    rows_.push_back(row);
  }
}

// The index is not checked here. The dashes also guard the divisions: no prior without a total, no
// mean without documents.
std::string PriorTable::Cell(int index, int column) const {
  const Row& row = RowAt(index);
  const bool noTotal = total_ < 1;
  const bool noDocuments = row.documents == 0;
  switch (column) {
    case kName: return row.name;
    case kDocuments: return FormatThousands(row.documents);
    case kPrior:
      return noTotal ? "-" : FormatDecimal("%.2g", static_cast<double>(row.documents) / total_, decimal_);
    case kBoost: return FormatDecimal(row.boostEdited ? "%.8g" : "%.2g", row.boost, decimal_);
    case kBoostedPrior:
      return noTotal ? "-" : FormatDecimal("%.2g", row.boost * row.documents / total_, decimal_);
    case kCut: return std::to_string(row.cut);
    case kMeanWords:
      // Whole-number division: 1000 words in 3 documents give 333, and a cut of 10 then gives a
      // word limit of 33.
      return noTotal || noDocuments ? "-" : std::to_string(row.words / row.documents);
    case kWordLimit:
      // Without a cut there is no limit.
      return noTotal || noDocuments || row.cut == 0 ? "-" : std::to_string(row.words / row.documents / row.cut);
    default: return "";
  }
}

std::string PriorTable::EditText(int index, int column) const {
  const Row& row = RowAt(index);
  return column == kBoost ? FormatDecimal("%.8g", row.boost, decimal_) : std::to_string(row.cut);
}

// A column that cannot be edited or a row out of range gives false with error untouched; only a
// refused value sets the message.
bool PriorTable::Commit(int index, int column, const std::string& typed, std::string& error) {
  if (!Editable(column) || index < 0 || index >= RowCount()) return false;
  double value = 0;
  const std::string text = NormaliseDecimalText(typed, decimal_);
  // 12.5 passes as a boost but not as a cut, which must be whole. That also makes the later cast
  // to an unsigned number exact.
  if (!ReadDecimal(text, decimal_, value) || value < kMinValue || value > kMaxValue ||
      (column == kCut && value != std::floor(value))) {
    error = column == kCut ? "Immettere un numero intero compreso tra 0 e 100."
                           : "Il valore deve essere compreso tra 0 e 100.";
    return false;
  }
  Row& row = rows_[static_cast<size_t>(index)];
  if (column == kBoost) {
    row.boost = value;
    row.boostEdited = true;
  } else {
    row.cut = static_cast<uint32_t>(value);
  }
  return true;
}

// The stored values in the rows are not brought up to date, so a second call would write the same
// changes again. A value the classifier does not accept is not counted.
int PriorTable::Store(CBayesClassifier& classifier) const {
  int stored = 0;
  for (const Row& row : rows_) {
    if (!row.hasBucket) continue;
    if (row.boost != row.storedBoost && classifier.SetBucketBoost(reviewId_, row.categoryId, row.boost)) ++stored;
    if (row.cut != row.storedCut && classifier.SetBucketCut(reviewId_, row.categoryId, row.cut)) ++stored;
  }
  return stored;
}

}  // namespace cv
