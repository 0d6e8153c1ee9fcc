#include "pages/browser_pages.h"

#include <cctype>

#include "platform/files.h"
#include "platform/string_table.h"

namespace cv {

std::string AttachmentPageTemplate(std::string_view extension) {
  if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
  std::string ext;
  for (char c : extension) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Whole names: a substring test would take "pn" or "g" for a picture.
  if (ext == "gif" || ext == "jpg" || ext == "jpeg" || ext == "png") return LoadResString(kTextAttachmentPicture);
  if (ext == "pdf") return LoadResString(kTextAttachmentPdf);
  return LoadResString(kTextAttachmentFrame);
}

bool IsWebAddress(std::string_view url) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t rest = 0;
  if (lower.rfind("http://", 0) == 0) rest = 7;
  else if (lower.rfind("https://", 0) == 0) rest = 8;
  else return false;
  if (url.size() <= rest || url[rest] == '/' || url[rest] == '?' || url[rest] == '#') return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

std::string AddressForLog(std::string_view address, size_t keep) {
  if (address.size() <= keep) return std::string(address);
  return std::string(address.substr(0, keep)) + "... (" + std::to_string(address.size()) + " characters)";
}

std::optional<std::string> ReadFileToMemory(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace cv
