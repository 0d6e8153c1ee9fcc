#include "classify/categories.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "classify/bayes.h"
#include "platform/text_numbers.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "reviews/text_tables.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {
namespace {

constexpr char kCategoryFile[] = "category.cfg";
constexpr char kOldCategoryFile[] = "categ.cfg";

// String-table texts: built-in names, and "palette;name" pairs of the default set.
constexpr int kTextNone = 650;
// Deleting a category without the article table installed, or when its articles could
// not be given category 0.
constexpr int kTextServicesMissing = 7101;
constexpr int kTextArticlesNotCleared = 7102;
// A line whose id is out of range (file, line, id); how many more there were.
constexpr int kTextIdOutOfRange = 7104;
constexpr int kTextMoreOutOfRange = 7105;
constexpr int kTextOneMoreOutOfRange = 7106;
constexpr int kTextNotFetched = 169;
constexpr int kTextNotRelevant = 353;
constexpr int kTextPublished = 364;
constexpr int kDefaultSet[] = {166, 167, 168, kTextNotFetched};

constexpr int kPublishedPalette = 13;
constexpr int kNotFetchedPalette = 2;
constexpr int kNotRelevantPalette = 9;

constexpr ColorRef kPalette[16] = {
    Rgb(0, 0, 0),       Rgb(255, 255, 255), Rgb(128, 0, 0),   Rgb(0, 128, 0),
    Rgb(128, 128, 0),   Rgb(0, 0, 128),     Rgb(128, 0, 128), Rgb(0, 128, 128),
    Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),
    Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255),
};

// The text after the first ';' ("2;Non recuperato" -> "Non recuperato").
std::string AfterSemicolon(const std::string& text) {
  const size_t p = text.find(';');
  return p == std::string::npos ? text : text.substr(p + 1);
}

// Letter case as the shared fold table sees it (cp1252 letters included).
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// The ids and names (letter case folded) of the entries read so far, so that each
// line of a file is checked against them in constant time.
class SeenCategories {
 public:
  // Room for `expected` categories at once, so that the sets are not grown (and
  // every entry moved) again and again while a large file is read.
  explicit SeenCategories(size_t expected = 0) {
    ids_.reserve(expected);
    names_.reserve(expected);
  }
  // False for an id below 1, an id already seen, or a non-empty name already seen
  // apart from letter case; otherwise records both and returns true.
  bool Take(int32_t id, const std::string& name) {
    if (id < 1 || ids_.count(id) != 0) return false;
    std::string folded = Folded(name);
    if (!name.empty() && names_.count(folded) != 0) return false;
    ids_.insert(id);
    if (!name.empty()) names_.insert(std::move(folded));
    return true;
  }

 private:
  static std::string Folded(const std::string& name) {
    std::string out(name);
    for (char& c : out) c = FoldChar(c);
    return out;
  }
  std::unordered_set<int32_t> ids_;
  std::unordered_set<std::string> names_;
};

// The digits of the id at the start of a line, with their sign ("" when none).
std::string_view IdDigits(std::string_view line) {
  line = TrimBlanks(line);
  size_t end = line.empty() || (line[0] != '-' && line[0] != '+') ? 0 : 1;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return line.substr(0, end);
}

// True when the digits name a number outside the 32 bits of an id (which reading them
// as a number would clamp to the largest one, mixing the category with another).
bool IdBeyondRange(std::string_view digits) {
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  const std::string_view limit = negative ? "2147483648" : "2147483647";
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// Splits a decoded file (LF line ends) into lines.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::mutex g_servicesMutex;
CategoryServices g_services;

}  // namespace

ColorRef PaletteColor(int index) { return index >= 0 && index < 16 ? kPalette[index] : kPalette[0]; }

int PaletteIndex(ColorRef color) {
  for (int i = 0; i < 16; ++i) {
    if (kPalette[i] == color) return i;
  }
  return 0;
}

bool IsValidCategoryName(const std::string& name) {
  return name.find_first_of(";\r\n") == std::string::npos;
}

// ---- CCategoryData ------------------------------------------------------------------

CCategoryData::CCategoryData() = default;

CCategoryData::CCategoryData(const CCategoryData& other) {
  std::lock_guard lock(other.mutex_);
  entries_ = other.entries_;
  index_ = other.index_;
}

CCategoryData& CCategoryData::operator=(const CCategoryData& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  entries_ = other.entries_;
  index_ = other.index_;
  return *this;
}

CCategoryData::~CCategoryData() = default;

void CCategoryData::RebuildMap() {
  index_.clear();
  // The entries mostly come in the order of their ids: each goes in at the map's end
  // without a search from its root.
  for (size_t i = 0; i < entries_.size(); ++i) index_.insert_or_assign(index_.end(), entries_[i].id, i);
}

int32_t CCategoryData::NewIdLocked() const {
  int32_t highest = 0;
  for (const auto& e : entries_) highest = std::max(highest, e.id);
  if (highest < std::numeric_limits<int32_t>::max()) return highest + 1;
  // The largest id is taken: the smallest free one. Of the ids 1 to n + 1 at least one
  // is free among n entries, so one walk over the entries marks all it could be.
  std::vector<bool> taken(entries_.size() + 2, false);
  for (const auto& e : entries_)
    if (e.id >= 1 && static_cast<size_t>(e.id) < taken.size()) taken[static_cast<size_t>(e.id)] = true;
  int32_t id = 1;
  while (taken[static_cast<size_t>(id)]) ++id;
  return id;
}

bool CCategoryData::IsNewLocked(int32_t id, const std::string& name) const {
  if (id < 1) return false;
  for (const auto& e : entries_) {
    if (e.id == id) return false;
    if (!name.empty() && SameIgnoringCase(e.name, name)) return false;
  }
  return true;
}

bool CCategoryData::IsNewCategory(int32_t id, const std::string& name) const {
  std::lock_guard lock(mutex_);
  return IsNewLocked(id, name);
}

CCategoryData::CCategory CCategoryData::NoneCategory() const {
  return {0, LoadResString(kTextNone), 0};
}

void CCategoryData::InsertBuiltIns(const std::string& notFetched, const std::string& notRelevant) {
  entries_.insert(entries_.begin(), {-1, notFetched, PaletteColor(kNotFetchedPalette)});
  entries_.insert(entries_.begin(), {-2, notRelevant, PaletteColor(kNotRelevantPalette)});
  entries_.insert(entries_.begin(), NoneCategory());
  RebuildMap();
}

bool CCategoryData::Load(const std::string& folder) {
  std::vector<std::string> refused;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    ok = LoadLocked(folder, refused);
  }
  // Outside the lock: the message waits for the user, and the windows read the table
  // meanwhile.
  for (const std::string& message : refused) ReportRefusedFile(message);
  return ok;
}

bool CCategoryData::LoadLocked(const std::string& folder, std::vector<std::string>& refused) {
  entries_.clear();
  index_.clear();
  const std::string notFetched = AfterSemicolon(LoadResString(kTextNotFetched));
  const std::string notRelevant = AfterSemicolon(LoadResString(kTextNotRelevant));
  const std::string published = AfterSemicolon(LoadResString(kTextPublished));

  // A file that is refused counts as missing: it was moved aside, so the default set
  // written in its place loses nothing. Line ends and byte-order marks of other
  // systems read as the program's own; `raw` keeps the bytes as they were.
  std::string raw;
  const auto read = [&refused, &raw](const std::string& path) -> std::optional<std::string> {
    DataFileRead file = ReadDataFile(path, kMaxCategoryFileBytes);
    if (file.status == DataFileRead::kRead) {
      raw = std::move(file.bytes);
      if (auto text = DecodeDataText(path, raw, file)) return text;
    }
    if (file.status == DataFileRead::kRefused) refused.push_back(file.message);
    return std::nullopt;
  };
  const std::string categoryPath = JoinPath(folder, kCategoryFile);
  if (const auto text = read(categoryPath)) {
    bool hasPublished = false;
    const std::vector<std::string_view> lines = Lines(*text);
    SeenCategories seen(lines.size());
    entries_.reserve(lines.size() + 4);
    // Ids that no category can bear: the line is not read, and the user is told which.
    std::string outOfRange;
    size_t outOfRangeCount = 0;
    for (size_t number = 1; number <= lines.size(); ++number) {
      // A blank line is skipped: the categories after it are not lost.
      const std::string_view line = TrimBlanks(lines[number - 1]);
      if (line.empty()) continue;
      const size_t first = line.find(';');
      const size_t second = first == std::string_view::npos ? first : line.find(';', first + 1);
      if (second == std::string_view::npos) continue;
      if (const std::string_view digits = IdDigits(line); IdBeyondRange(digits)) {
        if (outOfRangeCount++ == 0)
          outOfRange = LoadResStringWith(kTextIdOutOfRange, {categoryPath, std::to_string(number), digits});
        continue;
      }
      const int32_t id = LeadingInt(line);
      const std::string name(line.substr(first + 1, second - first - 1));
      if (!seen.Take(id, name)) continue;
      const auto color = static_cast<ColorRef>(LeadingInt(line.substr(second + 1)));
      entries_.push_back({id, name, color});
      if (name == published) hasPublished = true;
    }
    if (outOfRangeCount > 0) {
      if (outOfRangeCount == 2) outOfRange += " " + LoadResString(kTextOneMoreOutOfRange);
      if (outOfRangeCount > 2)
        outOfRange += " " + LoadResStringWith(kTextMoreOutOfRange, {std::to_string(outOfRangeCount - 1)});
      // A later save of the categories would drop those lines: a copy keeps them.
      const std::string copy = KeepRefusedCopy(categoryPath, raw);
      if (!copy.empty()) outOfRange += " " + copy;
      LogLine("category ids out of range in " + categoryPath + ": " + std::to_string(outOfRangeCount) + " line(s)");
      refused.push_back(outOfRange);
    }
    if (!hasPublished) entries_.push_back({NewIdLocked(), published, PaletteColor(kPublishedPalette)});
    InsertBuiltIns(notFetched, notRelevant);
    return true;
  }

  if (const auto text = read(JoinPath(folder, kOldCategoryFile))) {
    // The older file: "palette;name" lines, ids by position. "category.cfg" replaces
    // it from now on; it is left in place.
    int count = 0;
    SeenCategories seen;
    for (std::string_view line : Lines(*text)) {
      while (!line.empty() && std::string_view(" \t\r\n\v\f").find(line.back()) != std::string_view::npos) {
        line.remove_suffix(1);
      }
      if (line.empty()) continue;
      const size_t semi = line.find(';');
      const std::string name(semi == std::string_view::npos ? line : line.substr(semi + 1));
      const int32_t candidate = count + 1;
      if (name != notFetched && name != notRelevant && seen.Take(candidate, name)) {
        entries_.push_back({candidate, name, PaletteColor(LeadingInt(line))});
        ++count;
      }
    }
    InsertBuiltIns(notFetched, notRelevant);
    SaveLocked(folder);
    return true;
  }

  // A first start: the default set.
  for (const int textId : kDefaultSet) {
    const std::string text = LoadResString(textId);
    const std::string name = AfterSemicolon(text);
    if (name == notFetched) continue;
    entries_.push_back({NewIdLocked(), name, PaletteColor(LeadingInt(text))});
  }
  entries_.push_back({NewIdLocked(), published, PaletteColor(kPublishedPalette)});
  InsertBuiltIns(notFetched, notRelevant);
  return SaveLocked(folder);
}

bool CCategoryData::SaveLocked(const std::string& folder) const {
  std::string out;
  for (const auto& e : entries_) {
    if (e.id <= 0) continue;
    out += std::to_string(e.id) + ";" + e.name + ";" + std::to_string(static_cast<int32_t>(e.color)) + "\r\n";
  }
  return WriteFileAtomic(JoinPath(folder, kCategoryFile), out);
}

bool CCategoryData::Save(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  return SaveLocked(folder);
}

CCategoryData::CCategory CCategoryData::GetAt(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return NoneCategory();
  return entries_[static_cast<size_t>(index)];
}

CCategoryData::CCategory CCategoryData::Lookup(int32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = index_.find(id);
  if (it == index_.end() || it->second >= entries_.size()) return NoneCategory();
  return entries_[it->second];
}

int32_t CCategoryData::GetIdAt(int index) const { return GetAt(index).id; }
std::string CCategoryData::GetNameAt(int index) const { return GetAt(index).name; }
std::string CCategoryData::GetName(int32_t id) const { return Lookup(id).name; }
ColorRef CCategoryData::GetColor(int32_t id) const { return Lookup(id).color; }

int CCategoryData::GetIndex(int32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = index_.find(id);
  if (it == index_.end() || it->second >= entries_.size()) return 0;
  return static_cast<int>(it->second);
}

int CCategoryData::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

std::vector<CCategoryData::CCategory> CCategoryData::All() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

int32_t CCategoryData::Add(const std::string& name, ColorRef color) {
  if (!IsValidCategoryName(name)) return 0;
  std::lock_guard lock(mutex_);
  const int32_t id = NewIdLocked();
  entries_.push_back({id, name, color});
  RebuildMap();
  return id;
}

bool CCategoryData::Modify(int32_t id, const std::string& name, ColorRef color) {
  if (!IsValidCategoryName(name)) return false;
  std::lock_guard lock(mutex_);
  const auto it = index_.find(id);
  if (it == index_.end() || it->second >= entries_.size()) return false;
  entries_[it->second].name = name;
  entries_[it->second].color = color;
  return true;
}

bool CCategoryData::Remove(int32_t id) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const CCategory& e) { return e.id == id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  RebuildMap();
  return true;
}

// ---- The program's table ------------------------------------------------------------

CCategoryData& TheCategories() {
  static CCategoryData table;
  return table;
}

bool LoadCategories() { return TheCategories().Load(DataFolder()); }
bool SaveCategories() { return TheCategories().Save(DataFolder()); }
std::string GetCategoryNameAt(int index) { return TheCategories().GetNameAt(index); }
std::string GetCategoryName(int32_t id) { return TheCategories().GetName(id); }
int GetCategoryIndex(int32_t id) { return TheCategories().GetIndex(id); }
ColorRef GetCategoryColor(int32_t id) { return TheCategories().GetColor(id); }
bool IsSameString(const std::string& a, const std::string& b) { return a == b; }

void InstallCategoryServices(CategoryServices services) {
  std::lock_guard lock(g_servicesMutex);
  g_services = std::move(services);
}

bool DeleteCategory(int32_t id, CCategoryData& table, CBayesClassifier& classifier,
                    const CategoryServices& services, std::string* error) {
  // Without the article table the articles would keep the deleted category while the
  // deletion reported success: refuse before anything changes.
  if (!services.articles) {
    if (error) *error = LoadResString(kTextServicesMissing);
    return false;
  }
  // The archive search writes list rows: it must not run while they change.
  if (services.listRows) services.listRows->StopFindInArchive();
  if (!table.Remove(id) || id == 0) return true;  // nothing carries a missing id
  const bool ok = services.articles->ClearCategory(id);
  if (!ok && error) *error = LoadResString(kTextArticlesNotCleared);
  if (services.listRows) services.listRows->ClearCategory(id);
  classifier.MergeCategoryIntoNone(id);
  return ok;
}

bool DeleteCategory(int32_t id, std::string* error) {
  CategoryServices services;
  {
    std::lock_guard lock(g_servicesMutex);
    services = g_services;
  }
  return DeleteCategory(id, TheCategories(), TheBayesClassifier(), services, error);
}

}  // namespace cv
