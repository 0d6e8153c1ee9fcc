#include "export/jobs/article_archive.h"

#include <sys/stat.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/prompts.h"
#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "store/bz_helpers.h"
#include "store/cb_article.h"
#include "store/cb_data.h"

namespace cv {
namespace {

void PutInt(std::string& out, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::string& text) {
  PutInt(out, static_cast<int32_t>(text.size()));
  out += text;
}

// Reads the file's fields with the bytes left counted, so no length can ask for more
// than the file holds.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::FILE* file) : file_(file) {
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
  // 1 read, 0 the file ends inside the field, -1 a length that cannot be.
  int Text(std::string& text) {
    int32_t length = 0;
    if (!Int(length)) return 0;
    if (length < 0 || static_cast<uint32_t>(length) > kMaxArchiveText) return -1;
    if (static_cast<uint64_t>(length) > left_) return 0;
    text.resize(static_cast<size_t>(length));
    if (length > 0 && std::fread(text.data(), 1, text.size(), file_) != text.size()) return 0;
    left_ -= static_cast<uint64_t>(length);
    return 1;
  }

 private:
  std::FILE* file_;
  uint64_t left_ = 0;
};

// 1 a record, 0 the file ended cleanly before it, -2 the file ends inside it, -1 a
// record that cannot be.
int ReadRecord(ArchiveReader& in, ArchiveRecord& r) {
  if (in.Left() == 0) return 0;
  const auto text = [&in](std::string& t) { return in.Text(t); };
  int got = text(r.source);
  if (got <= 0) return got < 0 ? -1 : -2;
  for (std::string* field : {&r.review}) {
    got = text(*field);
    if (got <= 0) return got < 0 ? -1 : -2;
  }
  if (!in.Int(r.date)) return -2;
  for (std::string* field : {&r.title, &r.url, &r.section, &r.text}) {
    got = text(*field);
    if (got <= 0) return got < 0 ? -1 : -2;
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

void AppendArchiveRecord(std::string& out, const ArchiveRecord& r) {
  PutText(out, r.source);
  PutText(out, r.review);
  PutInt(out, r.date);
  PutText(out, r.title);
  PutText(out, r.url);
  PutText(out, r.section);
  PutText(out, r.text);
  PutInt(out, r.relevance);
  PutInt(out, r.read);
}

int32_t ArchiveDate(int64_t date, int& clamped) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  if (date < lo || date > hi) {
    ++clamped;
    return static_cast<int32_t>(date < lo ? lo : hi);
  }
  return static_cast<int32_t>(date);
}

int CheckTextMemo(const std::string& memo, size_t cap, size_t* inflated) {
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
    if (!Bunzip2Buffer(memo.data() + p, memo.size() - p, plain, cap, &code)) return code == -101 ? -1 : 0;
    *inflated = plain.size();
  }
  return 1;
}

bool IsReadableTextMemo(const std::string& memo) {
  size_t inflated = 0;
  return CheckTextMemo(memo, kMaxArchiveText, &inflated) == 1;
}

ArchiveExportResult WriteArchiveRecords(std::FILE* file, ExportRowSource& rows,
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
      if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        result.ok = false;
        result.error = std::strerror(errno);
        return result;
      }
      ++result.records;
    }
  }
  if (std::fflush(file) != 0) {
    result.ok = false;
    result.error = std::strerror(errno);
  }
  return result;
}

ArchiveExportResult ExportViewArticles(std::FILE* file, int32_t filterId, int32_t reviewId) {
  CQueryLock lock(true);
  const std::vector<ExportSelection> walks = SelectFilterReviews(filterId, reviewId);
  ExportRowWalk rows;
  return WriteArchiveRecords(file, rows, walks);
}

ArchiveExportResult ExportReviewArticles(std::FILE* file, int32_t reviewId, int year, int month, int day) {
  const ExportSelection walk{reviewId, GetQueryName(reviewId), ReviewDateExpression(reviewId, year, month, day)};
  ExportRowWalk rows;
  return WriteArchiveRecords(file, rows, {walk});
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

using RecordDigest = std::array<unsigned char, 32>;

// SHA-256 of the record: its fields but the text in the file's layout, then the text.
RecordDigest DigestOf(const ArchiveRecord& r) {
  ArchiveRecord head = r;
  head.text.clear();
  std::string bytes;
  AppendArchiveRecord(bytes, head);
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Failure(ArchiveImportResult::kNoFile, "Impossibile aprire il file " + path + ".", 0);
  CCBArticle& table = database.articles;
  if (!table.Open(0)) {
    std::fclose(file);
    return Failure(ArchiveImportResult::kNoTable, "Impossibile aprire l'archivio degli articoli.", 0);
  }
  table.skipText = false;
  table.rawText = true;
  ArchiveReader in(file);
  ImportProgress progress(run.progress, pass, in.Left());
  const uint64_t maxInflated = run.maxInflated > 0 ? run.maxInflated : ArchiveMaxInflated();
  uint64_t inflated = 0;
  if (pass == 0) state.checked.clear();
  ArchiveImportResult result;
  // A write pass that stops says how many articles it added before.
  const auto stopWriting = [&](ArchiveImportResult::Outcome outcome, const std::string& why) {
    result = Failure(outcome, why + " " + ImportedText(result.imported), result.records);
    result.imported = result.records;
  };
  ArchiveRecord r;
  for (;;) {
    if (progress.Cancelled()) {
      if (pass == 1) stopWriting(ArchiveImportResult::kCancelled, "Importazione annullata.");
      else result.outcome = ArchiveImportResult::kCancelled;
      break;
    }
    const int got = ReadRecord(in, r);
    progress.Show(in.Left());
    if (pass == 1) {
      // Only the records the check pass read, in its order, and all of them.
      const size_t at = static_cast<size_t>(result.records);
      const bool same = got == 1 ? at < state.checked.size() && DigestOf(r) == state.checked[at]
                                 : got == 0 && at == state.checked.size();
      if (!same) {
        stopWriting(ArchiveImportResult::kChanged, "Il file di archivio \xe8 cambiato durante l'importazione.");
        break;
      }
      if (got == 0) break;
    }
    if (got == 0) break;
    if (got == -2) {
      result = Failure(ArchiveImportResult::kIncomplete,
                       "Il file di archivio \xe8 incompleto: finisce dentro l'articolo " +
                           std::to_string(result.records + 1) + ". Nessun articolo \xe8 stato importato.",
                       result.records);
      break;
    }
    if (pass == 0) {
      size_t size = 0;
      const uint64_t left = maxInflated - inflated;
      const int readable = got == 1 ? CheckTextMemo(r.text, static_cast<size_t>(std::min<uint64_t>(left, kMaxArchiveText)), &size) : 0;
      if (readable < 0 && left < kMaxArchiveText) {
        result = Failure(ArchiveImportResult::kTooLarge,
                         "I testi degli articoli del file di archivio, decompressi, superano in tutto " +
                             std::to_string(maxInflated >> 20) + " MB (articolo " + std::to_string(result.records + 1) +
                             "). Nessun articolo \xe8 stato importato.",
                         result.records);
        break;
      }
      if (readable != 1) {
        result = Failure(ArchiveImportResult::kBadRecord,
                         "L'articolo " + std::to_string(result.records + 1) +
                             " del file di archivio non \xe8 valido. Nessun articolo \xe8 stato importato.",
                         result.records);
        break;
      }
      inflated += size;
      state.checked.push_back(DigestOf(r));
    }
    int32_t reviewId = 0;
    if (auto it = state.names.find(r.review); it != state.names.end()) {
      reviewId = it->second;
    } else if (auto known = state.answers.find(r.review); known != state.answers.end()) {
      reviewId = known->second;
    } else {
      const int chosen = state.choices.empty() ? -1 : prompts.ChooseReview(r.review, r.title, r.source, state.choices);
      if (chosen < 0 || static_cast<size_t>(chosen) >= state.choices.size()) {
        if (pass == 1) stopWriting(ArchiveImportResult::kCancelled, "Importazione annullata.");
        else result.outcome = ArchiveImportResult::kCancelled;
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
  table.rawText = false;
  table.Close();
  std::fclose(file);
  return result;
}

ArchiveImportResult ImportArchive(const std::string& path, ArchiveImportState& state, CCBData& database,
                                  Prompts& prompts, const ArchiveImportRun& run) {
  ArchiveImportResult checked = ImportArticles(path, state, 0, database, prompts, run);
  if (checked.outcome != ArchiveImportResult::kDone) return checked;
  return ImportArticles(path, state, 1, database, prompts, run);
}

}  // namespace cv
