// Pages and files the article pane, printing, the exports and publishing share: the
// wrapper page of an article that is stored as a file attachment, and the reading of
// a whole file into memory.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cv {

inline constexpr int kTextAttachmentFrame = 285;
inline constexpr int kTextAttachmentPdf = 287;
inline constexpr int kTextAttachmentPicture = 286;

// The page template for an attachment with this extension (with or without its dot);
// the caller replaces every "%url%" with the attachment file's address. A picture
// page for gif, jpg, jpeg and png (the extension compared whole, any case), an inline
// frame for everything else.
std::string AttachmentPageTemplate(std::string_view extension);

// True for an address the desktop's browser may be asked to open: http or https
// (letter case ignored) with a host. Pages shown in the article pane come from
// outside; other schemes could start any program the desktop binds to them.
bool IsWebAddress(std::string_view url);

// The longest address the program hands to the desktop's browser: common web servers
// refuse a request line longer than about 8 KB, and the desktop's opener cannot take
// an argument of 128 KB at all.
inline constexpr size_t kMaxWebAddressLength = 8192;

// The address as a log line shows it: whole up to `keep` characters, else its start,
// "..." and its length.
std::string AddressForLog(std::string_view address, size_t keep = 200);

// The whole file; nothing when it cannot be read or is empty.
std::optional<std::string> ReadFileToMemory(const std::string& path);

}  // namespace cv
