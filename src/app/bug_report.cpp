/*
 * Builds the fault report as a mail and keeps the marker file that shows whether the last run
 * ended properly. BugReportMail drives the work: BugReportText joins the user's words to
 * SystemInformation, which prints the gathered facts and adds file sizes and disk space; then the
 * settings file is redacted and copied to a temporary file for attaching. The caller fills
 * SystemFacts beforehand, because the text is made in the constructor. The temporary copy belongs
 * to the BugReportMail object, so the attachment must be read before that object is destroyed.
 */
#include "app/bug_report.h"

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "platform/xbase/dbf.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

#ifndef CV_VERSION_TEXT
#define CV_VERSION_TEXT "0.0.0.0"
#endif

namespace cv {
namespace {

// Spelled in capitals for the report; FileSizeLine finds the file on disk in whatever letter case
// it has.
constexpr const char* kDataFiles[] = {"ARTICLES.CDX", "ARTICLES.DBF", "ARTICLES.FPT", "PAPERS.CDX",
                                      "PAPERS.DBF",   "QUERIES.CDX",  "QUERIES.DBF",  "QUERIES.FPT",
                                      "QVIEWS.CDX",   "QVIEWS.DBF",   "SECTIONS.CDX", "SECTIONS.DBF",
                                      "URLS.CDX",     "URLS.DBF",     "VIEWS.CDX",    "VIEWS.DBF"};
constexpr const char* kPrograms[] = {"Clipvane", "ClipvaneAgent", "ClipvaneService"};

// Lines of "Options" (1-based) that say who the user is or whom they write to.
constexpr int kPersonalLines[] = {7, 8, 9, 10, 11, 34};
// Blanked even when the user keeps the personal lines, since it is tested apart from
// kPersonalLines.
constexpr int kMapiPasswordLine = 29;
constexpr int kProxyHostLine = 14;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Line ends of a text typed in a window become CR LF, as the rest of the report has.
std::string CrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The CR of a pair is skipped and its LF writes the whole pair, so an existing CR LF is not
    // doubled, while a lone CR or LF still becomes one.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      out += "\r\n";
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string OsRelease() {
  // The second path is tried when the first cannot be read or holds no PRETTY_NAME line.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    const auto text = ReadWholeFile(path);
    if (!text) continue;
    size_t at = 0;
    while (at < text->size()) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(at, end - at);
      at = end + 1;
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string value = line.substr(12);
      // Only a matching pair of quotes is taken off; the length test keeps a lone quote from
      // counting as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

}  // namespace

// ---- crash marker ----

bool CheckCrashMarker(const std::string& dataFolder) {
  const std::string path = WithSlash(dataFolder) + kCrashMarkerName;
  struct stat st {};
  // Looked up before the open below, which creates the file and would make every run look cut
  // short. lstat also counts a dangling link as found, but O_NOFOLLOW then makes the open fail and
  // the answer is false.
  const bool found = ::lstat(path.c_str(), &st) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogLine("the marker of this run cannot be made: " + path + ": " + std::strerror(errno));
    return false;
  }
  ::close(fd);
  return found;
}

void RemoveCrashMarker(const std::string& dataFolder) {
  const std::string path = WithSlash(dataFolder) + kCrashMarkerName;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) LogLine("the marker of this run stays: " + path);
}

// ---- the user's part ----

const std::vector<std::string>& BugReasons() {
  static const std::vector<std::string> reasons = {"blocco del programma", "blocco del sistema",
                                                   "malfunzionamento del programma", "malfunzionamento del sistema",
                                                   "suggerimento"};
  return reasons;
}

const std::vector<std::string>& BugSeverities() {
  static const std::vector<std::string> severities = {"bassa", "media", "alta"};
  return severities;
}

std::string CheckBugReportInput(const BugReportInput& input) {
  if (input.reason.empty() || input.severity.empty()) return LoadResString(kTextReasonAndSeverity);
  return {};
}

// ---- system information ----

SystemFacts GatherSystemFacts() {
  SystemFacts facts;
  facts.osName = OsVersionName();
  facts.libraries.emplace_back("glibc", gnu_get_libc_version());
  facts.programFolder = ProgramFolder();
  facts.programVersion = CV_VERSION_TEXT;
  facts.dataFolder = DataFolder();
  facts.tempFolder = TempFilesFolder();
  if (facts.tempFolder.empty()) facts.tempFolder = PrivateTempFolder();
  return facts;
}

std::string OsVersionName() {
  const std::string name = OsRelease();
  struct utsname u {};
  const std::string kernel = ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string();
  if (name.empty()) return kernel;
  return kernel.empty() ? name : name + " (" + kernel + ")";
}

std::string ModuleVersionLine(const std::string& name, const std::string& version) {
  unsigned parts[4] = {0, 0, 0, 0};
  // The first run of numbers and dots: "webkit 2.40.5 (x86_64)" gives 2.40.5.
  size_t at = version.find_first_of("0123456789");
  // When the text holds no digit, at is npos, the loop is not entered and all four parts stay 0.
  // Otherwise "3.24.38" fills three parts and leaves the last at 0.
  for (size_t part = 0; part < 4 && at < version.size(); ++part) {
    unsigned value = 0;
    while (at < version.size() && version[at] >= '0' && version[at] <= '9') {
      value = value * 10 + static_cast<unsigned>(version[at] - '0');
      // Clamping at each digit also keeps the next multiplication from overflowing: 70000 ends as
      // 65535, however many digits follow.
      if (value > 0xFFFF) value = 0xFFFF;  // each part is a 16-bit word
      ++at;
    }
    parts[part] = value;
    // Goes on only past a dot with a digit after it, so "2.40.5 (x86_64)" stops at the space and
    // "2.40.x" gives 2.40.0.0.
    if (at + 1 >= version.size() || version[at] != '.' || version[at + 1] < '0' || version[at + 1] > '9') break;
    ++at;
  }
  char line[600];
  std::snprintf(line, sizeof line, "'%s' Version: %u.%u.%u.%u", name.c_str(), parts[0], parts[1], parts[2], parts[3]);
  return line;
}

std::string FileSizeLine(const std::string& dataFolder, const std::string& name) {
  const std::string wanted = WithSlash(dataFolder) + name;
  const size_t dot = wanted.rfind('.');
  // ResolveFile gets the stem and the extension apart, for "ARTICLES.DBF" the path up to
  // "ARTICLES" and then ".DBF".
  const std::string path = dot == std::string::npos ? wanted : xbase::Table::ResolveFile(wanted.substr(0, dot), wanted.substr(dot));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return wanted + " not known\r\n";
  return name + " - " + std::to_string(static_cast<uint32_t>(st.st_size & 0xFFFFFFFF)) + "\r\n";
}

std::string FreeSpaceText(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0)
    return "error: " + std::to_string(errno) + ":  could not get free space for \"" + path + "\"";
  // statvfs counts blocks in f_frsize units; f_bsize stands in when that is 0. The shift by 20
  // turns bytes into MB: 2,621,440 blocks of 4096 bytes give 10240 MB.
  const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  char text[200];
  // Free space counts blocks kept for the superuser and available space leaves them out, so the
  // two can differ.
  std::snprintf(text, sizeof text, "Total space = %" PRIu64 " MB, Free space = %" PRIu64 " MB, Available space = %" PRIu64 " MB",
                (static_cast<uint64_t>(vfs.f_blocks) * unit) >> 20, (static_cast<uint64_t>(vfs.f_bfree) * unit) >> 20,
                (static_cast<uint64_t>(vfs.f_bavail) * unit) >> 20);
  return text;
}

std::string ConnectionInfo() {
  std::string info = std::string("Autodial ") + (g_Options.useDialUp ? "enabled" : "disabled") + "\r\n";
  info += "Connection No.: " + std::to_string(g_Options.dialUpEntry) + "\r\n";
  info += "IE Connection: " + g_Settings.dialUpEntryName + "\r\n";
  // There is no remote-access service whose entries could be listed.
  info += "Failed to enumerate connections\r\n";
  return info;
}

std::string SystemInformation(const SystemFacts& facts) {
  std::string info = "----------------------------------\r\nSystem Information:\r\n";
  info += facts.osName + "\r\n";
  info += "Web engine = " + facts.webEngine + "\r\n";
  for (const auto& [name, version] : facts.libraries) info += ModuleVersionLine(name, version) + "\r\n";
  for (const char* program : kPrograms) {
    // The folder needs its trailing slash here. A program that is not there gets an empty version
    // text and so prints as 0.0.0.0.
    const std::string path = facts.programFolder + program;
    info += ModuleVersionLine(path, FileExists(path) ? facts.programVersion : std::string()) + "\r\n";
  }
  info += "Data path =" + facts.dataFolder + "\r\n";
  for (const char* file : kDataFiles) info += FileSizeLine(facts.dataFolder, file);
  info += "Temp folder =" + facts.tempFolder + "\r\nInfo on Temp drive:\r\n";
  info += FreeSpaceText(facts.tempFolder);
  return info;
}

std::string BugReportText(const BugReportInput& input, const SystemFacts& facts) {
  // Only the two typed descriptions pass through CrLf; the fixed text around them has CR LF
  // already.
  std::string text = "Reason: " + input.reason + "\r\nSeverity: " + input.severity +
                     "\r\nShort Description: " + CrLf(input.shortDescription) + "\r\nFull Description:\r\n" +
                     CrLf(input.fullDescription) + "\r\n\r\n" + SystemInformation(facts);
  text += "\r\nid: " + ReadRegistryString(RegRoot::CurrentUser, kProductKey, "id") + "\r\n";
  text += "path: " + facts.programFolder + "\r\n";
  text += ConnectionInfo();
  return text;
}

// ---- the attachment ----

std::string RedactOptionsText(const std::string& optionsText, bool keepIdentity) {
  std::string out;
  size_t at = 0;
  for (int number = 1; at < optionsText.size(); ++number) {
    size_t end = optionsText.find('\n', at);
    const bool lineFeed = end != std::string::npos;
    if (!lineFeed) end = optionsText.size();
    std::string line = optionsText.substr(at, end - at);
    const bool carriageReturn = !line.empty() && line.back() == '\r';
    if (carriageReturn) line.pop_back();
    bool blank = number == kMapiPasswordLine;
    if (!keepIdentity)
      for (int personal : kPersonalLines) blank = blank || number == personal;
    if (blank) line.clear();
    // A proxy written as "user:password@host" keeps only its host.
    if (number == kProxyHostLine) {
      // The last @ divides login from host, as a password may hold one too: "user:p@ss@proxy"
      // becomes "proxy". This applies whatever keepIdentity says.
      const size_t atSign = line.rfind('@');
      if (atSign != std::string::npos) line = line.substr(atSign + 1);
    }
    out += line;
    if (carriageReturn) out += '\r';
    if (lineFeed) out += '\n';
    // Without a final line feed, end is the text's size, so this steps past it and ends the loop.
    at = end + 1;
  }
  return out;
}

std::string SupportAddress() {
  const std::string address = ReadRegistryString(RegRoot::CurrentUser, kProductKey, kSupportAddressValue);
  return address.empty() ? kDefaultSupportAddress : address;
}

BugReportMail::BugReportMail(const BugReportInput& input, const SystemFacts& facts) {
  mail_.plainMessage = true;
  // Text and recipient are set before the attachment is tried, so each early return below still
  // leaves a mail with its full report text.
  mail_.text = BugReportText(input, facts);
  mail_.recipient = SupportAddress();
  const auto options = ReadWholeFile(COptionsData::FilePath());
  if (!options) return;
  attachment_ = RedactOptionsText(*options, input.keepIdentity);
  const std::string folder = TempFilesFolder();
  if (folder.empty()) return;
  std::string path;
  const int fd = CreateExclusiveFile(folder, "cvt", ".txt", path);
  if (fd < 0) return;
  size_t written = 0;
  // write may take only part of the data, so the loop goes on from where it stopped; an error or a
  // zero result ends it.
  while (written < attachment_.size()) {
    const ssize_t n = ::write(fd, attachment_.data() + written, attachment_.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  if (written != attachment_.size()) {
    ::unlink(path.c_str());
    LogLine("the copy of the settings for the report could not be written");
    return;
  }
  // Set only once the copy is whole, because HasAttachment and the destructor both rely on it.
  // Paths and names are filled in step, so that "Options" names this path.
  tempPath_ = path;
  mail_.attachmentPaths.push_back(path);
  mail_.attachmentNames.push_back("Options");
}

BugReportMail::~BugReportMail() {
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

}  // namespace cv
