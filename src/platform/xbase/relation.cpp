// Relations over one master table: selection by query (narrowed by a tag when the
// query holds a range on an indexed field), ordering, and walking (see relation.h).
#include "platform/xbase/relation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/expr.h"

namespace cv::xbase {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// When text[i] opens a quoted string ('...', "..." or [...]), the index of its closing
// character (or the text's end); otherwise i.
size_t SkipQuoted(std::string_view text, size_t i) {
  const char c = text[i];
  if (c != '\'' && c != '"' && c != '[') return i;
  const char close = c == '[' ? ']' : c;
  size_t end = text.find(close, i + 1);
  return end == std::string_view::npos ? text.size() - 1 : end;
}

// Splits at top-level occurrences of `word` (letter case ignored), outside quotes,
// brackets and parentheses.
std::vector<std::string_view> SplitTopLevel(std::string_view text, std::string_view word) {
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t end = SkipQuoted(text, i);
    if (end != i) {
      i = end;
      continue;
    }
    char c = text[i];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth == 0 && i + word.size() <= text.size() && Upper(text.substr(i, word.size())) == word) {
      parts.push_back(text.substr(start, i - start));
      start = i + word.size();
      i = start - 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

// One conjunct "FIELD op constant" (an alias before the field is allowed).
struct Range {
  std::string field;
  std::string op;
  std::string_view constant;
};

std::optional<Range> ParseRange(std::string_view conjunct) {
  conjunct = Trim(conjunct);
  static const char* ops[] = {"<=", ">=", "==", "<>", "!=", "<", ">", "=", "#"};
  for (size_t i = 0; i < conjunct.size(); ++i) {
    if (size_t end = SkipQuoted(conjunct, i); end != i) {
      i = end;
      continue;
    }
    char c = conjunct[i];
    if (c == '-' && i + 1 < conjunct.size() && conjunct[i + 1] == '>') {
      ++i;  // alias arrow
      continue;
    }
    for (const char* op : ops) {
      size_t n = std::strlen(op);
      if (conjunct.substr(i, n) != op) continue;
      std::string left = Upper(Trim(conjunct.substr(0, i)));
      size_t arrow = left.find("->");
      if (arrow != std::string::npos) left = left.substr(arrow + 2);
      for (char ch : left)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return std::nullopt;
      if (left.empty()) return std::nullopt;
      return Range{left, op, Trim(conjunct.substr(i + n))};
    }
  }
  return std::nullopt;
}

// Whether an expression's text names none of the table's fields (so that its value
// does not depend on the record).
bool IsConstant(std::string_view text, const Table& table) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (size_t end = SkipQuoted(text, i); end != i) {
      i = end;
      continue;
    }
    char c = text[i];
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) continue;
    size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    std::string_view word = text.substr(i, j - i);
    size_t k = j;
    while (k < text.size() && text[k] == ' ') ++k;
    bool call = k < text.size() && text[k] == '(';
    bool dotted = i > 0 && text[i - 1] == '.';  // .T., .AND. and the like
    if (!call && !dotted && table.FieldIndex(word) >= 0) return false;
    i = j - 1;
  }
  return true;
}

// The bounds a query puts on one tag's keys.
struct Bounds {
  std::vector<uint8_t> low, high;
  int low_length = 0, high_length = 0;  // compared bytes; 0 for no bound
  bool low_open = false, high_open = false;
};

void Tighten(Bounds& b, const std::vector<uint8_t>& key, int length, const std::string& op) {
  auto lower = [&](bool open) {
    int c = b.low_length ? std::memcmp(key.data(), b.low.data(), length) : 1;
    if (c > 0 || (c == 0 && open)) {
      b.low = key;
      b.low_length = length;
      b.low_open = open;
    }
  };
  auto upper = [&](bool open) {
    int c = b.high_length ? std::memcmp(key.data(), b.high.data(), length) : -1;
    if (c < 0 || (c == 0 && open)) {
      b.high = key;
      b.high_length = length;
      b.high_open = open;
    }
  };
  if (op == ">") lower(true);
  if (op == ">=") lower(false);
  if (op == "<") upper(true);
  if (op == "<=") upper(false);
  if (op == "=" || op == "==") {
    lower(false);
    upper(false);
  }
}

// Finds a tag on exactly one field that the query's ranges bound, and the bounds.
// *exact tells whether those bounds are the whole query (every conjunct is one of them),
// so that the tag's range is the answer without testing the records.
CdxTag* RangeTag(Table& table, std::string_view query, Bounds& bounds, bool* exact) {
  *exact = false;
  CdxIndex* index = CdxIndex::Of(table);
  if (!index) return nullptr;
  std::vector<Range> ranges;
  const auto conjuncts = SplitTopLevel(query, ".AND.");
  for (std::string_view conjunct : conjuncts) {
    auto r = ParseRange(conjunct);
    if (r && r->op != "<>" && r->op != "!=" && r->op != "#" && table.FieldIndex(r->field) >= 0 &&
        IsConstant(r->constant, table))
      ranges.push_back(*r);
  }
  for (const Range& first : ranges) {
    const FieldInfo& field = table.Field(table.FieldIndex(first.field));
    if (field.type != 'N' && field.type != 'D' && field.type != 'C') continue;
    CdxTag* tag = nullptr;
    for (const std::string& name : index->TagNames()) {
      CdxTag* t = index->Tag(name);
      std::string expr = Upper(Trim(t->Expression()));
      size_t arrow = expr.find("->");
      if (arrow != std::string::npos) expr = expr.substr(arrow + 2);
      if (expr == first.field && t->Filter().empty()) tag = t;
    }
    if (!tag) continue;
    Bounds b;
    size_t used = 0;
    for (const Range& r : ranges) {
      if (r.field != first.field) continue;
      int rc = 0;
      auto constant = Expr::Compile(table, r.constant, &rc);
      if (!constant) continue;
      const Value& v = constant->Evaluate(table.Record());
      std::vector<uint8_t> key(static_cast<size_t>(tag->KeyLength()), tag->Format().fill);
      int length = tag->KeyLength();
      if (field.type == 'N' && v.type == ValueType::kNumeric) {
        SortableDoubleKey(v.number, key.data());
      } else if (field.type == 'D' && v.type == ValueType::kDate) {
        SortableDoubleKey(static_cast<double>(v.julian), key.data());
      } else if (field.type == 'C' && v.type == ValueType::kCharacter && (r.op == "=" || r.op == "==") &&
                 v.length <= tag->KeyLength()) {
        // "=" compares over the right-hand text's length: a prefix range.
        std::memcpy(key.data(), v.text, static_cast<size_t>(v.length));
        if (r.op == "=") length = v.length;
        if (length == 0) continue;
      } else {
        continue;
      }
      Tighten(b, key, length, r.op);
      // "==" on text also compares lengths, which a blank-padded key does not show.
      if (!(field.type == 'C' && r.op == "==")) ++used;
    }
    if (b.low_length || b.high_length) {
      bounds = b;
      *exact = used == conjuncts.size();
      return tag;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Relation> Relation::Create(Table& table, std::string_view query, std::string_view sort, int* error) {
  std::unique_ptr<Relation> rel(new Relation(table));
  auto fail = [&](int code) {
    if (error) *error = code;
    return nullptr;
  };
  int rc = 0;
  std::unique_ptr<Expr> q;
  query = Trim(query);
  if (!query.empty()) {
    q = Expr::Compile(table, query, &rc);
    if (!q) return fail(rc);
    if (q->Type() != ValueType::kLogical) return fail(kErrExprType);
  }
  std::unique_ptr<Expr> order;
  sort = Trim(sort);
  if (!sort.empty()) {
    order = Expr::Compile(table, sort, &rc);
    if (!order) return fail(rc);
  }
  const long saved = table.Eof() ? 0 : table.RecNo();
  const long count = table.RecordCount();

  // Candidates: a tag's range when the query has one, else every record.
  std::vector<long> candidates;
  Bounds bounds;
  bool exact = false;
  CdxTag* tag = q ? RangeTag(table, query, bounds, &exact) : nullptr;
  if (tag) {
    rel->uses_index_ = true;
    int step = bounds.low_length ? tag->Seek(bounds.low.data(), bounds.low_length) : tag->Top();
    for (; step == kCdxFound || step == kCdxAfter; step = tag->Skip(1)) {
      const uint8_t* key = reinterpret_cast<const uint8_t*>(tag->CurrentKey().data());
      if (bounds.low_length && bounds.low_open && std::memcmp(key, bounds.low.data(), bounds.low_length) == 0)
        continue;
      if (bounds.high_length) {
        int c = std::memcmp(key, bounds.high.data(), bounds.high_length);
        if (c > 0 || (c == 0 && bounds.high_open)) break;
      }
      candidates.push_back(static_cast<long>(tag->Recno()));
    }
    if (step < 0) return fail(step);
    std::sort(candidates.begin(), candidates.end());
  } else {
    candidates.resize(static_cast<size_t>(count));
    std::iota(candidates.begin(), candidates.end(), 1L);
  }

  // In record order the query is tested as the walk reaches each candidate.
  CdxIndex* index = CdxIndex::Of(table);
  if (q && !exact && !order && !(index && index->SelectedTag())) {
    rel->lazy_ = true;
    rel->candidates_ = std::move(candidates);
    rel->query_ = std::move(q);
    if (error) *error = 0;
    return rel;
  }

  // The query decides; the sort expression's key is taken from each match.
  std::vector<long>& matches = rel->records_;
  std::vector<uint8_t> sort_keys;
  const size_t sort_length = order ? static_cast<size_t>(order->KeyLength()) : 0;
  for (long r : candidates) {
    if (r < 1 || r > count) continue;
    if (exact && !order) {
      matches.push_back(r);
      continue;
    }
    rc = table.Go(r);
    if (rc != 0) return fail(rc);
    if (q && !q->IsTrue(table.Record())) continue;
    matches.push_back(r);
    if (order) {
      sort_keys.resize(sort_keys.size() + sort_length);
      order->MakeKey(table.Record(), sort_keys.data() + sort_keys.size() - sort_length);
    }
  }
  if (order) {
    std::vector<size_t> idx(matches.size());
    std::iota(idx.begin(), idx.end(), size_t{0});
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
      return std::memcmp(&sort_keys[a * sort_length], &sort_keys[b * sort_length], sort_length) < 0;
    });
    std::vector<long> sorted(matches.size());
    for (size_t i = 0; i < idx.size(); ++i) sorted[i] = matches[idx[i]];
    matches.swap(sorted);
  } else if (index && index->SelectedTag()) {
    // No sort: the order of the table's selected tag.
    std::vector<bool> wanted(static_cast<size_t>(count) + 1, false);
    for (long r : matches) wanted[static_cast<size_t>(r)] = true;
    std::vector<long> ordered;
    CdxTag* selected = index->SelectedTag();
    int step = selected->Top();
    for (; step == kCdxFound; step = selected->Skip(1)) {
      long r = static_cast<long>(selected->Recno());
      if (r >= 1 && r <= count && wanted[static_cast<size_t>(r)]) ordered.push_back(r);
    }
    if (step < 0) return fail(step);
    matches.swap(ordered);
  }
  if (saved >= 1 && saved <= count) table.Go(saved);
  if (error) *error = 0;
  return rel;
}

long Relation::NextMatch(long from, long step, int* rc) {
  const long count = table_.RecordCount();
  for (long i = from; i >= 0 && i < static_cast<long>(candidates_.size()); i += step) {
    const long r = candidates_[static_cast<size_t>(i)];
    if (r < 1 || r > count) continue;
    if (const int go = table_.Go(r); go != 0) {
      *rc = go;
      return -1;
    }
    if (query_->IsTrue(table_.Record())) return i;
  }
  return -1;
}

int Relation::LazyTop(bool forward) {
  int rc = 0;
  const long i = NextMatch(forward ? 0 : static_cast<long>(candidates_.size()) - 1, forward ? 1 : -1, &rc);
  if (rc != 0) return rc;
  if (i < 0) {
    position_ = -1;
    table_.Skip(table_.RecordCount() + 1);
    return kCdxEof;
  }
  position_ = i;
  return 0;
}

int Relation::LazySkip(long n) {
  if (position_ < 0) return n >= 0 ? LazyTop(true) : LazyTop(false);
  const long step = n >= 0 ? 1 : -1;
  const long here = position_ < static_cast<long>(candidates_.size()) ? candidates_[static_cast<size_t>(position_)] : 0;
  long i = position_;
  for (long left = n >= 0 ? n : -n; left > 0; --left) {
    int rc = 0;
    i = NextMatch(i + step, step, &rc);
    if (rc != 0) return rc;
    if (i < 0) break;
  }
  if (i >= 0) {
    position_ = i;
    return 0;
  }
  if (step > 0) {
    position_ = static_cast<long>(candidates_.size());
    table_.Skip(table_.RecordCount() + 1);
    return kCdxEof;
  }
  // Before the first match the record buffer stays on the record it was on.
  position_ = -1;
  if (here >= 1) table_.Go(here);
  return kCdxBof;
}

long Relation::Count() {
  if (!lazy_) return static_cast<long>(records_.size());
  const long saved = table_.Eof() ? 0 : table_.RecNo();
  long n = 0;
  int rc = 0;
  for (long i = NextMatch(0, 1, &rc); i >= 0; i = NextMatch(i + 1, 1, &rc)) ++n;
  if (saved >= 1 && saved <= table_.RecordCount()) table_.Go(saved);
  return n;
}

int Relation::Place(long position) {
  position_ = position;
  int rc = table_.Go(records_[static_cast<size_t>(position)]);
  return rc != 0 ? rc : 0;
}

int Relation::Top() {
  if (lazy_) return LazyTop(true);
  if (records_.empty()) {
    table_.Skip(table_.RecordCount() + 1);
    return kCdxEof;
  }
  return Place(0);
}

int Relation::Bottom() {
  if (lazy_) return LazyTop(false);
  if (records_.empty()) {
    table_.Skip(table_.RecordCount() + 1);
    return kCdxEof;
  }
  return Place(Count() - 1);
}

int Relation::Skip(long n) {
  if (lazy_) return LazySkip(n);
  if (position_ < 0) return n >= 0 ? Top() : Bottom();
  long target = position_ + n;
  if (target >= Count()) {
    position_ = Count();
    table_.Skip(table_.RecordCount() + 1);
    return kCdxEof;
  }
  if (target < 0) {
    position_ = -1;
    return kCdxBof;
  }
  return Place(target);
}

}  // namespace cv::xbase
