/*
 * Turns the program's arguments into a CommandLine record and picks one start mode from it.
 * ParseCommandLine feeds the arguments one by one to ParseParam, which sets flags and collects
 * files without acting on them, so the mode switches may come in any order. ModeOf settles
 * conflicts afterwards by a fixed rank: "-DOGO -INFO" gives the about box.
 */
#include "app/command_line.h"

#include "platform/folders.h"

namespace cv {
namespace {

constexpr std::string_view kData = "DATA=";

bool IsSwitchName(std::string_view text) {
  return text == "PROP" || text == "INFO" || text == "DOGO" || text == "GONOW" || text.substr(0, 5) == kData;
}

}  // namespace

void ParseParam(CommandLine& line, std::string_view argument) {
  const bool dash = !argument.empty() && argument[0] == '-';
  // A slash marks a switch only before a known name, because it also begins absolute paths:
  // "/DOGO" is a switch, "/home/u/a.txt" a file.
  const bool slash = !argument.empty() && argument[0] == '/' && IsSwitchName(argument.substr(1));
  // DATA= is taken without its dash as well ("Clipvane -DOGO DATA=/srv/news").
  if (argument.substr(0, kData.size()) == kData) {
    // The added dash ends the recursion after one step, as the argument no longer begins with
    // DATA=.
    ParseParam(line, "-" + std::string(argument));
    return;
  }
  if (!dash && !slash) {
    // A file from the desktop: no splash for a start that opens a file.
    line.showSplash = false;
    if (!argument.empty()) line.files.emplace_back(argument);
    return;
  }
  const std::string_view text = argument.substr(1);
  if (text == "PROP") line.prop = true;
  if (text == "INFO") line.info = true;
  if (text == "DOGO") line.dogo = true;
  if (text == "GONOW") line.goNow = true;
  if (text == "PROP" || text == "INFO" || text == "DOGO" || text == "GONOW") line.showSplash = false;
  std::string refused;
  if (const auto folder = DataFolderArgument(argument, &refused)) {
    // An empty folder means the argument was refused. The path after the equals sign is kept, and
    // a folder accepted earlier stays in place.
    if (folder->empty()) {
      line.refused.push_back(refused);
      line.dataRefused = true;
      line.refusedDataFolder = std::string(argument.substr(argument.find('=') + 1));
      return;
    }
    line.dataFolder = *folder;
    line.dataOverride = true;
  }
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const auto& a : arguments) ParseParam(line, a);
  return line;
}

StartMode ModeOf(const CommandLine& line) {
  // The road branches in this order: about box, options dialog, unattended run.
  if (line.info) return StartMode::kAboutOnly;
  if (line.prop) return StartMode::kOptionsOnly;
  if (line.dogo) return StartMode::kUnattended;
  if (line.goNow) return StartMode::kRunAtOnce;
  return StartMode::kNormal;
}

const char* StartModeName(StartMode mode) {
  switch (mode) {
    case StartMode::kNormal: return "normal";
    case StartMode::kAboutOnly: return "about only";
    case StartMode::kOptionsOnly: return "options only";
    case StartMode::kUnattended: return "unattended run";
    case StartMode::kRunAtOnce: return "run at once";
  }
  // Reached only for a value outside the cases above.
  return "?";
}

}  // namespace cv
