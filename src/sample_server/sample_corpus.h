// The news of the local sample central server: sources with their sections, and
// articles written in Italian for it, every name, place and event invented. The corpus
// is compiled into the program (res/sample/corpus.txt and its pictures). Texts are held
// in code page 1252, as Clipvane holds them.
//
// The corpus file is UTF-8 text of blocks: "[fonte]" blocks of "key=value" lines (id,
// nome, sito, tipo, periodicita, regione, settori) and "[articolo]" blocks (fonte,
// sezione, autore, giorno: days before the day of the request, ora: "HH:MM", titolo,
// and optional immagine, didascalia, allegato), each ending with "testo:" and one
// paragraph a line up to the next block. Lines beginning with "#" are comments.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cv {

struct SampleSource {
  int id = 0;
  std::string name;
  std::string site;
  int kind = 0;          // 0 printed periodical, 1 web magazine, 2 news agency
  int periodicity = 0;   // of a periodical: 1 daily, 2 weekly, 3 monthly
  int region = 0;
  std::vector<int> sectors;
};

struct SampleArticle {
  int number = 0;        // its place in the corpus, from 1: the article's address
  int sourceId = 0;
  int section = 0;
  std::string author;
  int daysBefore = 0;    // 0 the day of the request, 1 the day before...
  int minuteOfDay = 0;   // the time of day it came out
  std::string title;
  std::string picture;   // the name of a picture of the corpus, or empty
  std::string caption;
  std::string document;  // the title of a document attached to the article, or empty
  std::vector<std::string> paragraphs;
};

struct SampleCorpus {
  std::vector<SampleSource> sources;
  std::vector<SampleArticle> articles;

  const SampleSource* Source(int id) const;
};

// The sections a review can be limited to, by id (1 to 10), and their names.
struct SampleSection {
  int id;
  const char* name;
};
const std::vector<SampleSection>& SampleSections();
// The name of a section ("" for an unknown id).
std::string SampleSectionName(int id);

// Reads a corpus file; a line that is not understood, an article of an unknown source
// or section, or a block without its required keys throws std::runtime_error naming
// the line.
SampleCorpus ParseSampleCorpus(std::string_view utf8);

// The corpus compiled into the program (parsed once).
const SampleCorpus& BuiltInSampleCorpus();
// A picture compiled into the program ("" when there is none of that name).
std::string_view BuiltInSamplePicture(std::string_view name);

}  // namespace cv
