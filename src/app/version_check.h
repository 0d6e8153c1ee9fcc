// The version check with the central server, once per download run before any review
// is searched: the request says who the user is and which versions of the program, the
// source list and the icons the client holds; the reply says what to refresh (the home
// page, the source lists, the catalogue), which program files exist in a newer version,
// and the text that source logins put in place of "%%ip".
//
// The update flag word (Options line 40): bit 0 a newer program is known, bit 1 the
// source lists changed (the new sources are shown once after the run), bit 2 carried,
// bit 3 the home page is to be fetched, bit 4 the offer of the newer files was
// answered. Nothing is ever downloaded or started to update the program: that is the
// system's package manager's work.
//
// The files of this installation have no version resources: a program file that
// exists in the program folder carries the installation's version. Entries for the
// Windows system folder name files that do not exist here and are passed over.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

class NoticeClock;

struct VersionCheckOptions {
  // The controller's scheduled-run mark: the source lists are fetched only for a run
  // the user asked for (or when there is no controller).
  bool scheduledRun = false;
  bool hasController = true;
  // The application's unattended flag: the connection notice gives up after its
  // automatic retries.
  bool unattended = false;
  int unattendedRetries = 3;
  NoticeClock* noticeClock = nullptr;
  // The folder of the program's files ("" : the program folder).
  std::string programFolder;
};

// 1: the reply was taken. -1: the server did not answer and the user gave up, the run
// was cancelled, or the reply was unusable (nothing changed then). 0: the check broke
// off on an internal error, with what it had done kept.
int CheckServerVersion(const VersionCheckOptions& options);

// "User=..;Program=22;Papers=..;Icons=..;LANG=IT;VERS=CV".
std::string VersionRequestBody(int userId, int sourcesVersion, int iconsVersion);

// Takes the program-file list off the front of `reply` and counts the files whose
// local version is older than the server's.
int CheckProgramUpdates(std::string& reply, const std::string& programFolder);

// The version of a file of this installation as two 32-bit words (major and minor in
// `high`, build and revision in `low`); false, with both 0, for a file that is not a
// regular file.
bool QueryFileVersion(const std::string& path, uint32_t& high, uint32_t& low);

// The installation's version as QueryFileVersion gives it.
void InstallationVersion(uint32_t& high, uint32_t& low);

}  // namespace cv
