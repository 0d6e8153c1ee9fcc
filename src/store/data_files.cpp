#include "store/data_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/text_file.h"

namespace cv {
namespace {

constexpr int kTextNotRead = 1150;     // "Il file %s non ... stato letto: %s."
constexpr int kTextMovedAside = 1151;  // "... stato messo da parte come %s."
constexpr int kTextNulByte = 1152;
constexpr int kTextUtf16Cut = 1153;
constexpr int kTextUtf16Damaged = 1154;
constexpr int kTextCopyKept = 1155;    // "Una copia del file ... stata messa da parte come %s."

std::string TextFaultWhy(TextFault fault) {
  switch (fault) {
    case TextFault::kNulByte: return "holds a NUL byte: no text";
    case TextFault::kUtf16Cut: return "UTF-16 cut inside a character";
    case TextFault::kUtf16Damaged: return "UTF-16 with half a surrogate pair";
    case TextFault::kNone: break;
  }
  return {};
}

}  // namespace

std::string TextFaultText(TextFault fault) {
  switch (fault) {
    case TextFault::kNulByte: return LoadResString(kTextNulByte);
    case TextFault::kUtf16Cut: return LoadResString(kTextUtf16Cut);
    case TextFault::kUtf16Damaged: return LoadResString(kTextUtf16Damaged);
    case TextFault::kNone: break;
  }
  return {};
}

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

DataFileRead RefuseDataFile(const std::string& path, const std::string& reason, const std::string& why) {
  DataFileRead result;
  result.status = DataFileRead::kRefused;
  result.message = LoadResStringWith(kTextNotRead, {path, reason});
  const std::string aside = path + ".refused";
  if (std::rename(path.c_str(), aside.c_str()) == 0) result.message += " " + LoadResStringWith(kTextMovedAside, {aside});
  LogLine("refused " + path + ": " + why);
  return result;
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
  return RefuseDataFile(path, reason, why);
}

std::optional<std::string> DecodeDataText(const std::string& path, std::string_view bytes, DataFileRead& refused) {
  std::string text;
  const TextFault fault = DecodeTextFile(bytes, text);
  if (fault == TextFault::kNone) return text;
  refused = RefuseDataFile(path, TextFaultText(fault), TextFaultWhy(fault));
  return std::nullopt;
}

DataFileRead ReadDataTextFile(const std::string& path, uint64_t maxBytes) {
  DataFileRead file = ReadDataFile(path, maxBytes);
  if (file.status != DataFileRead::kRead) return file;
  DataFileRead refused;
  std::optional<std::string> text = DecodeDataText(path, file.bytes, refused);
  if (!text) return refused;
  file.bytes = std::move(*text);
  return file;
}

std::string KeepRefusedCopy(const std::string& path, std::string_view bytes) {
  const std::string aside = path + ".refused";
  if (!WriteFileAtomic(aside, bytes, 0600)) return {};
  return LoadResStringWith(kTextCopyKept, {aside});
}

void ReportRefusedFile(const std::string& message) {
  MessageRequest box;
  box.text = message;
  box.icon = PromptIcon::kExclamation;
  ThePrompts().Message(box);
}

}  // namespace cv
