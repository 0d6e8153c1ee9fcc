/*
 * Turns a serialised image list into separate RGB pictures with alpha. The bytes pass through one
 * Reader in the order they are laid out: ReadIconList takes the header, then ReadBitmap decodes
 * the sheet of cells and, if the flag asks for it, the mask from where the first bitmap ended. The
 * cells are then cut out of the decoded sheet. A failed step gives no list at all, not a shorter
 * one.
 */
#include "reviews/icon_list.h"

#include <algorithm>

#include "platform/files.h"

namespace cv {

namespace {

constexpr uint16_t kMagic = 0x4C49;  // "IL"
constexpr uint16_t kFlagMask = 0x0001;
// Largest file read whole: far beyond any real icon list.
constexpr size_t kMaxFileSize = size_t{64} << 20;

// Little-endian reads that never pass the end: each advances `pos` only on success.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U16(uint16_t& v) {
    if (Left() < 2) return false;
    v = static_cast<uint16_t>(At(0) | At(1) << 8);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = At(0) | At(1) << 8 | At(2) << 16 | static_cast<uint32_t>(At(3)) << 24;
    pos_ += 4;
    return true;
  }
  // The count is compared at 64 bits before it is narrowed, so a huge one is refused and cannot
  // wrap.
  bool Skip(uint64_t n) {
    if (n > Left()) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // Cannot wrap below zero, because pos_ moves only after a check against what is left.
  size_t Left() const { return bytes_.size() - pos_; }
  size_t Pos() const { return pos_; }
  const uint8_t* Here() const { return reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_; }

 private:
  // Callers check Left() first. The cast to an unsigned byte stops sign extension, which would
  // turn 0xFF into 0xFFFFFFFF and spoil the bits joined to it.
  uint32_t At(size_t k) const { return static_cast<uint8_t>(bytes_[pos_ + k]); }
  std::string_view bytes_;
  size_t pos_ = 0;
};

// A decoded bitmap: RGB, rows top-down.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// One bitmap file at the reader's position (file header, info header, palette, rows);
// the reader ends after its rows.
std::optional<Bitmap> ReadBitmap(Reader& in) {
  uint16_t type = 0, reserved = 0, planes = 0, bpp = 0;
  uint32_t fileSize = 0, offBits = 0, infoSize = 0, width = 0, height = 0, compression = 0,
           imageSize = 0, xppm = 0, yppm = 0, used = 0, important = 0;
  if (!in.U16(type) || type != 0x4D42 || !in.U32(fileSize) || !in.U16(reserved) || !in.U16(reserved) ||
      !in.U32(offBits))
    return std::nullopt;
  // The fields read here make up 40 bytes, so a longer header has its remainder skipped: 124 skips
  // 84. The test against 40 must come first or the subtraction would wrap.
  if (!in.U32(infoSize) || infoSize < 40 || !in.U32(width) || !in.U32(height) || !in.U16(planes) || !in.U16(bpp) ||
      !in.U32(compression) || !in.U32(imageSize) || !in.U32(xppm) || !in.U32(yppm) || !in.U32(used) ||
      !in.U32(important) || !in.Skip(infoSize - 40))
    return std::nullopt;
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  const bool topDown = h < 0;
  // Widened before negating, since the lowest 32-bit value has no positive counterpart; it becomes
  // 2147483648 and fails the side limit.
  const int64_t rows = topDown ? -static_cast<int64_t>(h) : h;
  if (compression != 0 || w <= 0 || rows <= 0 || w > kMaxIconBitmapSide || rows > kMaxIconBitmapSide) return std::nullopt;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
  std::vector<uint8_t> palette;  // BGRx entries
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    // A count of 0, or one above what the depth can index, means the full table: at 4 bits, 10
    // gives 40 bytes and 0 gives 64.
    const uint32_t entries = used != 0 && used <= full ? used : full;
    if (static_cast<uint64_t>(entries) * 4 > in.Left()) return std::nullopt;
    palette.assign(in.Here(), in.Here() + entries * 4);
    in.Skip(entries * 4);
  }
  // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 120 bits, and 151 / 32 * 4
  // gives 16 bytes, one of them padding.
  const uint64_t stride = (static_cast<uint64_t>(w) * bpp + 31) / 32 * 4;
  // Tested before the output is sized, so a few bytes cannot claim a large picture.
  if (stride * static_cast<uint64_t>(rows) > in.Left()) return std::nullopt;
  const uint8_t* bits = in.Here();
  in.Skip(stride * static_cast<uint64_t>(rows));

  Bitmap out;
  out.width = w;
  out.height = static_cast<int>(rows);
  out.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(rows) * 3);
  for (int64_t y = 0; y < rows; ++y) {
    // Bottom-up files store the last row first: with 16 rows, output row 0 comes from stored row
    // 15.
    const uint8_t* row = bits + stride * static_cast<uint64_t>(topDown ? y : rows - 1 - y);
    uint8_t* dst = out.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
    for (int32_t x = 0; x < w; ++x, dst += 3) {
      if (bpp >= 24) {
        const uint8_t* p = row + static_cast<size_t>(x) * (bpp / 8);
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        continue;
      }
      const size_t bit = static_cast<size_t>(x) * bpp;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12, so byte 1
      // is shifted by 0 and its low half is the index.
      const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
      // A shortened palette may not cover each index the pixels can hold; those beyond it become
      // black.
      if (index * 4 + 3 >= palette.size()) {
        dst[0] = dst[1] = dst[2] = 0;
        continue;
      }
      dst[0] = palette[index * 4 + 2], dst[1] = palette[index * 4 + 1], dst[2] = palette[index * 4];
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<IconImage>> ReadIconList(std::string_view bytes) {
  Reader in(bytes);
  uint16_t magic = 0, version = 0, count = 0, capacity = 0, grow = 0, cx = 0, cy = 0, flags = 0;
  uint32_t background = 0;
  if (!in.U16(magic) || magic != kMagic || !in.U16(version) || !in.U16(count) || !in.U16(capacity) ||
      !in.U16(grow) || !in.U16(cx) || !in.U16(cy) || !in.U32(background) || !in.U16(flags) || !in.Skip(8))
    return std::nullopt;
  if (count == 0 || cx == 0 || cy == 0 || cx > kMaxIconCell || cy > kMaxIconCell) return std::nullopt;
  const std::optional<Bitmap> image = ReadBitmap(in);
  if (!image) return std::nullopt;
  std::optional<Bitmap> mask;
  if (flags & kFlagMask) {
    mask = ReadBitmap(in);
    // The mask must match the picture's size because the same byte offsets are used in both below.
    if (!mask || mask->width != image->width || mask->height != image->height) return std::nullopt;
  }
  // The cells fill the bitmap row by row, as many across as its width holds.
  const int across = image->width / cx;
  // A 64 by 32 sheet with 16 by 16 cells holds 4 * 2 = 8, so a count of 9 is refused. Refusing
  // zero across also protects the divisions by it below.
  if (across < 1 || static_cast<int64_t>(across) * (image->height / cy) < count) return std::nullopt;

  std::vector<IconImage> icons(count);
  for (int n = 0; n < count; ++n) {
    IconImage& icon = icons[static_cast<size_t>(n)];
    icon.width = cx;
    icon.height = cy;
    icon.rgb.resize(static_cast<size_t>(cx) * cy * 3);
    icon.alpha.assign(static_cast<size_t>(cx) * cy, 255);
    // With 4 across and 16-pixel cells, picture 5 starts at left 16, top 16.
    const int left = n % across * cx, top = n / across * cy;
    for (int y = 0; y < cy; ++y) {
      const size_t from = (static_cast<size_t>(top + y) * static_cast<size_t>(image->width) + left) * 3;
      std::copy_n(image->rgb.begin() + static_cast<std::ptrdiff_t>(from), cx * 3,
                  icon.rgb.begin() + static_cast<std::ptrdiff_t>(y) * cx * 3);
      if (!mask) continue;
      for (int x = 0; x < cx; ++x) {
        const uint8_t* m = mask->rgb.data() + from + static_cast<size_t>(x) * 3;
        if (m[0] | m[1] | m[2]) icon.alpha[static_cast<size_t>(y) * cx + x] = 0;
      }
    }
  }
  return icons;
}

std::optional<std::vector<IconImage>> ReadIconListFile(const std::string& path) {
  // Only a regular file, opened without waiting (a FIFO in its place would hold the
  // review sheet up), and never more than any picture list.
  const auto bytes = ReadWholeFile(path, nullptr, kMaxFileSize);
  if (!bytes || bytes->empty()) return std::nullopt;
  return ReadIconList(*bytes);
}

}  // namespace cv
