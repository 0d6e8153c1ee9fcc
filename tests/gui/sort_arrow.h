// Which way a column header's sort arrow points, as the X server shows it: the dark
// pixels at the right end of the header cell (where lists draw the arrow), lines that
// cross the whole cell (borders, separators) left out; an arrow whose widest row is
// its top points down.
#pragma once
#include <gdk/gdk.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace cv::test {

enum class ArrowWay { kUp, kDown };

// `cell`: the header cell of the sorted column, in screen coordinates. Nothing when no
// arrow is found there.
inline std::optional<ArrowWay> SortArrowWay(const wxRect& cell) {
  const int width = std::min(cell.width, 32);
  const wxRect area(cell.GetRight() - width + 1, cell.y, width, cell.height);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width, area.height);
  if (!shot) return std::nullopt;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  const auto light = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
  };
  // The cell's background: its most common lightness.
  std::map<int, int> seen;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) ++seen[light(x, y)];
  const int background = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::vector<std::vector<bool>> dark(area.height, std::vector<bool>(area.width));
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) dark[y][x] = light(x, y) < background - 25;
  g_object_unref(shot);
  // Lines across the cell are no part of the arrow.
  std::vector<bool> lineColumn(area.width), lineRow(area.height);
  for (int x = 0; x < area.width; ++x) {
    int n = 0;
    for (int y = 0; y < area.height; ++y) n += dark[y][x];
    lineColumn[x] = n * 10 > area.height * 6;
  }
  for (int y = 0; y < area.height; ++y) {
    int n = 0;
    for (int x = 0; x < area.width; ++x) n += dark[y][x];
    lineRow[y] = n * 10 > area.width * 6;
  }
  std::vector<int> widths;
  for (int y = 0; y < area.height; ++y) {
    if (lineRow[y]) continue;
    int n = 0;
    for (int x = 0; x < area.width; ++x) n += dark[y][x] && !lineColumn[x];
    if (n > 0) widths.push_back(n);
  }
  if (widths.size() < 2 || widths.front() == widths.back()) return std::nullopt;
  return widths.front() > widths.back() ? ArrowWay::kDown : ArrowWay::kUp;
}

}  // namespace cv::test
