// The font families of the desktop as fontconfig knows them: the real families (not
// the toolkit's aliases such as "Sans"), whether each writes text (has the letters an
// Italian text needs, which symbol, icon and emoji families lack), and the family the
// desktop really draws with when a face is asked for that is not installed.
#pragma once
#include <wx/string.h>

#include <string>
#include <vector>

namespace cv {

struct DesktopFace {
  std::string name;        // UTF-8
  std::string alias;       // the first other name fontconfig gives it ("Palatino" for "P052"), may be empty
  bool fixedPitch = false;
  bool writesText = false;
};

// Every installed family, sorted by name, once per name.
std::vector<DesktopFace> DesktopFaces();
// The installed families that write text, sorted.
std::vector<std::string> TextFaces();
// The family the desktop draws `face` with: itself when installed, else its substitute.
std::string FaceInUse(const std::string& face);
// `face` is an installed family.
bool FaceInstalled(const std::string& face);
// The family the panes' font is really drawn with.
wxString PaneFaceInUse();

}  // namespace cv
