// The custom source names and their file "cpapers.txt".
#include "retrieval/custom_sources.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {
namespace {

struct NameMap {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, std::string> names;
  // The message of a file refused by the last load, until it is shown.
  std::string notice;
};

NameMap& Names() {
  static NameMap map;
  return map;
}

std::string FilePath() { return DataFolder() + kCustomSourcesFile; }

// A host or a name as one field of one line.
std::string OneLineField(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Shows the message of a refused file once, after the caller let go of the lock (the
// message waits for the user, and lookups go on meanwhile).
void ReportNotice(std::string notice) {
  if (!notice.empty()) ReportRefusedFile(notice);
}

}  // namespace

std::mutex& CustomSourceNamesLock() { return Names().lock; }

std::string LookupCustomSourceName(const std::string& host) {
  std::string name, notice;
  {
    std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
    LoadCustomSourceNames();
    const auto& names = Names().names;
    const auto it = names.find(host);
    if (it != names.end()) name = it->second;
    notice.swap(Names().notice);
  }
  ReportNotice(std::move(notice));
  return name;
}

void LoadCustomSourceNames() {
  NameMap& map = Names();
  if (map.loaded) return;
  map.names.clear();
  map.loaded = true;
  // A file that is not a regular file or is larger than any list of names is moved
  // aside (the next save cannot lose it) and said; the map stays empty.
  DataFileRead file = ReadDataFile(FilePath(), kMaxCustomSourcesBytes);
  if (file.status == DataFileRead::kRefused) map.notice = std::move(file.message);
  if (file.status != DataFileRead::kRead) return;
  const std::string* text = &file.bytes;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    map.names[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
  }
}

bool SaveCustomSourceNames() {
  std::string text;
  for (const auto& [host, name] : Names().names) text += OneLineField(host) + "\t" + OneLineField(name) + "\r\n";
  return WriteFileAtomic(FilePath(), text);
}

bool SetCustomSourceName(const std::string& host, const std::string& name) {
  std::string notice;
  bool saved = false;
  {
    std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
    LoadCustomSourceNames();
    notice.swap(Names().notice);
    const std::string key = OneLineField(host);
    if (!key.empty()) {
      if (name.empty())
        Names().names.erase(key);
      else
        Names().names[key] = OneLineField(name);
      saved = SaveCustomSourceNames();
    }
  }
  ReportNotice(std::move(notice));
  return saved;
}

std::map<std::string, std::string> CustomSourceNames() {
  std::map<std::string, std::string> names;
  std::string notice;
  {
    std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
    LoadCustomSourceNames();
    names = Names().names;
    notice.swap(Names().notice);
  }
  ReportNotice(std::move(notice));
  return names;
}

void UnloadCustomSourceNames() {
  Names().loaded = false;
  Names().names.clear();
}

}  // namespace cv
