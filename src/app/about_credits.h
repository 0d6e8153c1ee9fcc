// What the about box shows: the program's version and the credits text (or, while Ctrl
// is held as the box opens, one of four other texts). The scroll itself is the panes'
// scrolling text window.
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

}  // namespace cv
