#include "store/options_data.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/string_table.h"
#include "platform/settings_store.h"
#include "store/cb_file.h"
#include "store/clock.h"
#include "store/registry.h"
#include "store/settings_text.h"

namespace cv {

COptionsData g_Options;

std::recursive_mutex& SettingsLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;
constexpr int kLineCount = 42;
constexpr int kAskedLine = 41;
constexpr int kMapiPasswordLine = 29;
constexpr int kStringMailSubject = 152;

// Every line of "Options" in file order. The same walk reads and writes the file, so
// the layout is written down once. `Self` is COptionsData or const COptionsData.
template <typename Self, typename Visitor>
void VisitLines(Self& o, Visitor& v) {
  // "%d\n%s\n%d\n%d\n"
  v.Int(o.autoDownload);
  v.Text(o.serverHost);
  v.Int(o.spare3);
  v.Int(o.spare4);
  // "%d\n%d\n"
  v.Int(o.useMapi);
  v.Int(o.spare6);
  // "%s\n%s\n%s\n%s\n%s\n%d\n"
  v.Text(o.userName);
  v.Text(o.email);
  v.Text(o.company);
  v.Text(o.department);
  v.Text(o.logoFile);
  v.Int(o.hideIdentity);
  // "%d\n%s\n%s\n%d\n%d\n%d\n"
  v.Int(o.useProxy);
  v.Text(o.proxyHost);
  v.Text(o.proxyPort);
  v.Int(o.useDialUp);
  v.Int(o.dialUpEntry);
  v.Int(o.removeScripts);
  // "%d\n%s\n%d\n%d\n%d\n%d\n%d\n%d\n": four lines kept for the format's sake
  v.Unused("0");
  v.Unused("");
  v.Unused("0");
  v.Unused("0");
  v.Int(o.printAfterRun);
  v.Int(o.printView);
  v.Int(o.mailAfterRun);
  v.Int(o.spare26);
  // "%d\n%s\n%s\n%s\n%d\n"
  v.Int(o.useDefaultMapiProfile);
  v.Text(o.mapiProfile);
  v.Password(o.mapiPassword);
  v.Text(o.mailSubject);
  v.Int(o.mailIndexOnly);
  // "%d\n%d\n"
  v.Int(o.printIndexOnly);
  v.Int(o.alwaysPrintOffline);
  // "%s\n%s\n%ld\n"
  v.Text(o.mailRecipients);
  v.MailText(o.mailText);
  v.Int(o.userId);
  // "%d\n%d\n%d\n%d\n%d\n%d\n"
  v.Int(o.optionsVersion);
  v.Int(o.sourcesVersion);
  v.Int(o.iconsVersion);
  v.Int(o.updateFlags);
  v.Time(o.lastAsked);
  v.Int(o.readDelay);
}

class LineReader {
 public:
  explicit LineReader(const std::vector<std::string>& lines) : lines_(lines) {}
  void Int(int& v) {
    if (const std::string* l = Take()) v = LeadingNumber32(*l);
  }
  void Text(std::string& v) {
    if (const std::string* l = Take()) v = *l;
  }
  void Password(std::string& v) { Text(v); }
  void Unused(const char*) { Take(); }
  void MailText(std::string& v) {
    const std::string* l = Take();
    if (!l) return;
    v.clear();
    for (size_t i = 0; i < l->size(); ++i) {
      if ((*l)[i] == '\\' && i + 1 < l->size() && (*l)[i + 1] == 'n') {
        v += "\r\n";
        ++i;
      } else {
        v += (*l)[i];
      }
    }
  }
  // Read as a 64-bit number, so that times after 2038 come back unchanged.
  void Time(int64_t& v) {
    if (const std::string* l = Take()) v = LeadingNumber(*l);
  }
  size_t LinesRead() const { return next_; }

 private:
  const std::string* Take() { return next_ < lines_.size() ? &lines_[next_++] : nullptr; }
  const std::vector<std::string>& lines_;
  size_t next_ = 0;
};

class LineWriter {
 public:
  void Int(int v) { Line(std::to_string(v)); }
  // A line break inside a one-line value would shift every later line: it becomes a blank.
  void Text(const std::string& v) {
    std::string s = v;
    for (char& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    Line(s);
  }
  // The password itself is in the secret store; the line stays, empty.
  void Password(const std::string&) { Line(""); }
  void Unused(const char* v) { Line(v); }
  // Each line break of the mail text (CR LF, or a lone CR or LF as a text control on
  // this system gives them) is stored as a backslash and the letter n.
  void MailText(const std::string& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\r' || v[i] == '\n') {
        s += "\\n";
        if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      } else {
        s += v[i];
      }
    }
    Line(s);
  }
  void Time(int64_t v) { Line(std::to_string(v)); }
  std::string text;

 private:
  void Line(const std::string& s) { text += s + "\r\n"; }
};

int ReadDword(const char* name, uint32_t defaultValue) {
  return static_cast<int>(ReadRegistryDword(kUser, kProductKey, name, defaultValue));
}

// The three flags kept as the decimal text of their number; an empty text means the default.
int ReadNumberText(const char* name, int defaultValue) {
  const std::string text = ReadRegistryString(kUser, kProductKey, name);
  return text.empty() ? defaultValue : LeadingNumber32(text);
}

int InRange(int value, int low, int high, int fallback) {
  return value >= low && value <= high ? value : fallback;
}

// Splits "scheme://user:password@host:port/path" into "host:port".
std::string ProxyHostPort(std::string value) {
  if (const size_t scheme = value.find("://"); scheme != std::string::npos) {
    std::string name = value.substr(0, scheme);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "http" && name != "https") return "";  // not an HTTP proxy
    value = value.substr(scheme + 3);
  }
  value = value.substr(0, value.find('/'));
  if (const size_t at = value.rfind('@'); at != std::string::npos) value = value.substr(at + 1);
  TrimWhiteSpace(value);
  return value;
}

}  // namespace

COptionsData::COptionsData() : lastBackup(NowSeconds()) {}

std::string COptionsData::FilePath() { return JoinPath(DataFolder(), "Options"); }

std::string COptionsData::MapiPasswordSecretName() {
  return std::string(kMapiPasswordSecret) + ":" + FilePath();
}

void COptionsData::SetFileDefaults() {
  serverHost = ReadRegistryString(kUser, kProductKey, kDefaultServerHostValue);
  if (serverHost.empty()) serverHost = kPlaceholderServerHost;
  useMapi = 1;
  spare6 = 13;
  hideIdentity = 0;
  const std::string proxy = SystemProxySetting();
  useProxy = proxy.empty() ? 0 : 1;
  // Host and port are split at the last colon, so that "[::1]:3128" keeps its host.
  const size_t colon = proxy.rfind(':');
  if (proxy.empty()) {
    proxyHost.clear();
    proxyPort.clear();
  } else if (colon == std::string::npos || proxy.find(']', colon) != std::string::npos) {
    proxyHost = proxy;
    proxyPort = "80";
  } else {
    proxyHost = proxy.substr(0, colon);
    proxyPort = proxy.substr(colon + 1);
    if (proxyPort.empty()) proxyPort = "80";
  }
  useDialUp = 0;
  dialUpEntry = -1;
  removeScripts = 1;
  printAfterRun = 0;
  printView = -1;
  mailAfterRun = 0;
  spare26 = -1;
  useDefaultMapiProfile = 1;
  mapiProfile.clear();
  mapiPassword.clear();
  mailSubject = LoadResString(kStringMailSubject);
  lastAsked = DefaultSettingsTime();
  // Never kept from an earlier read.
  mailIndexOnly = printIndexOnly = alwaysPrintOffline = 0;
  userId = updateFlags = readDelay = 0;
}

void COptionsData::LoadRegistry() {
  autoDeleteDouble = ReadDword("bAutoDeleteDouble", 0);
  autoFlagOn = ReadDword("bAutoFlag", 0);
  autoFlagCategory = ReadDword("autoFlag", 0);
  autoSoundOn = ReadDword("bAutoSound", 0);
  autoSoundFile = ReadRegistryString(kUser, kProductKey, "autoSound");
  publishOn = ReadDword("bPublish", 0);
  printSlot = {ReadDword("bStampa1", 1), ReadDword("bStampa2", 1)};
  mailSlot = {ReadDword("bInvia1", 1), ReadDword("bInvia2", 1)};
  publishSlot = {ReadDword("bPubblica1", 1), ReadDword("bPubblica2", 1)};
  searchSlot = {ReadDword("bAggiorna1", 1), ReadDword("bAggiorna2", 1)};
  autoBackup = ReadNumberText("bAutoBackup", 1);
  notifyBackup = ReadNumberText("bNotifyBackup", 1);
  backupDays = InRange(ReadDword("nBackupDays", 14), 1, 356, 14);
  backupMonths = InRange(ReadDword("nBackupMonths", 3), 1, 24, 3);
  backupPath = ReadRegistryString(kUser, kProductKey, "BackupPath");
  if (backupPath.empty()) backupPath = DataFolder();
  deleteArticles = ReadNumberText("bDeleteArticles", 0);
  // The time is 64 bits: the low word in "tLastBackup" (read back unsigned, never
  // sign-extended into 1901 after 2038) and the high word in its companion
  // "tLastBackupHigh", which older versions did not write (0 then).
  const uint32_t lastBackupLow = ReadRegistryDword(kUser, kProductKey, "tLastBackup", 0);
  const uint32_t lastBackupHigh = ReadRegistryDword(kUser, kProductKey, "tLastBackupHigh", 0);
  const int64_t stored = static_cast<int64_t>((static_cast<uint64_t>(lastBackupHigh) << 32) | lastBackupLow);
  lastBackup = stored <= 0 ? NowSeconds() : stored;

  noPublishErr = ReadDword("bNoPublishErr", 0);
  noDupPublish = ReadDword("bNoDupPublish", 0);
  noSameTitlePublish = ReadDword("bNoSameTitPublish", 0);
  abstractChars = ReadDword("nAbstractChars", 0);
  if (abstractChars == 0) abstractChars = 280;
  noHigh = ReadDword("bNoHigh", 0);
  noHighPrint = ReadDword("bNoHighPrint", 0);
  noHighMail = ReadDword("bNoHighMail", 0);
  webFolder = ReadRegistryString(kUser, kProductKey, "WebFolder");
  publishServer = ReadRegistryString(kUser, kProductKey, "ClipvaneServer");
  if (publishServer.empty()) publishServer = "127.0.0.1";
  useFolder = ReadDword("bUseFolder", 0);
  useSubFolder = ReadDword("bUseSubFolder", 0);
  noAbstract = ReadDword("bNoAbstract", 0);

  // An older version kept the credentials in the registry: they move into the secret
  // store, and the registry value is emptied once the store has them.
  std::string authorization = ReadRegistryString(kUser, kProductKey, "Authorization");
  if (!authorization.empty()) {
    if (SecretStore::Default().Store(kAuthorizationSecret, authorization))
      WriteRegistryString(kUser, kProductKey, "Authorization", "");
  } else {
    authorization = SecretStore::Default().Retrieve(kAuthorizationSecret).value_or("");
  }
  DecodeBasicCredentials(authorization, publishUser, publishPassword);
  // The shell reads it at start-up too; reading it here keeps a save from resetting it.
  printQuery = ReadDword("printQuery", 0);
}

bool COptionsData::Load() {
  std::lock_guard<std::recursive_mutex> hold(SettingsLock());
  LoadRegistry();
  return LoadFile();
}

bool COptionsData::LoadFile() {
  size_t linesRead = 0;
  const bool complete = ReadValues(FilePath(), linesRead);
  if (linesRead >= static_cast<size_t>(kMapiPasswordLine)) {
    if (!mapiPassword.empty())
      MigrateMapiPassword(FilePath(), mapiPassword);
    else
      mapiPassword = SecretStore::Default().Retrieve(MapiPasswordSecretName()).value_or("");
  }
  return complete;
}

bool COptionsData::ReadFileValues() { return ReadFileValuesFrom(FilePath()); }

bool COptionsData::ReadFileValuesFrom(const std::string& path) {
  size_t linesRead = 0;
  return ReadValues(path, linesRead);
}

bool COptionsData::ReadValues(const std::string& path, size_t& linesRead) {
  SetFileDefaults();
  const auto text = ReadOwnSettingsFile(path);
  if (!text) return false;
  const std::vector<std::string> lines = SplitSettingsLines(*text);
  LineReader reader(lines);
  VisitLines(*this, reader);
  linesRead = reader.LinesRead();
  // A file written while no server was named holds the placeholder: the registry's
  // "DefaultServerHost", set since, names the server instead.
  if (serverHost.empty() || serverHost == kPlaceholderServerHost) {
    const std::string named = ReadRegistryString(kUser, kProductKey, kDefaultServerHostValue);
    if (!named.empty()) serverHost = named;
  }
  if (linesRead < static_cast<size_t>(kLineCount)) return false;
  loaded = 1;
  return true;
}

void COptionsData::MigrateMapiPassword(const std::string& path, const std::string& clear) {
  if (!SecretStore::Default().Store(MapiPasswordSecretName(), clear)) return;  // keep the line
  FileLock lock(path);
  if (!lock.Held()) return;
  // Re-read under the lock and empty only that line, leaving every other byte as it is.
  const auto text = ReadWholeFile(path);
  if (!text) return;
  size_t begin = 0;
  for (int line = 1; line < kMapiPasswordLine; ++line) {
    begin = text->find('\n', begin);
    if (begin == std::string::npos) return;
    ++begin;
  }
  size_t end = text->find('\n', begin);
  if (end == std::string::npos) end = text->size();
  if (end > begin && (*text)[end - 1] == '\r') --end;
  const auto current = SplitSettingsLines(text->substr(begin, end - begin));
  if (current.empty() || current[0] != clear) return;  // another program changed it meanwhile
  WriteFileAtomic(path, text->substr(0, begin) + text->substr(end), 0600);
}

std::string COptionsData::FileText() const {
  LineWriter writer;
  VisitLines(*this, writer);
  return writer.text;
}

bool COptionsData::WriteFileOnly() {
  const std::string path = FilePath();
  FileLock lock(path);
  if (!lock.Held()) return false;
  // Line 41 is the agent's: it stamps the time it asked its daily question, and only
  // ever moves it forward. A record loaded before that keeps the agent's stamp instead
  // of putting its older one back (read again under the lock, just before writing). A
  // file that is there but cannot be read is not written over.
  std::string unreadable;
  const auto onDisk = ReadOwnSettingsFile(path, &unreadable);
  if (!unreadable.empty()) return false;
  if (onDisk) {
    const std::vector<std::string> lines = SplitSettingsLines(*onDisk);
    if (lines.size() >= static_cast<size_t>(kAskedLine)) lastAsked = std::max(lastAsked, LeadingNumber(lines[kAskedLine - 1]));
  }
  return WriteFileAtomic(path, FileText(), 0600);
}

bool COptionsData::SaveFileLines(std::initializer_list<int> lines) {
  std::vector<bool> mine(kLineCount, false);
  for (int line : lines)
    if (line >= 1 && line <= kLineCount) mine[line - 1] = true;
  // The record's own lines as Save writes them (every value is one line: the writer
  // keeps line breaks out of the values).
  std::vector<std::string> own;
  const std::string text = FileText();
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = text.find("\r\n", begin);
    own.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  const std::string path = FilePath();
  FileLock lock(path);
  if (!lock.Held()) return false;
  // The file as it is now, line by line with its bytes as they stand (only the line
  // ends are written anew). One that is there but cannot be read is not written over.
  std::vector<std::string> current;
  std::string unreadable;
  const auto onDisk = ReadOwnSettingsFile(path, &unreadable);
  if (!unreadable.empty()) return false;
  if (onDisk) {
    size_t begin = 0;
    while (begin < onDisk->size()) {
      size_t end = onDisk->find('\n', begin);
      if (end == std::string::npos) end = onDisk->size();
      std::string line = onDisk->substr(begin, end - begin);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      current.push_back(std::move(line));
      begin = end + 1;
    }
  }
  // A password an older version left in clear on line 29 is not written back: it moves
  // into the secret store first (kept on the line only when the store cannot take it).
  if (current.size() >= static_cast<size_t>(kMapiPasswordLine)) {
    std::string& line = current[kMapiPasswordLine - 1];
    const auto clear = SplitSettingsLines(line);
    if (clear.empty() || clear[0].empty() || SecretStore::Default().Store(MapiPasswordSecretName(), clear[0]))
      line.clear();
  }
  std::string out;
  const size_t total = std::max(current.size(), static_cast<size_t>(kLineCount));
  for (size_t i = 0; i < total; ++i) {
    const bool fromRecord = i >= current.size() || (i < own.size() && mine[i]);
    out += (fromRecord ? own[i] : current[i]) + "\r\n";
  }
  return WriteFileAtomic(path, out, 0600);
}

bool COptionsData::KeepMapiPassword() {
  SecretStore& secrets = SecretStore::Default();
  return mapiPassword.empty() ? secrets.Delete(MapiPasswordSecretName())
                              : secrets.Store(MapiPasswordSecretName(), mapiPassword);
}

bool COptionsData::SaveFile() { return WriteFileOnly() && KeepMapiPassword(); }

bool COptionsData::SaveRegistry() {
  bool ok = true;
  auto dword = [&](const char* name, int value) {
    ok &= WriteRegistryDword(kUser, kProductKey, name, static_cast<uint32_t>(value));
  };
  auto text = [&](const char* name, const std::string& value) {
    ok &= WriteRegistryString(kUser, kProductKey, name, value);
  };
  dword("bAutoDeleteDouble", autoDeleteDouble);
  dword("bAutoFlag", autoFlagOn);
  dword("autoFlag", autoFlagCategory);
  dword("bAutoSound", autoSoundOn);
  text("autoSound", autoSoundFile);
  dword("bPublish", publishOn);
  dword("bStampa1", printSlot[0]);
  dword("bStampa2", printSlot[1]);
  dword("bInvia1", mailSlot[0]);
  dword("bInvia2", mailSlot[1]);
  dword("bPubblica1", publishSlot[0]);
  dword("bPubblica2", publishSlot[1]);
  dword("bAggiorna1", searchSlot[0]);
  dword("bAggiorna2", searchSlot[1]);
  text("bAutoBackup", std::to_string(autoBackup));
  text("bNotifyBackup", std::to_string(notifyBackup));
  dword("nBackupDays", backupDays);
  dword("nBackupMonths", backupMonths);
  // An empty value means the data folder, whichever folder that is at the next start.
  text("BackupPath", backupPath == DataFolder() ? std::string() : backupPath);
  text("bDeleteArticles", std::to_string(deleteArticles));
  ok &= WriteRegistryDword(kUser, kProductKey, "tLastBackup", static_cast<uint32_t>(lastBackup & 0xFFFFFFFF));
  ok &= WriteRegistryDword(kUser, kProductKey, "tLastBackupHigh",
                           static_cast<uint32_t>(static_cast<uint64_t>(lastBackup) >> 32));
  dword("bNoPublishErr", noPublishErr);
  dword("bNoDupPublish", noDupPublish);
  dword("bNoSameTitPublish", noSameTitlePublish);
  dword("nAbstractChars", abstractChars);
  dword("bNoHigh", noHigh);
  dword("bNoHighPrint", noHighPrint);
  dword("bNoHighMail", noHighMail);
  text("WebFolder", webFolder);
  text("ClipvaneServer", publishServer);
  dword("bUseFolder", useFolder);
  dword("bUseSubFolder", useSubFolder);
  dword("bNoAbstract", noAbstract);
  if (!publishUser.empty()) {
    // The credentials go to the secret store; the registry value stays, empty.
    ok &= SecretStore::Default().Store(kAuthorizationSecret, EncodeBasicCredentials(publishUser, publishPassword));
    text("Authorization", "");
  }
  return ok;
}

void COptionsData::SavePrintValues() {
  WriteRegistryDword(kUser, kProductKey, "bNewPrintView", 1);
  WriteRegistryDword(kUser, kProductKey, "printQuery", static_cast<uint32_t>(printQuery));
  WriteRegistryDword(kUser, kProductKey, "printView", static_cast<uint32_t>(printView));
}

bool COptionsData::Save(int* error) {
  std::lock_guard<std::recursive_mutex> hold(SettingsLock());
  const bool fileWritten = WriteFileOnly();
  if (error) *error = fileWritten ? 0 : errno;
  bool ok = fileWritten;
  if (fileWritten) {
    ok &= KeepMapiPassword();
    ok &= SaveRegistry();
  }
  SavePrintValues();
  return ok;
}

bool SaveOptionsOrTell() {
  int error = 0;
  if (g_Options.Save(&error)) return true;
  // The "Options" file was written when its error is 0: what failed then is the
  // settings store beside it.
  const int kept = errno;
  TellFileNotWritten(error != 0 ? COptionsData::FilePath() : SettingsStore::ForRoot(RegRoot::CurrentUser).Path(),
                     error != 0 ? error : kept);
  return false;
}

std::string EncodeBasicCredentials(const std::string& user, const std::string& password) {
  return Base64Encode(user + ":" + password);
}

void DecodeBasicCredentials(const std::string& encoded, std::string& user, std::string& password) {
  std::string text = encoded;
  for (char& c : text)
    if (c == ' ') c = '+';  // a "+" that went through a form or URL comes back as a blank
  const std::string plain = Base64Decode(text);
  const size_t colon = plain.find(':');
  user = plain.substr(0, colon);
  password = colon == std::string::npos ? std::string() : plain.substr(colon + 1);
}

std::string SystemProxySetting() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string hostPort = ProxyHostPort(value);
    if (!hostPort.empty()) return hostPort;
  }
  return "";
}

}  // namespace cv
