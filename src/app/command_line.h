// The command line of the main program. The agent starts it with one switch (PROP,
// INFO, DOGO, GONOW); the user or a script may add DATA=<folder>; the desktop passes
// the files to open as plain arguments.
//
// A switch is an argument that begins with "-" or "/" followed by the switch name,
// compared exactly, with case ("-Dogo" is no switch). On this platform "/" also begins
// every absolute path, so "/" introduces a switch only when a switch name follows it;
// any other argument beginning with "/" is a file. Unknown switches are ignored.
//
// DATA= may also be given without a dash. It takes an absolute folder; an empty or relative folder is refused (the
// default data folder is kept) because a relative one would depend on the folder the
// program happens to be started from.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cv {

struct CommandLine {
  bool info = false;    // INFO: the about box only
  bool prop = false;    // PROP: the options dialog only
  bool dogo = false;    // DOGO: an unattended download run
  bool goNow = false;   // GONOW: a download run as soon as the main window is up
  bool showSplash = true;
  // DATA=: the data folder (with a trailing slash) when one was given and accepted.
  bool dataOverride = false;
  std::string dataFolder;
  // DATA= was given with a folder that was refused (empty or relative): what followed it.
  bool dataRefused = false;
  std::string refusedDataFolder;
  // Plain arguments: files the desktop asks the program to open.
  std::vector<std::string> files;
  // What was refused, for the log.
  std::vector<std::string> refused;
};

// Applies one argument (as the framework hands them over, one by one).
void ParseParam(CommandLine& line, std::string_view argument);
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The mode the process runs in, decided once from the switches.
enum class StartMode { kNormal, kAboutOnly, kOptionsOnly, kUnattended, kRunAtOnce };
StartMode ModeOf(const CommandLine& line);
const char* StartModeName(StartMode mode);

}  // namespace cv
