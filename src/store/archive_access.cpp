/*
 * Finds out by trying whether an archive folder can be changed, and keeps the process-wide
 * read-only state from which the message texts are built. ArchiveWritable only reports its
 * finding; the state changes through SetArchiveReadOnly alone. Reason and errno are stored
 * together under one mutex, and a non-empty reason is what counts as read-only.
 */
#include "store/archive_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "platform/string_table.h"
#include "platform/xbase/dbf.h"
#include "store/cb_article.h"

namespace cv {

namespace {

std::mutex g_mutex;
std::string g_reason;
int g_error = 0;

// Each value takes the first "%s" still left, so arguments go in text order; values without a
// place are dropped.
std::string Fill(std::string text, const std::string& a, const std::string& b = "") {
  for (const std::string& value : {a, b}) {
    const size_t at = text.find("%s");
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
  }
  return text;
}

bool Refused(std::string* reason, int error, int* out) {
  if (reason) *reason = std::strerror(error);
  if (out) *out = error;
  return false;
}

bool Probe(const std::string& folder, std::string* reason, int* error) {
  // A file of our own made and removed: the folder takes new files (the engine's
  // temporary files, the scratch tables of a repair, the settings files).
  std::string probe;
  const int fd = CreateExclusiveFile(folder, ".clipvane-write-", ".tmp", probe);
  // A failure that left no errno is reported as EACCES, since the text for 0 would not name an
  // error.
  if (fd < 0) return Refused(reason, errno != 0 ? errno : EACCES, error);
  ::close(fd);
  ::unlink(probe.c_str());
  // The tables there take changes.
  static const char* const kTables[] = {kArticlesTable, "QUERIES", "QUERYSTR", "VIEWS", "QVIEWS",
                                        "SECTIONS",     "PAPERS",  "URLS",     "RSS"};
  for (const char* table : kTables) {
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
      const std::string file = xbase::Table::ResolveFile(folder + table, ext);
      if (!FileExists(file)) continue;
      std::string why;
      const int t = OpenRegularFile(file, O_RDWR, why);
      if (t < 0) {
        // Only these errors make the archive unwritable; a table that fails to open for another
        // reason is passed over like a missing one.
        if (errno == EACCES || errno == EROFS || errno == EPERM) return Refused(reason, errno, error);
        continue;
      }
      ::close(t);
    }
  }
  return true;
}

}  // namespace

bool ArchiveWritable(const std::string& folder, std::string* reason) {
  int error = 0;
  // Probe joins folder and table name directly, so "/data" becomes "/data/" to give
  // "/data/QUERIES"; an empty folder stays empty instead of turning into the root.
  const std::string f = !folder.empty() && folder.back() != '/' ? folder + "/" : folder;
  return Probe(f, reason, &error);
}

void SetArchiveReadOnly(const std::string& reason, int error) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_reason = reason;
  if (error == 0 && !reason.empty()) {
    // The system's words name their errno; any other reason stands for a refused access.
    error = EACCES;
    for (const int known : {EROFS, EIO, ENOSPC, EDQUOT})
      if (reason == std::strerror(known)) error = known;
  }
  // An empty reason drops any errno passed with it, so a writable archive reports 0.
  g_error = reason.empty() ? 0 : error;
}

bool ArchiveReadOnly() {
  std::lock_guard<std::mutex> g(g_mutex);
  return !g_reason.empty();
}

std::string ArchiveReadOnlyReason() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_reason;
}

int ArchiveReadOnlyError() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_error;
}

std::string ArchiveReadOnlyNotice(const std::string& folder) {
  return Fill(LoadResString(kTextArchiveOpenedReadOnly), folder, ArchiveReadOnlyReason());
}

std::string ArchiveReadOnlyRefusal() { return Fill(LoadResString(kTextArchiveReadOnlyRefusal), ArchiveReadOnlyReason()); }

}  // namespace cv
