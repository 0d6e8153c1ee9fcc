// xBase expressions as tags, queries and sort orders use them: fields with or without
// an alias ("ARTICLES->DATE"), character, numeric, date and logical values, string
// concatenation with +, arithmetic, comparisons (=, ==, <>, #, !=, <, >, <=, >=, $),
// .AND., .OR., .NOT., parentheses, and the functions STR, DTOS, STOD, YEAR, MONTH and
// DAY. An expression is compiled once against a table's fields and then evaluated per
// record without allocating.
//
// Semantics follow FoxPro with SET EXACT OFF: "=" and the ordering comparisons of two
// strings compare over the length of the right-hand string (the left one blank-padded
// when shorter), so "ABC" = "AB" holds and "AB" = "" holds; "==" needs equal length.
// A blank date is the Julian day 0, earlier than every real date; YEAR/MONTH/DAY of it
// give 0 and DTOS gives eight blanks. Every string result has a length fixed at compile
// time (fields are fixed-width), which is what makes index keys fixed-length.
//
// An Expr keeps its intermediate results inside itself: one thread evaluates it at a
// time (compile one per thread when several walk at once).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cv::xbase {

class Table;

enum class ValueType : char { kCharacter = 'C', kNumeric = 'N', kDate = 'D', kLogical = 'L' };

struct Value {
  ValueType type = ValueType::kLogical;
  const char* text = nullptr;  // kCharacter: `length` bytes (not NUL-terminated)
  int length = 0;
  double number = 0;           // kNumeric
  long julian = 0;             // kDate: Julian day number, 0 for a blank date
  bool logical = false;        // kLogical
  std::string_view Text() const { return {text, static_cast<size_t>(length)}; }
};

// Julian day number of a calendar date (2000-01-01 is 2451545); 0 when the date is not
// valid (month 1..12, day within the month, year 1..9999).
long JulianDay(int year, int month, int day);
// Calendar date of a Julian day number; false for 0 or a number outside years 1..9999.
bool CivilDate(long julian, int& year, int& month, int& day);
// "YYYYMMDD" (8 characters) to a Julian day; 0 when blank or not a valid date.
long JulianFromDtos(std::string_view text);

// FoxPro's sortable 8-byte form of a number, as the compound index stores numeric and
// date keys: the IEEE double in big-endian order with the sign bit flipped for values
// >= 0 and every bit inverted for negative values, so that bytewise order is numeric
// order. Dates use their Julian day number (0 for a blank date).
void SortableDoubleKey(double value, uint8_t out[8]);
double SortableDoubleValue(const uint8_t in[8]);

class Expr {
 public:
  ~Expr();
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  // Compiles `text` against the fields of `table`. An alias before "->" must be the
  // table's alias (letter case ignored). Null on failure with a kErrExpr* code in
  // *error (when given); `message` receives a short explanation when given.
  static std::unique_ptr<Expr> Compile(const Table& table, std::string_view text, int* error = nullptr,
                                       std::string* message = nullptr);

  const std::string& Source() const { return source_; }
  ValueType Type() const;
  // Character count of a character result; 8 for dates, 1 for logicals, and for
  // numbers the width of the numeric field or STR-free result (20 when not fixed).
  int Length() const;
  // Length of the index key: Length() for characters, 8 for numbers and dates, 1 for
  // logicals.
  int KeyLength() const;

  // Evaluates over a record buffer laid out as the table's (deletion flag first). The
  // returned value (and any text it points at) stays valid until the next evaluation.
  const Value& Evaluate(const uint8_t* record);
  // A logical expression's result; false for a non-logical one.
  bool IsTrue(const uint8_t* record);
  // Writes KeyLength() bytes: blank-padded text, the sortable 8-byte form of numbers
  // and dates, or 'T'/'F'.
  void MakeKey(const uint8_t* record, uint8_t* key);

  struct Node;

 private:
  Expr() = default;
  std::string source_;
  std::vector<std::unique_ptr<Node>> nodes_;  // post-order: the last is the root
  std::vector<char> text_pool_;               // fixed buffers of string results
};

}  // namespace cv::xbase
