#include "app/startup_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "platform/string_table.h"
#include "platform/xbase/write_seam.h"
#include "store/archive_access.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/table_repair.h"

namespace cv {
namespace {

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

void CompactSmallTables(CCBData& db) {
  // A swap a repair left pending is completed first; a table whose swap still cannot
  // be completed does not open, and its check says why.
  FinishPendingSwap(db.dataFolder);
  CCBFile* tables[] = {&db.queries, &db.queryStrings, &db.sections, &db.papers,
                       &db.qviews,  &db.views,        &db.rss,      &db.urls};
  for (CCBFile* t : tables) {
    if (!t->Open(0)) continue;
    int rc = t->table()->Pack(nullptr);
    if (rc == 0) rc = t->table()->CompressMemo(nullptr);
    int error = t->table()->SystemError();
    // A close that the disk refused names the table and the reason itself.
    const bool closed = t->CloseTable();
    if (!closed && rc == 0) {
      rc = t->last_error();
      error = xbase::io::LastSystemError();
    }
    t->Close();
    if (rc != 0 && (error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS)) {
      // The disk refuses writes: it refuses them for the tables after this one too. They
      // stay as they are (the new files are written beside them) and the log says so once.
      LogLine(closed ? "the small tables are not compacted: the table " + t->TableName() + " was refused a write (" +
                           std::strerror(error) + ")"
                     : std::string("the small tables are not compacted: the disk refuses their writes"));
      return;
    }
  }
}

bool UpgradeDatabaseWithWait(CCBArticle& articles, Prompts& prompts) {
  bool ok = false, pending = false;
  RunWithWait(prompts, WaitKind::kUpgrade, LoadResString(kTextUpgrading), [&](WaitWindow& wait) {
    wait.ShowProgress();
    WaitProgress progress(wait);
    ok = articles.UpgradeTable(&progress, &pending);
  });
  if (!ok)
    LogLine(pending ? "the conversion of the article table stopped while its copy took the table's place: "
                      "the next start puts the copy in its place"
                    : "the conversion of the article table failed; it is offered again at the next start");
  return ok;
}

bool CheckTableUpgrade(CCBArticle& articles, Prompts& prompts) {
  // A swap left pending is completed first: the table then has its copy's layout. One
  // that still cannot be completed is said by the table's check, which stops the start.
  const std::string path = articles.GetPath();
  if (!FinishPendingSwapOf(path.substr(0, path.rfind('/') + 1), articles.TableName())) return true;
  const int fields = CCBFile::ReadFieldCount(xbase::Table::ResolveFile(path, ".DBF"));
  if (fields != 11 && fields != 13) return true;
  return prompts.OfferUpgrade([&] { return UpgradeDatabaseWithWait(articles, prompts); }) == kAnswerOk;
}

bool CheckAndRepairTable(CCBFile& table, Prompts& prompts, std::string* writesRefused) {
  const std::string path = table.GetPath();
  const bool readOnly = ArchiveReadOnly();
  if (!readOnly) FinishPendingSwap(path.substr(0, path.rfind('/') + 1));
  // A table that is partly the copy of a repair whose swap cannot be completed now is
  // neither opened nor repaired (a repair would take the copy for damage and lose it):
  // the start says so and stops, and a start that can rename completes the swap.
  if (std::string text; SwapStillPending(table, !readOnly, &text)) {
    MessageRequest box;
    box.text = text;
    box.icon = PromptIcon::kStop;
    prompts.Message(box);
    return false;
  }
  const std::string dbf = xbase::Table::ResolveFile(path, ".DBF");
  const std::string cdx = xbase::Table::ResolveFile(path, ".CDX");
  if (Exists(cdx)) {
    // A data file the user may not write is checked by reading it.
    const int readShared = !readOnly && ::access(dbf.c_str(), W_OK) == 0 ? 0 : 1;
    if (table.Open(readShared)) {
      table.Close();
      return true;
    }
    // The disk refused the writes of the repair the table needs: asking the user to
    // repair it again would fail the same way. While it reads, the archive is read.
    if (const int refused = table.repair_refused(); refused != 0 && table.Open(1)) {
      table.Close();
      LogLine("the table " + table.TableName() + " cannot be repaired now (" + std::strerror(refused) +
              "): it is only read");
      if (writesRefused) *writesRefused = std::strerror(refused);
      return true;
    }
  }
  // The table itself may be sound: what stands in its lock file's place is named, and
  // nothing is repaired.
  if (table.last_error() == kErrTableLock) {
    MessageRequest box;
    box.text = TableLockRefusalText(table.LockFile(), table.lock_reason());
    box.icon = PromptIcon::kStop;
    prompts.Message(box);
    return false;
  }
  // Nothing can be made or repaired in an archive that may only be read: a missing
  // table reads as empty, a damaged one ends the start as it would after a repair that
  // failed.
  if (readOnly && !Exists(dbf)) {
    LogLine("the table " + table.TableName() + " is missing from the read-only archive: it reads as empty");
    return true;
  }
  if (readOnly) {
    MessageRequest box;
    box.text = LoadResString(kTextArchiveCorrupt);
    box.icon = PromptIcon::kStop;
    prompts.Message(box);
    return false;
  }
  // Nothing of the table to lose: it is made new without asking.
  if (!Exists(dbf)) return table.Create();
  if (prompts.CorruptTable() != kCorruptProceed) return false;
  int refused = 0;
  RepairStop stop = RepairStop::kNone;
  bool repaired = false;
  RunWithWait(prompts, WaitKind::kRepair, "", [&](WaitWindow& wait) {
    wait.ShowProgress();
    WaitProgress progress(wait);
    repaired = RepairTable(table, &progress, &refused, &stop);
  });
  // A repair that stopped says so, and how it left the table.
  if (!repaired) LogRepairStop(table, refused, stop);
  // A swap left half done is not opened: the next start completes it first.
  if (stop != RepairStop::kPending && table.Open(0)) {
    table.Close();
    return true;
  }
  MessageRequest box;
  // A repair the disk refused says so: the user is not sent to support for a disk
  // fault, and the table was left as it was.
  if (table.last_error() == kErrTableLock) box.text = TableLockRefusalText(table.LockFile(), table.lock_reason());
  else box.text = RepairStopText(table, refused, stop);
  box.icon = PromptIcon::kStop;
  prompts.Message(box);
  return false;
}

bool CloseDatabaseWithWait(std::unique_ptr<CCBData>& db, Prompts& prompts,
                           const std::function<void()>& saveClassifier, const CompactionEnv& modifiers) {
  if (!db) return true;
  bool compacted = true;
  // The close compacts by this copy of the counter and resets it when it compacts.
  int32_t counter = g_Settings.deletedArticles;
  RunWithWait(prompts, WaitKind::kClosing, "", [&](WaitWindow& wait) {
    WaitProgress progress(wait);
    db->deletionCounter = &counter;
    db->closeEnv = modifiers;
    db->closeUi.status = [&wait](const std::string& text) { wait.SetStatus(text); };
    db->closeUi.showProgress = [&wait] { wait.ShowProgress(); };
    db->closeUi.progress = &progress;
    db->closeUi.failed = [&compacted](const std::string&) { compacted = false; };
    if (saveClassifier) saveClassifier();
    db.reset();
  });
  g_Settings.deletedArticles = counter;
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "nArticleDeteles", static_cast<uint32_t>(counter));
  return compacted;
}

}  // namespace cv
