#include "export/jobs/article_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "store/bz_helpers.h"
#include "store/cb_article.h"
#include "store/cb_data.h"
#include "store/data_files.h"

namespace cv {
namespace {

void PutInt(std::string& out, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
  PutInt(out, static_cast<int32_t>(text.size()));
  out += text;
}

// The record's bytes with `text` in the place of its text.
void PutRecord(std::string& out, const ArchiveRecord& r, std::string_view text) {
  PutText(out, r.source);
  PutText(out, r.review);
  PutInt(out, r.date);
  PutText(out, r.title);
  PutText(out, r.url);
  PutText(out, r.section);
  PutText(out, text);
  PutInt(out, r.relevance);
  PutInt(out, r.read);
}

// Reads the file's fields with the bytes left counted, so no length can ask for more
// than the file holds. A long text is read a slice at a time, and between slices
// `stop` is asked whether to go on, so a cancel need not wait for the end of a
// record of up to 64 MB.
class ArchiveReader {
 public:
  static constexpr size_t kSlice = size_t{1} << 20;
  ArchiveReader(std::FILE* file, std::function<bool()> stop) : file_(file), stop_(std::move(stop)) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) == 0) left_ = static_cast<uint64_t>(st.st_size);
  }
  uint64_t Left() const { return left_; }
  bool Int(int32_t& value) {
    unsigned char b[4];
    if (left_ < 4 || std::fread(b, 1, 4, file_) != 4) return false;
    left_ -= 4;
    value = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    return true;
  }
  // 1 read, 0 the file ends inside the field, -1 a length that cannot be, kArchiveStopped.
  int Text(std::string& text) {
    int32_t length = 0;
    if (!Int(length)) return 0;
    if (length < 0 || static_cast<uint32_t>(length) > kMaxArchiveText) return -1;
    if (static_cast<uint64_t>(length) > left_) return 0;
    text.resize(static_cast<size_t>(length));
    for (size_t done = 0; done < text.size();) {
      if (done > 0 && stop_ && stop_()) return kArchiveStopped;
      const size_t n = std::min(kSlice, text.size() - done);
      if (std::fread(text.data() + done, 1, n, file_) != n) return 0;
      done += n;
      left_ -= n;
    }
    return 1;
  }

 private:
  std::FILE* file_;
  std::function<bool()> stop_;
  uint64_t left_ = 0;
};

// 1 a record, 0 the file ended cleanly before it, -2 the file ends inside it, -1 a
// record that cannot be, kArchiveStopped.
int ReadRecord(ArchiveReader& in, ArchiveRecord& r) {
  if (in.Left() == 0) return 0;
  const auto text = [&in](std::string& t) {
    const int got = in.Text(t);
    return got == kArchiveStopped ? kArchiveStopped : got < 0 ? -1 : got == 0 ? -2 : 1;
  };
  for (std::string* field : {&r.source, &r.review}) {
    if (const int got = text(*field); got != 1) return got;
  }
  if (!in.Int(r.date)) return -2;
  for (std::string* field : {&r.title, &r.url, &r.section, &r.text}) {
    if (const int got = text(*field); got != 1) return got;
  }
  if (!in.Int(r.relevance) || !in.Int(r.read)) return -2;
  return 1;
}

ArchiveImportResult Failure(ArchiveImportResult::Outcome outcome, const std::string& message, int records) {
  ArchiveImportResult r;
  r.outcome = outcome;
  r.message = message;
  r.records = records;
  return r;
}

}  // namespace

void AppendArchiveRecord(std::string& out, const ArchiveRecord& r) { PutRecord(out, r, r.text); }

int32_t ArchiveDate(int64_t date, int& clamped) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  if (date < lo || date > hi) {
    ++clamped;
    return static_cast<int32_t>(date < lo ? lo : hi);
  }
  return static_cast<int32_t>(date);
}

int CheckTextMemo(const std::string& memo, size_t cap, size_t* inflated, const std::function<bool()>& stop) {
  *inflated = 0;
  if (memo.size() < 6) return 1;
  size_t p = 0;
  if (static_cast<unsigned char>(memo[0]) == 0x01) {
    uint32_t l = 0;
    for (int i = 0; i < 4; ++i) l |= static_cast<uint32_t>(static_cast<unsigned char>(memo[1 + i])) << (8 * i);
    p = 5;
    if (l > 0 && l < kMaxAbstract) p += std::min<size_t>(l, memo.size() - p);
  }
  if (memo.size() - p >= 3 && memo.compare(p, 3, "BZh") == 0) {
    std::string plain;
    int code = 0;
    if (!Bunzip2Buffer(memo.data() + p, memo.size() - p, plain, cap, &code, stop))
      return code == -101 ? -1 : code == kBunzipStopped ? kArchiveStopped : 0;
    *inflated = plain.size();
  }
  return 1;
}

bool IsReadableTextMemo(const std::string& memo) {
  size_t inflated = 0;
  return CheckTextMemo(memo, kMaxArchiveText, &inflated) == 1;
}

ArchiveExportResult WriteArchiveRecords(FileReplacement& file, ExportRowSource& rows,
                                        const std::vector<ExportSelection>& walks) {
  ArchiveExportResult result;
  std::string bytes;
  for (const ExportSelection& walk : walks) {
    rows.Begin(walk.expression, false, true);
    while (auto row = rows.Next()) {
      ArchiveRecord r;
      r.source = row->source;
      r.review = walk.reviewName;
      r.date = ArchiveDate(row->date, result.clampedDates);
      r.title = row->title;
      r.url = row->url;
      r.section = row->section;
      r.text = std::move(row->attachment);
      r.relevance = row->relevance;
      r.read = row->read;
      bytes.clear();
      AppendArchiveRecord(bytes, r);
      if (!file.Write(bytes)) {
        result.ok = false;
        result.error = file.error();
        return result;
      }
      ++result.records;
    }
  }
  return result;
}

namespace {

// The records of `walks` into a file beside `target`, which takes its place only when
// every record is written and synced.
ArchiveExportResult WriteArchiveFile(const std::string& target, const std::vector<ExportSelection>& walks) {
  FileReplacement file;
  if (!file.Begin(target, 0666, TargetKind::kUserFile)) {
    ArchiveExportResult result;
    result.ok = false;
    result.error = file.error();
    return result;
  }
  ExportRowWalk rows;
  ArchiveExportResult result = WriteArchiveRecords(file, rows, walks);
  if (result.ok && !file.Commit()) {
    result.ok = false;
    result.error = file.error();
  }
  return result;
}

}  // namespace

ArchiveExportResult ExportViewArticles(const std::string& target, int32_t filterId, int32_t reviewId) {
  CQueryLock lock(true);
  return WriteArchiveFile(target, SelectFilterReviews(filterId, reviewId));
}

ArchiveExportResult ExportReviewArticles(const std::string& target, int32_t reviewId, int year, int month,
                                         int day) {
  const ExportSelection walk{reviewId, GetQueryName(reviewId), ReviewDateExpression(reviewId, year, month, day)};
  return WriteArchiveFile(target, {walk});
}

// ---- digests of the checked records ----

CheckedDigests::~CheckedDigests() { Clear(); }

CheckedDigests::CheckedDigests(CheckedDigests&& other) noexcept { *this = std::move(other); }

CheckedDigests& CheckedDigests::operator=(CheckedDigests&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  fd_ = std::exchange(other.fd_, -1);
  fileFailed_ = std::exchange(other.fileFailed_, false);
  count_ = std::exchange(other.count_, 0);
  inFile_ = std::exchange(other.inFile_, 0);
  tail_ = std::move(other.tail_);
  read_ = std::move(other.read_);
  readFirst_ = std::exchange(other.readFirst_, 0);
  other.tail_.clear();
  other.read_.clear();
  return *this;
}

void CheckedDigests::Clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileFailed_ = false;
  count_ = inFile_ = readFirst_ = 0;
  tail_.clear();
  tail_.shrink_to_fit();
  read_.clear();
  read_.shrink_to_fit();
}

void CheckedDigests::Add(const Digest& digest) {
  tail_.push_back(digest);
  ++count_;
  if (tail_.size() >= kSlice && !fileFailed_) WriteTail();
}

// The digests in memory go to the end of the file, which lives in the program's folder
// of temporary files (on disk, where /tmp may be memory). A file that cannot be made
// or written leaves them (and all later ones) in memory: the import goes on as it
// would without the file.
void CheckedDigests::WriteTail() {
  if (fd_ < 0) {
    std::string folder = TempFilesFolder();
    if (folder.empty()) folder = PrivateTempFolder();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string name = folder + "checked-XXXXXX";
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
    if (fd_ < 0) {
      fileFailed_ = true;
      return;
    }
  }
  const auto* bytes = reinterpret_cast<const char*>(tail_.data());
  const size_t length = tail_.size() * sizeof(Digest);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(inFile_ * sizeof(Digest) + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fileFailed_ = true;
      return;
    }
    done += static_cast<size_t>(n);
  }
  inFile_ += tail_.size();
  tail_.clear();
}

bool CheckedDigests::Matches(size_t at, const Digest& digest) {
  if (at >= count_) return false;
  if (at >= inFile_) return tail_[at - inFile_] == digest;
  if (at < readFirst_ || at >= readFirst_ + read_.size()) {
    readFirst_ = at;
    read_.resize(std::min(kSlice, inFile_ - at));
    auto* bytes = reinterpret_cast<char*>(read_.data());
    const size_t length = read_.size() * sizeof(Digest);
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(at * sizeof(Digest) + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read_.clear();
        return false;
      }
      done += static_cast<size_t>(n);
    }
  }
  return read_[at - readFirst_] == digest;
}

ArchiveImportState ArchiveImportStateFromReviews() {
  ArchiveImportState state;
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery& q = *g_QueryCache.GetAt(i);
    state.names[q.name] = q.id;
    state.choices.push_back(q.name);
  }
  return state;
}

namespace {

using RecordDigest = CheckedDigests::Digest;

// SHA-256 of the record: its fields but the text in the file's layout (the text's
// length 0), then the text (which is not copied: it may be 64 MB).
RecordDigest DigestOf(const ArchiveRecord& r) {
  std::string bytes;
  PutRecord(bytes, r, {});
  RecordDigest digest{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestUpdate(ctx, r.text.data(), r.text.size()) != 1 || EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1)
    digest.fill(0xFF);  // matches no record a file can hold in practice; the write pass stops
  EVP_MD_CTX_free(ctx);
  return digest;
}

// "N articoli importati" as a sentence, for the messages of a write pass that stopped.
std::string ImportedText(int imported) {
  if (imported == 0) return "Nessun articolo \xe8 stato importato.";
  if (imported == 1) return "\xc8 stato importato 1 articolo.";
  return "Sono stati importati " + std::to_string(imported) + " articoli.";
}

// Progress over both passes: the first half of the bar is the check, the second the
// writing.
class ImportProgress {
 public:
  static constexpr long kSteps = 1000;
  ImportProgress(WaitWindow* wait, int pass, uint64_t fileBytes) : wait_(wait), pass_(pass), bytes_(fileBytes) {
    if (!wait_) return;
    wait_->ShowProgress();
    wait_->SetRange(0, kSteps);
    Show(fileBytes);
  }
  void Show(uint64_t left) {
    if (!wait_ || bytes_ == 0) return;
    const uint64_t done = bytes_ - std::min(left, bytes_);
    wait_->SetPosition(static_cast<long>(pass_ * (kSteps / 2) + done * (kSteps / 2) / bytes_));
  }
  bool Cancelled() const { return wait_ && wait_->CancelRequested(); }

 private:
  WaitWindow* wait_;
  int pass_;
  uint64_t bytes_;
};

}  // namespace

ArchiveImportResult ImportArticles(const std::string& path, ArchiveImportState& state, int pass, CCBData& database,
                                   Prompts& prompts, const ArchiveImportRun& run) {
  // Opened without blocking and only when it is a regular file: a FIFO would wait for
  // a writer for ever, and a folder would read as an archive cut short.
  std::string why;
  const int fd = OpenRegularFile(path, O_RDONLY, why);
  if (fd < 0)
    return Failure(ArchiveImportResult::kNoFile,
                   "Impossibile aprire il file " + path + ": " + FileReasonText(why) + ".", 0);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return Failure(ArchiveImportResult::kNoFile, "Impossibile aprire il file " + path + ".", 0);
  }
  CCBArticle& table = database.articles;
  if (!table.Open(0)) {
    std::fclose(file);
    return Failure(ArchiveImportResult::kNoTable, "Impossibile aprire l'archivio degli articoli.", 0);
  }
  table.skipText = false;
  table.rawText = true;
  // The articles reach the disk together at the end, not one sync each.
  table.BeginStoreSeries();
  struct stat st {};
  const uint64_t fileBytes = ::fstat(::fileno(file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  ImportProgress progress(run.progress, pass, fileBytes);
  // Asked between records, between the slices of a long text and while a memo
  // inflates; it moves the bar too.
  const ArchiveReader* reader = nullptr;
  const std::function<bool()> stop = [&] {
    if (reader) progress.Show(reader->Left());
    return progress.Cancelled();
  };
  ArchiveReader in(file, stop);
  reader = &in;
  const uint64_t maxInflated = run.maxInflated > 0 ? run.maxInflated : ArchiveMaxInflated();
  uint64_t inflated = 0;
  if (pass == 0) state.checked.Clear();
  ArchiveImportResult result;
  // A write pass that stops says how many articles it added before.
  const auto stopWriting = [&](ArchiveImportResult::Outcome outcome, const std::string& why) {
    result = Failure(outcome, why + " " + ImportedText(result.imported), result.records);
    result.imported = result.records;
  };
  const auto cancelled = [&] {
    if (pass == 1) stopWriting(ArchiveImportResult::kCancelled, "Importazione annullata.");
    else result.outcome = ArchiveImportResult::kCancelled;
  };
  const auto refuse = [&](ArchiveImportResult::Outcome outcome, const std::string& why) {
    result = Failure(outcome, why + " Nessun articolo \xe8 stato importato.", result.records);
  };
  const auto article = [&] { return "L'articolo " + std::to_string(result.records + 1) + " del file di archivio"; };
  ArchiveRecord r;
  for (;;) {
    if (progress.Cancelled()) {
      cancelled();
      break;
    }
    const int got = ReadRecord(in, r);
    if (got == kArchiveStopped) {
      cancelled();
      break;
    }
    progress.Show(in.Left());
    if (pass == 1) {
      // Only the records the check pass read, in its order, and all of them.
      const size_t at = static_cast<size_t>(result.records);
      const bool same = got == 1 ? state.checked.Matches(at, DigestOf(r)) : got == 0 && at == state.checked.Count();
      if (!same) {
        stopWriting(ArchiveImportResult::kChanged, "Il file di archivio \xe8 cambiato durante l'importazione.");
        break;
      }
      if (got == 0) break;
    }
    if (got == 0) break;
    if (got == -2) {
      refuse(ArchiveImportResult::kIncomplete, "Il file di archivio \xe8 incompleto: finisce dentro l'articolo " +
                                                   std::to_string(result.records + 1) + ".");
      break;
    }
    if (pass == 0) {
      if (got < 0) {
        refuse(ArchiveImportResult::kBadRecord, article() + " non \xe8 valido.");
        break;
      }
      // No export writes a record without address, title and text: such records are
      // what a file of zeros holds.
      if (r.url.empty() && r.title.empty() && r.text.empty()) {
        refuse(ArchiveImportResult::kBadRecord,
               article() + " \xe8 vuoto (senza indirizzo, titolo e testo): il file \xe8 danneggiato.");
        break;
      }
      size_t size = 0;
      const uint64_t left = maxInflated - inflated;
      const int readable =
          CheckTextMemo(r.text, static_cast<size_t>(std::min<uint64_t>(left, kMaxArchiveText)), &size, stop);
      if (readable == kArchiveStopped) {
        cancelled();
        break;
      }
      if (readable < 0 && left < kMaxArchiveText) {
        refuse(ArchiveImportResult::kTooLarge,
               "I testi degli articoli del file di archivio, decompressi, superano in tutto " +
                   std::to_string(maxInflated >> 20) + " MB (articolo " + std::to_string(result.records + 1) + ").");
        break;
      }
      if (readable < 0) {
        refuse(ArchiveImportResult::kTooLarge, "Il testo dell'articolo " + std::to_string(result.records + 1) +
                                                   " del file di archivio, decompresso, supera " +
                                                   std::to_string(kMaxArchiveText >> 20) +
                                                   " MB, pi\xf9 di quanto un articolo possa contenere.");
        break;
      }
      if (readable != 1) {
        refuse(ArchiveImportResult::kBadRecord,
               article() + " non \xe8 valido: il suo testo compresso \xe8 danneggiato.");
        break;
      }
      inflated += size;
      state.checked.Add(DigestOf(r));
    }
    int32_t reviewId = 0;
    if (auto it = state.names.find(r.review); it != state.names.end()) {
      reviewId = it->second;
    } else if (auto known = state.answers.find(r.review); known != state.answers.end()) {
      reviewId = known->second;
    } else {
      const int chosen = state.choices.empty() ? -1 : prompts.ChooseReview(r.review, r.title, r.source, state.choices);
      if (chosen < 0 || static_cast<size_t>(chosen) >= state.choices.size()) {
        cancelled();
        break;
      }
      reviewId = state.names[state.choices[static_cast<size_t>(chosen)]];
      state.answers[r.review] = reviewId;
    }
    if (pass == 1) {
      if (!table.AddNew()) {
        stopWriting(ArchiveImportResult::kWriteFailed, "Impossibile aggiungere articoli all'archivio.");
        break;
      }
      table.reviewId = reviewId;
      table.date = static_cast<time_t>(r.date);
      table.artDate = static_cast<time_t>(r.date);
      table.source = r.source;
      table.read = r.read;
      table.relevance = r.relevance;
      table.title = r.title;
      table.url = r.url;
      table.section = r.section;
      table.blob = r.text;
      if (!table.Update()) {
        stopWriting(ArchiveImportResult::kWriteFailed, "Impossibile aggiungere articoli all'archivio.");
        break;
      }
      ++result.imported;
    }
    ++result.records;
  }
  if (!table.EndStoreSeries() && pass == 1 && result.outcome == ArchiveImportResult::kDone)
    stopWriting(ArchiveImportResult::kWriteFailed, "Impossibile aggiungere articoli all'archivio.");
  if (result.outcome == ArchiveImportResult::kDone) {
    // The user is told what came of it: how many articles were taken in, or that the
    // file holds none.
    if (pass == 1) result.message = ImportedText(result.imported);
    else if (result.records == 0)
      result.message = "Il file di archivio non contiene articoli: nessun articolo \xe8 stato importato.";
  }
  table.rawText = false;
  table.Close();
  std::fclose(file);
  return result;
}

ArchiveImportResult ImportArchive(const std::string& path, ArchiveImportState& state, CCBData& database,
                                  Prompts& prompts, const ArchiveImportRun& run) {
  ArchiveImportResult checked = ImportArticles(path, state, 0, database, prompts, run);
  if (checked.outcome != ArchiveImportResult::kDone || checked.records == 0) return checked;
  return ImportArticles(path, state, 1, database, prompts, run);
}

}  // namespace cv
