// The compound index of an open table: its tags with their compiled key (and FOR)
// expressions, kept in step with the data file through the table's index observer
// calls, and navigation of the table in a tag's order (select a tag by name, top,
// bottom, skip, seek with a key given as text, seek-next).
//
// Invariants:
// - Every live or deleted record of the data file has exactly one entry in every tag
//   whose FOR condition it meets (deleted records stay indexed until a pack), keyed by
//   the tag expression over the record as written to the data file.
// - A change that a unique tag refuses changes no tag at all (kErrUnique, -510).
// - Navigation first writes back a pending change of the record buffer, so the tags
//   it walks include that change; it positions the table's record buffer on the record
//   it finds, or at the end of file.
// - Index errors are reported through the engine's error routine as well as returned.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_tag.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/expr.h"
#include "platform/xbase/xbase.h"

namespace cv::xbase {

class CdxIndex final : public IndexObserver {
 public:
  ~CdxIndex() override;

  // Opens the index file at `path` for `table`: every tag's expression must compile
  // against the table and give the tag's key length (otherwise kCdxErrForeign).
  static std::unique_ptr<CdxIndex> Open(Table& table, const std::string& path, int* error);
  // Creates (replacing) an index file with these tags and builds them from the records
  // the table holds now.
  static std::unique_ptr<CdxIndex> Create(Table& table, const std::string& path, const std::vector<TagSpec>& tags,
                                          int* error);
  // The structural index attached to a table (null when none).
  static CdxIndex* Of(Table& table);
  // The structural index's path for a data file: same name, extension .CDX in the data
  // file's letter case (an existing file in any case wins).
  static std::string ProductionPath(const Table& table);

  CdxFile& File() { return *file_; }
  std::vector<std::string> TagNames() const { return file_->TagNames(); }
  CdxTag* Tag(std::string_view name) { return file_->FindTag(name); }

  // Selects the tag whose order navigation follows; kCdxErrNoTag ("no such tag") when
  // there is none, leaving the selection as it was.
  int SelectTag(std::string_view name);
  CdxTag* SelectedTag() { return selected_ < 0 ? nullptr : tags_[selected_].tag; }
  // Makes a tag refuse duplicate keys (or accept them again) from now on.
  int SetUnique(std::string_view tag, bool unique);

  // Navigation in the selected tag's order: 0 on a record, kCdxEof (3) past the last,
  // kCdxBof (4) before the first (the table stays on the first); <0 on errors.
  int Top();
  int Bottom();
  int Skip(long n = 1);
  // Seek with a key of the tag's type given as text: character keys as bytes (a
  // shorter text matches keys that begin with it), numbers as decimal text, dates as
  // "YYYYMMDD", logicals as T or F. 0 found, 2 on the next greater key, 3 past the end.
  int Seek(std::string_view key_text);
  // From a record whose key matches: the next record, 0 when it has the same key, 2
  // when not, 3 at the end. From any other record: Seek.
  int SeekNext(std::string_view key_text);

  // Rebuilds every tag from the data file.
  int Reindex();
  // Checks the file's structure and that every tag holds exactly the keys of the data
  // file's records; 0, or kCdxErrCorrupt with a reason.
  int Verify(std::string* why = nullptr);

  // IndexObserver
  int OnAppend(Table& table, long recno, const uint8_t* record) override;
  int OnUpdate(Table& table, long recno, const uint8_t* old_record, const uint8_t* new_record) override;
  void OnWriteFailed(Table& table, long recno, const uint8_t* old_record, const uint8_t* new_record) override;
  int OnPackStart(Table& table) override;
  int OnPack(Table& table) override;
  int OnFlush(Table& table) override;
  int OnClose(Table& table) override;
  int OnStoreBegin(Table& table) override;
  int OnStoreCommit(Table& table) override;
  int OnStoreDone(Table& table, bool synced) override;
  int OnStoreRollback(Table& table) override;

 private:
  struct TagState {
    CdxTag* tag = nullptr;
    std::unique_ptr<Expr> key;
    std::unique_ptr<Expr> filter;  // null: every record
    std::vector<uint8_t> a, b;     // scratch keys
  };

  explicit CdxIndex(Table& table) : table_(table) {}
  int Attach(std::unique_ptr<CdxFile> file, std::string* why);
  bool Included(TagState& t, const uint8_t* record) { return !t.filter || t.filter->IsTrue(record); }
  int MoveAll(long recno, const uint8_t* from, const uint8_t* to);
  int Report(int code, const std::string& text);
  int Prepare();
  int PlaceTable(int answer);
  int SeekKey(std::string_view key_text, bool next);
  int KeyFromText(TagState& t, std::string_view text, std::vector<uint8_t>& key, int* length);
  int BuildTags(std::string* why);

  Table& table_;
  std::unique_ptr<CdxFile> file_;
  std::vector<TagState> tags_;
  int selected_ = -1;
};

// Installs the compound index into an engine: tables with the structural-index flag
// open their .CDX, and tables created with tags get one.
void InstallCdxIndex(Engine& engine);

// Repair of a table's structural index: opens the data file alone (taking the record
// count from the file's length, and writing it into the header), builds the .CDX anew
// with these tags from the records beside the old one, and renames it over the old one
// once it is complete and synced; the data and memo files are otherwise left as they
// are. 0 or a negative code (the old index then stays as it was).
int RebuildProductionIndex(Engine& engine, const std::string& dbf_path, const std::vector<TagSpec>& tags);

}  // namespace cv::xbase
