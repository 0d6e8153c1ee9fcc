// The article archive file (".cva"): stored articles written out and read back into
// the article table, in the same or another installation, each assigned on import to
// a review of the importing installation by its review's name.
//
// The file is a sequence of records up to its end, without header, count or trailer.
// Integers are 32-bit signed little-endian; a text is a 32-bit length and that many
// bytes of code page 1252. A record: source, review name, date (seconds since 1970),
// title, address, section, the TEXT memo exactly as the table stores it, relevance,
// read.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export/jobs/export_walk.h"
#include "platform/files.h"
#include "store/input_limits.h"

namespace cv {

class CCBData;
class Prompts;
class WaitWindow;

struct ArchiveRecord {
  std::string source;
  std::string review;
  int32_t date = 0;
  std::string title;
  std::string url;
  std::string section;
  std::string text;  // the TEXT memo as stored
  int32_t relevance = 0;
  int32_t read = 0;
  bool operator==(const ArchiveRecord&) const = default;
};

// Appends the record's bytes.
void AppendArchiveRecord(std::string& out, const ArchiveRecord& record);

// A date of the table as the file's 32-bit field: dates before December 1901 or after
// January 2038 are clamped to the nearest one the field holds, and `clamped` counts it.
int32_t ArchiveDate(int64_t date, int& clamped);

struct ArchiveExportResult {
  bool ok = true;
  int error = 0;         // the file could not be written: the system's reason (errno)
  int records = 0;
  int clampedDates = 0;  // dates outside the field's range, written clamped
};

// Writes the records of `walks` (each walk's review name goes into its records) into
// the file; a refused write ends it with the reason.
ArchiveExportResult WriteArchiveRecords(FileReplacement& file, ExportRowSource& rows,
                                        const std::vector<ExportSelection>& walks);
// The records of a filter (review `reviewId`, -1 for all its reviews), under the
// review list's read lock, into `target`. The file is written beside it and takes its
// place only when whole: on any failure a file that was there stays as it was and no
// new one is left.
ArchiveExportResult ExportViewArticles(const std::string& target, int32_t filterId, int32_t reviewId);
// The records of a review node (year, month and day 0) or of one of its date nodes,
// into `target` in the same way; review id 0 is every article, with empty review names.
ArchiveExportResult ExportReviewArticles(const std::string& target, int32_t reviewId, int year, int month, int day);

// The digests of the records a check pass read, in file order, for the write pass to
// compare each record with as it reads it again. They go in slices into a temporary
// file of their own (in the folder of temporary files, without a name), so that the
// memory an import takes stays the same whatever number of records its file holds;
// where that file cannot be made or written, the rest stay in memory.
class CheckedDigests {
 public:
  using Digest = std::array<unsigned char, 32>;
  // Digests kept in memory before they go to the file, and read back at a time.
  static constexpr size_t kSlice = 2048;

  CheckedDigests() = default;
  ~CheckedDigests();
  CheckedDigests(CheckedDigests&& other) noexcept;
  CheckedDigests& operator=(CheckedDigests&& other) noexcept;
  CheckedDigests(const CheckedDigests&) = delete;
  CheckedDigests& operator=(const CheckedDigests&) = delete;

  void Clear();
  void Add(const Digest& digest);
  size_t Count() const { return count_; }
  // Whether digest number `at` (from 0) is `digest`; false past the last one or when
  // it cannot be read back. Cheapest asked in file order.
  bool Matches(size_t at, const Digest& digest);
  // Digests held in memory now (for tests: at most two slices while the file works).
  size_t InMemory() const { return tail_.size() + read_.size(); }

 private:
  void WriteTail();

  int fd_ = -1;
  bool fileFailed_ = false;
  size_t count_ = 0;
  size_t inFile_ = 0;            // digests [0, inFile_) are in the file
  std::vector<Digest> tail_;     // digests [inFile_, count_)
  std::vector<Digest> read_;     // digests [readFirst_, readFirst_ + read_.size()) read back
  size_t readFirst_ = 0;
};

// What an import knows of review names: the review list's names with their ids (of two
// equal names the later wins) and the user's answers for names the list lacks.
struct ArchiveImportState {
  std::map<std::string, int32_t> names;
  std::map<std::string, int32_t> answers;
  // The names of the review list, in its order, for the question.
  std::vector<std::string> choices;
  // The digest of each record the check pass read, in file order: the write pass
  // takes a record only when it is the one that was checked, so no memo is inflated
  // twice and a file changed in between is noticed.
  CheckedDigests checked;
};
// The state from the review list (under its read lock).
ArchiveImportState ArchiveImportStateFromReviews();

struct ArchiveImportResult {
  enum Outcome { kDone, kCancelled, kIncomplete, kBadRecord, kNoFile, kNoTable, kWriteFailed, kTooLarge, kChanged };
  Outcome outcome = kDone;
  // For the user; empty only for a cancel before anything was written. A write pass
  // says how many articles it added, also when it stops early.
  std::string message;
  int records = 0;   // records checked (pass 0) or imported (pass 1)
  int imported = 0;  // articles added to the table (pass 1)
};

// How an import runs: its progress and cancel, and the bound on what its memos
// inflate to in all.
struct ArchiveImportRun {
  WaitWindow* progress = nullptr;  // progress bar and "Annulla"; null: none
  uint64_t maxInflated = 0;        // 0: ArchiveMaxInflated()
};

// The file is opened only when it is a regular file (never waiting on a FIFO); else
// kNoFile with the reason in words. Pass 0 reads the whole file, checks every record
// (lengths within the bytes left and kMaxArchiveText; an address, a title or a text:
// a record with none of them is damage, such as a file of zeros; the TEXT memo
// readable within kMaxArchiveText and within what is left of the archive's
// inflation bound, kTooLarge past either: see IsReadableTextMemo), keeps each
// record's digest in `state` and asks about every review name it cannot resolve,
// through `prompts`; nothing is written. A file without records ends pass 0 kDone
// with a message that it holds no article. Pass 1 appends the records to the article
// table of `database` and asks nothing new; a record that is not the one pass 0
// checked (the file changed) ends it with kChanged, the articles added until then
// staying in the table; done, its message says how many articles it took in. Pass 1
// is meant only after a pass 0 that ended kDone. Both passes stop when a cancel is
// requested, which they ask between records, between the 1 MB slices of a long text
// and while a memo inflates.
ArchiveImportResult ImportArticles(const std::string& path, ArchiveImportState& state, int pass, CCBData& database,
                                   Prompts& prompts, const ArchiveImportRun& run = {});

// Both passes (the second only when the first found records); the number of
// articles imported is in the result.
ArchiveImportResult ImportArchive(const std::string& path, ArchiveImportState& state, CCBData& database,
                                  Prompts& prompts, const ArchiveImportRun& run = {});

// True when the TEXT memo is one the table can read: a bzip2 payload must decompress
// whole within kMaxArchiveText bytes (below the table's own cap).
bool IsReadableTextMemo(const std::string& memo);
// What the checks below give when they were asked to stop.
inline constexpr int kArchiveStopped = -3;
// The same within `cap` bytes: 1 readable (`inflated` receives the size of its
// bzip2 payload once decompressed, 0 for a plain one), 0 not readable, -1 the payload
// would inflate past `cap`, kArchiveStopped when `stop` (asked now and then while the
// payload inflates) said to stop.
int CheckTextMemo(const std::string& memo, size_t cap, size_t* inflated, const std::function<bool()>& stop = {});

}  // namespace cv
