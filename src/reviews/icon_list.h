// The source icon list "iconList.n16" of the data folder: the bytes of a serialised
// image list as the Windows image-list stream writes them. A 28-byte header (magic
// "IL", version, image count, capacity, growth, cell width and height, background,
// flags, overlays), then the images as one bitmap file ("BM", info header, palette,
// rows bottom-up) holding the cells row by row, and, when the flags say so, the mask
// as a second bitmap file of the same layout (1: background).
//
// The file comes from the network: every size it states is checked against the bytes
// that are really there before anything is read or allocated. A file that does not
// hold what it says gives no icons, never a crash.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// One picture: RGB bytes and one alpha byte per pixel (0 where the mask says background,
// 255 elsewhere), rows top-down.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> alpha;
};

// Largest cell and largest bitmap side the reader accepts.
constexpr int kMaxIconCell = 256;
constexpr int kMaxIconBitmapSide = 16384;

// The pictures of the stream, in their order; nothing when the bytes are not a whole
// image list (bad magic, no images, sizes beyond the bytes, an unknown bitmap format).
std::optional<std::vector<IconImage>> ReadIconList(std::string_view bytes);
// The same from a file; nothing when it cannot be read.
std::optional<std::vector<IconImage>> ReadIconListFile(const std::string& path);

// The file's name in the data folder.
inline constexpr const char* kIconListFileName = "iconList.n16";

}  // namespace cv
