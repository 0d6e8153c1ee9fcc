// The press review ("Rassegna") in memory and its review file (".CVQ").
//
// A review is a saved search: words to look for and to exclude, section codes and
// source ids of the catalogue, monitored addresses and feeds, the date state of its
// last search, an enabled flag and a result limit. The matching itself happens on the
// central server; nothing here evaluates the words.
//
// The review file carries one review between installations: cp1252 text, one value a
// line, numbers in decimal. Only what describes the search travels (title, words,
// sections, sources, URL and feed entries); id, dates, state, flags and limit do not,
// so an imported review always starts enabled, without date state, with 100 results.
//
// Invariants: `sections` holds each code at most once (AddSection, loading and
// copying keep it so); `sources` keeps the given order and may repeat an id. A CQuery has no lock:
// reviews shared between threads live in the review list (query_cache.h).
#pragma once
#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace cv {

// Base of the records that travel as text files (reviews and saved filters).
class CFileData {
 public:
  CFileData() = default;
  CFileData(const CFileData&) = default;
  CFileData& operator=(const CFileData&) = default;
  virtual ~CFileData() = default;

  // Reads the record from a text stream opened for reading.
  virtual bool Load(std::istream& file) = 0;
  // Writes the record to a text stream opened for writing. Write errors surface as
  // the stream's state (or its exceptions when the caller enabled them).
  virtual bool Save(std::ostream& file) = 0;

  std::string name;  // review title or filter name
};

// One monitored address of a review; the feed readers use it for parsed items too.
struct CUrlData {
  std::string title;
  std::string url;
  std::string source;
  std::string abstract;  // only the feed readers fill it; stored nowhere
  int64_t date = 0;
  int32_t category = 0;  // position of a catalogue section
  uint32_t crc = 0;
};

// One feed of a review.
struct CRssData {
  std::string url;
  int64_t date = 0;
  int32_t category = 0;
  uint32_t crc = 0;
};

class CQuery : public CFileData {
 public:
  static constexpr int32_t kDefaultMaxResults = 100;

  CQuery() = default;
  CQuery(const CQuery& other);
  CQuery& operator=(const CQuery& other);

  // Appends the code unless present; true when it was added. One code at a time:
  // lists are built whole and then passed through DropRepeatedSections.
  bool AddSection(int32_t code);
  // Keeps the first of each code in `sections`, in their order; linear in the list.
  void DropRepeatedSections();

  // Called on the copy taken before a review was edited: true when `edited` is
  // unchanged against it in everything the review's search uses. Flags, result
  // limit, keywords, excluded words and title compare byte for byte; sections and
  // sources as collections (their order does not count); URL entries by title (URL,
  // source, date, category and checksum; the abstract is no part of the search) and
  // feed entries by URL (date, category and checksum), each entry of the earlier
  // copy standing for one edited entry only.
  bool IsSameAsEdited(const CQuery& edited) const;

  bool Load(std::istream& file) override;
  bool Save(std::ostream& file) override;

  int32_t id = -1;
  std::vector<int32_t> sections;
  std::vector<int32_t> sources;
  std::vector<CUrlData> urlEntries;
  std::vector<CRssData> feedEntries;
  std::string keywords;
  std::string excluded;
  int64_t date = 0;
  int32_t dateState = 0;  // 0 no limit, 1 start of the last search, 2 re-search date
  int32_t status = 0;     // outcome of the last search (memory only)
  int32_t flags = 0;      // 1: disabled
  int32_t maxResults = kDefaultMaxResults;
};

// The review the review sheet edits (user-interface thread only).
extern CQuery g_EditQuery;

// Number reading of the text files: leading blanks skipped, an optional sign, digits
// up to the first other character; no digits gives 0; values beyond the signed 32-bit
// range saturate.
int32_t ParseFileInt(const std::string& line);
// The same for values written unsigned ("%u": dates and checksums): read back as the
// unsigned 32-bit value that was written; beyond it saturates at 4294967295, a
// negative text gives 0.
uint32_t ParseFileUnsigned(const std::string& line);

// Reads one line of a text file without its line end ("\n" or "\r\n"); false when
// the file has no further line.
bool ReadFileLine(std::istream& file, std::string& line);

}  // namespace cv
