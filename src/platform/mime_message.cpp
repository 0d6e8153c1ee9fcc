/*
 * Builds the text of an Internet mail message from a list of header fields and a tree of parts.
 * The Add functions check, encode and fold each field as it arrives and store it without its line
 * end; a refused field leaves the list as it was. Compose then writes the stored fields, and a
 * Renderer walks the part tree depth first, picking a transfer encoding for each leaf and a
 * boundary for each multipart. Files named by a part are read only during that walk, so they must
 * still exist then. Texts are not converted between charsets: the charset only labels bytes that
 * must already be in it.
 */
#include "platform/mime_message.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>

#include "platform/base64.h"
#include "platform/files.h"

namespace cv {
namespace {

constexpr size_t kLineLimit = 76;       // what we aim for in header and body lines
// RFC 2047 allows an encoded word 75 characters, its "=?charset?Q?" and "?=" included; with the
// blank that starts a continuation line that makes 76.
constexpr size_t kEncodedWordLimit = 75;
// The longest line RFC 5322 allows, not counting its CR LF.
constexpr size_t kSevenBitLineLimit = 998;
constexpr char kHex[] = "0123456789ABCDEF";

// Tab, CR, LF and DEL are outside the range, so a value that passes this test cannot end a header
// line.
bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

bool AllPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return IsPrintableAscii(static_cast<unsigned char>(c)); });
}

// The colon is excluded because it ends the name, and the range starts at 33 to keep blanks out.
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 126 && u != ':';
  });
}

// Letters, digits and the few marks RFC 2047 lets a "Q" word carry anywhere (also in
// a display name).
bool IsPlainQ(unsigned char c) {
  // '_', '=' and '?' are left out on purpose: they have a meaning inside a "Q" word and must
  // travel as =5F, =3D and =3F.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

// Compared without regard to case. The answer decides whether EncodeHeaderWords keeps the bytes of
// a multi-byte character together.
bool IsUtf8Charset(std::string_view charset) {
  std::string lower(charset);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "utf-8" || lower == "utf8";
}

// Characters that make a display name a quoted string (RFC 5322 specials and blanks at the ends).
bool NeedsQuoting(std::string_view name) {
  // front() and back() below need at least one character.
  if (name.empty()) return false;
  if (name.front() == ' ' || name.back() == ' ') return true;
  return name.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos;
}

// Escapes only the quote and the backslash: a"b becomes "a\"b". Line breaks would pass through, so
// callers must have refused them before.
std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Counts the characters after the last LF, including the blank or tab that starts a continuation
// line: "Subject: a\r\n b" gives 2.
size_t CurrentLineLength(const std::string& text) {
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text.size() : text.size() - nl - 1;
}

// An ASCII value folded at blanks so that lines stay near the limit; a value with
// nothing to fold at stays on one line.
std::string FoldAscii(std::string_view value, size_t used) {
  // `used` is the number of columns the field name already takes on the first line, 9 for
  // "Subject: ".
  std::string out;
  size_t line = used;
  size_t pos = 0;
  while (pos < value.size()) {
    // Searching from pos + 1 skips the blank the piece itself starts with; "one two" is cut into
    // "one" and " two".
    size_t next = value.find(' ', pos + 1);
    if (next == std::string_view::npos) next = value.size();
    std::string_view piece = value.substr(pos, next - pos);  // starts with its blank, except the first
    // The break goes before the blank, which then marks the continuation line, so a reader that
    // removes the CR LF gets the value back unchanged. The first piece stays beside the field
    // name.
    if (line + piece.size() > kLineLimit && !out.empty() && piece.front() == ' ') {
      out += "\r\n";
      line = 0;
    }
    out += piece;
    line += piece.size();
    pos = next;
  }
  return out;
}

// A value that may stay as it is: printable ASCII, no "=?" (which a reader could
// take for an encoded word) and no word too long to fold.
bool CanStayPlain(std::string_view value) {
  if (!AllPrintableAscii(value) || value.find("=?") != std::string_view::npos) return false;
  size_t run = 0;
  for (char c : value) {
    run = c == ' ' ? 0 : run + 1;
    // A word of 65 characters still passes and one of 66 does not. The longer one goes to
    // EncodeHeaderWords, which can cut it where there is no blank.
    if (run > kEncodedWordLimit - 10) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// RFC 2231: name*=charset''percent-encoded.
std::string ExtendedParameter(std::string_view name, std::string_view value, std::string_view charset) {
  // The empty place between the two quotes is the language tag. For the UTF-8 bytes C3 A9 under
  // the name "filename" the result is filename*=utf-8''%C3%A9.
  std::string out = std::string(name) + "*=" + std::string(charset) + "''";
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The quoted form is preferred because every mail reader understands it; the extended form is used
// only when a byte falls outside printable ASCII.
std::string Parameter(std::string_view name, std::string_view value, std::string_view charset) {
  if (AllPrintableAscii(value)) return std::string(name) + "=" + QuotedString(value);
  return ExtendedParameter(name, value, charset);
}

// "Field: value; p1; p2" with each parameter on a line of its own when the line
// would grow long.
std::string FieldWithParameters(std::string_view field, std::string_view value,
                                const std::vector<std::string>& params) {
  std::string out = std::string(field) + ": " + std::string(value);
  for (const std::string& p : params) {
    out += ';';
    // The semicolon is already counted in the line; the 1 is for the blank. A parameter is not
    // split, so one longer than the limit gets a long line of its own.
    if (CurrentLineLength(out) + 1 + p.size() > kLineLimit) {
      out += "\r\n\t";
    } else {
      out += ' ';
    }
    out += p;
  }
  return out;
}

// Tells whether text may travel unencoded as "7bit". Render calls it only for text parts that have
// been through NormalizeLineEnds.
bool SevenBitClean(std::string_view text) {
  size_t line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0 || c >= 0x80) return false;
    if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
      line = 0;
      ++i;
      continue;
    }
    if (c == '\n') return false;  // text is normalised: a bare LF cannot occur
    // Counts since the last CR LF: the 998th character passes, the 999th forces an encoding.
    if (++line > kSevenBitLineLimit) return false;
  }
  return true;
}

// Supplies boundary candidates. One source serves the whole tree, so a fixed seed gives the same
// boundaries in the same order on each run.
class BoundarySource {
 public:
  BoundarySource(bool seeded, uint64_t seed) : engine_(seeded ? seed : std::random_device{}()) {}
  std::string Next() {
    char buffer[48];
    // "=_" cannot occur in quoted-printable or base64 content, so only unencoded text could hold a
    // candidate by chance. The counter keeps two candidates apart even if the engine repeats a
    // number. The result has at most 32 characters, within the 70 that RFC 2046 allows.
    std::snprintf(buffer, sizeof buffer, "=_CV_%016llx_%u", static_cast<unsigned long long>(engine_()), ++count_);
    return buffer;
  }

 private:
  std::mt19937_64 engine_;
  unsigned count_ = 0;
};

// Lives for one Compose call. It holds references, so the boundary source and the charset string
// must outlive it; `error` is set when a part's file cannot be read.
struct Renderer {
  BoundarySource& boundaries;
  const std::string& headerCharset;
  std::string error;

  // The part's header lines (each ended by CR LF), its blank line and its content.
  bool Render(const MimePart& part, std::string& out) {
    // Everything is collected in locals and appended to `out` at the end, so a failure adds
    // nothing to it.
    std::vector<std::string> typeParams;
    std::string content;
    std::string encodingName;
    std::string boundary;
    if (part.IsMultipart()) {
      std::vector<std::string> children;
      for (const MimePart& child : part.children) {
        std::string text;
        // Children are rendered before the boundary is chosen, because the choice has to be tested
        // against their finished text, boundaries of nested multiparts included.
        if (!Render(child, text)) return false;
        children.push_back(std::move(text));
      }
      do {
        boundary = boundaries.Next();
      } while (std::any_of(children.begin(), children.end(),
                           [&](const std::string& c) { return c.find(boundary) != std::string::npos; }));
      // The CR LF after a child belongs to the next boundary line, not to the child, so a body
      // without a final line end is received without one.
      for (const std::string& child : children) content += "--" + boundary + "\r\n" + child + "\r\n";
      content += "--" + boundary + "--\r\n";
    } else {
      std::string bytes = part.body;
      // A source path takes precedence over the body held in memory.
      if (!part.sourcePath.empty()) {
        auto read = ReadWholeFile(part.sourcePath);
        if (!read) {
          error = "cannot read " + part.sourcePath;
          return false;
        }
        bytes = std::move(*read);
      }
      TransferEncoding encoding = part.encoding;
      // Text for which base64 was asked outright keeps its own line ends; other text gets CR LF,
      // which the 7-bit test and the quoted-printable encoder rely on.
      if (part.IsText() && encoding != TransferEncoding::kBase64) bytes = NormalizeLineEnds(bytes);
      if (encoding == TransferEncoding::kAuto) {
        // Under kAuto an image becomes base64, a plain English text stays 7bit, and a text with
        // one accented letter becomes quoted-printable.
        encoding = !part.IsText()         ? TransferEncoding::kBase64
                   : SevenBitClean(bytes) ? TransferEncoding::kSevenBit
                                          : TransferEncoding::kQuotedPrintable;
      }
      // Quoted-printable writes CR LF pairs as real line breaks, which a receiving system may turn
      // into its own line ends. That would damage binary data, so it goes as base64.
      if (encoding == TransferEncoding::kQuotedPrintable && !part.IsText()) encoding = TransferEncoding::kBase64;
      switch (encoding) {
        case TransferEncoding::kBase64:
          encodingName = "base64";
          content = EncodeBase64Lines(bytes);
          break;
        case TransferEncoding::kQuotedPrintable:
          encodingName = "quoted-printable";
          content = EncodeQuotedPrintable(bytes);
          break;
        default:
          encodingName = "7bit";
          content = std::move(bytes);
          break;
      }
    }

    if (!part.charset.empty()) typeParams.push_back("charset=" + QuotedString(part.charset));
    for (const auto& [name, value] : part.typeParams) typeParams.push_back(Parameter(name, value, headerCharset));
    if (!part.fileName.empty()) typeParams.push_back(Parameter("name", part.fileName, headerCharset));
    // The quotes are required: a boundary from BoundarySource contains '=', which is not allowed
    // in an unquoted value.
    if (!boundary.empty()) typeParams.push_back("boundary=" + QuotedString(boundary));
    out += FieldWithParameters("Content-Type", part.contentType, typeParams) + "\r\n";
    // Stays empty for a multipart, whose own `encoding` is ignored; each child states its encoding
    // itself.
    if (!encodingName.empty()) out += "Content-Transfer-Encoding: " + encodingName + "\r\n";
    if (!part.contentId.empty()) out += "Content-ID: <" + part.contentId + ">\r\n";
    if (!part.contentLocation.empty()) out += "Content-Location: " + part.contentLocation + "\r\n";
    if (!part.disposition.empty()) {
      std::vector<std::string> params;
      // The file name is given here as well as in "name" above, since some readers look at only
      // one of the two.
      if (!part.fileName.empty()) params.push_back(Parameter("filename", part.fileName, headerCharset));
      out += FieldWithParameters("Content-Disposition", part.disposition, params) + "\r\n";
    }
    // The blank line ends the header; without it the content would be read as more header fields.
    out += "\r\n";
    out += content;
    return true;
  }
};

// Header values of a part must not break its header either.
bool PartHeadersClean(const MimePart& part) {
  // Render copies these values into header lines, so a CR or LF in one could start a field of its
  // own.
  for (const std::string* s : {&part.contentType, &part.charset, &part.contentId, &part.contentLocation,
                               &part.disposition, &part.fileName}) {
    if (HasLineBreakChar(*s)) return false;
  }
  // These two are written without any encoding, unlike a file name, which Parameter can encode.
  if (!AllPrintableAscii(part.contentId) || !AllPrintableAscii(part.contentLocation)) return false;
  for (const auto& [name, value] : part.typeParams)
    if (HasLineBreakChar(name) || HasLineBreakChar(value)) return false;
  // Descends through the whole tree, so Compose needs to call this only for the root.
  return std::all_of(part.children.begin(), part.children.end(), PartHeadersClean);
}

}  // namespace

// rfind with position 0 tests only the start of the type, and case does not matter:
// "Multipart/Mixed" counts. Render writes the children of such a part and ignores its body.
bool MimePart::IsMultipart() const { return LowerAscii(contentType).rfind("multipart/", 0) == 0; }

bool MimePart::IsText() const { return LowerAscii(contentType).rfind("text/", 0) == 0; }

MimePart MimePart::Text(std::string type, std::string charset, std::string text) {
  MimePart part;
  part.contentType = std::move(type);
  part.charset = std::move(charset);
  part.body = std::move(text);
  return part;
}

// Only records the path. A file that cannot be read shows up later, as a failure of Compose;
// `name` is what the recipient sees.
MimePart MimePart::File(std::string path, std::string name, std::string type) {
  MimePart part;
  part.contentType = std::move(type);
  part.sourcePath = std::move(path);
  part.fileName = std::move(name);
  part.disposition = "attachment";
  return part;
}

MimePart MimePart::Multipart(std::string subtype) {
  MimePart part;
  part.contentType = "multipart/" + subtype;
  return part;
}

MimeMessage::MimeMessage(std::string headerCharset) : headerCharset_(std::move(headerCharset)) {}

bool MimeMessage::AddTextHeader(std::string_view name, std::string_view value) {
  if (!IsFieldName(name) || HasLineBreakChar(value)) return false;
  std::string field = std::string(name) + ":";
  // An empty value is stored as the name and colon alone, without a trailing blank.
  if (value.empty()) {
    fields_.push_back(field);
    return true;
  }
  // Added before the length is taken, so that folding starts from the true column.
  field += ' ';
  if (CanStayPlain(value)) {
    field += FoldAscii(value, field.size());
  } else {
    field += EncodeHeaderWords(value, headerCharset_, field.size());
  }
  fields_.push_back(std::move(field));
  return true;
}

bool MimeMessage::AddAddressHeader(std::string_view name, const std::vector<MailAddress>& addresses) {
  if (!IsFieldName(name)) return false;
  // All addresses are checked before the field is built, so one bad entry refuses the whole list.
  for (const MailAddress& a : addresses) {
    if (HasLineBreakChar(a.name) || HasLineBreakChar(a.address)) return false;
    // A blank or an angle bracket would end the address early once it is written between '<' and
    // '>'.
    if (a.address.empty() || a.address.find_first_of(" \t<>") != std::string::npos) return false;
    if (!AllPrintableAscii(a.address)) return false;
  }
  std::string field = std::string(name) + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string one = FormatMailAddress(addresses[i], headerCharset_);
    if (i > 0) field += ',';
    // A long encoded name may already contain folds; only its part before the first one has to fit
    // on the current line.
    const size_t firstLine = one.find("\r\n") == std::string::npos ? one.size() : one.find("\r\n");
    if (i > 0 && CurrentLineLength(field) + 1 + firstLine > kLineLimit) {
      field += "\r\n ";
    } else {
      field += ' ';
    }
    field += one;
  }
  fields_.push_back(std::move(field));
  return true;
}

// For values whose form must not change, such as a date or a message id: they are neither folded
// nor encoded. The ASCII test also refuses line breaks.
bool MimeMessage::AddRawHeader(std::string_view name, std::string_view value) {
  if (!IsFieldName(name) || !AllPrintableAscii(value)) return false;
  fields_.push_back(std::string(name) + ": " + std::string(value));
  return true;
}

// Makes the output repeatable: each Compose starts a new source from this seed, so the boundaries
// do not depend on earlier calls.
void MimeMessage::SetBoundarySeed(uint64_t seed) {
  seed_ = seed;
  seeded_ = true;
}

// `out` is emptied first and is empty again on failure; `error` may be null.
bool MimeMessage::Compose(std::string& out, std::string* error) const {
  out.clear();
  if (!PartHeadersClean(root_)) {
    if (error) *error = "a part's header value holds a line break";
    return false;
  }
  for (const std::string& f : fields_) out += f + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  BoundarySource boundaries(seeded_, seed_);
  Renderer renderer{boundaries, headerCharset_, {}};
  std::string body;
  if (!renderer.Render(root_, body)) {
    if (error) *error = renderer.error;
    out.clear();
    return false;
  }
  // The root part's text starts with its own header lines, which continue the message header; its
  // blank line ends both.
  out += body;
  // Base64 content and text without a final line end stop in mid-line; a multipart already ends
  // with CR LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return true;
}

bool MimeMessage::SaveToFile(const std::string& path, std::string* error) const {
  std::string text;
  // The message is complete in memory before the file is touched, so a part that cannot be read
  // leaves an existing file at `path` as it was.
  if (!Compose(text, error)) return false;
  // Written beside `path` and put in its place only when whole, as a file the user
  // named: a new file takes the user's umask, one replaced keeps its mode.
  int why = 0;
  if (WriteUserFile(path, text, &why)) return true;
  if (error) *error = WriteFailureText(why);
  return false;
}

bool HasLineBreakChar(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Produces one or more "Q" encoded words with folds between them. `used` is the number of columns
// taken on the first line.
std::string EncodeHeaderWords(std::string_view text, std::string_view charset, size_t used) {
  const std::string open = "=?" + std::string(charset) + "?Q?";
  const std::string close = "?=";
  const bool utf8 = IsUtf8Charset(charset);
  std::string out;
  std::string word;
  size_t limit = used + kEncodedWordLimit > kLineLimit + 1 ? kLineLimit + 1 - used : kEncodedWordLimit;
  // A word should have at least 12 columns for its content, as many as a four-byte UTF-8 character
  // takes in =XX form. With "utf-8" that makes 10 + 2 + 12 = 24.
  if (limit < open.size() + close.size() + 12) {  // too little room left on the first line
    out += "\r\n ";
    limit = kEncodedWordLimit;
  }
  auto flush = [&] {
    out += open + word + close;
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string piece;
    if (c == ' ') {
      // RFC 2047 writes a blank as "_" inside a "Q" word.
      piece = "_";
    } else if (IsPlainQ(c)) {
      piece = std::string(1, static_cast<char>(c));
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // A UTF-8 character is never cut between two words.
    const bool continuation = utf8 && (c & 0xC0) == 0x80;
    if (!word.empty() && !continuation && open.size() + word.size() + piece.size() + close.size() > limit) {
      flush();
      // Readers drop the white space between two encoded words, so this fold adds no blank to the
      // text; real blanks are carried inside the words.
      out += "\r\n ";
      limit = kEncodedWordLimit;
    }
    word += piece;
  }
  // The last word is still open when the loop ends.
  if (!word.empty() || out.empty()) flush();
  return out;
}

std::string FormatMailAddress(const MailAddress& address, std::string_view charset) {
  if (address.name.empty()) return address.address;
  std::string name;
  // Tested before quoting, because an encoded word inside a quoted string would be shown
  // undecoded.
  if (!AllPrintableAscii(address.name)) {
    name = EncodeHeaderWords(address.name, charset, 0);
  } else if (NeedsQuoting(address.name)) {
    name = QuotedString(address.name);
  } else {
    name = address.name;
  }
  return name + " <" + address.address + ">";
}

// Turns CR LF, a lone CR and a lone LF each into one CR LF, so mixed text comes out uniform:
// "a\nb\rc" becomes "a\r\nb\r\nc".
std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  // With `<=` a text that ends in CR LF gets one more round with an empty line, which finds no
  // further break and leaves the loop.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const bool atEnd = i + 1 == line.size();
      std::string piece;
      // A blank or tab at the end of a line is written as =20 or =09, since mail systems may strip
      // trailing white space.
      if ((c == ' ' || c == '\t') && !atEnd) {
        piece = std::string(1, static_cast<char>(c));
      } else if (c >= 33 && c <= 126 && c != '=') {
        piece = std::string(1, static_cast<char>(c));
      } else {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      }
      // Room for the soft break "=" unless this piece ends the line.
      const size_t room = atEnd ? kLineLimit : kLineLimit - 1;
      // A line of 76 plain characters fits whole; with 77 the break comes after the 75th. A piece
      // is added as a unit, so an =XX is not torn apart.
      if (column + piece.size() > room) {
        out += "=\r\n";
        column = 0;
      }
      out += piece;
      column += piece.size();
    }
    if (last) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

std::string EncodeBase64Lines(std::string_view bytes) {
  const std::string all = Base64Encode(bytes);
  std::string out;
  out.reserve(all.size() + all.size() / kLineLimit * 2 + 2);
  // Line ends go between lines only, and the caller adds what follows the last: 80 characters give
  // 76, a CR LF and 4.
  for (size_t pos = 0; pos < all.size(); pos += kLineLimit) {
    if (pos > 0) out += "\r\n";
    out.append(all, pos, kLineLimit);
  }
  return out;
}

std::string MimeTypeForExtension(std::string_view pathOrName) {
  const size_t slash = pathOrName.find_last_of("/\\");
  const size_t dot = pathOrName.rfind('.');
  // A dot before the last separator belongs to a folder: "a.b/file" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  const std::string ext = LowerAscii(pathOrName.substr(dot + 1));
  if (ext == "gif") return "image/gif";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "tif" || ext == "tiff") return "image/tiff";
  if (ext == "doc" || ext == "rtf") return "application/msword";
  if (ext == "pdf") return "application/pdf";
  return "application/octet-stream";
}

std::string FormatMailDate(std::time_t when) {
  // Fixed English names, because the mail date format requires them whatever the user's locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is split off before dividing so that hours and minutes both come out positive: -210
  // minutes gives 3 and 30, written as -0330.
  if (offset < 0) offset = -offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, sign, offset / 60, offset % 60);
  return buffer;
}

// The result includes its angle brackets, unlike a part's contentId, to which Render adds them.
std::string MakeMessageId(std::string_view domain) {
  static std::mt19937_64 engine{std::random_device{}()};
  static std::mutex mutex;
  uint64_t r;
  {
    // The engine is shared by all callers and changes with each number drawn, so threads must take
    // turns.
    std::lock_guard<std::mutex> lock(mutex);
    r = engine();
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<%016llx.%lld@", static_cast<unsigned long long>(r),
                static_cast<long long>(std::time(nullptr)));
  std::string host(domain);
  // Removes what would break the id's form: blanks, '<', '>', a second '@' and anything outside
  // printable ASCII.
  host.erase(std::remove_if(host.begin(), host.end(),
                            [](char c) { return !IsPrintableAscii(static_cast<unsigned char>(c)) || c == ' ' ||
                                                c == '<' || c == '>' || c == '@'; }),
             host.end());
  if (host.empty()) host = "localhost";
  return std::string(buffer) + host + ">";
}

}  // namespace cv
