// Upgrade and repair of tables through a scratch table: the rebuilt copy is written
// next to the table, then put in its place. Both procedures run headless (the
// start-up shows their windows) and report progress through a ProgressSink.
//
// The scratch table of table T is "CBTEMP_T": a repair holds T's writer side, so no
// two rebuilds ever share a scratch table, also when two processes rebuild two tables
// of one folder at once. A rebuild that does not complete removes its scratch table,
// unless its swap has begun (see below).
//
// Nothing is written over the table before its copy is complete and synced; putting
// the scratch table in place never deletes the good files first: a marker file
// "CBTEMP_T.SWP" names the table, the copy's files are renamed over the table's
// (index, memo, data file last), and the marker goes. A crash or a refused rename at
// any point leaves either the old table or, through the marker, a swap that
// FinishPendingSwap completes at the next check. Until then nothing opens, repairs or
// makes anew the table the marker names, and nothing deletes its copy.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/xbase/xbase.h"
#include "store/cb_article.h"

namespace cv {

// Texts of the repair prompt (dialog 349) in the string table.
inline constexpr int kCorruptTextTitle = 34901;    // "Attenzione"
inline constexpr int kCorruptTextHeading = 34902;  // "L'archivio è corrotto"
inline constexpr int kCorruptTextLead = 34903;
inline constexpr int kCorruptTextPoint1 = 34904;
inline constexpr int kCorruptTextPoint2 = 34905;
inline constexpr int kCorruptTextPoint3 = 34906;
inline constexpr int kCorruptTextProceed = 34907;  // "Procedi"
inline constexpr int kCorruptTextExit = 34908;     // "Esci"
inline constexpr int kCorruptProceed = 1;
inline constexpr int kCorruptExit = 2;

// The scratch table of table `name` ("CBTEMP_" + name).
std::string TempTableName(const std::string& name);
// Puts the scratch table of `name` in `folder` (ending with a separator) in its place.
// On failure, `pending` (when given) says whether the swap had begun: its marker
// written, so the scratch table must stay for FinishPendingSwap to complete it.
bool PutTempInPlace(const std::string& folder, const std::string& name, bool* pending = nullptr);
// Completes every swap of the folder that a crash interrupted (also one that an older
// version left through "CBTEMP.SWP"); true when none was pending or all are done.
bool FinishPendingSwap(const std::string& folder);
// Whether a marker in the folder names a swap of table `name` that is not complete:
// the table's files may be partly its copy's, so the table is neither read nor written,
// and the copy is kept, until FinishPendingSwap completes it.
bool SwapPending(const std::string& folder, const std::string& name);
// Completes the pending swap of table `name` (true also when none is pending); when a
// rename is refused, `error` (when given) gets the system's reason.
bool FinishPendingSwapOf(const std::string& folder, const std::string& name, int* error = nullptr);
// Deletes the .DBF, .CDX and .FPT files of the scratch table of `name` in the folder,
// unless a pending swap still needs them.
void DeleteTempTable(const std::string& folder, const std::string& name);

// The header a data file ought to have by its table's field specs, for a data file
// whose own header no longer opens: made apart, never written over the file (the
// records are read through it, see xbase::OpenOptions::header). Records are not moved:
// it suits a file whose header had the same number of fields.
class CDbfFile {
 public:
  CDbfFile() = default;
  virtual ~CDbfFile() { Close(); }
  CDbfFile(const CDbfFile&) = delete;
  CDbfFile& operator=(const CDbfFile&) = delete;

  // Opens path + ".DBF" (any letter case) for reading and takes its size and the header
  // length it gives; false (the system's reason kept for the repair's caller) when it
  // cannot be read.
  bool Open(const std::string& path);
  // The fields; those `binary` names are marked as holding bytes, as the table makes
  // them.
  bool SetFields(const FieldSpec* specs, int count, const std::function<bool(std::string_view)>& binary = {});
  int RecordLength() const;
  // The header: version, today's date, the record count the file's length gives, the
  // lengths, the structural-index flag, the descriptors and the end mark; false
  // without fields or a file, or for a file shorter than the header.
  bool MakeHeader(std::string& header) const;
  void Close();

 private:
  uint64_t size_ = 0;
  std::vector<unsigned char> oldHead_;  // the file's first 32 bytes
  int fd_ = -1;
  std::string path_;
  const FieldSpec* specs_ = nullptr;
  int count_ = 0;
  std::vector<unsigned char> descriptors_;
};

// How a repair that did not complete left the table.
enum class RepairStop {
  kNone,       // the repair completed
  kUntouched,  // nothing of the table was changed (its scratch table is gone)
  kPending,    // the copy was complete but its swap, begun, could not end: the next check ends it
  kLocked,     // the table's lock could not be had: nothing was read or changed
};

// Rebuilds the wrapper's table through its scratch table: records marked deleted are
// dropped, the index is built again from the wrapper's tags; a data file whose header
// does not open is read through the header its field specs give (CDbfFile), which is
// never written over it. Nothing is written over the table until its copy is complete
// and synced. The engine's repair tolerance (record count from the file length) is on
// while it runs. Progress: Range(0, n/100), then n/100-steps.
// The writer side of the table's lock is held from the first read to the rename.
// When the disk refused one of the repair's reads or writes, `refusedWrite` receives
// the system's reason (ENOSPC, EDQUOT, EIO, EROFS); 0 for any other outcome. `stop`
// says how a repair that failed left the table.
bool RepairTable(CCBFile& wrapper, xbase::ProgressSink* progress = nullptr, int* refusedWrite = nullptr,
                 RepairStop* stop = nullptr);
// The same for a caller that holds the writer side already.
bool RepairTableLocked(CCBFile& wrapper, xbase::ProgressSink* progress, int* refusedWrite = nullptr,
                       RepairStop* stop = nullptr);
// The box after a repair the disk refused: the reason in words, and that the archive
// was left as it was.
std::string RepairRefusedText(int error);
// The box after a repair that stopped once its copy was being put in place: the next
// start completes it.
std::string RepairPendingText();
// The log line of a repair that stopped (the disk's reason when it refused, the lock
// file when it could not be had, and how the table was left), and the box for a table
// that stays unusable after it: the disk's refusal, the lock, the swap the next start
// completes, or a damage the repair could not read past.
void LogRepairStop(const CCBFile& table, int refused, RepairStop stop);
std::string RepairStopText(const CCBFile& table, int refused, RepairStop stop);
// A swap of the wrapper's table that a marker names and that cannot be completed now
// (a rename refused again, or `mayRename` false: an archive this process may only
// read): true, with the log line said and the box's text in `box`. False when no swap
// of the table is pending; one that can be completed is completed here.
bool SwapStillPending(const CCBFile& table, bool mayRename, std::string* box);
// The repair of what a writer that ended in the middle of a change can have left: the
// data file's record count is taken from its length and the index is built anew from
// the records beside the old one and renamed over it; the data and memo files are
// not copied. For a caller that holds the writer side. 0, or the engine's code: a
// write failure (the disk refused the new index) leaves everything as it was, any
// other code says the data file itself does not open and needs RepairTableLocked.
int RepairIndexLocked(CCBFile& wrapper);

// What CheckAndRepair asks of the application shell.
struct RepairUi {
  // The upgrade question and upgrade of an old layout (true: go on).
  std::function<bool(CCBArticle&)> offerUpgrade;
  // The repair prompt: kCorruptProceed or kCorruptExit.
  std::function<int()> corruptPrompt;
  // A message box with the error icon.
  std::function<void(const std::string&)> errorBox;
  xbase::ProgressSink* progress = nullptr;
  std::atomic<bool>* databaseBusy = nullptr;
};

// Makes sure the article-shaped table the wrapper points at exists and opens,
// repairing it with the user's consent; false when it stays unusable.
bool CheckAndRepair(CCBArticle& articles, const RepairUi& ui);

}  // namespace cv
