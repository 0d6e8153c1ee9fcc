/*
 * Draws the tray's pictures as SVG text and turns them into bitmaps or PNG files. A TrayImage
 * picks both the name and the drawing, and in both a frame of 0 or more outranks the enabled flag.
 * WriteTrayIconFiles saves under the names TrayIconName gives, so a tray that asks by name finds
 * the matching file.
 */
#include "agent/ui/tray_icons.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include "agent/agent.h"
#include "platform/files.h"

namespace cv {
namespace {

// The two palettes below are filled by position, so a changed field order must be followed in
// both.
struct Palette {
  const char* back;
  const char* backLine;
  const char* page;
  const char* pageLine;
  const char* headline;
  const char* picture;
  const char* text;
};

constexpr Palette kColour = {"#d7dde4", "#5b6b7c", "#ffffff", "#2c4a6b", "#2c4a6b", "#6fa8dc", "#5b6b7c"};
constexpr Palette kGrey = {"#e4e4e4", "#8c8c8c", "#f4f4f4", "#7a7a7a", "#8c8c8c", "#b4b4b4", "#a0a0a0"};

// Shapes are painted back to front in a 64 by 64 space: the rear sheet first, then the front page
// that partly covers it, then the page's content.
std::string Newspaper(const Palette& p) {
  std::string s;
  s += std::string("<rect x=\"15\" y=\"4\" width=\"43\" height=\"50\" rx=\"4\" fill=\"") + p.back + "\" stroke=\"" +
       p.backLine + "\" stroke-width=\"3\"/>";
  s += std::string("<rect x=\"5\" y=\"11\" width=\"43\" height=\"50\" rx=\"4\" fill=\"") + p.page + "\" stroke=\"" +
       p.pageLine + "\" stroke-width=\"3.5\"/>";
  s += std::string("<rect x=\"11\" y=\"18\" width=\"31\" height=\"8\" fill=\"") + p.headline + "\"/>";
  s += std::string("<rect x=\"11\" y=\"31\" width=\"14\" height=\"13\" fill=\"") + p.picture + "\"/>";
  for (int y : {31, 37})
    s += "<rect x=\"29\" y=\"" + std::to_string(y) + "\" width=\"13\" height=\"3\" fill=\"" + p.text + "\"/>";
  s += std::string("<rect x=\"11\" y=\"49\" width=\"31\" height=\"3\" fill=\"") + p.text + "\"/>";
  return s;
}

// A red badge in the lower right corner with a white arc turned by `frame` eighths.
std::string RunBadge(int frame) {
  // Frame 1 turns the arc by 45 degrees and frame 7 by 315, about the badge's centre at 47, 47;
  // one more step would be the position of frame 0 again.
  const int angle = frame * 45;
  return "<circle cx=\"47\" cy=\"47\" r=\"16\" fill=\"#c0392b\" stroke=\"#ffffff\" stroke-width=\"2.5\"/>"
         "<path d=\"M47 38 A9 9 0 1 1 38 47\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"5\" "
         "stroke-linecap=\"round\" transform=\"rotate(" +
         std::to_string(angle) + " 47 47)\"/>";
}

}  // namespace

std::string TrayIconName(const TrayImage& image) {
  if (image.frame >= 0) return "clipvane-agent-run" + std::to_string(image.frame);
  return image.enabled ? "clipvane-agent-on" : "clipvane-agent-off";
}

std::string TrayIconSvg(const TrayImage& image) {
  // A run is shown in colour even while automatic runs are disabled.
  std::string body = Newspaper(image.enabled || image.frame >= 0 ? kColour : kGrey);
  if (image.frame >= 0) body += RunBadge(image.frame);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">" + body +
         "</svg>";
}

wxBitmapBundle TrayIconBundle(const TrayImage& image) {
  const std::string svg = TrayIconSvg(image);
  // 22 by 22 is only the default size; the bundle renders the SVG anew for other sizes.
  return wxBitmapBundle::FromSVG(svg.c_str(), wxSize(22, 22));
}

bool WriteTrayIconFiles(const std::string& folder, int size) {
  if (!MakeDirs(folder, 0700)) return false;
  // Saving as PNG needs this handler. It is added only when absent, and wxImage then owns it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  std::vector<TrayImage> images = {{true, -1}, {false, -1}};
  for (int frame = 0; frame < kTrayFrames; ++frame) images.push_back({true, frame});
  bool ok = true;
  for (const TrayImage& image : images) {
    const wxBitmap bitmap = TrayIconBundle(image).GetBitmap(wxSize(size, size));
    const std::string path = JoinPath(folder, TrayIconName(image) + ".png");
    // A picture that fails turns the result false, but the remaining ones are still written.
    ok &= bitmap.IsOk() && bitmap.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  }
  return ok;
}

}  // namespace cv
