/*
 * Holds the table that gives each known control word its effect, and the search over it. The
 * scanner cuts a word out of the text, and TranslateKeyword looks it up here and switches on the
 * kind of the entry: a character goes to ParseChar, a property to ApplyProperty, a destination
 * decides where the following text goes, and a special word changes how the next bytes are read.
 * The meaning of an entry's index depends on its kind, so the two must be changed together. The
 * table is constant, so a pointer to an entry stays valid while the program runs.
 */
#include "export/rtf_scanner.h"

namespace cv::rtf_detail {
namespace {

// TranslateKeyword compares the index with the literals 0 and 1 and takes any other destination as
// skipped, so these numbers must stay in step with it. They are not the values of RtfDest, where
// kFontTable is 1 and kFontEntry is 2.
constexpr int kFontTable = 0, kFontEntry = 1, kSkipped = 2;
// A scoped enum does not convert to the plain int of Word::index by itself; TranslateKeyword casts
// the number back according to the kind.
constexpr int P(RtfProp p) { return static_cast<int>(p); }
constexpr int S(Special s) { return static_cast<int>(s); }

// With `always` false a written parameter wins: \b gives 1 and \b0 gives 0, \fs gives 24 and \fs28
// gives 28. With it true the parameter is ignored, so \qc5 still centres. Rows with kAccepted
// change nothing and never reach the sink. \fcharset is a destination because the face name
// follows it: in {\f1\fcharset0 Arial;} the name is collected from there to the semicolon.
const Word kWords[] = {
    {"b", 1, false, Kind::kProp, P(RtfProp::kBold)},
    {"ul", 1, true, Kind::kProp, P(RtfProp::kUnderline)},
    {"ulnone", 0, true, Kind::kProp, P(RtfProp::kUnderline)},
    {"i", 1, false, Kind::kProp, P(RtfProp::kItalic)},
    {"f", 0, false, Kind::kProp, P(RtfProp::kFont)},
    {"fs", 24, false, Kind::kProp, P(RtfProp::kFontSize)},
    {"li", 0, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"ri", 0, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"fi", 0, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"cols", 1, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"sbknone", 0, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"sbkcol", 1, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"sbkeven", 2, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"sbkodd", 3, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"sbkpage", 4, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgnx", 0, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgny", 0, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgndec", 0, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgnucrm", 1, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgnlcrm", 2, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgnucltr", 3, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgnlcltr", 4, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"qc", kRtfAlignCenter, true, Kind::kProp, P(RtfProp::kAlign)},
    {"ql", kRtfAlignLeft, true, Kind::kProp, P(RtfProp::kAlign)},
    {"qr", kRtfAlignRight, true, Kind::kProp, P(RtfProp::kAlign)},
    {"qj", kRtfAlignJustify, true, Kind::kProp, P(RtfProp::kAlign)},
    {"pard", kRtfParagraphEnd, true, Kind::kProp, P(RtfProp::kAlign)},
    {"paperw", 12240, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"paperh", 15480, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"margl", 1800, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"margr", 1800, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"margt", 1440, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"margb", 1440, false, Kind::kProp, P(RtfProp::kAccepted)},
    {"pgnstart", 1, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"facingp", 1, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"landscape", 1, true, Kind::kProp, P(RtfProp::kAccepted)},
    {"par", 0, false, Kind::kChar, '\n'},
    {"\n", 0, false, Kind::kChar, '\n'},
    {"tab", 0, false, Kind::kChar, '\t'},
    {"ldblquote", 0, false, Kind::kChar, 147},
    {"rdblquote", 0, false, Kind::kChar, 148},
    {"lquote", 0, false, Kind::kChar, 145},
    {"rquote", 0, false, Kind::kChar, 146},
    {"emdash", 0, false, Kind::kChar, 151},
    {"endash", 0, false, Kind::kChar, 150},
    {"bullet", 0, false, Kind::kChar, 149},
    {"{", 0, false, Kind::kChar, '{'},
    {"}", 0, false, Kind::kChar, '}'},
    {"\\", 0, false, Kind::kChar, '\\'},
    {"bin", 0, false, Kind::kSpecial, S(Special::kBin)},
    {"'", 0, false, Kind::kSpecial, S(Special::kHex)},
    {"*", 0, false, Kind::kSpecial, S(Special::kSkipDest)},
    {"fonttbl", 0, false, Kind::kDest, kFontTable},
    {"fcharset", 0, false, Kind::kDest, kFontEntry},
    {"author", 0, false, Kind::kDest, kSkipped},
    {"buptim", 0, false, Kind::kDest, kSkipped},
    {"colortbl", 0, false, Kind::kDest, kSkipped},
    {"comment", 0, false, Kind::kDest, kSkipped},
    {"creatim", 0, false, Kind::kDest, kSkipped},
    {"doccomm", 0, false, Kind::kDest, kSkipped},
    {"footer", 0, false, Kind::kDest, kSkipped},
    {"footerf", 0, false, Kind::kDest, kSkipped},
    {"footerl", 0, false, Kind::kDest, kSkipped},
    {"footerr", 0, false, Kind::kDest, kSkipped},
    {"footnote", 0, false, Kind::kDest, kSkipped},
    {"ftncn", 0, false, Kind::kDest, kSkipped},
    {"ftnsep", 0, false, Kind::kDest, kSkipped},
    {"ftnsepc", 0, false, Kind::kDest, kSkipped},
    {"header", 0, false, Kind::kDest, kSkipped},
    {"headerf", 0, false, Kind::kDest, kSkipped},
    {"headerl", 0, false, Kind::kDest, kSkipped},
    {"headerr", 0, false, Kind::kDest, kSkipped},
    {"info", 0, false, Kind::kDest, kSkipped},
    {"keywords", 0, false, Kind::kDest, kSkipped},
    {"operator", 0, false, Kind::kDest, kSkipped},
    {"pict", 0, false, Kind::kDest, kSkipped},
    {"printim", 0, false, Kind::kDest, kSkipped},
    {"private1", 0, false, Kind::kDest, kSkipped},
    {"revtim", 0, false, Kind::kDest, kSkipped},
    {"rxe", 0, false, Kind::kDest, kSkipped},
    {"stylesheet", 0, false, Kind::kDest, kSkipped},
    {"subject", 0, false, Kind::kDest, kSkipped},
    {"tc", 0, false, Kind::kDest, kSkipped},
    {"title", 0, false, Kind::kDest, kSkipped},
    {"txe", 0, false, Kind::kDest, kSkipped},
    {"xe", 0, false, Kind::kDest, kSkipped},
};

}  // namespace

// A null result is no error to the caller: TranslateKeyword ignores the word, or skips the rest of
// the group when "\*" came just before.
const Word* FindWord(std::string_view word) {
  // The comparison covers the whole length, so "pard" never matches the row "par" and longer words
  // need not come first.
  for (const Word& w : kWords)
    if (word == w.word) return &w;
  return nullptr;
}

}  // namespace cv::rtf_detail
