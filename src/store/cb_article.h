// The article table (ARTICLES, or ARCHIVE of the same layout) and its wrapper. The
// page text goes into the TEXT memo as 0x01, the abstract's length (32-bit little
// endian), the abstract, then the payload: the text plain, or a bzip2 stream (block
// size 4) of the text and a NUL, or of the attachment form "." + 3-character extension
// + text + NUL + attachment bytes. Texts are compressed only from 250 bytes on and only
// when that saves at least one 512-byte step of the memo file, except a text that
// begins with "BZh", which is always compressed so that it is never read back as a
// stream; an empty text without abstract is an empty memo. Every text reads back as
// stored.
//
// Unlike the other wrappers, an article wrapper keeps its table name and its path for
// itself: ARTICLES in the data folder by default, or ARCHIVE in the archive folder, so
// binding one wrapper to the archive never moves another (a download run keeps writing
// into ARTICLES while the user looks at the archive). Each table has its own lock file
// beside it, so ARTICLES and ARCHIVE never wait for each other.
// Older tables of 11 fields (no ARTDATE, AUTHOR, PIX, NUM) and 13 fields (no PIX, NUM)
// are still read and written; the upgrade converts them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "store/cb_tables.h"

namespace cv {

// The two tables of this layout.
inline constexpr const char* kArticlesTable = "ARTICLES";
inline constexpr const char* kArchiveTable = "ARCHIVE";


// One row of the article list (1500 bytes, strings NUL-terminated in their slot).
#pragma pack(push, 1)
struct ListRowRecord {
  char title[241];
  char author[241];
  char paper[241];
  char section[241];
  int32_t relevance;
  int32_t read;
  int64_t date;
  int64_t artDate;
  int32_t recno;
  int32_t reviewId;
  char url[255];
  char reviewName[241];
  int32_t category;
  uint8_t pageKind;
  uint8_t unused[3];
};
#pragma pack(pop)
static_assert(sizeof(ListRowRecord) == 1500, "ListRowRecord is 1500 bytes");

// The text of a fixed field of a row, up to its first NUL or the field's end.
template <size_t N>
std::string RowText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Thresholds of the TEXT memo.
inline constexpr size_t kCompressFrom = 250;       // smaller memos are stored plain
inline constexpr uint32_t kMaxAbstract = 10240;    // abstract lengths at or above are not abstracts
inline constexpr size_t kMemoStep = 512;

// The key of tag "ID_DATE": the id right-aligned in 10 characters, then "YYYYMMDD".
std::string MakeIdDateKey(int reviewId, time_t date);

// The parts of a TEXT memo: the page text (up to its NUL, trailing white space
// removed; text 1 when the compressed payload is damaged), the abstract, and the
// attachment with its extension.
struct ArticleMemo {
  std::string text;
  std::string abstract;
  std::string attachmentExt;
  std::string attachment;
};
// Reads a memo's bytes as the wrapper reads them; any thread may call it. With
// `textLimit` (0: none) a page longer than that comes back as its first `textLimit`
// bytes and `*cut` is set, and a packed page is decompressed no further than needed
// (an attachment is always read whole).
void DecodeArticleMemo(std::string_view memo, ArticleMemo& out, size_t textLimit = 0, bool* cut = nullptr);

// Widths of the article table's text fields: URL, and PAPER, SECTION, TITLE, AUTHOR, FRAME.
inline constexpr size_t kArticleUrlWidth = 254;
inline constexpr size_t kArticleTextWidth = 240;
// The text a character field of `width` bytes gives back once stored: cut to the
// width, blanks at both ends removed. Whoever compares a text with a stored one, or
// hands on a text that is stored, uses this form.
std::string StoredFieldText(std::string_view text, size_t width);

class CCBArticle;

// Whether the current record of `a` still holds the article of a list row: not deleted,
// the same review, address and source (the source where the row names one). Rows keep record numbers, which a pack by any process gives to other articles.
bool HoldsListRow(CCBArticle& a, const ListRowRecord& row);
// Makes the row's article the current record of the open wrapper: at the row's record
// number when that still holds it, else found again through the ID tag, its record
// number then put in *recno. False when the article is no longer in the table.
bool GoToListRow(CCBArticle& a, const ListRowRecord& row, int32_t* recno = nullptr);
// A row that names one article by its record number, review and address, for
// GoToListRow where only those are kept (the article pane's shown article).
ListRowRecord ListRowKey(int32_t recno, int32_t reviewId, std::string_view url);

class CCBArticle : public CCBFile {
 public:
  static const FieldSpec kFields[15];
  static const FieldSpec kFields13[13];
  static const FieldSpec kFields11[11];

  CCBArticle();
  ~CCBArticle() override;

  // Binds the wrapper to table `name` (kArticlesTable or kArchiveTable) in `folder`
  // (ending with a separator), closing it first when it is open.
  bool SetUpTable(xbase::Engine* engine, const std::string& folder, const std::string& name);
  // The folder of the bound table (with its separator); empty before any set-up.
  std::string Folder() const;

  bool Open(int readShared) override;
  bool Close() override;
  void DefineTags(std::vector<xbase::TagSpec>& tags) const override;
  const FieldSpec* FieldSpecs() const override { return kFields; }
  int FieldCount() const override { return 15; }
  std::string TableName() const override { return tableName_; }
  bool BindFields(int armUniqueId) override;
  bool Exchange(int load) override;
  // TEXT holds the packed page (bzip2 streams, attachments): bytes, not text.
  bool BinaryField(std::string_view name) const override;
  virtual void FillListRow(ListRowRecord* row);

  bool WriteTextMemo(const char* bytes, size_t length);
  bool DeleteRecord();
  int EstimateRecordCount();

  // Upgrade and repair (table_repair.cpp). A conversion whose copy began to take the
  // table's place and could not end sets `pending` (when given): the copy and its
  // marker stay, and the next check completes the swap.
  bool UpgradeTable(xbase::ProgressSink* progress = nullptr, bool* pending = nullptr);

  bool skipText = false;
  // Loads read at most this much of the page (0: all of it); `textCut` tells whether
  // the last load cut the page there. A record loaded cut is for reading only: writing
  // it back would store the cut page.
  size_t textLimit = 0;
  bool textCut = false;
  bool rawText = false;
  // Raw mode: the whole TEXT memo; otherwise the article's attachment.
  std::string blob;
  std::string attachmentExt;  // at most 3 characters
  int reviewId = 0;
  time_t date = 0;
  time_t artDate = 0;
  std::string source, section, title, author, url, frame;
  std::string text;
  std::string abstractText;
  int read = 0;
  int category = 0;
  int relevance = 0;

  // The one-shot index check: on until the first successful open of the process.
  static std::atomic<bool> s_indexCheckPending;
  // Builds a new index file at `path` with `tags` for the open table (the index
  // module provides it; without one no rebuild happens). 0 or a negative code.
  static std::function<int(xbase::Table&, const std::string& path, const std::vector<xbase::TagSpec>&)>
      s_createIndexFile;
  // Whether a table with these tags needs the rebuild (no "DATE_S").
  static bool NeedsIndexRebuild(const std::vector<std::string>& tags);

 protected:
  std::string& ClassPath() const override { return path_; }

 private:
  bool RebuildIndex(int readShared);
  void LoadText();
  void StoreText();
  enum Slot { kId, kDate, kArtDate, kPaper, kSection, kTitle, kAuthor, kUrl, kFrame, kText, kRead, kAttr, kRelevance,
              kSlots };
  int f_[kSlots] = {};
  std::string tableName_ = kArticlesTable;
  mutable std::string path_;
};

}  // namespace cv
