// The program-wide settings record: part of it in registry values under the current
// user's "SOFTWARE\Clipvane", part in the 42-line "Options" file of the data folder,
// which the agent reads and writes too. The file is cp1252 text, one value a line,
// CR LF line ends, integers in decimal; a missing line keeps its default and the
// defaults of every later line. It is always replaced whole (temporary file + rename
// under a lock), so the other program never reads half of it. The agent changes
// single lines (1 and 41) with the file read again under the lock; a save of the
// whole record keeps the agent's later line 41.
//
// Passwords are kept in the secret store: the publishing credentials (registry value
// "Authorization") and the MAPI profile password (line 29). The registry value and the
// line are written empty so both formats keep their shape; a value still found there
// (written by an older version) is moved into the secret store when loaded.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

namespace cv {

// Secret-store names of the two passwords of the record.
inline constexpr const char* kAuthorizationSecret = "SOFTWARE\\Clipvane\\Authorization";
// The MAPI password belongs to one "Options" file: its name is followed by ":" and
// the path of that file (see COptionsData::MapiPasswordSecretName).
inline constexpr const char* kMapiPasswordSecret = "SOFTWARE\\Clipvane\\MapiProfilePassword";

// Registry value naming the central server host used when "Options" has none; the
// default below stands in until the real host is configured.
inline constexpr const char* kDefaultServerHostValue = "DefaultServerHost";
inline constexpr const char* kPlaceholderServerHost = "central.clipvane.example";

// Options version that the start-up forces.
inline constexpr int kOptionsVersion = 22;

class COptionsData {
 public:
  COptionsData();
  virtual ~COptionsData() = default;

  // Defaults, then the registry values, then the file; true when all 42 lines were read.
  bool Load();
  // The file, then (when it could be written) the registry values, then the print
  // values. False when the file or a password could not be kept; `error`, when given,
  // receives the system's reason (errno) of a file that could not be written, else 0.
  bool Save(int* error = nullptr);

  // The file half alone (the agent keeps no registry values).
  bool LoadFile();
  bool SaveFile();

  // The file's values alone: the defaults of the file's lines, then the lines read;
  // no registry value and no password is read (the agent's view of the file, which
  // it reads again whenever the main program says so). True when all 42 lines were read.
  bool ReadFileValues();
  // The same from the "Options" file at `path` (another data folder's).
  bool ReadFileValuesFrom(const std::string& path);
  // Writes the listed lines (1 to 42) of this record into "Options" and keeps every
  // other line as the file holds it at that moment: under the file's lock the file is
  // read again just before it is replaced, so what the other program of the suite
  // wrote since this record was loaded is not lost. Lines the file lacks are taken
  // from this record. Line 29 is always written empty: a password found there in
  // clear is moved into the secret store (and kept on the line only when the store
  // cannot take it). False when the file cannot be written.
  bool SaveFileLines(std::initializer_list<int> lines);

  // Path of "Options" in the data folder.
  static std::string FilePath();
  // Secret-store name of the MAPI password of the current "Options" file.
  static std::string MapiPasswordSecretName();

  // ---- lines of "Options" ----
  int autoDownload = 0;                 // 1
  std::string serverHost;               // 2: the central server
  int spare3 = 0, spare4 = 0;           // 3, 4
  int useMapi = 1;                      // 5
  int spare6 = 13;                      // 6
  std::string userName, email, company, department, logoFile;  // 7-11
  int hideIdentity = 0;                 // 12
  int useProxy = 0;                     // 13
  std::string proxyHost, proxyPort;     // 14, 15
  int useDialUp = 0;                    // 16
  int dialUpEntry = 0;                  // 17
  int removeScripts = 0;                // 18
  // 19-22 are written as 0, an empty line, 0, 0 and ignored when read.
  int printAfterRun = 0;                // 23
  int printView = 0;                    // 24: filter to print, -1 none (also "printView")
  int mailAfterRun = 0;                 // 25
  int spare26 = 0;                      // 26
  int useDefaultMapiProfile = 0;        // 27
  std::string mapiProfile;              // 28
  std::string mapiPassword;             // 29: kept in the secret store, the line stays empty
  std::string mailSubject;              // 30
  int mailIndexOnly = 0;                // 31
  int printIndexOnly = 0;               // 32
  int alwaysPrintOffline = 0;           // 33
  std::string mailRecipients;           // 34
  std::string mailText;                 // 35: lines joined by CR LF; "\n" (two letters) on disk
  int userId = 0;                       // 36
  int optionsVersion = 0;               // 37
  int sourcesVersion = 0;               // 38
  int iconsVersion = 0;                 // 39
  int updateFlags = 0;                  // 40: bit 0 update offered, 1 news dialog once, 0x10 declined, <0 run updater
  int64_t lastAsked = 0;                // 41: when the agent last asked to download today's news
  int readDelay = 0;                    // 42: seconds after which a shown article counts as read

  // ---- registry values ----
  int autoDeleteDouble = 0;             // "bAutoDeleteDouble"
  int autoFlagOn = 0;                   // "bAutoFlag"
  int autoFlagCategory = 0;             // "autoFlag": category id, only > 0 acts
  int autoSoundOn = 0;                  // "bAutoSound"
  std::string autoSoundFile;            // "autoSound"
  int publishOn = 0;                    // "bPublish"
  // Per schedule slot (index 0: first time, 1: second time).
  std::array<int, 2> printSlot{1, 1};   // "bStampa1", "bStampa2"
  std::array<int, 2> mailSlot{1, 1};    // "bInvia1", "bInvia2"
  std::array<int, 2> publishSlot{1, 1}; // "bPubblica1", "bPubblica2"
  std::array<int, 2> searchSlot{1, 1};  // "bAggiorna1", "bAggiorna2"
  int autoBackup = 0;                   // "bAutoBackup" (decimal text; 1 when empty)
  int notifyBackup = 0;                 // "bNotifyBackup" (decimal text; 1 when empty)
  int backupDays = 0;                   // "nBackupDays", 1-356 (14 otherwise)
  int backupMonths = 0;                 // "nBackupMonths", 1-24 (3 otherwise)
  std::string backupPath;               // "BackupPath" (the data folder when empty)
  int deleteArticles = 0;               // "bDeleteArticles" (decimal text)
  int noPublishErr = 0;                 // "bNoPublishErr"
  int noDupPublish = 0;                 // "bNoDupPublish"
  int noSameTitlePublish = 0;           // "bNoSameTitPublish"
  int abstractChars = 0;                // "nAbstractChars" (0 reads as 280)
  int noHigh = 0;                       // "bNoHigh"
  int noHighPrint = 0;                  // "bNoHighPrint"
  int noHighMail = 0;                   // "bNoHighMail"
  std::string webFolder;                // "WebFolder"
  std::string publishServer;            // "ClipvaneServer" (empty reads as "127.0.0.1")
  int useFolder = 0;                    // "bUseFolder"
  int useSubFolder = 0;                 // "bUseSubFolder"
  int noAbstract = 0;                   // "bNoAbstract"
  std::string publishUser, publishPassword;  // "Authorization", kept in the secret store
  int printQuery = 0;                   // "printQuery": review to print, 0 all

  // ---- state ----
  int loaded = 0;                       // 1 after a complete read of the file
  std::string accountKey;               // registry "DoNotModify", set by the start-up; never saved
  int64_t lastBackup = 0;               // "tLastBackup" (low word) and "tLastBackupHigh"

 private:
  void SetFileDefaults();
  // Defaults of the file's lines, then the lines of the file; `linesRead` says how many.
  bool ReadValues(const std::string& path, size_t& linesRead);
  void LoadRegistry();
  bool SaveRegistry();
  void SavePrintValues();
  // Moves a password found on line 29 into the secret store and empties the line.
  void MigrateMapiPassword(const std::string& path, const std::string& clear);
  bool WriteFileOnly();
  bool KeepMapiPassword();
  std::string FileText() const;
};

// The global settings record.
extern COptionsData g_Options;

// Saves g_Options as Save does; when the disk refused a file (the "Options" file, or
// else the settings store), that file is told as a change not stored
// (TellFileNotWritten) and the result is false.
bool SaveOptionsOrTell();

// The settings lock: held by a thread that changes members of g_Options which another
// thread may change or save too (a download run's worker, the options dialog), from
// the change until the record is saved; Load and Save take it themselves. The owner
// may take it again.
std::recursive_mutex& SettingsLock();

// Base64 of user + ":" + password (standard alphabet, "=" padding, bytes unsigned).
std::string EncodeBasicCredentials(const std::string& user, const std::string& password);

// Splits the text of "Authorization": Base64 with a blank read as "+", stopping at
// "="; the text before the first ":" is the user name, the rest the password.
void DecodeBasicCredentials(const std::string& encoded, std::string& user, std::string& password);

// The system's proxy setting as host and port joined by a colon, empty when none:
// here the usual proxy variables (http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY,
// all_proxy, ALL_PROXY), the first one set; credentials in it are left out.
std::string SystemProxySetting();

}  // namespace cv
