// The appearance commands of the main window: the look of the bars ("Office 2003" or
// "Visual Studio 2005"), the font face of the panes (four fixed faces and the other
// sans-serif faces of the system) and their text size (85 to 140 tenths of a point).
// The choices live in g_Settings and in the registry ("CBCGVisualManager",
// "fontFamily", "pointSize"); the frame rebuilds the panes' fonts after a change.
//
// A face that is not installed is not forced on the panes: the desktop's own face
// stands in for it (see PaneFontFromSettings), so text never falls back to a bitmap font.
#pragma once
#include <string>
#include <vector>

#include "classify/categories.h"

namespace cv {

// The fixed faces of the font menu.
inline constexpr const char* kFixedFaces[] = {"Arial", "Tahoma", "Trebuchet MS", "Verdana"};
// The dynamic face items have ids from 40304 to 40499: at most this many faces.
inline constexpr size_t kMaxOtherFaces = 196;

// A face as the system lists it.
struct InstalledFace {
  std::string name;
  bool fixedPitch = false;
  // It has the letters of an Italian text (symbol, icon and emoji families do not).
  bool writesText = true;
  // The family the desktop makes it stand for ("Palatino" for "P052"), may be empty.
  std::string alias;
};

// Whether a family is a sans-serif face that writes text, by its name, the name it
// stands for and its pitch: proportional, not a serif, script, symbol or emoji family
// (a system font list carries no family class).
bool LooksSansSerif(const InstalledFace& face);

// The faces of the dynamic font items: the sans-serif faces of the system other than
// the four fixed ones, each once, sorted byte-wise, at most kMaxOtherFaces.
std::vector<std::string> OtherPaneFaces(const std::vector<InstalledFace>& installed);

// The look choice at start: the DWORD "CBCGVisualManager" (non-zero: 1).
int LoadLookChoice();

// What an appearance command changed.
enum class AppearanceChange { kNone, kFonts, kLook };

// Carries out command `id` (a look, a face, a size): sets the program-wide choice
// and writes its registry value. `otherFaces` are the dynamic items' faces;
// `lookChoice` is the look in use.
AppearanceChange RunAppearanceCommand(int id, const std::vector<std::string>& otherFaces, int& lookChoice);

// The splitter's colours for a look: the Office 2003 look paints the bars in its blue
// gradient colours; the Visual Studio 2005 look keeps the desktop's colours.
struct SplitterColours {
  ColorRef highlight = 0;
  ColorRef shadow = 0;
  ColorRef face = 0;
};
SplitterColours SplitterColoursForLook(int lookChoice, const SplitterColours& desktop);

}  // namespace cv
