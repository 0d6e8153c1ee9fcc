/*
 * Reads the corpus text in one pass: ParseSampleCorpus gathers the keys and paragraphs of a block,
 * and Finish checks and stores them once the next header or the end of the text shows that the
 * block is complete. An article's source is looked up among those already stored, so a source's
 * block must stand before the articles that name it. The built-in corpus is parsed on first use;
 * it and the pictures come from tables of embedded files that end with an entry without a name.
 */
#include "sample_server/sample_corpus.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "platform/cp1252.h"
#include "platform/embedded_file.h"

namespace cv {

extern const EmbeddedFile kSampleCorpus[];
extern const EmbeddedFile kSamplePictures[];

namespace {

// Dropping '\r' as well lets a file with CRLF line ends read like one with LF. The result is a
// view into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void Fail(int line, const std::string& why) {
  throw std::runtime_error("corpus line " + std::to_string(line) + ": " + why);
}

// The number must fill the whole text: "12x" stops at the x and fails. An empty text needs its own
// test, as strtol would read it as 0; a value too large for a long comes back as the largest long
// and fails the range test.
int Number(std::string_view text, int line, int low, int high) {
  const std::string digits(text);
  char* end = nullptr;
  const long v = std::strtol(digits.c_str(), &end, 10);
  if (digits.empty() || *end != '\0' || v < low || v > high)
    Fail(line, "\"" + digits + "\" is not a number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(v);
}

// A block being read: its keys, the line each came from, its paragraphs.
struct Block {
  enum Kind { kNone, kSource, kArticle } kind = kNone;
  int line = 0;
  // Values stay in UTF-8 here, each with its line number so that a later error can point at it.
  std::map<std::string, std::pair<std::string, int>> values;
  std::vector<std::string> paragraphs;
  bool inText = false;

  const std::pair<std::string, int>* Find(const char* key) const {
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
  // A missing key has no line of its own, so the error names the line of the block's header.
  const std::pair<std::string, int>& Need(const char* key) const {
    const auto* v = Find(key);
    if (!v) Fail(line, std::string("the block has no \"") + key + "\"");
    return *v;
  }
  // A missing key and an empty value both give "", so the checks for a name or a title catch
  // either.
  std::string Text(const char* key) const {
    const auto* v = Find(key);
    return v ? Utf8ToCp1252(v->first) : std::string();
  }
};

// A block of kind kNone stores nothing, which lets the first header and an empty file come through
// here too.
void Finish(Block& block, SampleCorpus& corpus) {
  if (block.kind == Block::kSource) {
    SampleSource s;
    s.id = Number(block.Need("id").first, block.Need("id").second, 1, 99999);
    if (corpus.Source(s.id)) Fail(block.Need("id").second, "a second source with id " + std::to_string(s.id));
    s.name = block.Text("nome");
    s.site = block.Text("sito");
    if (s.name.empty()) Fail(block.line, "the source has no name");
    if (const auto* v = block.Find("tipo")) s.kind = Number(v->first, v->second, 0, 2);
    if (const auto* v = block.Find("periodicita")) s.periodicity = Number(v->first, v->second, 0, 3);
    if (const auto* v = block.Find("regione")) s.region = Number(v->first, v->second, 0, 6);
    if (const auto* v = block.Find("settori")) {
      std::string_view rest = v->first;
      while (!rest.empty()) {
        // For "1, 3" the first round takes "1" and leaves " 3"; the second finds no comma, takes
        // the trimmed "3" and empties the rest, which ends the loop.
        const size_t comma = rest.find(',');
        s.sectors.push_back(Number(Trim(rest.substr(0, comma)), v->second, 1, 5));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
    corpus.sources.push_back(std::move(s));
  } else if (block.kind == Block::kArticle) {
    SampleArticle a;
    // Counted before the article is stored, so the first one gets 1.
    a.number = static_cast<int>(corpus.articles.size()) + 1;
    const auto& source = block.Need("fonte");
    a.sourceId = Number(source.first, source.second, 1, 99999);
    if (!corpus.Source(a.sourceId)) Fail(source.second, "no source with id " + source.first);
    const auto& section = block.Need("sezione");
    a.section = Number(section.first, section.second, 1, static_cast<int>(SampleSections().size()));
    a.author = block.Text("autore");
    const auto& day = block.Need("giorno");
    a.daysBefore = Number(day.first, day.second, 0, 365);
    const auto& time = block.Need("ora");
    const size_t colon = time.first.find(':');
    if (colon == std::string::npos) Fail(time.second, "the time is not HH:MM");
    // "08:30" gives 8 * 60 + 30 = 510; the largest value is 1439, for 23:59.
    a.minuteOfDay = Number(time.first.substr(0, colon), time.second, 0, 23) * 60 +
                    Number(time.first.substr(colon + 1), time.second, 0, 59);
    a.title = block.Text("titolo");
    if (a.title.empty()) Fail(block.line, "the article has no title");
    a.picture = block.Text("immagine");
    // A picture name that is not empty proves the key is there, so Find below cannot return null.
    if (!a.picture.empty() && BuiltInSamplePicture(a.picture).empty())
      Fail(block.Find("immagine")->second, "no picture \"" + a.picture + "\"");
    a.caption = block.Text("didascalia");
    a.document = block.Text("allegato");
    a.paragraphs = std::move(block.paragraphs);
    if (a.paragraphs.empty()) Fail(block.line, "the article has no text");
    corpus.articles.push_back(std::move(a));
  }
  // Clears inText and the keys too, so the next block starts by reading "key=value" lines.
  block = Block();
}

}  // namespace

// The pointer leads into the vector and is good only until a source is added.
const SampleSource* SampleCorpus::Source(int id) const {
  for (const SampleSource& s : sources)
    if (s.id == id) return &s;
  return nullptr;
}

// The ids must run from 1 without gaps: Finish takes the size of this list as the highest section
// allowed.
const std::vector<SampleSection>& SampleSections() {
  static const std::vector<SampleSection> kSections = {
      {1, "Politica"}, {2, "Economia"}, {3, "Esteri"},   {4, "Cronaca"}, {5, "Cultura"},
      {6, "Sport"},    {7, "Scienza e Tecnologia"},      {8, "Ambiente"}, {9, "Salute"}, {10, "Spettacoli"}};
  return kSections;
}

std::string SampleSectionName(int id) {
  for (const SampleSection& s : SampleSections())
    if (s.id == id) return s.name;
  return {};
}

SampleCorpus ParseSampleCorpus(std::string_view utf8) {
  SampleCorpus corpus;
  Block block;
  int number = 0;
  while (!utf8.empty()) {
    const size_t end = utf8.find('\n');
    const std::string_view raw = utf8.substr(0, end);
    utf8 = end == std::string_view::npos ? std::string_view() : utf8.substr(end + 1);
    // Counted before blank lines and comments are skipped, so errors give the line's true place in
    // the file.
    ++number;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line == "[fonte]" || line == "[articolo]") {
      Finish(block, corpus);
      block.kind = line == "[fonte]" ? Block::kSource : Block::kArticle;
      block.line = number;
      continue;
    }
    if (block.kind == Block::kNone) Fail(number, "text before the first block");
    // Tested before the search for '=', so a paragraph may contain that sign.
    if (block.inText) {
      block.paragraphs.push_back(Utf8ToCp1252(line));
      continue;
    }
    if (block.kind == Block::kArticle && line == "testo:") {
      block.inText = true;
      continue;
    }
    // Only the first '=' divides the line; later ones belong to the value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) Fail(number, "not a \"key=value\" line");
    const std::string key(Trim(line.substr(0, eq)));
    if (!block.values.emplace(key, std::make_pair(std::string(Trim(line.substr(eq + 1))), number)).second)
      Fail(number, "\"" + key + "\" given twice");
  }
  // No header follows the last block, so it is stored here.
  Finish(block, corpus);
  return corpus;
}

const SampleCorpus& BuiltInSampleCorpus() {
  static const SampleCorpus corpus = [] {
    // Returns within the first round: only the table's first file is read, and an empty table
    // gives an empty corpus.
    for (const EmbeddedFile* f = kSampleCorpus; f->name; ++f)
      return ParseSampleCorpus(std::string_view(reinterpret_cast<const char*>(f->data), f->size));
    return SampleCorpus();
  }();
  return corpus;
}

std::string_view BuiltInSamplePicture(std::string_view name) {
  for (const EmbeddedFile* f = kSamplePictures; f->name; ++f)
    if (name == f->name) return std::string_view(reinterpret_cast<const char*>(f->data), f->size);
  return {};
}

}  // namespace cv
