// Tag navigation of an open table as the table wrappers use it: select a tag by name,
// top, skip in tag order, seek a key given as text (answers 0 found, 2 on the next
// greater key, 3 end of tag; a character key shorter than the tag's keys matches as a
// prefix) and seek-next. Keys are ordered bytewise, equal keys by record number.
//
// CdxTagIndex navigates through the table's compound index. ScanTagIndex answers the
// same calls from the tag expressions themselves (on first use after a change it
// evaluates the selected tag's expression over every record and sorts the keys); it
// stands in for a table opened without its index (repair) or whose index is missing.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/expr.h"

namespace cv {

inline constexpr int kSeekFound = 0;
inline constexpr int kSeekAfter = 2;
inline constexpr int kSeekEof = 3;
inline constexpr int kErrNoSuchTag = -540;

class TagIndex {
 public:
  virtual ~TagIndex() = default;
  virtual std::vector<std::string> TagNames() const = 0;
  // 0, or kErrNoSuchTag (letter case of the name ignored).
  virtual int Select(std::string_view tag) = 0;
  virtual int Top() = 0;                        // kSeekFound or kSeekEof
  virtual int Skip(int direction) = 0;          // kSeekFound or kSeekEof
  virtual int Seek(std::string_view key) = 0;   // kSeekFound, kSeekAfter or kSeekEof
  // From a record matching `key` one on: kSeekFound when it matches too, kSeekAfter
  // when it does not, kSeekEof at the end.
  virtual int SeekNext(std::string_view key) = 0;
  virtual bool AtEnd() const = 0;
  virtual long Recno() const = 0;               // 0 when not on a record
  // The records changed: what was read from them must be read again.
  virtual void Invalidate() = 0;

  // Unique tags: a record whose key a unique tag already holds is refused.
  // PrepareAppend runs before an append starts (it may walk the table);
  // CheckAppend tells whether `record` may be appended (0 or xbase::kErrUnique);
  // Appended records a successful append.
  virtual void SetUnique(std::string_view tag, bool unique) = 0;
  virtual int PrepareAppend() = 0;
  virtual int CheckAppend(const uint8_t* record) = 0;
  virtual void Appended(const uint8_t* record, long recno) = 0;
  // The same for a change of the current record: PrepareUpdate runs before the change
  // reaches the record buffer (it may walk the table and come back), CheckUpdate tells
  // whether the changed `record` may be written (0 or xbase::kErrUnique).
  virtual int PrepareUpdate() = 0;
  virtual int CheckUpdate(const uint8_t* record) = 0;
};

class CdxTagIndex : public TagIndex {
 public:
  CdxTagIndex(xbase::Table& table, xbase::CdxIndex& index) : table_(table), index_(index) {}
  std::vector<std::string> TagNames() const override { return index_.TagNames(); }
  int Select(std::string_view tag) override;
  int Top() override { return Answer(index_.Top()); }
  int Skip(int direction) override { return Answer(index_.Skip(direction >= 0 ? 1 : -1)); }
  int Seek(std::string_view key) override { return Answer(index_.Seek(key)); }
  int SeekNext(std::string_view key) override { return Answer(index_.SeekNext(key)); }
  bool AtEnd() const override { return table_.Eof(); }
  long Recno() const override { return table_.Eof() ? 0 : table_.RecNo(); }
  void Invalidate() override {}
  // The index refuses duplicate keys itself when the record is written.
  void SetUnique(std::string_view tag, bool unique) override { index_.SetUnique(tag, unique); }
  int PrepareAppend() override { return 0; }
  int CheckAppend(const uint8_t*) override { return 0; }
  void Appended(const uint8_t*, long) override {}
  int PrepareUpdate() override { return 0; }
  int CheckUpdate(const uint8_t*) override { return 0; }

 private:
  // Before the first record and past the last both end a walk.
  static int Answer(int rc) { return rc == xbase::kCdxBof ? kSeekEof : rc; }
  xbase::Table& table_;
  xbase::CdxIndex& index_;
};

class ScanTagIndex : public TagIndex {
 public:
  ScanTagIndex(xbase::Table& table, std::vector<xbase::TagSpec> tags);
  std::vector<std::string> TagNames() const override;
  int Select(std::string_view tag) override;
  int Top() override;
  int Skip(int direction) override;
  int Seek(std::string_view key) override;
  int SeekNext(std::string_view key) override;
  bool AtEnd() const override { return pos_ >= entries_.size(); }
  long Recno() const override { return AtEnd() ? 0 : entries_[pos_].recno; }
  void Invalidate() override { stale_ = true; unique_ready_ = false; }
  void SetUnique(std::string_view tag, bool unique) override;
  int PrepareAppend() override;
  int CheckAppend(const uint8_t* record) override;
  void Appended(const uint8_t* record, long recno) override;
  int PrepareUpdate() override;
  int CheckUpdate(const uint8_t* record) override;

 private:
  struct Entry {
    std::string key;
    long recno;
  };
  int Build();
  // The tag's key of a seek text: numbers and dates in their sortable form.
  std::string KeyOf(std::string_view text) const;
  bool Matches(size_t pos, const std::string& key) const;

  xbase::Table& table_;
  std::vector<xbase::TagSpec> tags_;
  int selected_ = -1;
  std::unique_ptr<xbase::Expr> expr_;
  std::vector<Entry> entries_;
  size_t pos_ = 0;
  bool stale_ = true;
  // Keys of every record on each unique tag, kept while appends run.
  struct UniqueTag {
    size_t tag;
    std::unique_ptr<xbase::Expr> expr;
    std::vector<std::string> keys;  // sorted
    std::string current;            // the current record's key before an update
  };
  std::vector<UniqueTag> unique_;
  // The key of `record` on a unique tag.
  static std::string KeyOfRecord(const UniqueTag& tag, const uint8_t* record);
  bool unique_ready_ = false;
};

}  // namespace cv
