// What the about box shows: the program's version, the credits text (or, while Ctrl is
// held as the box opens, one of four other texts), and the film-credits scroll that
// moves the rendered text up through its frame one pixel a step.
#pragma once
#include <string>

namespace cv {

// "'<module>' Version: a.b.c.d" with the program's version.
std::string ModuleVersionLine(const std::string& module);
// The four numbers of the version line: the text after its last ":", from the second
// character after it.
std::string VersionFromLine(const std::string& line);

// The credits page (HTML) from the resources, with every "a.a.a" replaced by the
// version: text 0 the credits, 1..4 the others. Empty when the file cannot be read.
std::string CreditsText(int which, const std::string& version);
// Which text opens: 0 normally; with Ctrl held 1 + (ticks % 1024) / 256.
int CreditsChoice(bool ctrlHeld, unsigned long ticks);

// One block copy of the scroll: `height` rows of the rendered document from row
// `sourceRow` go to row `targetRow` of the frame.
struct CreditsCopy {
  int sourceRow = 0;
  int targetRow = 0;
  int height = 0;
};

// The copy for position P of a document D rows high in a frame V rows high: the
// document rises from the bottom edge while P > D, fills the frame, then leaves
// through the top. Height 0 when nothing is to be drawn.
CreditsCopy CreditsCopyAt(int position, int documentHeight, int viewHeight);
// The next position: one row up (or down while reversed); below 0 it starts again at
// V + D, above V + D at 0.
int NextCreditsPosition(int position, int documentHeight, int viewHeight, bool reversed);

}  // namespace cv
