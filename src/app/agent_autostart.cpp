/*
 * Turns the agent's start at login on or off by writing or deleting a desktop entry in the user's
 * autostart folder. The file is the only state: SetAgentAutostart changes it and
 * AgentAutostartEnabled looks for it.
 */
#include "app/agent_autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/file_types.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {

std::string AutostartFolder() {
  std::string base = XdgFolder("XDG_CONFIG_HOME");
  // Falls back to .config in the home folder when XdgFolder gives nothing.
  if (base.empty()) base = HomeFolder() + "/.config";
  if (!base.empty() && base.back() != '/') base += '/';
  return base + "autostart/";
}

std::string AgentAutostartEntry(const std::string& agentPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Clipvane Agent\n"
         "Comment=Download schedule of Clipvane\n"
         "Exec=" + DesktopExecArgument(agentPath) + "\n"
         "Icon=" + kIconName + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool SetAgentAutostart(bool on, const std::string& programFolder) {
  const std::string folder = AutostartFolder();
  const std::string path = folder + kAgentAutostartFile;
  // An entry that is already gone counts as success.
  if (!on) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string agent = programFolder;
  if (!agent.empty() && agent.back() != '/') agent += '/';
  agent += kAgentProgramName;
  const std::string text = AgentAutostartEntry(agent);
  if (!MakeDirs(folder, 0700)) return false;
  // An identical entry is left untouched; one with another agent path is replaced.
  if (auto old = ReadWholeFile(path); old && *old == text) return true;
  return WriteFileAtomic(path, text, 0644);
}

// Tests only that the file exists, not what it says.
bool AgentAutostartEnabled() { return FileExists(AutostartFolder() + kAgentAutostartFile); }

}  // namespace cv
