// Index pages from three user-replaceable templates: a head, a body whose marked lines
// say how review headings, source headings and article lines look, and a footer. The
// composer lists export entries (printing a review, compiled help, mailing a review)
// or review index lines (the "index.html" of a publication).
//
// Templates are never format strings: a line's "%s" places are filled by counted
// literal substitution, so any other "%" of a template is written as it stands.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "export/export_entry.h"

namespace cv {

class CQueryLine;

// The three template files (full paths); by default those of the settings "outHead",
// "outBody" and "outFoot".
struct IndexTemplates {
  std::string head;
  std::string body;
  std::string foot;
  static IndexTemplates FromSettings();
};

// Mode bits of a compose call: write the head, write the footer. The body part is
// written in every call.
inline constexpr int kComposeHead = 1;
inline constexpr int kComposeFoot = 2;

class CPageComposer {
 public:
  CPageComposer();
  explicit CPageComposer(IndexTemplates templates);
  virtual ~CPageComposer();

  // Reads the six marked lines of the body template (the text of each line after its
  // marker, trimmed). A last line without a line feed is not used. False when the file
  // cannot be read or is empty.
  bool LoadBodyTemplate();

  // Appends to `out` the head (mode bit 0; `headText` when set, else the head file),
  // the groups and article lines of `entries`, and the footer (mode bit 1). With
  // `dateInLine` the "dataart" line with the entry's date follows each title. False on
  // an empty head or footer or a missing body template; what came before stays in `out`.
  bool ComposeIndexPage(std::string& out, int mode, const std::vector<CEntry>& entries, bool dateInLine);
  // The same for a publication's index lines; the head always comes from the file.
  bool ComposePublishIndex(std::string& out, int mode, const std::vector<const CQueryLine*>& lines);

  // A head that takes the place of the head file in ComposeIndexPage when not empty.
  std::string headText;

  std::string queryNameLine;
  std::string endQueryNameLine;
  std::string paperNameLine;
  std::string endPaperNameLine;
  std::string dataLine;
  std::string dataArtLine;

  // The template file whose missing or empty text made the last compose fail.
  std::string failedTemplate;

 private:
  struct Record {
    const std::string* review;
    const std::string* source;
  };
  bool WriteHead(std::string& out, bool fromHeadText);
  bool WriteFoot(std::string& out);
  // Groups and article lines; `articleLine(i)` gives record i's line.
  template <typename ArticleLine>
  void WriteBody(std::string& out, const std::vector<Record>& records, ArticleLine articleLine);

  IndexTemplates templates_;
};

// The file read whole with every CR LF turned into LF.
std::string ReadTextFileLf(const std::string& path);
// The number of "%s" in the text (each search one character after the previous match).
int CountStringPlaceholders(std::string_view text);
// The text with its first "%s" places replaced, in order, by `values` (as many as
// there are places and values); every other character, "%" included, stays.
std::string FillStringPlaceholders(std::string_view text, const std::vector<std::string_view>& values);

}  // namespace cv
