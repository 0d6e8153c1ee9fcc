// What the option pages need of the rest of the program, as one interface: whether
// a main window and a mail client exist, the agent, the network layer, the article
// table for the learning resets, the saved filters for the print choice, and the few
// things the main window does for them (its look, the archive). The program installs
// ProgramOptionsHost; tests give fakes.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panes/picker_model.h"

namespace cv {

// The look of the main window: 0 "Office 2003", 1 "Visual Studio 2005".
inline constexpr int kLookOffice2003 = 0;
inline constexpr int kLookVisualStudio2005 = 1;

// One connection test: the address to GET and the proxy to go through.
struct ConnectionProbe {
  std::string url;            // "https://" + host + "/"
  std::string proxy;          // "host:port", empty for none
  std::optional<std::string> proxyUser, proxyPassword;
};

class OptionsHost {
 public:
  virtual ~OptionsHost() = default;

  // The desktop takes mail to send (what stands for an installed Simple MAPI).
  virtual bool MailClientAvailable() = 0;
  // The main window exists (it does not in the options-only start).
  virtual bool HasMainWindow() = 0;
  // The folder of the programs, with a trailing slash.
  virtual std::string ProgramFolder() = 0;

  // Tells a running agent to read its files again (automatic runs on or off);
  // nothing when no agent listens.
  virtual void NotifyAgent(int automaticRuns) = 0;
  // After the settings have been written: the network layer takes their new values.
  virtual void ApplySavedSettings() = 0;

  // Empties the learning marks of the stored articles of one review (-1: of all).
  // The article table is opened first: when it cannot be, nothing happens and the
  // result is none. Otherwise `afterOpen` runs (the classifier's reset), then the
  // marks are emptied; the result is how many articles lost theirs.
  virtual std::optional<int> ClearLearningMarks(int32_t reviewId, const std::function<void()>& afterOpen) = 0;

  // GET of the probe's address; true when the server answered with success.
  virtual bool TestConnection(const ConnectionProbe& probe) = 0;

  // The saved filters in the order of their ids, with their reviews (the picker's entries).
  virtual std::vector<PickerEntry> FilterChoices() = 0;

  // The main window's look, and a change of it (the main window switches and stores
  // it); without a main window the stored look and nothing.
  virtual int CurrentLook() = 0;
  virtual void ApplyLook(int look) = 0;
  // The main window shows the archived articles.
  virtual bool ShowsArchive() = 0;
  // Archiving can be run from here, and runs it at once (no question).
  virtual bool CanArchiveNow() = 0;
  virtual void ArchiveNow() = 0;
};

// The program's host while one is installed (null otherwise).
OptionsHost* TheOptionsHost();
void InstallOptionsHost(OptionsHost* host);

}  // namespace cv
