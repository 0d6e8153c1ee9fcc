// The real ports of the start-up road over the store, the settings, the file system
// and the machine (see startup_ports.h).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/startup_ports.h"
#include "store/cb_data.h"

namespace cv {

class Prompts;

class LocalFileSystem : public FileSystemPort {
 public:
  int64_t FreeMegabytes(const std::string& path) override;
  // The article text file is named in any letter case on disk ("ARTICLES.fpt").
  int64_t FileMegabytes(const std::string& path) override;
  PathKind KindOf(const std::string& path) override;
  bool MakeFolder(const std::string& path) override;
  void InstallDefaultTemplates(const std::string& dataFolder) override;
  bool CanWrite(const std::string& folder, std::string* reason) override;
};

class StoreSettings : public SettingsPort {
 public:
  void LoadOptions() override;
  void SaveOptions() override;
  void LoadRegistrySettings() override;
  void ApplyNetworkSettings() override;
  int OptionsVersion() override;
  void SetOptionsVersion(int version) override;
  void SetAccountKey(const std::string& key) override;
  void SetUserId(int32_t id) override;
  bool AutomaticRuns() override;
  void SetPrintChoice(int32_t review, int32_t filter) override;
  int32_t PrintViewValue() override;
  std::string ReadString(const std::string& name) override;
  uint32_t ReadDword(const std::string& name, uint32_t defaultValue) override;
  void WriteDword(const std::string& name, uint32_t value) override;
  void InitLocaleDates() override;
  void LoadSchedule() override;
  void CleanTempFiles() override;
};

class LocalMachine : public MachinePort {
 public:
  uint64_t TotalPhysicalMemory() override;
  bool MailClientAvailable() override;
  // The user's locale for every category but numbers: files written with numbers in
  // them keep the point as decimal separator, whatever the desktop's language.
  void SetUserLocale() override;
};

// The database object of the data folder and the road's steps on its tables.
class StoreDatabase : public DatabasePort {
 public:
  explicit StoreDatabase(Prompts& prompts) : prompts_(prompts) {}
  ~StoreDatabase() override;

  void Open() override;
  void SetReadOnly(const std::string& reason) override;
  bool IsOpen() override { return db_ != nullptr; }
  void CompactSmallTables() override;
  bool CheckTableUpgrade() override;
  bool CheckAndRepairTable(Table table, std::string* writesRefused) override;
  void SetDatabaseReady() override;
  // A VIEWS table without a live record is made again (with the built-in filters); one
  // whose "NAME" tag is missing while it holds filters has its index rebuilt, so no
  // filter of the user is lost.
  void EnsureDefaultFilters() override;
  void FixReviewDates(bool limitResults) override;
  void NameTodayFilter() override;
  int32_t FilterIdAtPosition(int32_t position) override;
  bool CloseWithWait() override;

  CCBData* Get() { return db_.get(); }
  CCBFile& Wrapper(Table table);

  // Saves the classifier while the close runs (set by the libraries).
  std::function<void()> saveClassifier;
  // Tells whether Ctrl or Shift is held when the close begins (set by the windows).
  CompactionEnv closeModifiers;

 private:
  Prompts& prompts_;
  std::unique_ptr<CCBData> db_;
};

}  // namespace cv
