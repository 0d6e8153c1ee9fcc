#include "store/cb_article.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/string_table.h"
#include "platform/text_file.h"
#include "platform/xbase/cdx_index.h"
#include "store/bz_helpers.h"

namespace cv {

std::atomic<bool> CCBArticle::s_indexCheckPending{true};
std::function<int(xbase::Table&, const std::string&, const std::vector<xbase::TagSpec>&)>
    CCBArticle::s_createIndexFile = [](xbase::Table& table, const std::string& path,
                                       const std::vector<xbase::TagSpec>& tags) {
      int rc = 0;
      auto index = xbase::CdxIndex::Create(table, path, tags, &rc);
      if (!index) return rc != 0 ? rc : static_cast<int>(xbase::kErrIndex);
      return index->File().Close();
    };

const FieldSpec CCBArticle::kFields[15] = {
    {"ID", 'N', 10},      {"DATE", 'D', 8},       {"ARTDATE", 'D', 8}, {"PAPER", 'C', 240}, {"SECTION", 'C', 240},
    {"TITLE", 'C', 240},  {"AUTHOR", 'C', 240},   {"URL", 'C', 254},   {"FRAME", 'C', 240}, {"TEXT", 'M', 10},
    {"READ", 'N', 1},     {"ATTR", 'N', 10},      {"RELEVANCE", 'N', 10}, {"PIX", 'N', 10}, {"NUM", 'N', 10},
};
const FieldSpec CCBArticle::kFields13[13] = {
    {"ID", 'N', 10},     {"DATE", 'D', 8},     {"ARTDATE", 'D', 8}, {"PAPER", 'C', 240}, {"SECTION", 'C', 240},
    {"TITLE", 'C', 240}, {"AUTHOR", 'C', 240}, {"URL", 'C', 254},   {"FRAME", 'C', 240}, {"TEXT", 'M', 10},
    {"READ", 'N', 1},    {"ATTR", 'N', 10},    {"RELEVANCE", 'N', 10},
};
const FieldSpec CCBArticle::kFields11[11] = {
    {"ID", 'N', 10},    {"DATE", 'D', 8},  {"PAPER", 'C', 240}, {"SECTION", 'C', 240}, {"TITLE", 'C', 240},
    {"URL", 'C', 254},  {"FRAME", 'C', 240}, {"TEXT", 'M', 10}, {"READ", 'N', 1},      {"ATTR", 'N', 10},
    {"RELEVANCE", 'N', 10},
};

namespace {

std::string Num(long v) {
  char b[32];
  std::snprintf(b, sizeof b, "%ld", v);
  return b;
}

void RightTrimWhite(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
}

std::string UpToNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

size_t StepOf(size_t n) { return n / kMemoStep * kMemoStep; }

// Copies a trimmed field into a row slot of `size` bytes (at most size-1 characters).
void CopySlot(char* dst, size_t size, std::string_view field) { GetFieldTrimmedToBuffer(dst, field, size); }

}  // namespace

std::string MakeIdDateKey(int reviewId, time_t date) {
  char b[16];
  std::snprintf(b, sizeof b, "%10d", reviewId);
  return b + DateText(date);
}

std::string StoredFieldText(std::string_view text, size_t width) {
  return GetFieldTrimmed(text.substr(0, width));
}

CCBArticle::CCBArticle() = default;
CCBArticle::~CCBArticle() {
  if (table_ || lock_held_ != 0) Close();
}

bool CCBArticle::SetUpTable(xbase::Engine* engine, const std::string& folder, const std::string& name) {
  if (table_ || lock_held_ != 0) Close();
  tableName_ = name;
  return SetUp(engine, folder);
}

std::string CCBArticle::Folder() const {
  const size_t slash = path_.rfind('/');
  return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
}

void CCBArticle::DefineTags(std::vector<xbase::TagSpec>& tags) const {
  static const char* const kTags[9][2] = {
      {"ID", "ID"},
      {"DATE", "DATE"},
      {"ID_DATE", "STR(ID,10,0) + DTOS(DATE)"},
      {"DATE_S", "DTOS(DATE)"},
      {"ID_U", "ID"},
      {"ID_UY", "STR(ID,10,0) + STR(YEAR(DATE),4,0)"},
      {"ID_UYM", "STR(ID,10,0) + STR(YEAR(DATE),4,0) + STR(MONTH(DATE),2,0)"},
      {"ID_UYMD", "STR(ID,10,0) + STR(YEAR(DATE),4,0) + STR(MONTH(DATE),2,0) + STR(DAY(DATE),2,0)"},
      {"ATTR", "ATTR"},
  };
  for (const auto& t : kTags) tags.push_back({t[0], t[1], "", false, false});
}

bool CCBArticle::NeedsIndexRebuild(const std::vector<std::string>& tags) {
  for (const auto& t : tags)
    if (::strcasecmp(t.c_str(), "DATE_S") == 0) return false;
  return true;
}

bool CCBArticle::Open(int readShared) {
  rawText = false;
  if (!CCBFile::Open(readShared)) return false;
  if (!s_indexCheckPending.exchange(false)) return true;
  std::vector<std::string> tags;
  if (xbase::CdxIndex* cdx = xbase::CdxIndex::Of(*table_)) tags = cdx->TagNames();
  if (!NeedsIndexRebuild(tags)) return true;
  return RebuildIndex(readShared);
}

// Builds the nine tags into "<table>.NEW" and renames it over the index file: the old
// index stays in place until the new one is complete, so a crash leaves a usable table.
bool CCBArticle::RebuildIndex(int readShared) {
  if (!s_createIndexFile) return true;
  CloseTable();
  // The new index replaces the one other openers use: only the writer side allows it.
  if (readShared != 0) {
    ReleaseLock();
    if (!TakeLock(0)) return false;
  }
  if (!OpenFile(0, 0)) {
    // The open fails as a whole: the lock side it took goes back too.
    ReleaseLock();
    return false;
  }
  std::vector<xbase::TagSpec> tags;
  DefineTags(tags);
  const std::string fresh = GetPath() + ".NEW";
  int rc = s_createIndexFile(*table_, fresh, tags);
  if (rc == 0 && !table_->HasStructuralIndexFlag()) rc = table_->SetStructuralIndexFlag(true);
  CloseTable();
  if (rc == 0) std::rename(fresh.c_str(), xbase::Table::ResolveFile(GetPath(), ".CDX").c_str());
  if (readShared != 0) {
    ReleaseLock();
    if (!TakeLock(readShared)) return false;
  }
  if (!OpenFile(readShared, 1)) {
    ReleaseLock();
    return false;
  }
  return true;
}

bool CCBArticle::Close() {
  blob.clear();
  blob.shrink_to_fit();
  if (table_) CloseTable();
  ReleaseLock();
  no_exchange_ = 0;
  ClearEngineError();
  return true;
}

bool CCBArticle::BinaryField(std::string_view name) const {
  return name.size() == 4 && ::strncasecmp(name.data(), "TEXT", 4) == 0;
}

bool CCBArticle::BindFields(int) {
  const bool modern = disk_fields_ >= 13;
  static const char* const kNames[kSlots] = {"ID",     "DATE", "ARTDATE", "PAPER", "SECTION", "TITLE", "AUTHOR",
                                             "URL",    "FRAME", "TEXT",   "READ",  "ATTR",    "RELEVANCE"};
  for (int i = 0; i < kSlots; ++i) {
    if (!modern && (i == kArtDate || i == kAuthor)) {
      f_[i] = -1;
      continue;
    }
    f_[i] = Bind(kNames[i]);
    if (f_[i] < 0) return false;
  }
  return true;
}

bool CCBArticle::WriteTextMemo(const char* bytes, size_t length) {
  // Longer abstracts would read back as part of the page; keep them under the bound.
  const std::string_view abs(abstractText.data(), std::min<size_t>(abstractText.size(), kMaxAbstract - 1));
  // Five bytes alone would read back as the text "\x01" (a memo under six bytes is
  // plain text): an empty page without abstract is an empty memo.
  if (abs.empty() && length == 0) return table_->WriteMemo(f_[kText], "") == 0;
  std::string memo;
  memo.reserve(5 + abs.size() + length);
  memo.push_back('\x01');
  const uint32_t l = static_cast<uint32_t>(abs.size());
  for (int i = 0; i < 4; ++i) memo.push_back(static_cast<char>((l >> (8 * i)) & 0xFF));
  memo.append(abs);
  memo.append(bytes, length);
  return table_->WriteMemo(f_[kText], memo) == 0;
}

void DecodeArticleMemo(std::string_view memo, ArticleMemo& out, size_t textLimit, bool* cut) {
  out = ArticleMemo();
  if (cut) *cut = false;
  const size_t n = memo.size();
  // The five bytes the program writes for an empty page without abstract.
  if (n == 5 && static_cast<unsigned char>(memo[0]) == 0x01 && memo.substr(1, 4) == std::string_view("\0\0\0\0", 4))
    return;
  if (n < 6) {
    out.text = UpToNul(memo);
    RightTrimWhite(out.text);
    return;
  }
  size_t p = 0;
  if (static_cast<unsigned char>(memo[0]) == 0x01) {
    uint32_t l = 0;
    for (int i = 0; i < 4; ++i) l |= static_cast<uint32_t>(static_cast<unsigned char>(memo[1 + i])) << (8 * i);
    p = 5;
    if (l > 0 && l < kMaxAbstract) {
      const size_t take = std::min<size_t>(l, n - p);
      out.abstract = UpToNul(memo.substr(p, take));
      p += take;
    }
  }
  const std::string_view payload = memo.substr(p);
  std::string source;
  bool split = false;
  bool prefix = false;
  if (payload.size() >= 3 && payload.compare(0, 3, "BZh") == 0) {
    // A page read in part: one byte more than asked tells that there is more, and a
    // page no longer than the limit has been read whole. The attachment form needs its
    // whole stream.
    const bool read = textLimit && Bunzip2Prefix(payload.data(), payload.size(), source, textLimit + 1);
    if (read && source.size() <= textLimit) {
      split = true;
    } else if (read && source[0] != '.') {
      prefix = true;
    } else if (Bunzip2Buffer(payload.data(), payload.size(), source)) {
      split = true;
    } else {
      source = LoadResString(1);
    }
  } else if (payload.size() >= 5 && payload[0] == '.' && payload[4] == '-') {
    source.assign(payload);
    split = true;
  } else {
    // Plain text, whatever its first byte.
    source.assign(payload);
  }
  // The text ends at the NUL before an attached file; a page stored in UTF-16, which
  // is mostly NULs, is the text whole, less the NUL that ends a packed text (and with
  // its white space: a blank's half would be taken for the end of a character). The
  // attachment form ("." and three characters of extension, the text, a NUL, the file)
  // is never a page in UTF-16, which begins with its mark or has a NUL in its first two
  // bytes: there only the text is looked at, never the file after it, which may well be
  // HTML in UTF-16.
  const size_t firstNul = source.find('\0');
  const bool attachmentForm =
      split && !source.empty() && source[0] == '.' && firstNul != std::string::npos && firstNul >= 4;
  const std::string_view textPart =
      attachmentForm ? std::string_view(source).substr(0, firstNul) : std::string_view(source);
  const bool utf16 = PageInUtf16(textPart) != Utf16Page::kNone;
  if (utf16 && source.size() % 2 == 1 && source.back() == '\0') source.pop_back();
  const size_t nul = utf16 ? std::string::npos : source.find('\0');
  out.text = source.substr(0, nul);

  if (split && nul != std::string::npos) {
    const size_t rest = source.size() - nul - 1;
    if (rest != 0 && !out.text.empty() && out.text[0] == '.') {
      // The attachment form: the prefix goes into the extension, so that storing the
      // article again puts it in front of the text once.
      out.attachmentExt = GetFieldRightTrimmed(std::string_view(out.text).substr(1, 3));
      out.text.erase(0, std::min<size_t>(4, out.text.size()));
      out.attachment = source.substr(nul + 1);
    }
  }
  if (textLimit && out.attachment.empty() && (prefix || out.text.size() > textLimit)) {
    out.text.resize(std::min(out.text.size(), textLimit));
    if (cut) *cut = true;
  }
  if (!utf16) RightTrimWhite(out.text);
}

void CCBArticle::LoadText() {
  std::string memo;
  table_->ReadMemo(f_[kText], memo);
  if (rawText) {
    blob = std::move(memo);
    return;
  }
  ArticleMemo m;
  DecodeArticleMemo(memo, m, textLimit, &textCut);
  text = std::move(m.text);
  abstractText = std::move(m.abstract);
  attachmentExt = std::move(m.attachmentExt);
  blob = std::move(m.attachment);
}

void CCBArticle::StoreText() {
  if (rawText) {
    if (!blob.empty()) table_->WriteMemo(f_[kText], blob);
    return;
  }
  const bool has_att = !blob.empty();
  const std::string ext = attachmentExt.substr(0, 3);
  const size_t s = (has_att ? 1 : 0) + text.size() + ext.size() + blob.size() + 1;
  // A plain page that begins with the stream mark would be read back as a broken
  // stream: such a page is always stored compressed, which reads back as it was.
  const bool looks_packed = !has_att && text.compare(0, 3, "BZh") == 0;
  if (s < kCompressFrom && !has_att && !looks_packed) {
    WriteTextMemo(text.data(), text.size());
    return;
  }
  std::string payload;  // what is stored plain
  std::string input;    // what is compressed
  if (has_att) {
    std::string padded = ext;
    padded.resize(3, ' ');
    payload = "." + padded + text;
    payload.push_back('\0');
    payload += blob;
    input = payload;
  } else {
    payload = text;
    input = text;
    input.push_back('\0');
  }
  std::string packed;
  const int rc = Bzip2Compress(input, s + s / 10 + 700, packed);
  const size_t head = 5 + std::min<size_t>(abstractText.size(), kMaxAbstract - 1);
  bool compressed = rc == 0 && (looks_packed || StepOf(head + packed.size()) < StepOf(head + payload.size()));
  // The plain attachment form is recognised only when the text begins with "-";
  // otherwise the attachment is kept in the compressed form.
  if (has_att && rc == 0 && !compressed && (text.empty() || text[0] != '-')) compressed = true;
  if (compressed) {
    WriteTextMemo(packed.data(), packed.size());
  } else {
    WriteTextMemo(payload.data(), payload.size());
  }
}

bool CCBArticle::Exchange(int load) {
  if (no_exchange_ != 0) return true;
  xbase::Table& t = *table_;
  const bool modern = disk_fields_ >= 13;
  if (load != 0) {
    attachmentExt.clear();
    blob.clear();
    abstractText.clear();
    text.clear();
    reviewId = static_cast<int>(t.FieldLong(f_[kId]));
    source = GetFieldTrimmed(t.FieldRaw(f_[kPaper]));
    section = GetFieldTrimmed(t.FieldRaw(f_[kSection]));
    title = GetFieldTrimmed(t.FieldRaw(f_[kTitle]));
    if (modern) author = GetFieldTrimmed(t.FieldRaw(f_[kAuthor]));
    ReadDateField(t.FieldRaw(f_[kDate]), 1900, &date);
    if (modern) {
      ReadDateField(t.FieldRaw(f_[kArtDate]), 1900, &artDate);
    } else {
      artDate = date;
    }
    url = GetFieldTrimmed(t.FieldRaw(f_[kUrl]));
    frame = GetFieldTrimmed(t.FieldRaw(f_[kFrame]));
    if (!skipText) LoadText();
    read = static_cast<int>(t.FieldLong(f_[kRead]));
    category = static_cast<int>(t.FieldLong(f_[kAttr]));
    relevance = static_cast<int>(t.FieldLong(f_[kRelevance]));
    return true;
  }
  t.Assign(f_[kId], Num(reviewId));
  if (date != 0) t.Assign(f_[kDate], DateText(date));
  if (modern && artDate != 0) t.Assign(f_[kArtDate], DateText(artDate));
  t.Assign(f_[kPaper], source);
  t.Assign(f_[kSection], section);
  t.Assign(f_[kTitle], title);
  if (modern) t.Assign(f_[kAuthor], author);
  t.Assign(f_[kUrl], url);
  t.Assign(f_[kFrame], frame);
  // A page in UTF-16 is kept whole: the last byte of a big-endian line end is no blank.
  if (PageInUtf16(text) == Utf16Page::kNone) RightTrimWhite(text);
  if (!skipText) StoreText();
  t.Assign(f_[kRead], Num(read));
  t.Assign(f_[kAttr], Num(category));
  t.Assign(f_[kRelevance], Num(relevance));
  return true;
}

void CCBArticle::FillListRow(ListRowRecord* row) {
  xbase::Table& t = *table_;
  const bool modern = disk_fields_ >= 13;
  row->reviewId = static_cast<int32_t>(t.FieldLong(f_[kId]));
  CopySlot(row->paper, 241, t.FieldRaw(f_[kPaper]));
  CopySlot(row->section, 241, t.FieldRaw(f_[kSection]));
  CopySlot(row->title, 241, t.FieldRaw(f_[kTitle]));
  if (modern) CopySlot(row->author, 241, t.FieldRaw(f_[kAuthor]));
  CopySlot(row->url, 255, t.FieldRaw(f_[kUrl]));
  time_t d = 0;
  if (ReadDateField(t.FieldRaw(f_[kDate]), 1900, &d)) row->date = d;
  if (modern) {
    if (ReadDateField(t.FieldRaw(f_[kArtDate]), 1900, &d)) row->artDate = d;
  } else {
    row->artDate = row->date;
  }
  row->read = static_cast<int32_t>(t.FieldLong(f_[kRead]));
  row->relevance = static_cast<int32_t>(t.FieldLong(f_[kRelevance]));
  row->category = static_cast<int32_t>(t.FieldLong(f_[kAttr]));
  const std::string fr = GetFieldTrimmed(t.FieldRaw(f_[kFrame]));
  row->pageKind = (!fr.empty() && fr[0] >= '0' && fr[0] <= '3') ? static_cast<uint8_t>(fr[0] - '0') : 0;
  row->recno = static_cast<int32_t>(t.RecNo());
}

bool HoldsListRow(CCBArticle& a, const ListRowRecord& row) {
  xbase::Table* t = a.table();
  if (t == nullptr || a.RecNo() <= 0 || t->Deleted()) return false;
  ListRowRecord probe{};
  a.FillListRow(&probe);
  // The same address from the same source is the same article (the list's deletion
  // of duplicates says so too); from another source it is another one.
  return probe.reviewId == row.reviewId && std::strncmp(probe.url, row.url, sizeof probe.url) == 0 &&
         (row.paper[0] == '\0' || std::strncmp(probe.paper, row.paper, sizeof probe.paper) == 0);
}

ListRowRecord ListRowKey(int32_t recno, int32_t reviewId, std::string_view url) {
  ListRowRecord row{};
  row.recno = recno;
  row.reviewId = reviewId;
  CopySlot(row.url, sizeof row.url, url);
  return row;
}

bool GoToListRow(CCBArticle& a, const ListRowRecord& row, int32_t* recno) {
  if (a.table() == nullptr) return false;
  if (row.recno > 0 && a.table()->Go(row.recno) == 0 && HoldsListRow(a, row)) {
    if (recno) *recno = row.recno;
    return a.Go(row.recno);
  }
  // The records of the row's review, without their pages. A record found this way
  // must also have the row's title where the row has one: copies of one article
  // stored on other days are other rows of the list, never taken for this one.
  const bool skip = a.skipText;
  a.skipText = true;
  long found = 0;
  for (bool more = a.Seek(1, std::to_string(row.reviewId), "ID"); more && found == 0; more = a.Next()) {
    if (!HoldsListRow(a, row)) continue;
    ListRowRecord probe{};
    a.FillListRow(&probe);
    if (row.title[0] == '\0' || std::strncmp(probe.title, row.title, sizeof probe.title) == 0) found = a.RecNo();
  }
  a.skipText = skip;
  if (found == 0) return false;
  if (recno) *recno = static_cast<int32_t>(found);
  return a.Go(found);
}

bool CCBArticle::DeleteRecord() {
  modified_ = 1;
  table_->WriteMemo(f_[kText], "");
  if (!table_->Deleted()) table_->Delete();
  return true;
}

int CCBArticle::EstimateRecordCount() {
  struct stat st {};
  const std::string file = xbase::Table::ResolveFile(GetPath(), ".dbf");
  if (::stat(file.c_str(), &st) != 0) return 1;
  int widths = 0;
  for (int i = 0; i < FieldCount(); ++i) widths += kFields[i].width;
  return static_cast<int>((static_cast<long long>(st.st_size) - 386) / widths + 1);
}

}  // namespace cv
