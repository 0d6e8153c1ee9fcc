// "bayes.cfg": the classifier between runs, in a compact binary form (the usual one,
// little-endian, no padding) or a readable text form chosen by "bayesText". The binary
// reader trusts no count: nothing is allocated by one, and a damaged file keeps the
// classes read before the damage (a class cut inside its buckets keeps the buckets
// read whole). A damaged file is copied aside and the damage reported.
#include <algorithm>
#include <limits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "classify/bayes.h"
#include "classify/categories.h"
#include "platform/text_numbers.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "platform/string_table.h"
#include "reviews/text_tables.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {
namespace {

constexpr char kRegistryKey[] = "SOFTWARE\\Clipvane";
constexpr uint32_t kSeparator = 0xBCBCBCBCu;
constexpr uint32_t kMaxDocumentCount = 2147482647u;  // larger counts read as 0
constexpr size_t kClassHeaderSize = 16;
constexpr size_t kBucketHeaderSize = 36;
constexpr size_t kWordEntrySize = 8;
// "non contiene un classificatore": a text file without a line of the readable form.
constexpr int kTextNoModel = 7103;

uint32_t ReadDword(const std::string& name, uint32_t fallback) {
  const auto v = SettingsStore::ForRoot(RegRoot::CurrentUser).Get(kRegistryKey, name);
  if (!v || v->type != RegType::Dword || v->bytes.size() != 4) return fallback;
  uint32_t x = 0;
  for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v->bytes[i]);
  return x;
}

// Little-endian reader over the file's bytes; every read fails past the end.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  size_t Left() const { return data_.size() - pos_; }
  size_t Pos() const { return pos_; }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data_[pos_ + i]);
    pos_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool F64(double& v) {
    if (Left() < 8) return false;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(data_[pos_ + i]);
    std::memcpy(&v, &u, 8);
    pos_ += 8;
    return true;
  }
  bool Separator() {
    uint32_t s = 0;
    return U32(s) && s == kSeparator;
  }
  // The next `n` bytes (the caller made sure with Fits that they are there).
  std::string_view Take(size_t n) {
    const std::string_view bytes = data_.substr(pos_, n);
    pos_ += bytes.size();
    return bytes;
  }
  // True when `count` records of `size` bytes each can still follow.
  bool Fits(uint32_t count, size_t size) const { return uint64_t{count} * size <= Left(); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

uint32_t LoadU32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

void StoreU32(char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutU32(std::string& out, uint32_t v) {
  char bytes[4];
  StoreU32(bytes, v);
  out.append(bytes, 4);
}

void PutF64(std::string& out, double d) {
  uint64_t u = 0;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The last prior is informational (every scoring computes it again); the field is
// unsigned, so a negative or non-numeric value is stored as 0.
uint32_t PriorField(double prior) {
  if (!(prior > 0)) return 0;
  if (prior >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(prior);
}

// A name goes on one line of the readable file: line breaks become blanks.
std::string OneLine(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

// Appends a finished class read from a file: the bucket totals join the class totals
// (also of a bucket dropped as a repeated category), bucket 0 is added when missing,
// and a class of review 0 or of a review already present is dropped.
void AddBucketRead(CBayesClass& cls, CBayesBucket&& bucket) {
  // Room for every word at once: a saved class's buckets share many words, but one
  // growth per bucket costs less than the rehashing of growing word by word.
  cls.words.Reserve(cls.words.size() + bucket.words.size());
  cls.wordTotal = ClampTotal(int64_t{cls.wordTotal} + MergeWordCounts(cls.words, bucket.words));
  cls.documentCount = ClampTotal(int64_t{cls.documentCount} + bucket.documentCount);
  if (cls.FindBucket(bucket.categoryId)) return;
  cls.AppendBucket(std::move(bucket));
}

// The same for a bucket of the binary form, whose counts are positive, the largest
// `largest`, and sum to `total`; `largestSum` adds up the largest counts of the
// class's buckets so far. While that sum is within the range of a count no merge can
// saturate, so the class total grows by the bucket's and the review-wide counts are
// left to be added up when needed (see CBayesClass::LeaveWordsToTheBuckets).
void AddBinaryBucketRead(CBayesClass& cls, CBayesBucket&& bucket, int64_t total, int32_t largest,
                         int64_t& largestSum) {
  largestSum += largest;
  if (largestSum > std::numeric_limits<int32_t>::max()) {
    cls.TakeWordsFromTheBuckets();
    AddBucketRead(cls, std::move(bucket));
    return;
  }
  cls.wordTotal = ClampTotal(int64_t{cls.wordTotal} + total);
  cls.documentCount = ClampTotal(int64_t{cls.documentCount} + bucket.documentCount);
  if (cls.FindBucket(bucket.categoryId)) {  // dropped, but its counts stay with the class
    MergeWordCounts(cls.words, bucket.words);
    return;
  }
  cls.LeaveWordsToTheBuckets(largestSum);
  cls.AppendBucket(std::move(bucket));
}

// Calls `take` with each line of the readable form that is looked at: trimmed at both
// ends, folded through the shared table (keys and marks are compared folded), blank
// and comment lines ("#", ";") left out. Stops when `take` returns false.
template <class Take>
void ForEachModelLine(std::string_view text, Take take) {
  size_t pos = 0;
  std::string line;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line.assign(TrimBlanks(text.substr(pos, end - pos)));
    pos = end + 1;
    FoldCaseInPlace(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (!take(line)) return;
  }
}

// True when the text holds a line of the readable form's own, "<begin bayes>" or
// "<begin class>", or nothing but blank and comment lines: a file the program wrote,
// or an empty one that loses nothing when a model is saved in its place.
bool LooksLikeTextModel(std::string_view text) {
  bool onlyBlanks = true, model = false;
  ForEachModelLine(text, [&](const std::string& line) {
    model = line == "<begin bayes>" || line == "<begin class>";
    onlyBlanks = false;
    return !model;
  });
  return model || onlyBlanks;
}

}  // namespace

// ---- Binary form ------------------------------------------------------------------

CBayesClassifier::BinaryLoad CBayesClassifier::LoadBinaryLocked(std::string_view bytes, std::string& error) {
  classes_.clear();
  classIndex_.clear();
  error.clear();
  ByteReader r(bytes.substr(std::min<size_t>(2, bytes.size())));
  // The first damage met is reported, with its place in the file.
  auto note = [&](const char* what) {
    if (!error.empty()) return;
    char buf[160];
    std::snprintf(buf, sizeof buf, "damaged classifier file: %s at byte %zu", what, r.Pos() + 2);
    error = buf;
  };
  if (bytes.size() < 2 || bytes[0] != 'b' || bytes[1] != 'C') {
    note("no \"bC\" mark");
    return BinaryLoad::kUnreadable;
  }
  uint32_t enabledField = 0, learning = 0, classCount = 0;
  if (!r.U32(enabledField) || !r.U32(learning) || !r.Separator() || !r.U32(classCount)) {
    note("damaged header");
    return BinaryLoad::kUnreadable;
  }
  learning_ = learning;

  // The classes read before damage stay, as the file's rules have it: a damaged class
  // header drops that class and ends the reading; damage inside a bucket record drops
  // the bucket and ends its class, which is kept, and the next class record is read
  // from there on (a damaged file normally stops at that header). Nothing is allocated
  // by a count read from the file: classes, buckets and words are added one by one as
  // their bytes are there.
  for (uint32_t ci = 0; ci < classCount; ++ci) {
    CBayesClass cls;
    uint32_t bucketCount = 0;
    int64_t largestSum = 0;
    if (!r.I32(cls.reviewId) || !r.U32(cls.status)) {
      note("short class record");
      break;
    }
    if (!r.Separator()) {
      note("bad class separator");
      break;
    }
    if (!r.U32(bucketCount)) {
      note("short class record");
      break;
    }
    for (uint32_t bi = 0; bi < bucketCount; ++bi) {
      CBayesBucket b;
      uint32_t prior = 0, wordCount = 0;
      const char* fault = nullptr;
      if (!r.I32(b.categoryId) || !r.U32(b.documentCount) || !r.U32(prior)) fault = "short bucket record";
      else if (!r.Separator()) fault = "bad bucket separator";
      else if (!r.F64(b.boost) || !r.U32(b.cut)) fault = "short bucket record";
      else if (!r.Separator()) fault = "bad bucket separator";
      else if (!r.U32(wordCount)) fault = "short bucket record";
      else if (!r.Fits(wordCount, kWordEntrySize)) fault = "word count beyond the end";
      if (fault) {
        note(fault);
        break;
      }
      if (b.documentCount > kMaxDocumentCount) b.documentCount = 0;
      if (!std::isfinite(b.boost)) b.boost = 1.0;
      b.lastPrior = static_cast<double>(prior);
      int64_t total = 0;
      int32_t largest = 0;
      b.words.Reserve(wordCount);
      const std::string_view entries = r.Take(size_t{wordCount} * kWordEntrySize);
      // The slots of a few entries ahead are loaded while one is stored.
      constexpr uint32_t kAhead = 8;
      for (uint32_t wi = 0; wi < std::min(wordCount, kAhead); ++wi) b.words.Prefetch(LoadU32(entries, wi * kWordEntrySize));
      for (uint32_t wi = 0; wi < wordCount; ++wi) {
        if (wi + kAhead < wordCount) b.words.Prefetch(LoadU32(entries, (wi + kAhead) * kWordEntrySize));
        const uint32_t hash = LoadU32(entries, wi * kWordEntrySize);
        const auto count = static_cast<int32_t>(LoadU32(entries, wi * kWordEntrySize + 4));
        if (count <= 0) continue;  // a learned count is never below 1
        int32_t& slot = b.words[hash];
        total += int64_t{count} - slot;  // a repeated hash keeps its last count
        slot = count;
        largest = std::max(largest, count);
      }
      b.wordTotal = ClampTotal(total);
      AddBinaryBucketRead(cls, std::move(b), total, largest, largestSum);
    }
    if (!cls.FindBucket(0)) cls.AppendBucket(0);
    if (cls.reviewId != 0 && !FindClassLocked(cls.reviewId)) AppendClassLocked(std::move(cls));
  }
  if (r.Left() != 0) note("bytes after the last class");
  return error.empty() ? BinaryLoad::kWhole : BinaryLoad::kDamaged;
}

std::string CBayesClassifier::SaveBinaryLocked() const {
  size_t size = 2 + 16;
  for (const auto& cls : classes_) {
    size += kClassHeaderSize;
    for (const auto& b : cls.buckets) size += kBucketHeaderSize + kWordEntrySize * b.words.size();
  }
  std::string out;
  out.reserve(size);
  out = "bC";
  PutU32(out, enabled_ ? 1 : 0);
  PutU32(out, learning_);
  PutU32(out, kSeparator);
  PutU32(out, static_cast<uint32_t>(classes_.size()));
  for (const auto& cls : classes_) {
    PutU32(out, static_cast<uint32_t>(cls.reviewId));
    PutU32(out, cls.status);
    PutU32(out, kSeparator);
    PutU32(out, static_cast<uint32_t>(cls.buckets.size()));
    for (const auto& b : cls.buckets) {
      PutU32(out, static_cast<uint32_t>(b.categoryId));
      PutU32(out, b.documentCount);
      PutU32(out, PriorField(b.lastPrior));
      PutU32(out, kSeparator);
      PutF64(out, b.boost);
      PutU32(out, b.cut);
      PutU32(out, kSeparator);
      PutU32(out, static_cast<uint32_t>(b.words.size()));
      const size_t at = out.size();
      out.resize(at + kWordEntrySize * b.words.size());
      char* entry = out.data() + at;
      for (const auto& [hash, n] : b.words.Sorted()) {
        StoreU32(entry, hash);
        StoreU32(entry + 4, static_cast<uint32_t>(n));
        entry += kWordEntrySize;
      }
    }
  }
  return out;
}

// ---- Text form --------------------------------------------------------------------

std::string CBayesClassifier::SaveTextLocked(char decimalSeparator, const std::string& date) const {
  const CCategoryData& categories = categories_ ? *categories_ : TheCategories();
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\r\n"; };
  line("<begin bayes>");
  line("# " + date);
  line(std::string("Enabled = ") + (enabled_ ? "1" : "0"));
  line(std::string("Learning = ") + (learning_ != 0 ? "1" : "0"));
  line("# list of classes");
  line("");
  for (const auto& cls : classes_) {
    std::string name;
    if (reviews_) name = reviews_->ReviewTitle(cls.reviewId).value_or("");
    line("<begin class>");
    line("class id = " + std::to_string(cls.reviewId));
    line("class name = " + OneLine(name));
    line("class status = " + std::to_string(static_cast<int32_t>(cls.status)));
    line("# list of buckets");
    line("");
    for (const auto& b : cls.buckets) {
      line("<begin bucket>");
      line("bucket id = " + std::to_string(b.categoryId));
      line("bucket name = " + OneLine(categories.Lookup(b.categoryId).name));
      line("prior probability = " + FormatFixed6(b.lastPrior, decimalSeparator));
      line("boost = " + FormatFixed6(b.boost, decimalSeparator));
      line("ignore = " + std::to_string(static_cast<int32_t>(b.cut)));
      line("document count = " + std::to_string(static_cast<int32_t>(b.documentCount)));
      line("");
      line("# hashed word frequency");
      for (const auto& [hash, n] : b.words.Sorted()) {
        line("word = " + std::to_string(hash) + " : " + std::to_string(n));
      }
      line("<end bucket>");
      line("");
      line("");
    }
    line("<end class>");
    line("");
    line("");
  }
  line("<end bayes>");
  return out;
}

void CBayesClassifier::LoadTextLocked(std::string_view text) {
  classes_.clear();
  classIndex_.clear();
  enum class Where { Top, Class, Bucket } where = Where::Top;
  CBayesClass cls;
  CBayesBucket bucket;

  auto endBucket = [&] {
    AddBucketRead(cls, std::move(bucket));
    bucket = CBayesBucket();
    where = Where::Class;
  };
  auto endClass = [&] {
    if (!cls.FindBucket(0)) cls.AppendBucket(0);
    // Classes of deleted reviews are dropped, and so is a second class of a review.
    const bool known = !reviews_ || reviews_->ReviewTitle(cls.reviewId).has_value();
    if (cls.reviewId != 0 && known && !FindClassLocked(cls.reviewId)) AppendClassLocked(std::move(cls));
    cls = CBayesClass();
    where = Where::Top;
  };

  ForEachModelLine(text, [&](const std::string& line) {
    if (where == Where::Top && line == "<begin class>") {
      cls = CBayesClass();
      cls.status = CBayesClass::kStatusAutomatic | CBayesClass::kStatusLearning;
      where = Where::Class;
      return true;
    }
    if (where == Where::Class && line == "<begin bucket>") {
      bucket = CBayesBucket();
      where = Where::Bucket;
      return true;
    }
    if (where == Where::Class && line == "<end class>") {
      endClass();
      return true;
    }
    if (where == Where::Bucket && line == "<end bucket>") {
      endBucket();
      return true;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return true;
    const std::string_view key = TrimBlanks(std::string_view(line).substr(0, eq));
    const std::string_view value = TrimBlanks(std::string_view(line).substr(eq + 1));
    switch (where) {
      case Where::Top:
        if (key == "learning") learning_ = static_cast<uint32_t>(LeadingInt(value));
        break;
      case Where::Class:
        if (key == "class id") cls.reviewId = LeadingInt(value);
        else if (key == "class status") cls.status = static_cast<uint32_t>(LeadingInt(value));
        break;
      case Where::Bucket:
        if (key == "bucket id") {
          bucket.categoryId = LeadingInt(value);
        } else if (key == "ignore") {
          bucket.cut = static_cast<uint32_t>(LeadingInt(value));
        } else if (key == "document count") {
          const int32_t n = LeadingInt(value);
          bucket.documentCount = n < 0 || static_cast<uint32_t>(n) > kMaxDocumentCount ? 0 : n;
        } else if (key == "prior probability") {
          bucket.lastPrior = LeadingDecimal(value);
        } else if (key == "boost") {
          bucket.boost = LeadingDecimal(value);
        } else if (key == "word") {
          const size_t colon = value.find(':');
          const uint32_t hash = LeadingUnsigned(value.substr(0, colon));
          const int32_t count = colon == std::string_view::npos ? 0 : LeadingInt(value.substr(colon + 1));
          if (count > 0) {  // a learned count is never below 1
            bucket.wordTotal = ClampTotal(int64_t{bucket.wordTotal} + count);
            bucket.words[hash] = count;
          }
        }
        break;
    }
    return true;
  });
  // A file cut short still gives what it holds.
  if (where == Where::Bucket) endBucket();
  if (where == Where::Class) endClass();
}

// ---- Public entry points ----------------------------------------------------------

bool CBayesClassifier::LoadBinary(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  dirty_ = false;
  return LoadBinaryLocked(bytes, lastError_) != BinaryLoad::kUnreadable;
}

bool CBayesClassifier::LoadText(std::string_view text) {
  std::lock_guard lock(mutex_);
  dirty_ = false;
  lastError_.clear();
  LoadTextLocked(text);
  return true;
}

std::string CBayesClassifier::SaveBinary() const {
  std::lock_guard lock(mutex_);
  return SaveBinaryLocked();
}

std::string CBayesClassifier::SaveText(char decimalSeparator, const std::string& date) const {
  std::lock_guard lock(mutex_);
  return SaveTextLocked(decimalSeparator, date);
}

bool CBayesClassifier::Load(const std::string& path) {
  std::string refused;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    ok = LoadLocked(path, refused);
  }
  // Outside the lock: the message waits for the user while others may classify.
  if (!refused.empty()) ReportRefusedFile(refused);
  return ok;
}

bool CBayesClassifier::LoadLocked(const std::string& path, std::string& refused) {
  path_ = path;
  enabled_ = ReadDword("bayesEnabled", 0) != 0;
  dirty_ = false;
  lastError_.clear();
  // A file that is not a regular file, or one larger than any classifier, is not
  // read; it is moved aside, so the save that follows cannot lose it.
  DataFileRead file = ReadDataFile(path, kMaxClassifierBytes);
  if (file.status != DataFileRead::kRead) {
    classes_.clear();
    classIndex_.clear();
    if (file.status == DataFileRead::kRefused) {
      lastError_ = file.message;
      refused = file.message;
    } else {
      lastError_ = "cannot open " + path;
    }
    return false;
  }
  const std::string* bytes = &file.bytes;
  if (bytes->size() >= 2 && (*bytes)[0] == 'b' && (*bytes)[1] == 'C') {
    const BinaryLoad result = LoadBinaryLocked(*bytes, lastError_);
    if (result == BinaryLoad::kWhole) return true;
    // A copy of the damaged file stays beside it for inspection; the file itself is
    // rewritten from what was read at the next save (the classifier is dirty), so the
    // classes kept are not lost to a start that finds no file.
    if (WriteFileAtomic(path + ".damaged", *bytes, 0600)) lastError_ += " (kept as " + path + ".damaged)";
    if (result == BinaryLoad::kUnreadable) return false;
    dirty_ = true;
    return true;
  }
  // The readable form may come from another system: its line ends and byte-order
  // marks read as the same text. A file that is still no classifier (no text, or not
  // one line of a model in it) is refused and moved aside like a FIFO: the empty model
  // that the start then saves must not take its place.
  DataFileRead notText;
  const std::optional<std::string> text = DecodeDataText(path, *bytes, notText);
  if (!text || !LooksLikeTextModel(*text)) {
    if (text) notText = RefuseDataFile(path, LoadResString(kTextNoModel), "no classifier in its text");
    classes_.clear();
    classIndex_.clear();
    lastError_ = notText.message;
    refused = notText.message;
    return false;
  }
  LoadTextLocked(*text);
  return true;
}

bool CBayesClassifier::Save() {
  std::lock_guard lock(mutex_);
  lastError_.clear();
  auto& store = SettingsStore::ForRoot(RegRoot::CurrentUser);
  store.Set(kRegistryKey, "bayesEnabled", RegValue::Dword(enabled_ ? 1 : 0));
  if (!dirty_) return true;
  if (path_.empty()) {
    lastError_ = "no classifier file";
    return false;
  }
  std::string bytes;
  if (ReadDword("bayesText", 0) == 1) {
    char date[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(date, sizeof date, "%d.%m.%y", &tm);
    bytes = SaveTextLocked(LocaleDecimalSeparator(), date);
  } else {
    bytes = SaveBinaryLocked();
  }
  // A temporary file renamed into place: a failed save leaves the old file whole, and
  // the classifier stays dirty so that the next save tries again.
  if (!WriteFileAtomic(path_, bytes, 0600)) {
    lastError_ = "cannot write " + path_;
    return false;
  }
  dirty_ = false;
  return true;
}

void BayesStartUp(CBayesClassifier& classifier, const std::string& path,
                  const std::vector<BayesReviewRecord>& reviewsInTitleOrder) {
  if (ReadDword("bayesEnabled", 0) != 0 && !classifier.Load(path)) classifier.ResetAll();
  bool added = false;
  for (const auto& review : reviewsInTitleOrder) {
    if (review.flags != 0 || classifier.HasClass(review.reviewId)) continue;
    if (classifier.AddClass(review.reviewId) != 0) {
      classifier.EnableClass(review.reviewId, true);
      added = true;
    }
  }
  if (added) classifier.Save();
}

}  // namespace cv
