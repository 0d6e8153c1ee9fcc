/*
 * Answers tag navigation mainly by scanning the table rather than reading an index. Select
 * compiles the chosen tag's expression, the next movement or seek has Build evaluate it over the
 * records and sort the keys, and later calls only move a position in that list. Separate sorted
 * key lists, one for each unique tag, serve the append and update checks. Building either walks
 * the table and so moves its current record.
 */
#include "store/tag_index.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace cv {

int CdxTagIndex::Select(std::string_view tag) {
  return index_.SelectTag(tag) == 0 ? 0 : kErrNoSuchTag;
}

ScanTagIndex::ScanTagIndex(xbase::Table& table, std::vector<xbase::TagSpec> tags)
    : table_(table), tags_(std::move(tags)) {}

std::vector<std::string> ScanTagIndex::TagNames() const {
  std::vector<std::string> names;
  for (const auto& t : tags_) names.push_back(t.name);
  return names;
}

int ScanTagIndex::Select(std::string_view tag) {
  for (size_t i = 0; i < tags_.size(); ++i) {
    // The lengths are compared first because strncasecmp over tag.size() characters alone would
    // take "NAME" for a tag called "NAMES".
    if (tags_[i].name.size() == tag.size() &&
        ::strncasecmp(tags_[i].name.c_str(), tag.data(), tag.size()) == 0) {
      // Selecting the tag already in use keeps its sorted keys and position. For another tag the
      // members change only once the expression has compiled, so a failure keeps the former
      // selection.
      if (static_cast<int>(i) != selected_) {
        int err = 0;
        auto expr = xbase::Expr::Compile(table_, tags_[i].expression, &err);
        if (!expr) return err != 0 ? err : xbase::kErrExprSyntax;
        expr_ = std::move(expr);
        selected_ = static_cast<int>(i);
        stale_ = true;
      }
      return 0;
    }
  }
  return kErrNoSuchTag;
}

// Does nothing while the sorted keys are current. A walk that fails leaves stale_ set, so the next
// call starts over. After a rebuild pos_ is past the last entry, until a Top, a Seek or a step
// back puts it on a record.
int ScanTagIndex::Build() {
  if (!stale_) return 0;
  if (!expr_) return kErrNoSuchTag;
  entries_.clear();
  const int klen = expr_->KeyLength();
  std::string key(static_cast<size_t>(klen), ' ');
  int rc = table_.Top();
  while (rc == 0 && !table_.Eof()) {
    expr_->MakeKey(table_.Record(), reinterpret_cast<uint8_t*>(key.data()));
    entries_.push_back({key, table_.RecNo()});
    rc = table_.Skip(1);
  }
  if (rc < 0) return rc;
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.recno < b.recno);
  });
  stale_ = false;
  pos_ = entries_.size();
  return 0;
}

std::string ScanTagIndex::KeyOf(std::string_view text) const {
  const xbase::ValueType type = expr_->Type();
  std::string key;
  if (type == xbase::ValueType::kNumeric || type == xbase::ValueType::kDate) {
    double value = 0;
    if (type == xbase::ValueType::kNumeric) {
      value = std::strtod(std::string(text).c_str(), nullptr);
    } else {
      value = static_cast<double>(xbase::JulianFromDtos(text));
    }
    key.resize(8);
    xbase::SortableDoubleKey(value, reinterpret_cast<uint8_t*>(key.data()));
    return key;
  }
  // Longer text is cut to the key length, shorter text gets no padding: with a key length of 5,
  // "AB" stays two bytes and can match "AB1  " as a prefix.
  const size_t klen = static_cast<size_t>(expr_->KeyLength());
  key.assign(text.substr(0, std::min(text.size(), klen)));
  return key;
}

bool ScanTagIndex::Matches(size_t pos, const std::string& key) const {
  return pos < entries_.size() && entries_[pos].key.compare(0, key.size(), key) == 0;
}

int ScanTagIndex::Top() {
  if (int rc = Build(); rc < 0) return rc;
  pos_ = 0;
  return AtEnd() ? kSeekEof : kSeekFound;
}

int ScanTagIndex::Skip(int direction) {
  if (int rc = Build(); rc < 0) return rc;
  if (direction >= 0) {
    if (pos_ < entries_.size()) ++pos_;
  } else {
    // Stepping back from the first entry parks pos_ past the last one, so both ends of a walk
    // answer kSeekEof.
    pos_ = pos_ == 0 ? entries_.size() : pos_ - 1;
  }
  return AtEnd() ? kSeekEof : kSeekFound;
}

int ScanTagIndex::Seek(std::string_view text) {
  if (int rc = Build(); rc < 0) return rc;
  const std::string key = KeyOf(text);
  // Only the first k.size() bytes count, so keys sharing the prefix compare equal and the first of
  // them is taken: for "AB" among AA1, AB1, AB2, AC1 that is position 1.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& e, const std::string& k) {
    return e.key.compare(0, k.size(), k) < 0;
  });
  pos_ = static_cast<size_t>(it - entries_.begin());
  if (AtEnd()) return kSeekEof;
  return Matches(pos_, key) ? kSeekFound : kSeekAfter;
}

int ScanTagIndex::SeekNext(std::string_view text) {
  if (int rc = Build(); rc < 0) return rc;
  const std::string key = KeyOf(text);
  // After a rebuild, or off the run of matching keys, there is no match to step from, so the
  // search starts anew.
  if (!Matches(pos_, key)) return Seek(text);
  ++pos_;
  if (AtEnd()) return kSeekEof;
  return Matches(pos_, key) ? kSeekFound : kSeekAfter;
}

void ScanTagIndex::SetUnique(std::string_view tag, bool unique) {
  for (auto& t : tags_) {
    if (t.name.size() == tag.size() && ::strncasecmp(t.name.c_str(), tag.data(), tag.size()) == 0) {
      t.unique = unique;
      unique_ready_ = false;
    }
  }
}

std::string ScanTagIndex::KeyOfRecord(const UniqueTag& tag, const uint8_t* record) {
  std::string key(static_cast<size_t>(tag.expr->KeyLength()), ' ');
  tag.expr->MakeKey(record, reinterpret_cast<uint8_t*>(key.data()));
  return key;
}

// unique_ready_ is set only at the end, so after a compile or read failure the next call begins
// again with empty lists. Without unique tags the table is not walked.
int ScanTagIndex::PrepareAppend() {
  if (unique_ready_) return 0;
  unique_.clear();
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (!tags_[i].unique) continue;
    int err = 0;
    auto expr = xbase::Expr::Compile(table_, tags_[i].expression, &err);
    if (!expr) return err != 0 ? err : xbase::kErrExprSyntax;
    unique_.push_back({i, std::move(expr), {}, {}});
  }
  if (!unique_.empty()) {
    int rc = table_.Top();
    while (rc == 0 && !table_.Eof()) {
      for (auto& u : unique_) u.keys.push_back(KeyOfRecord(u, table_.Record()));
      rc = table_.Skip(1);
    }
    if (rc < 0) return rc;
    for (auto& u : unique_) std::sort(u.keys.begin(), u.keys.end());
  }
  unique_ready_ = true;
  return 0;
}

int ScanTagIndex::CheckAppend(const uint8_t* record) {
  if (!unique_ready_) return 0;
  for (auto& u : unique_) {
    const std::string key = KeyOfRecord(u, record);
    if (std::binary_search(u.keys.begin(), u.keys.end(), key)) return xbase::kErrUnique;
  }
  return 0;
}

int ScanTagIndex::PrepareUpdate() {
  // Taken before PrepareAppend, whose walk can leave the table elsewhere; 0 means no current
  // record.
  const long recno = table_.Eof() ? 0 : table_.RecNo();
  if (int rc = PrepareAppend(); rc < 0) return rc;
  if (unique_.empty() || recno == 0) return 0;
  // The key walk moved the table: back to the record about to change.
  if (int rc = table_.Go(recno); rc != 0) return rc;
  for (auto& u : unique_) u.current = KeyOfRecord(u, table_.Record());
  return 0;
}

int ScanTagIndex::CheckUpdate(const uint8_t* record) {
  if (!unique_ready_) return 0;
  for (auto& u : unique_) {
    const std::string key = KeyOfRecord(u, record);
    // Keeping its own key is no clash; taking one another record holds is.
    if (key != u.current && std::binary_search(u.keys.begin(), u.keys.end(), key)) return xbase::kErrUnique;
  }
  return 0;
}

// Inserting the key in its sorted place keeps binary_search valid and spares a new walk for the
// next append; the navigation list is merely marked stale.
void ScanTagIndex::Appended(const uint8_t* record, long recno) {
  (void)recno;
  stale_ = true;
  if (!unique_ready_) return;
  for (auto& u : unique_) {
    std::string key = KeyOfRecord(u, record);
    u.keys.insert(std::upper_bound(u.keys.begin(), u.keys.end(), key), std::move(key));
  }
}

}  // namespace cv
