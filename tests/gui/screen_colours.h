// Colours on the screen for the tests and probes of the article pane: one pixel as the
// X server shows it, whether two colours look alike there, a colour of its own for
// each of a list's articles, and a picture of one colour as a PNG file's bytes.
#pragma once
#include <gdk/gdk.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cv::test {

// The colour of one pixel of the screen (0xRRGGBB).
inline uint32_t ScreenPixel(const wxPoint& at) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, 1, 1);
  if (!shot) return 0xFFFFFFFF;
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  g_object_unref(shot);
  return rgb;
}

// Two colours the screen shows alike (the smoothing of edges apart).
inline bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 14) return false;
  return true;
}

inline std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
  return text;
}

// A colour of its own for each of `count` articles: hues around the circle, never
// near white, grey or black.
inline uint32_t ArticleColour(int index, int count) {
  const double h = 360.0 * index / count, s = 0.85, v = 0.85;
  const double c = v * s, x = c * (1 - std::abs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  const auto byte = [&](double v) { return static_cast<uint32_t>((v + m) * 255 + 0.5); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// A picture of one colour, as a PNG file's bytes.
inline std::string SolidPng(int width, int height, uint32_t rgb) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace cv::test
