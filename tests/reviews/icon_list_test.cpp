// The source icon list reader: a two-picture list with masks, written here the way the
// Windows image-list stream lays it out, comes back pixel for pixel; damaged headers and
// short files give no icons.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <string>

#include "reviews/icon_list.h"

#include "odd_files.h"

namespace cv::test {
namespace {

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// The colour of picture n at (x, y) and whether the mask makes it background.
uint8_t Red(int n, int x, int y) { return static_cast<uint8_t>(n * 100 + x * 3 + y); }
uint8_t Green(int n, int x, int) { return static_cast<uint8_t>(x * 16 + n); }
uint8_t Blue(int n, int, int y) { return static_cast<uint8_t>(y * 16 + n * 7); }
bool Background(int n, int x, int y) { return (x + y + n) % 5 == 0; }

// A bottom-up bitmap file of `across` cells by one row; 24-bit colour or the 1-bit mask.
std::string Bitmap(int width, int height, bool mask, int cell) {
  const int bpp = mask ? 1 : 24;
  const uint32_t stride = (static_cast<uint32_t>(width) * bpp + 31) / 32 * 4;
  const uint32_t palette = mask ? 8 : 0;
  std::string out = "BM";
  Put32(out, 14 + 40 + palette + stride * height);
  Put32(out, 0);
  Put32(out, 14 + 40 + palette);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(bpp));
  for (int k = 0; k < 6; ++k) Put32(out, 0);
  if (mask) {
    Put32(out, 0x000000);
    Put32(out, 0xFFFFFF);
  }
  for (int row = height - 1; row >= 0; --row) {
    std::string line(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const int n = x / cell, cx = x % cell;
      if (mask) {
        if (Background(n, cx, row)) line[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      } else {
        line[static_cast<size_t>(x) * 3] = static_cast<char>(Blue(n, cx, row));
        line[static_cast<size_t>(x) * 3 + 1] = static_cast<char>(Green(n, cx, row));
        line[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(Red(n, cx, row));
      }
    }
    out += line;
  }
  return out;
}

std::string Header(uint16_t count, uint16_t cx, uint16_t cy, uint16_t flags = 1) {
  std::string out;
  Put16(out, 0x4C49);
  Put16(out, 0x101);
  Put16(out, count);
  Put16(out, 4);
  Put16(out, 4);
  Put16(out, cx);
  Put16(out, cy);
  Put32(out, 0xFFFFFFFF);
  Put16(out, flags);
  for (int k = 0; k < 4; ++k) Put16(out, 0xFFFF);
  return out;
}

// Two 16x16 pictures in cells four across, with their mask.
std::string TwoPictures() { return Header(2, 16, 16) + Bitmap(64, 16, false, 16) + Bitmap(64, 16, true, 16); }

TEST(IconList, TwoPicturesWithMasksComeBackPixelForPixel) {
  const auto icons = ReadIconList(TwoPictures());
  ASSERT_TRUE(icons.has_value());
  ASSERT_EQ(icons->size(), 2u);
  int mismatches = 0;
  for (int n = 0; n < 2; ++n) {
    const IconImage& icon = (*icons)[static_cast<size_t>(n)];
    ASSERT_EQ(icon.width, 16);
    ASSERT_EQ(icon.height, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const size_t p = static_cast<size_t>(y * 16 + x);
        mismatches += icon.rgb[p * 3] != Red(n, x, y) || icon.rgb[p * 3 + 1] != Green(n, x, y) ||
                      icon.rgb[p * 3 + 2] != Blue(n, x, y);
        mismatches += icon.alpha[p] != (Background(n, x, y) ? 0 : 255);
      }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(IconList, DamagedFilesGiveNoIcons) {
  const std::string good = TwoPictures();
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string hugeBitmap = good;
  // The image bitmap's height (offset 28 + 22) claims 60000 rows.
  hugeBitmap[28 + 22] = static_cast<char>(0x60);
  hugeBitmap[28 + 23] = static_cast<char>(0xEA);
  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", Header(2, 16, 16)},
      {"cut in the header", good.substr(0, 20)},
      {"cut in the image rows", good.substr(0, 28 + 54 + 100)},
      {"cut in the mask", good.substr(0, good.size() - 10)},
      {"zero pictures", Header(0, 16, 16) + Bitmap(64, 16, false, 16) + Bitmap(64, 16, true, 16)},
      {"more pictures than cells", Header(5, 16, 16) + Bitmap(64, 16, false, 16) + Bitmap(64, 16, true, 16)},
      {"oversized cells", Header(2, 4000, 4000) + Bitmap(64, 16, false, 16) + Bitmap(64, 16, true, 16)},
      {"zero-sized cells", Header(2, 0, 16) + Bitmap(64, 16, false, 16) + Bitmap(64, 16, true, 16)},
      {"rows beyond the file", hugeBitmap},
      {"not an image list", badMagic},
      {"mask of another size", Header(2, 16, 16) + Bitmap(64, 16, false, 16) + Bitmap(32, 16, true, 16)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ReadIconList(c.bytes).has_value()) << c.why;
}

TEST(IconList, FileReader) {
  const auto path = std::filesystem::temp_directory_path() / ("cv_icons_" + std::to_string(::getpid()) + ".n16");
  EXPECT_FALSE(ReadIconListFile(path.string()).has_value()) << "a missing file";
  {
    std::ofstream out(path, std::ios::binary);
    out << TwoPictures();
  }
  const auto icons = ReadIconListFile(path.string());
  ASSERT_TRUE(icons.has_value());
  EXPECT_EQ(icons->size(), 2u);
  std::filesystem::remove(path);
  // A FIFO in its place is no list, and is not waited on.
  ASSERT_TRUE(MakeFifo(path.string()));
  bool read = true;
  EXPECT_TRUE(ReturnsInTime([&] { read = ReadIconListFile(path.string()).has_value(); }, path.string()));
  EXPECT_FALSE(read);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace cv::test
