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
  if (colon == std::string::npos || colon + 2 > line.size()) return {};
  return line.substr(colon + 2);
}

std::string CreditsText(int which, const std::string& version) {
  const std::string name = which == 0 ? "credits.html" : "credits-" + std::to_string(which) + ".html";
  auto text = ReadWholeFile(ResourceFolder() + "about/" + name);
  if (!text) return {};
  std::string out = *text;
  for (size_t at = out.find("a.a.a"); at != std::string::npos; at = out.find("a.a.a", at + version.size()))
    out.replace(at, 5, version);
  return out;
}

int CreditsChoice(bool ctrlHeld, unsigned long ticks) {
  return ctrlHeld ? 1 + static_cast<int>((ticks % 1024) / 256) : 0;
}

CreditsCopy CreditsCopyAt(int p, int d, int v) {
  CreditsCopy c;
  if (p > d) {
    c.sourceRow = 0;
    c.targetRow = p - d;
    c.height = v + d - p;
  } else if (p >= d - v) {
    c.sourceRow = d - p;
    c.targetRow = 0;
    c.height = v;
  } else {
    c.sourceRow = d - p;
    c.targetRow = 0;
    c.height = std::min(v, p);
  }
  // Never past the end of the document (a document shorter than the frame).
  c.height = std::min(c.height, d - c.sourceRow);
  if (c.height <= 0) c = CreditsCopy{};
  return c;
}

int NextCreditsPosition(int p, int d, int v, bool reversed) {
  p += reversed ? 1 : -1;
  if (p < 0) return v + d;
  if (p > v + d) return 0;
  return p;
}

}  // namespace cv
