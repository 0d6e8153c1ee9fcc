/*
 * Makes the about box's texts: the version line, the number read back from it, and a resource page
 * with the version filled in.
 */
#include "app/about_credits.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/folders.h"

#ifndef CV_VERSION_TEXT
#define CV_VERSION_TEXT "0.0.0.0"
#endif

namespace cv {

std::string ModuleVersionLine(const std::string& module) {
  return "'" + module + "' Version: " + CV_VERSION_TEXT;
}

std::string VersionFromLine(const std::string& line) {
  const size_t colon = line.rfind(':');
  // Text that ends right at its last colon gives an empty string instead of a substr() past the
  // end.
  if (colon == std::string::npos || colon + 2 > line.size()) return {};
  return line.substr(colon + 2);
}

std::string CreditsText(int which, const std::string& version) {
  const std::string name = which == 0 ? "credits.html" : "credits-" + std::to_string(which) + ".html";
  auto text = ReadWholeFile(ResourceFolder() + "about/" + name);
  if (!text) return {};
  std::string out = *text;
  // The search resumes behind the inserted version, so it ends even if that contains "a.a.a".
  for (size_t at = out.find("a.a.a"); at != std::string::npos; at = out.find("a.a.a", at + version.size()))
    out.replace(at, 5, version);
  return out;
}

int CreditsChoice(bool ctrlHeld, unsigned long ticks) {
  // Ticks of 1300 give 276 / 256 = 1, hence text 2.
  return ctrlHeld ? 1 + static_cast<int>((ticks % 1024) / 256) : 0;
}

}  // namespace cv
