#include "reviews/query.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

namespace cv {

namespace {

// Leading blanks, an optional sign, then the run of digits, accumulated with
// saturation at `limit` so that any length of digits is safe.
bool ScanNumber(const std::string& line, bool* negative, uint64_t* magnitude, uint64_t limit) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  *negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
    *negative = line[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  bool any = false;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    any = true;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(line[i] - '0'), limit);
  }
  *magnitude = value;
  return any;
}

void WriteLine(std::ostream& file, const std::string& text) { file << text << '\n'; }

std::string WithoutLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Reads the next line as a number; false when the file has ended.
bool ReadInt(std::istream& file, int32_t* value) {
  std::string line;
  if (!ReadFileLine(file, line)) return false;
  *value = ParseFileInt(line);
  return true;
}

bool ReadUnsigned(std::istream& file, uint32_t* value) {
  std::string line;
  if (!ReadFileLine(file, line)) return false;
  *value = ParseFileUnsigned(line);
  return true;
}

}  // namespace

int32_t ParseFileInt(const std::string& line) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!ScanNumber(line, &negative, &magnitude, uint64_t{1} << 32)) return 0;
  if (negative) {
    if (magnitude >= uint64_t{1} << 31) return std::numeric_limits<int32_t>::min();
    return -static_cast<int32_t>(magnitude);
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(magnitude);
}

uint32_t ParseFileUnsigned(const std::string& line) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!ScanNumber(line, &negative, &magnitude, uint64_t{1} << 33)) return 0;
  if (negative) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(magnitude, std::numeric_limits<uint32_t>::max()));
}

bool ReadFileLine(std::istream& file, std::string& line) {
  if (!std::getline(file, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

CQuery::CQuery(const CQuery& other) : CFileData(other) {
  id = -1;
  *this = other;
}

CQuery& CQuery::operator=(const CQuery& other) {
  if (this == &other) return *this;
  name = other.name;
  id = other.id;
  // A copy never repeats a code, even of a list that was assigned with repeats.
  sections = other.sections;
  DropRepeatedSections();
  sources = other.sources;
  urlEntries = other.urlEntries;
  feedEntries = other.feedEntries;
  keywords = other.keywords;
  excluded = other.excluded;
  date = other.date;
  dateState = other.dateState;
  status = other.status;
  flags = other.flags;
  maxResults = other.maxResults;
  return *this;
}

namespace {

// The same ids in any order, each as often.
bool SameCollection(std::vector<int32_t> a, std::vector<int32_t> b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// Every edited entry has an earlier entry of its own that `same` accepts.
template <typename T, typename Same>
bool EveryEntryMatched(const std::vector<T>& edited, const std::vector<T>& earlier, Same same) {
  if (edited.size() != earlier.size()) return false;
  std::vector<bool> used(earlier.size(), false);
  for (const T& e : edited) {
    bool found = false;
    for (size_t k = 0; k < earlier.size() && !found; ++k) {
      if (used[k] || !same(e, earlier[k])) continue;
      used[k] = true;
      found = true;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

CQuery g_EditQuery;

bool CQuery::IsSameAsEdited(const CQuery& edited) const {
  if (edited.flags != flags || edited.maxResults != maxResults || edited.keywords != keywords ||
      edited.excluded != excluded || edited.name != name)
    return false;
  if (!SameCollection(edited.sections, sections) || !SameCollection(edited.sources, sources)) return false;
  const bool urls = EveryEntryMatched(edited.urlEntries, urlEntries, [](const CUrlData& a, const CUrlData& b) {
    return a.title == b.title && a.url == b.url && a.source == b.source && a.date == b.date &&
           a.category == b.category && a.crc == b.crc;
  });
  return urls && EveryEntryMatched(edited.feedEntries, feedEntries, [](const CRssData& a, const CRssData& b) {
           return a.url == b.url && a.date == b.date && a.category == b.category && a.crc == b.crc;
         });
}

bool CQuery::AddSection(int32_t code) {
  if (std::find(sections.begin(), sections.end(), code) != sections.end()) return false;
  sections.push_back(code);
  return true;
}

void CQuery::DropRepeatedSections() {
  std::unordered_set<int32_t> seen;
  seen.reserve(sections.size());
  size_t kept = 0;
  for (int32_t code : sections)
    if (seen.insert(code).second) sections[kept++] = code;
  sections.resize(kept);
}

bool CQuery::Save(std::ostream& file) {
  WriteLine(file, name);
  WriteLine(file, WithoutLineBreaks(keywords));
  WriteLine(file, WithoutLineBreaks(excluded));
  WriteLine(file, std::to_string(sections.size()));
  for (int32_t code : sections) WriteLine(file, std::to_string(code));
  WriteLine(file, std::to_string(sources.size()));
  for (int32_t source : sources) WriteLine(file, std::to_string(source));
  // Dates travel as the low 32 bits of the time, unsigned.
  WriteLine(file, std::to_string(urlEntries.size()));
  for (const CUrlData& entry : urlEntries) {
    WriteLine(file, entry.title);
    WriteLine(file, entry.url);
    WriteLine(file, entry.source);
    WriteLine(file, std::to_string(static_cast<uint32_t>(entry.date)));
    WriteLine(file, std::to_string(entry.category));
    WriteLine(file, std::to_string(entry.crc));
  }
  WriteLine(file, std::to_string(feedEntries.size()));
  for (const CRssData& entry : feedEntries) {
    WriteLine(file, entry.url);
    WriteLine(file, std::to_string(static_cast<uint32_t>(entry.date)));
    WriteLine(file, std::to_string(entry.category));
    WriteLine(file, std::to_string(entry.crc));
  }
  return true;
}

bool CQuery::Load(std::istream& file) {
  id = 0;
  if (!ReadFileLine(file, name) || name.empty()) return false;
  if (!ReadFileLine(file, keywords) || !ReadFileLine(file, excluded)) return false;

  int32_t count = 0;
  if (!ReadInt(file, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t code = 0;
    if (!ReadInt(file, &code)) return false;
    sections.push_back(code);
  }
  DropRepeatedSections();
  if (!ReadInt(file, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t source = 0;
    if (!ReadInt(file, &source)) return false;
    sources.push_back(source);
  }

  // A file that ends after the source list is a complete review. Dates and checksums
  // were written unsigned and are read back unsigned, so values of 2^31 and above
  // survive the trip.
  if (ReadInt(file, &count)) {
    for (int32_t i = 0; i < count; ++i) {
      CUrlData entry;
      uint32_t date = 0;
      if (!ReadFileLine(file, entry.title) || !ReadFileLine(file, entry.url) ||
          !ReadFileLine(file, entry.source) || !ReadUnsigned(file, &date) ||
          !ReadInt(file, &entry.category) || !ReadUnsigned(file, &entry.crc))
        return false;
      entry.date = date;
      urlEntries.push_back(std::move(entry));
    }
    if (ReadInt(file, &count)) {
      for (int32_t i = 0; i < count; ++i) {
        CRssData entry;
        uint32_t date = 0;
        if (!ReadFileLine(file, entry.url) || !ReadUnsigned(file, &date) ||
            !ReadInt(file, &entry.category) || !ReadUnsigned(file, &entry.crc))
          return false;
        entry.date = date;
        feedEntries.push_back(std::move(entry));
      }
    }
  }

  flags = 0;
  date = 0;
  dateState = 0;
  status = 0;
  maxResults = kDefaultMaxResults;
  return true;
}

}  // namespace cv
