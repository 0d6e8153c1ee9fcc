// The tray icon's pictures: the program's newspaper in colour while automatic runs
// are enabled, in grey while they are disabled, and eight frames of a turning badge
// while a run is under way. Each is an SVG drawn here, so it stays sharp at whatever
// size the desktop's tray asks for.
#pragma once
#include <wx/bmpbndl.h>

#include <string>

namespace cv {

struct TrayImage {
  bool enabled = true;
  int frame = -1;  // 0 to 7: a frame of the run animation; -1: the state's icon
};

// A name for each picture ("clipvane-agent-on", "-off", "-run0" to "-run7").
std::string TrayIconName(const TrayImage& image);
// The picture as an SVG document.
std::string TrayIconSvg(const TrayImage& image);
wxBitmapBundle TrayIconBundle(const TrayImage& image);

// Writes every picture as "<name>.png" (`size` pixels square) into `folder`, for a
// tray that finds its icons by name; false when one could not be written.
bool WriteTrayIconFiles(const std::string& folder, int size);

}  // namespace cv
