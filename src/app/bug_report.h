// The report of a fault that the user sends to the maker's support address, and the
// crash marker that offers it after a run that did not end cleanly.
//
// The report carries the user's reason, severity and descriptions and a block of
// system information the program gathers (system and library versions, the
// programs' versions, the sizes of the database files, the temporary folder and its
// free space, the user id, the connection settings). The data folder's "Options"
// file goes with it as an attachment, but only as a copy with what must not leave
// the machine taken out: no password, no proxy login, and the personal lines (name,
// e-mail address, company, department, logo, mail recipients) blanked unless the
// user chooses to send them. The user sees the whole of it before it is sent.
//
// The marker "bug.lck" lives in the data folder from the start-up check to the clean
// end of the program; found at the next start, it means the last run was cut short.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mail/mail_port.h"

namespace cv {

inline constexpr const char* kCrashMarkerName = "bug.lck";
// Registry value of the product key with the support address, and its stand-in
// until one is configured.
inline constexpr const char* kSupportAddressValue = "SupportAddress";
inline constexpr const char* kDefaultSupportAddress = "supporto@clipvane.example";

// String-table texts of the report.
inline constexpr int kTextUncleanExit = 136;
inline constexpr int kTextReasonAndSeverity = 146;

// The start-up check: true when the marker of an earlier run was there and the
// marker of this run could be made (then the report is offered). The marker is
// created (or emptied), mode 0600, never through a link.
bool CheckCrashMarker(const std::string& dataFolder);
// Removes this run's marker (nothing when there is none).
void RemoveCrashMarker(const std::string& dataFolder);

// The choices of the report dialog, in list order.
const std::vector<std::string>& BugReasons();     // "blocco del programma", ...
const std::vector<std::string>& BugSeverities();  // "bassa", "media", "alta"

struct BugReportInput {
  std::string reason, severity, shortDescription, fullDescription;
  // Send the personal lines of "Options" as they are.
  bool keepIdentity = false;
};
// The message for a report whose reason or severity is missing; empty when complete.
std::string CheckBugReportInput(const BugReportInput& input);

// What the program knows of its surroundings, gathered by the windowed program (the
// toolkit's libraries) and by the core itself.
struct SystemFacts {
  std::string osName;                // OsVersionName
  std::string webEngine;             // the article pane's engine and its version
  std::vector<std::pair<std::string, std::string>> libraries;  // name, version text
  std::string programFolder;         // trailing slash
  std::string programVersion;        // "major.minor.build.revision"
  std::string dataFolder;            // trailing slash
  std::string tempFolder;            // trailing slash
};
// The facts the core can gather: system name, C library, folders, version.
SystemFacts GatherSystemFacts();

// "PRETTY_NAME of os-release (Linux <kernel release>)"; empty when neither is known.
std::string OsVersionName();
// "'<name>' Version: a.b.c.d" from a version text ("3.24.38" gives 3.24.38.0); a
// text without numbers gives 0.0.0.0.
std::string ModuleVersionLine(const std::string& name, const std::string& version);
// "<name> - <size>\r\n" for a file of the data folder (found in any letter case), or
// its whole path followed by " not known\r\n".
std::string FileSizeLine(const std::string& dataFolder, const std::string& name);
// The sizes of the file system holding `path`, or the error line.
std::string FreeSpaceText(const std::string& path);
// The dial-up lines of the report, from the settings record.
std::string ConnectionInfo();

// The system information block.
std::string SystemInformation(const SystemFacts& facts);
// The whole report text: the user's part, the system information, the user id and
// the program's path, the connection lines.
std::string BugReportText(const BugReportInput& input, const SystemFacts& facts);

// The "Options" text as it may leave the machine (see the header comment).
std::string RedactOptionsText(const std::string& optionsText, bool keepIdentity);

// The support address (the registry value, else the stand-in).
std::string SupportAddress();

// A report ready to send: the message and its attachment, a private temporary copy
// of "Options" that goes when the object does.
class BugReportMail {
 public:
  BugReportMail(const BugReportInput& input, const SystemFacts& facts);
  ~BugReportMail();
  BugReportMail(const BugReportMail&) = delete;
  BugReportMail& operator=(const BugReportMail&) = delete;

  OutgoingMail& Mail() { return mail_; }
  // The attachment's text (what the user is shown), empty when "Options" is missing.
  const std::string& AttachmentText() const { return attachment_; }
  // False when the copy could not be written (the report then goes without it).
  bool HasAttachment() const { return !tempPath_.empty(); }

 private:
  OutgoingMail mail_;
  std::string attachment_;
  std::string tempPath_;
};

}  // namespace cv
