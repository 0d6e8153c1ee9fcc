/*
 * Turns the catalogue text into record arrays with id-to-index maps and publishes the result as a
 * shared snapshot. Loading picks the file, parses nine counted sections in order, reads the
 * subscriptions if the parse completed with sources, then adds the service-supplied ids. The pair
 * sections refer to sources by id, so the sources must come before them. A mutex guards the
 * snapshot pointer, not the records behind it.
 */
#include "sources/paper_data.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "sources/subscriptions.h"
#include "sources/text_util.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {

using sources::LeadingInt;
using sources::TakeField;
using sources::Trim;

namespace {

constexpr int kCountryForZero = 89;  // a source line with country 0 belongs to this one
constexpr int kSections = 9;

std::string_view Blanks(std::string_view s) { return Trim(s, " "); }

// A file that cannot be examined gets time 0, so it loses to one with a later time.
time_t ModifiedTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The index is taken before the push, when size() is the place the record will get. With a map, a
// repeated id leads to its last record while the earlier ones stay in the array; a null map leaves
// the indexing to the caller.
template <class T>
void AddNamed(std::vector<T>& array, std::unordered_map<int, size_t>* map, std::string_view line) {
  T rec;
  rec.id = LeadingInt(TakeField(line));
  rec.name = std::string(Blanks(line));
  if (map) (*map)[rec.id] = array.size();
  array.push_back(std::move(rec));
}

// The pointer goes into the vector, so adding records or clearing the array can invalidate it.
template <class T>
T* ByMap(std::vector<T>& array, const std::unordered_map<int, size_t>& map, int id) {
  const auto it = map.find(id);
  return it == map.end() ? nullptr : &array[it->second];
}

template <class T>
const T* ByMap(const std::vector<T>& array, const std::unordered_map<int, size_t>& map, int id) {
  const auto it = map.find(id);
  return it == map.end() ? nullptr : &array[it->second];
}

}  // namespace

bool LoginNeedsSubscription(int loginType) {
  return loginType == kLoginPost || loginType == kLoginGet || loginType == kLoginPageThenGet ||
         loginType == kLoginPageThenPost;
}

std::string FindPapersFile(const std::string& folder) {
  const std::string upper = JoinPath(folder, kPapersFileName);
  const std::string lower = JoinPath(folder, kPapersFileNameLower);
  // Whatever is there counts, not only a regular file: the reader then refuses what
  // is no catalogue and says so.
  struct stat st {};
  const bool hasUpper = ::stat(upper.c_str(), &st) == 0, hasLower = ::stat(lower.c_str(), &st) == 0;
  // Equal times choose the upper-case name, which also settles it where file names ignore case and
  // both paths reach the same file.
  if (hasUpper && hasLower) return ModifiedTime(lower) > ModifiedTime(upper) ? lower : upper;
  if (hasUpper) return upper;
  if (hasLower) return lower;
  return {};
}

void CPaperData::Clear() {
  sectors_.clear();
  regions_.clear();
  countries_.clear();
  continents_.clear();
  papers_.clear();
  sections_.clear();
  // The maps must be emptied with the arrays: an index left behind would point past the end.
  paperMap_.clear();
  countryMap_.clear();
  regionMap_.clear();
  sectorMap_.clear();
  continentMap_.clear();
  sectionMap_.clear();
}

void CPaperData::Load() { LoadFrom(DataFolder()); }

bool CPaperData::LoadFrom(const std::string& folder) {
  bool complete = false;
  const std::string path = FindPapersFile(folder);
  if (!path.empty()) {
    // A catalogue that is not a regular file or is larger than any catalogue is moved
    // aside and said; the program then goes on as with no catalogue (it offers to
    // fetch it again).
    const DataFileRead file = ReadDataFile(path, kMaxCatalogueBytes);
    if (file.status == DataFileRead::kRead) {
      complete = ParseCatalogue(file.bytes);
      // A parse that returned false skips the subscriptions even if some sources were read.
      if (complete && !papers_.empty()) LoadSubscriptionsFrom(folder);
    } else if (file.status == DataFileRead::kRefused) {
      ReportRefusedFile(file.message);
    }
  }
  // Runs whatever became of the file, so these ids are added without a catalogue too.
  ServiceSupplied::AddFromSettings();
  return complete;
}

// Appends to the arrays without clearing them, and on false the records read so far stay.
bool CPaperData::ParseCatalogue(std::string_view text) {
  std::string_view rest = text, line;
  if (!sources::NextLine(rest, line)) return false;
  version_ = LeadingInt(line);
  sources::NextLine(rest, line);  // two lines nothing reads
  sources::NextLine(rest, line);
  for (int section = 1; section <= kSections; ++section) {
    if (!sources::NextLine(rest, line)) return false;  // no count line
    const int count = LeadingInt(line);
    for (int k = 0; k < count;) {
      // If section 5 promises 10 pairs and the text ends after 3, the result is true and the later
      // sections are not read; the same shortfall in section 2 gives false.
      if (!sources::NextLine(rest, line)) {
        // The pair sections only add to sources already read: what came before holds.
        return section == 5 || section == 7 || section == 9;
      }
      std::string_view rec = Trim(line);
      // Blank and "#" lines do not use up the count: a count of 2 with one comment between the
      // records takes three lines.
      if (rec.empty() || rec.front() == '#') continue;
      ++k;
      switch (section) {
        case 1: {
          CCountry c;
          c.id = LeadingInt(TakeField(rec));
          c.value1 = LeadingInt(TakeField(rec));
          c.value2 = LeadingInt(TakeField(rec));
          c.name = std::string(Blanks(rec));
          countryMap_[c.id] = countries_.size();
          countries_.push_back(std::move(c));
          break;
        }
        case 2: {
          CPaper p;
          p.id = LeadingInt(TakeField(rec));
          p.countryId = LeadingInt(TakeField(rec));
          if (p.countryId == 0) p.countryId = kCountryForZero;
          p.name = std::string(Blanks(TakeField(rec)));
          p.siteAddress = std::string(TakeField(rec));
          p.periodicity = LeadingInt(TakeField(rec));
          p.loginType = LeadingInt(TakeField(rec));
          std::string_view login = TakeField(rec);
          p.kind = LeadingInt(rec);
          // "login URL||logout URL||Referer", any part may be missing
          const size_t bar = login.find("||");
          // Without "||", bar is npos and substr takes the whole field. "A||B||C" fills all three
          // parts, "A||B" leaves the referer empty, and "A||||C" leaves the logout URL empty.
          p.loginUrl = std::string(Blanks(login.substr(0, bar)));
          if (bar != std::string_view::npos) {
            const std::string_view more = login.substr(bar + 2);
            const size_t bar2 = more.find("||");
            p.logoutUrl = std::string(more.substr(0, bar2));
            if (bar2 != std::string_view::npos) p.referer = std::string(more.substr(bar2 + 2));
          }
          highestId_ = std::max(highestId_, p.id);
          // The last record of a repeated id wins here, so the pair sections change that one; the
          // earlier record stays in papers_.
          paperMap_[p.id] = papers_.size();
          papers_.push_back(std::move(p));
          break;
        }
        case 3: {
          const int id = LeadingInt(TakeField(rec));
          // The first record of an id holds.
          if (!sectionMap_.try_emplace(id, sections_.size()).second) break;
          sections_.push_back(CSection{id, std::string(Blanks(rec))});
          break;
        }
        case 4: {
          // The first record of an id holds, as for the sections.
          const size_t at = continents_.size();
          // A repeated continent still enters the array, where a repeated section is dropped. The
          // null map keeps AddNamed from redirecting the id to the newer record.
          AddNamed(continents_, nullptr, rec);
          continentMap_.try_emplace(continents_.back().id, at);
          break;
        }
        case 6:
          AddNamed(regions_, &regionMap_, rec);
          break;
        case 8:
          AddNamed(sectors_, &sectorMap_, rec);
          break;
        default: {  // 5, 7, 9: source id, then the continent, region or sector it has
          // A pair naming an unknown source is skipped but has already been counted. A later pair
          // replaces the continent or region, while sectors accumulate.
          CPaper* p = FindPaper(LeadingInt(TakeField(rec)));
          if (!p) break;
          const int other = LeadingInt(rec);
          if (section == 5) p->continentId = other;
          if (section == 7) p->regionId = other;
          if (section == 9) p->sectors.push_back(other);
          break;
        }
      }
    }
  }
  return true;
}

const CPaperData::CPaper* CPaperData::FindPaper(int id) const { return ByMap(papers_, paperMap_, id); }
CPaperData::CPaper* CPaperData::FindPaper(int id) { return ByMap(papers_, paperMap_, id); }
const CPaperData::CCountry* CPaperData::FindCountry(int id) const { return ByMap(countries_, countryMap_, id); }
const CPaperData::CRegione* CPaperData::FindRegion(int id) const { return ByMap(regions_, regionMap_, id); }
const CPaperData::CSettore* CPaperData::FindSector(int id) const { return ByMap(sectors_, sectorMap_, id); }
const CPaperData::CContinent* CPaperData::FindContinent(int id) const {
  return ByMap(continents_, continentMap_, id);
}
const CPaperData::CSection* CPaperData::FindSection(int id) const { return ByMap(sections_, sectionMap_, id); }

// Scans in file order and the first match wins; 0 means either no match or a source without a
// continent.
int CPaperData::GetPaperContinentByName(std::string_view name) const {
  for (const auto& p : papers_)
    if (sources::EqualsIgnoreCase(p.name, name)) return p.continentId;
  return 0;
}

std::string CPaperData::GetPaperSectors(int paperId) const {
  std::string out;
  const CPaper* p = paperId ? FindPaper(paperId) : nullptr;
  if (!p) return out;
  for (const int id : p->sectors) {
    const CSettore* s = FindSector(id);
    // Skipping before the separator is added keeps an unknown sector id from leaving a stray
    // comma.
    if (!s) continue;
    if (!out.empty()) out += ", ";
    out += s->name;
  }
  return out;
}

std::string PaperKindText(const CPaperData::CPaper& paper) {
  switch (paper.kind) {
    case 0:
      // The four texts are consecutive, so periodicity 2 loads string 734; the range check keeps
      // other values from loading an unrelated string.
      return paper.periodicity >= 0 && paper.periodicity <= 3 ? LoadResString(732 + paper.periodicity) : "";
    case 1:
      return LoadResString(736);
    case 2:
      return LoadResString(737);
    default:
      return {};
  }
}

namespace {
std::mutex g_catalogueMutex;
// Starts as an empty object because Install reads the highest id through it without a null check.
std::shared_ptr<const CPaperData> g_catalogue = std::make_shared<CPaperData>();
}  // namespace

std::shared_ptr<const CPaperData> PaperCatalogue::Current() {
  std::lock_guard lock(g_catalogueMutex);
  return g_catalogue;
}

// Needs a non-null catalogue, which the caller must not change afterwards, since readers use it
// without a lock.
void PaperCatalogue::Install(std::shared_ptr<CPaperData> next) {
  std::lock_guard lock(g_catalogueMutex);
  // Raising and swapping share one lock, so no other Install can slip a higher id in between. If
  // the current highest is 500 and the new file reaches 480, the new catalogue reports 500.
  next->RaiseHighestId(g_catalogue->HighestId());
  g_catalogue = std::move(next);
}

std::shared_ptr<const CPaperData> PaperCatalogue::Reload() {
  auto next = std::make_shared<CPaperData>();
  // The files are read before Install takes the lock, so readers can keep getting the old snapshot
  // during a slow load.
  next->Load();
  Install(next);
  return Current();
}

// Copies the snapshot current at the call; changes stay private until Install, and a catalogue
// installed meanwhile is not merged in.
std::shared_ptr<CPaperData> PaperCatalogue::EditableCopy() { return std::make_shared<CPaperData>(*Current()); }

}  // namespace cv
