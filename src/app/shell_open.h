// Opening a review or filter file that the desktop hands to the program: named on the
// command line of a start, or passed by a later start to the running program over the
// channel (OPEN). The file waits among the open requests until the main window can
// take it, then goes through the checks of a manual import and is imported into the
// tables and the review list.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/input_limits.h"
namespace cv {

class CViewData;

inline constexpr int kTextFileCorrupt = 501;     // "ERRORE: Il file %s è corrotto."
inline constexpr int kTextFileUnreadable = 502;  // "ERRORE: Impossibile accedere a %s."
inline constexpr int kTextFilterManager = 113;   // "Gestione Filtri"
inline constexpr int kTextReviewManager = 115;   // "Gestione Rassegne"

enum class ShellFileKind { kReview, kFilter };

struct OpenCheck {
  bool ok = false;
  ShellFileKind kind = ShellFileKind::kFilter;
  // Why the file is refused (a message for the user), when not ok.
  std::string error;
};

// What an OPEN may name: an absolute path of a regular file that this user can read,
// not larger than kMaxShellFileBytes. A name ending in ".CVQ" (any case) is a review,
// any other a filter.
OpenCheck CheckOpenPath(std::string_view path);

// The absolute form of a file named on a command line (relative to the folder the
// start happened in); empty when it cannot be told.
std::string AbsoluteArgumentPath(const std::string& argument);

struct ImportOutcome {
  bool ok = false;
  ShellFileKind kind = ShellFileKind::kFilter;
  int32_t id = 0;      // the new review or filter
  std::string error;   // the message for the user when not ok
};

// Checks and imports the file into the tables and the review list (as the review and
// filter manager imports one).
ImportOutcome ImportShellFile(const std::string& path);

// The files handed to the program to open, by a later start or on its own command
// line. They wait here, in the order they came, until the main window can take them
// (it is shown and no dialog or wait window is open), so that a file handed over while
// the user answers a question is opened once the question is closed, never dropped.
// Any thread may add; the user-interface thread takes them. Once the program ends
// (its main window has gone) no file is taken any more: the sender starts on its own.
class OpenRequests {
 public:
  // False when the program no longer takes files.
  bool Add(std::string path);
  std::optional<std::string> Next();
  size_t Waiting() const;
  void StopTaking();
  bool Taking() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> files_;
  bool taking_ = true;
};

}  // namespace cv

namespace cv {

class Prompts;

// What the main window does around a file opened from the desktop.
struct OpenFileSteps {
  std::function<void()> bringForward;
  std::function<void()> refreshTree;
  // Shows the review manager (review imported) or the filter manager (filter
  // imported), or refills the one that is open.
  std::function<void(ShellFileKind)> showManager;
};

// Opens a file as a double click in the file manager does: the main window comes
// forward, the file is imported, the tree is refreshed whatever the outcome, the
// manager of the imported kind is shown; a refused file is reported with the
// exclamation icon. 1 when imported, 0 when not.
int OpenShellFile(const std::string& path, Prompts& prompts, const OpenFileSteps& steps);

// "Opzioni Server...": the web service's settings file. One the user's rights let him
// write is opened by the desktop's handler for it (`spawn` starts a program detached:
// "xdg-open" and the file). Usually it belongs to the system, or is not there yet:
// then the text (UTF-8) says what the file is, where it is and that changing it needs
// the administrator, rather than opening what the user could not save. `failed` when
// the handler could not be started (`text` then holds the system's words for it).
using DetachedStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
struct ServerSettingsOutcome {
  std::string text;  // "" when the file was handed to the desktop
  bool failed = false;
};
ServerSettingsOutcome OpenServerSettings(const std::string& settingsFile, const DetachedStarter& spawn);

}  // namespace cv
