/*
 * Adapts the start-up road's requests to the local file system, the global settings records, the
 * machine and the data folder's tables. Most settings and file methods forward straight to the
 * store or platform function that does the work. The table steps share the one database object in
 * db_: Open creates it, the later steps dereference it without a test, and CloseWithWait gives it
 * up. The steps that open tables here hold the shared tables mutex from before the open until
 * after the close, so the record position and field values they use stay theirs.
 */
#include "app/store_ports.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <mutex>
#include <vector>

#include "app/app_services.h"
#include "app/startup_checks.h"
#include "export/default_templates.h"
#include "net/net_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "platform/string_table.h"
#include "reviews/review_tables.h"
#include "store/archive_access.h"
#include "store/clock.h"
#include "store/locale_date.h"
#include "store/options_data.h"
#include "store/path_search.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/table_repair.h"
#include "store/timer_data.h"

namespace cv {

// ---- file system ----

int64_t LocalFileSystem::FreeMegabytes(const std::string& path) {
  // The folder may not exist yet: its nearest existing parent is on the same file
  // system it will be made on.
  std::string probe = path;
  while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
  struct stat st {};
  while (::stat(probe.c_str(), &st) != 0) {
    // Each pass drops the last component: for a missing "/home/u/new/data" it tries "/home/u/new",
    // then "/home/u". A relative name with no slash left has no parent to try and gives -1.
    const size_t slash = probe.rfind('/');
    if (slash == std::string::npos) return -1;
    probe = slash == 0 ? "/" : probe.substr(0, slash);
  }
  struct statvfs vfs {};
  if (::statvfs(probe.c_str(), &vfs) != 0) return -1;
  // f_bavail counts the blocks open to an unprivileged user, in units of f_frsize. The product is
  // formed in 64 bits and shifted down to whole MiB: 512000 blocks of 4096 bytes give 2000.
  return static_cast<int64_t>((static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize) >> 20);
}

int64_t LocalFileSystem::FileMegabytes(const std::string& path) {
  std::string file = path;
  const size_t dot = path.rfind('.');
  // The dot counts as an extension only when no slash follows it. "/data.d/ARTICLES" is therefore
  // looked up as it stands, while "/data/ARTICLES.FPT" is split into "/data/ARTICLES" and ".FPT"
  // for ResolveFile.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos)
    file = xbase::Table::ResolveFile(path.substr(0, dot), path.substr(dot));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  // Rounds down, so a file under 1 MiB gives 0 just as a missing one does.
  return static_cast<int64_t>(st.st_size) >> 20;
}

PathKind LocalFileSystem::KindOf(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder. Any failure counts as
  // missing, a dangling link or a refused search permission included.
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

bool LocalFileSystem::MakeFolder(const std::string& path) { return MakeDirs(path, 0700); }

void LocalFileSystem::InstallDefaultTemplates(const std::string& dataFolder) {
  // The call returns the paths it could not write; they are only logged, and the start goes on.
  for (const std::string& path : cv::InstallDefaultTemplates(dataFolder))
    LogLine("the page template " + path + " could not be written");
}

bool LocalFileSystem::CanWrite(const std::string& folder, std::string* reason) {
  return ArchiveWritable(folder, reason);
}

// ---- settings ----

void StoreSettings::LoadOptions() { g_Options.Load(); }
void StoreSettings::SaveOptions() { g_Options.Save(); }
void StoreSettings::LoadRegistrySettings() { cv::LoadRegistrySettings(); }

void StoreSettings::ApplyNetworkSettings() {
  // The options record supplies the proxy values in `base`, which LoadNetSettings receives
  // together with the registry store before the result is applied.
  NetSettings base;
  base.proxy.useProxy = g_Options.useProxy != 0;
  base.proxy.host = g_Options.proxyHost;
  base.proxy.port = g_Options.proxyPort;
  ApplyNetSettings(LoadNetSettings(SettingsStore::ForRoot(RegRoot::CurrentUser), base));
}

int StoreSettings::OptionsVersion() { return g_Options.optionsVersion; }
void StoreSettings::SetOptionsVersion(int version) { g_Options.optionsVersion = version; }
void StoreSettings::SetAccountKey(const std::string& key) { g_Options.accountKey = key; }
void StoreSettings::SetUserId(int32_t id) { g_Options.userId = id; }
bool StoreSettings::AutomaticRuns() { return g_Options.autoDownload != 0; }

void StoreSettings::SetPrintChoice(int32_t review, int32_t filter) {
  g_Options.printQuery = review;
  g_Options.printView = filter;
}

int32_t StoreSettings::PrintViewValue() { return g_Options.printView; }

std::string StoreSettings::ReadString(const std::string& name) {
  return ReadRegistryString(RegRoot::CurrentUser, kProductKey, name);
}

uint32_t StoreSettings::ReadDword(const std::string& name, uint32_t defaultValue) {
  return ReadRegistryDword(RegRoot::CurrentUser, kProductKey, name, defaultValue);
}

void StoreSettings::WriteDword(const std::string& name, uint32_t value) {
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, name, value);
}

void StoreSettings::InitLocaleDates() { InitItalianDateFormats(); }
void StoreSettings::LoadSchedule() { g_Timer.Load(); }
void StoreSettings::CleanTempFiles() { cv::CleanTempFiles(); }

// ---- machine ----

uint64_t LocalMachine::TotalPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 for a value it cannot tell; the result is then 0, meaning unknown.
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

bool LocalMachine::MailClientAvailable() { return !FindFileOnPath("xdg-email").empty(); }

void LocalMachine::SetUserLocale() {
  std::setlocale(LC_ALL, "");
  // Must come second: LC_ALL has just set the numeric category too, and this puts it back.
  std::setlocale(LC_NUMERIC, "C");
}

// ---- database ----

StoreDatabase::~StoreDatabase() = default;

void StoreDatabase::Open() { db_ = std::make_unique<CCBData>(DataFolder()); }

void StoreDatabase::SetReadOnly(const std::string& reason) { SetArchiveReadOnly(reason); }

CCBFile& StoreDatabase::Wrapper(Table table) {
  switch (table) {
    case kArticles: return db_->articles;
    case kQViews: return db_->qviews;
    case kPapers: return db_->papers;
    case kQueries: return db_->queries;
    case kQueryStr: return db_->queryStrings;
    case kUrls: return db_->urls;
    case kSections: return db_->sections;
    case kViews: return db_->views;
    case kRss: return db_->rss;
  }
  // Reached only by a value outside the enumeration.
  return db_->articles;
}

void StoreDatabase::CompactSmallTables() {
  std::lock_guard lock(review_store::TablesMutex());
  cv::CompactSmallTables(*db_);
}

bool StoreDatabase::CheckTableUpgrade() { return cv::CheckTableUpgrade(db_->articles, prompts_); }

bool StoreDatabase::CheckAndRepairTable(Table table, std::string* writesRefused) {
  std::lock_guard lock(review_store::TablesMutex());
  return cv::CheckAndRepairTable(Wrapper(table), prompts_, writesRefused);
}

void StoreDatabase::SetDatabaseReady() {
  db_->startupCheckDone = true;
  db_->engineReady = true;
}

void StoreDatabase::EnsureDefaultFilters() {
  std::lock_guard lock(review_store::TablesMutex());
  CCBView& v = db_->views;
  if (!v.Open(1)) {
    // It opened a moment ago in the check; a table that cannot be read is left as it is
    // rather than replaced by an empty one.
    LogLine("the filter table cannot be opened: its built-in filters are not checked");
    return;
  }
  // Without the NAME tag a seek on it cannot tell whether filters exist, so the records are walked
  // instead, up to the first undeleted one. The outcome decides between making the table anew and
  // rebuilding its index.
  bool hasNameTag = false;
  for (const auto& tag : v.TagNames()) hasNameTag = hasNameTag || tag == "NAME";
  bool live = false;
  if (hasNameTag) {
    live = v.Seek(0, "", "NAME");
  } else {
    xbase::Table& t = *v.table();
    for (long r = 1; r <= t.RecordCount() && !live; ++r) live = t.Go(r) == 0 && !t.Deleted();
  }
  // Closed before either branch, since both rework the table's files.
  v.Close();
  if (!live) {
    v.Create();
  } else if (!hasNameTag) {
    LogLine("the filter table has lost its NAME index: the index is rebuilt");
    RepairTable(v, nullptr);
  }
}

void StoreDatabase::FixReviewDates(bool limitResults) {
  std::lock_guard lock(review_store::TablesMutex());
  CCBQuery& q = db_->queries;
  if (!q.Open(0)) return;
  // Writing a record moves it in the tag: the records are found first, changed after.
  std::vector<long> records;
  q.lastRun = 0;
  for (bool row = q.Seek(0, "", "NOME"); row; row = q.Next()) records.push_back(q.RecNo());
  const time_t now = static_cast<time_t>(NowSeconds());
  for (long recno : records) {
    // Zeroed before each read so that a date left over from the previous record cannot be taken
    // for this one's.
    q.lastRun = 0;
    if (!q.Go(recno)) continue;
    bool changed = false;
    bool clearDate = false;
    // Only a date strictly later than now is dropped: with now at 1000, a lastRun of 2000 is
    // cleared and one of 1000 stays. A record with dateMode 0 keeps its date whatever it is.
    if (q.dateMode != 0 && q.lastRun > now) {
      q.dateMode = 0;
      q.lastRun = 0;
      changed = clearDate = true;
    }
    if (limitResults && q.maximum != 100) {
      q.maximum = 100;
      changed = true;
    }
    // Both corrections go out in one write, and untouched records are not written. The blanking
    // follows the write and works on the table's current record.
    if (changed) q.Update();
    // The record exchange leaves a date field alone for a time of 0: the date in the
    // future is blanked here, so that it is gone and not only switched off.
    if (clearDate) q.table()->AssignDate(q.table()->FieldIndex("DATE"), 0, 0, 0);
  }
  q.Close();
}

void StoreDatabase::NameTodayFilter() {
  std::lock_guard lock(review_store::TablesMutex());
  CCBView& v = db_->views;
  if (!v.Open(0)) return;
  if (v.Seek(1, "0")) {
    v.name = LoadResString(2);
    v.Update();
  }
  v.Close();
}

int32_t StoreDatabase::FilterIdAtPosition(int32_t position) {
  std::lock_guard lock(review_store::TablesMutex());
  CCBView& v = db_->views;
  // Positions start at 0. A negative one, a table that does not open and a position past the last
  // live record all give 0.
  if (position < 0 || !v.Open(1)) return 0;
  int32_t id = 0;
  int32_t at = 0;
  xbase::Table& t = *v.table();
  for (long r = 1; r <= t.RecordCount(); ++r) {
    if (t.Go(r) != 0 || t.Deleted()) continue;
    // Deleted records do not use up a position: with record 2 of 3 deleted, position 1 is record
    // 3.
    if (at++ == position) {
      // The walk moved the table underneath; going there through the wrapper fills v.id.
      v.Go(r);
      id = v.id == -1 ? 0 : v.id;
      break;
    }
  }
  v.Close();
  return id;
}

// db_ is passed by reference and reset during the close, so IsOpen is false afterwards and
// pointers from Get or Wrapper no longer hold. With no database open it returns true at once.
bool StoreDatabase::CloseWithWait() { return CloseDatabaseWithWait(db_, prompts_, saveClassifier, closeModifiers); }

}  // namespace cv
