// The article editor's document: paragraphs with an alignment, made of runs of text
// with bold, italic, underline, a face and a size. It is what the editor's window
// shows and edits, read from the RTF the article pane makes (RtfToDocument, over the
// same reader as the HTML converter) and written back as RTF (DocumentToRtf) with only
// the control words that converter reads, so that every edit reaches the HTML.
//
// The model carries nothing the converter cannot write: faces by name (empty for the
// document's default face, font 0), sizes in half points (positive, or -1 for none),
// the alignments left, centre and right (or none). Text is code page 1252, without
// line feeds (they separate paragraphs) and without zero bytes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cv {

enum class DocAlign { kNone, kLeft, kCenter, kRight };

struct DocStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string face;     // empty: the default face
  int halfPoints = -1;  // -1: no size given

  bool operator==(const DocStyle&) const = default;
};

struct DocRun {
  std::string text;
  DocStyle style;
  bool operator==(const DocRun&) const = default;
};

struct DocParagraph {
  DocAlign align = DocAlign::kNone;
  std::vector<DocRun> runs;
  // The style at the paragraph's end (its mark), which an empty paragraph keeps.
  DocStyle mark;
  bool operator==(const DocParagraph&) const = default;
};

struct RtfDocument {
  // The name of font 0 (the face of text without a face of its own).
  std::string defaultFace;
  // At least one paragraph; the last one is the text after the last paragraph end.
  std::vector<DocParagraph> paragraphs{1};
  bool operator==(const RtfDocument&) const = default;
};

// Reads the RTF into a document; `result` receives the reader's RtfResult. On an
// error the document holds what was read so far.
RtfDocument RtfToDocument(std::string_view rtf, int* result = nullptr);

// Writes the document as RTF.
std::string DocumentToRtf(const RtfDocument& doc);

// Appends text in `style` to the paragraph, joining it to the last run of the same style.
void AppendRun(DocParagraph& paragraph, std::string_view text, const DocStyle& style);

}  // namespace cv
