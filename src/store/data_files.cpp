#include "store/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/prompts.h"

namespace cv {

std::string FileReasonText(const std::string& why) {
  static const struct {
    const char* why;
    const char* text;
  } kReasons[] = {
      {"is a FIFO", "\xe8 una FIFO (una pipe con nome), non un file"},
      {"is a folder", "\xe8 una cartella, non un file"},
      {"is a socket", "\xe8 un socket, non un file"},
      {"is a device", "\xe8 un dispositivo, non un file"},
      {"is not a regular file", "non \xe8 un file normale"},
      {"is a symbolic link", "\xe8 un collegamento simbolico"},
      {"is too large", "\xe8 troppo grande"},
  };
  for (const auto& r : kReasons)
    if (why == r.why) return r.text;
  // The system's own text for the error (permission denied, input/output error...).
  return why;
}

std::string MegabytesText(uint64_t bytes) {
  const uint64_t megabytes = (bytes + (uint64_t{1} << 20) - 1) >> 20;
  return std::to_string(megabytes) + " MB";
}

DataFileRead ReadDataFile(const std::string& path, uint64_t maxBytes) {
  DataFileRead result;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return result;
  std::string reason, why;
  // The size is checked before a byte is read; ReadWholeFile checks it again on the
  // descriptor it opened (the file may change in between).
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) {
    reason = "\xe8 troppo grande (" + MegabytesText(static_cast<uint64_t>(st.st_size)) + "; al massimo " +
             MegabytesText(maxBytes) + ")";
    why = "is too large";
  } else {
    if (auto bytes = ReadWholeFile(path, &why, maxBytes)) {
      result.status = DataFileRead::kRead;
      result.bytes = std::move(*bytes);
      return result;
    }
    reason = why == "is too large" ? "\xe8 troppo grande (al massimo " + MegabytesText(maxBytes) + ")"
                                   : FileReasonText(why);
  }
  result.status = DataFileRead::kRefused;
  result.message = "Il file " + path + " non \xe8 stato letto: " + reason + ".";
  const std::string aside = path + ".refused";
  if (std::rename(path.c_str(), aside.c_str()) == 0)
    result.message += " \xc8 stato messo da parte come " + aside + ".";
  LogLine("refused " + path + ": " + why);
  return result;
}

void ReportRefusedFile(const std::string& message) {
  MessageRequest box;
  box.text = message;
  box.icon = PromptIcon::kExclamation;
  ThePrompts().Message(box);
}

}  // namespace cv
