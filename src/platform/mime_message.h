// The program's MIME composer: a message of header fields and a tree of body parts,
// written out as RFC 5322 / MIME text with CR LF line ends. It stands where the mail
// kit's message object stood, for the SMTP client and for the MHTML export.
//
// What it keeps:
// - Header text is never written raw: unstructured values and display names that
//   hold bytes outside printable ASCII become RFC 2047 encoded words in the header
//   charset, long values are folded, and a value holding CR or LF is refused (the
//   call returns false and adds nothing), so no caller can add a header line.
// - Text parts have their line ends turned into CR LF and go as 7bit when they are
//   plain short-lined ASCII, else quoted-printable; other parts go as base64.
// - A multipart boundary never occurs in the parts it separates: it holds "=_",
//   which neither quoted-printable nor base64 output can contain, and a 7bit part
//   that happens to contain it makes the composer choose another.
// - File names of parts that are not ASCII are written as RFC 2231 parameters.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {

enum class TransferEncoding {
  kAuto,             // 7bit or quoted-printable for text, base64 for the rest
  kSevenBit,         // as given (the caller vouches for short ASCII lines)
  kQuotedPrintable,  // text only: line ends stay line ends
  kBase64,
};

struct MimePart {
  // "text/html", "image/gif"; a "multipart/..." type makes a container of `children`.
  std::string contentType = "text/plain";
  // The "charset" parameter; empty for none.
  std::string charset;
  // Further Content-Type parameters (the "type" of multipart/related, ...).
  std::vector<std::pair<std::string, std::string>> typeParams;
  std::string contentId;        // without angle brackets; empty for none
  std::string contentLocation;  // empty for none
  std::string disposition;      // "attachment", "inline" or empty
  std::string fileName;         // the name a reader saves the part under; empty for none
  TransferEncoding encoding = TransferEncoding::kAuto;
  // The content: text in its charset, or bytes. Empty when `sourcePath` is set.
  std::string body;
  // Read at composing time in place of `body`.
  std::string sourcePath;
  std::vector<MimePart> children;

  bool IsMultipart() const;
  bool IsText() const;

  static MimePart Text(std::string type, std::string charset, std::string text);
  // An attachment read from `path`, saved by readers as `name`.
  static MimePart File(std::string path, std::string name, std::string type);
  static MimePart Multipart(std::string subtype);
};

struct MailAddress {
  std::string name;     // display name, may be empty
  std::string address;  // addr-spec
};

class MimeMessage {
 public:
  explicit MimeMessage(std::string headerCharset = "windows-1252");

  // An unstructured field (Subject, ...). False, adding nothing, for a name that is
  // not a field name or a value holding CR or LF.
  bool AddTextHeader(std::string_view name, std::string_view value);
  // A list of addresses (From, To, Reply-To). False, adding nothing, when a name or
  // an address holds CR or LF, or an address holds a blank, "<" or ">".
  bool AddAddressHeader(std::string_view name, const std::vector<MailAddress>& addresses);
  // A value already in its final ASCII form (Date, Message-ID). False, adding
  // nothing, for anything but printable ASCII and blanks.
  bool AddRawHeader(std::string_view name, std::string_view value);

  MimePart& Root() { return root_; }
  const MimePart& Root() const { return root_; }

  // Boundaries then come from this seed instead of the system's random source (tests
  // that compare whole messages).
  void SetBoundarySeed(uint64_t seed);

  // The whole message. False, with the reason in `error`, when a file part cannot
  // be read.
  bool Compose(std::string& out, std::string* error = nullptr) const;
  // Writes the message beside `path` and puts it in the file's place only when whole
  // (WriteUserFile); false, with the reason in words in `error`, when a part cannot
  // be read or the disk refuses the file, which then stays as it was.
  bool SaveToFile(const std::string& path, std::string* error = nullptr) const;

 private:
  std::string headerCharset_;
  std::vector<std::string> fields_;  // complete, folded field lines without the final CR LF
  MimePart root_;
  mutable uint64_t seed_ = 0;
  bool seeded_ = false;
};

// True when the text holds CR or LF.
bool HasLineBreakChar(std::string_view text);

// RFC 2047 "Q" encoded words for `text` in `charset`, each at most 75 characters,
// joined by CR LF and a blank; `used` is how much of the first line is taken already.
std::string EncodeHeaderWords(std::string_view text, std::string_view charset, size_t used = 0);
// One address as a header writes it: the address alone, or the display name (quoted
// or encoded as needed) and the address in angle brackets.
std::string FormatMailAddress(const MailAddress& address, std::string_view charset);

// Quoted-printable of a text whose line ends are CR LF: lines of at most 76
// characters with soft breaks, trailing blanks and "=" encoded.
std::string EncodeQuotedPrintable(std::string_view text);
// Base64 in lines of 76 characters joined by CR LF (no line end after the last).
std::string EncodeBase64Lines(std::string_view bytes);
// LF, CR LF and a lone CR all become CR LF.
std::string NormalizeLineEnds(std::string_view text);

// The content type of an attachment by the extension after the last "." of its name
// or path, compared without regard to case: gif, jpg/jpeg, tif/tiff, doc/rtf, pdf;
// anything else "application/octet-stream".
std::string MimeTypeForExtension(std::string_view pathOrName);

// "Tue, 05 Mar 2024 14:03:09 +0100": the local time of `when` as RFC 5322 writes it.
std::string FormatMailDate(std::time_t when);
// "<random.time@domain>" for the Message-ID field.
std::string MakeMessageId(std::string_view domain);

}  // namespace cv
