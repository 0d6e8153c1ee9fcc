// A relation over one master table: the records that satisfy a query expression, in
// the order of a sort expression (or, without one, in the order of the tag selected on
// the table's index, else in record order), walked from either end.
//
// The candidates are chosen once, by Create: when the query holds a range on a field that
// a tag indexes (FIELD < value, >=, =, ... joined with .AND.), only the records inside
// that range; otherwise every record. Every candidate is still tested against the whole
// query, so the tag only narrows the search and never changes the answer. In record
// order (no sort expression and no selected tag) the candidates are tested as the walk
// reaches them, so the first matches come without reading the whole table and each
// record is read once; otherwise Create tests them all to order the matches. Deleted
// records are part of the result; the caller passes over them (it sees the deletion
// flag in the record buffer).
//
// Positioning moves the table's record buffer; the relation keeps record numbers only,
// so records appended after Create are not part of it.
#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "platform/xbase/dbf.h"
#include "platform/xbase/expr.h"

namespace cv::xbase {

class Relation {
 public:
  // Null with a negative code when the query (which must be logical) or the sort
  // expression does not compile, or reading the table fails.
  static std::unique_ptr<Relation> Create(Table& table, std::string_view query, std::string_view sort,
                                          int* error = nullptr);

  // Whether a tag answered the query's range.
  bool UsesIndex() const { return uses_index_; }
  // The number of matches (a walk in record order tests its remaining candidates here;
  // the position stays).
  long Count();

  // 0 on the first (Top) or last (Bottom) record of the result; 3 when the result is
  // empty (the table is then at its end of file).
  int Top();
  int Bottom();
  // Moves n records through the result: 0, 3 past the last, 4 before the first (the
  // table's record buffer is then left where it was).
  int Skip(long n = 1);

 private:
  explicit Relation(Table& table) : table_(table) {}
  int Place(long position);
  // Record order: the next matching candidate from `from` in steps of `step` (+1 or
  // -1), placed in the record buffer; its index, or -1 when none is left (negative
  // codes on a read error are returned in *rc).
  long NextMatch(long from, long step, int* rc);
  int LazyTop(bool forward);
  int LazySkip(long n);

  Table& table_;
  std::vector<long> records_;
  long position_ = -1;
  bool uses_index_ = false;
  // Record order, tested as the walk goes: the candidates and the query.
  bool lazy_ = false;
  std::vector<long> candidates_;
  std::unique_ptr<Expr> query_;
};

}  // namespace cv::xbase
