// The option pages' host in the program: over the shell's state, its windows, its
// database and settings, the agent's channel endpoint and the network layer. What
// only the main window can do (its look, the archive view and the archiving, the
// stop of find in archive) comes through hooks that the main window fills when it
// exists; without them the host says the main window cannot.
#pragma once
#include <functional>

#include "app/options_host.h"
#include "reviews/find_text.h"
#include "store/article_view.h"

namespace cv {

struct ShellState;
class ShellWindows;
class SettingsPort;
class StoreDatabase;

struct MainWindowOptionHooks {
  std::function<int()> currentLook;
  std::function<void(int look)> applyLook;
  // The table the list shows is ARCHIVE; the program's one search stopped.
  std::function<bool()> showsArchive = [] { return ArchiveTableShown(); };
  // The frame's "archive now" (MaintenanceWindows::Archive(true)).
  std::function<void()> archiveNow;
  std::function<void()> stopFindInArchive = [] { StopFindInArchive(); };
};

class ProgramOptionsHost : public OptionsHost {
 public:
  ProgramOptionsHost(ShellState& state, ShellWindows& windows, SettingsPort& settings, StoreDatabase& database)
      : state_(state), windows_(windows), settings_(settings), database_(database) {}

  bool MailClientAvailable() override;
  bool HasMainWindow() override;
  std::string ProgramFolder() override;
  void NotifyAgent(int automaticRuns) override;
  void ApplySavedSettings() override;
  std::optional<int> ClearLearningMarks(int32_t reviewId, const std::function<void()>& afterOpen) override;
  bool TestConnection(const ConnectionProbe& probe) override;
  std::vector<PickerEntry> FilterChoices() override;
  // The stored look ("CBCGVisualManager") while the main window does not say.
  int CurrentLook() override;
  // Through the main window when it exists; without it the look is stored, so that
  // the next main window opens with it.
  void ApplyLook(int look) override;
  bool ShowsArchive() override;
  bool CanArchiveNow() override;
  void ArchiveNow() override;

  MainWindowOptionHooks hooks;

 private:
  ShellState& state_;
  ShellWindows& windows_;
  SettingsPort& settings_;
  StoreDatabase& database_;
};

// Tells the agent listening on the channel to read its files again: the state
// message with the automatic-runs flag. Nothing when no agent listens.
void TellAgentSettingsChanged(int automaticRuns);

// One GET through a fresh HTTP object; true when the server answered with success.
bool ProbeConnection(const ConnectionProbe& probe);

}  // namespace cv
