// The agent's start at logon: a desktop entry of the agent in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart/, default ~/.config/autostart/), which the
// desktop runs when the user logs in.
#pragma once
#include <string>

namespace cv {

inline constexpr const char* kAgentAutostartFile = "clipvane-agent.desktop";
inline constexpr const char* kAgentProgramName = "ClipvaneAgent";

// The autostart folder, with a trailing slash.
std::string AutostartFolder();

// The desktop entry that starts the agent at `agentPath` (absolute).
std::string AgentAutostartEntry(const std::string& agentPath);

// On: writes the entry for the agent in `programFolder` (only when its text changed);
// off: removes the entry (a missing one is no error). False when the folder or the
// file could not be written or removed.
bool SetAgentAutostart(bool on, const std::string& programFolder);

// The entry exists.
bool AgentAutostartEnabled();

}  // namespace cv
