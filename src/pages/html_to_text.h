// HTML to plain text for the abstracts and the PDF writer: the decoder of one
// character reference or UTF-8 sequence, and the converter that drops comments,
// SCRIPT, style and HEAD blocks and turns block tags into line feeds.
//
// The converter works in place with a read cursor and a write position that never
// passes it, so the text never grows; the decoding tables are constant. Text is code
// page 1252.
#pragma once
#include <string>

namespace cv {

// The character at `cursor` (before `end`), decoding a character reference ("&" up
// to a ";" within seven characters, from the fixed reference table) or the UTF-8
// sequences of the Latin-1 letters and the typographic punctuation into one cp1252
// byte. After a decoded sequence the cursor rests on its last byte; any other byte
// is returned as it is and the cursor stays.
char DecodeHtmlChar(const char*& cursor, const char* end);

// Converts an HTML page to plain text in place. Comments and SCRIPT, style and HEAD
// blocks are dropped, tags beginning with BR, P, /P, T, /T, D or /D end a line, other
// tags are dropped, references are decoded and runs of white space collapse to one
// blank. Only a "<" of the page itself opens a tag; a decoded "&lt;" is text.
// `tagState` is 0 outside a tag and 1 inside one, carried across calls so that a page
// can be converted in pieces; it holds the state where the text ended.
void HtmlToTextNoScripts(std::string& text, int& tagState);

// HtmlToTextNoScripts that also breaks lines longer than 250 characters: at the line's
// last blank, or, in a run without one, after the 251st character (the CSV export).
// Such a line feed takes the room of a byte dropped earlier (a tag, a reference): a run
// of text from which nothing was dropped yet breaks later, where room is.
void HtmlToTextNoHead(std::string& text, int& tagState);

// Tags dropped (a BR tag becomes a blank), references decoded, white space collapsed
// to one blank; with `fold` every other character goes through the lower-case map of
// code page 1252 (the find-in-archive search matches words in it).
void HtmlToText(std::string& text, int& tagState, bool fold);

}  // namespace cv
