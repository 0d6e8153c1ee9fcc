// The custom source names and their file "cpapers.txt".
#include "retrieval/custom_sources.h"

#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

struct NameMap {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, std::string> names;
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

}  // namespace

std::mutex& CustomSourceNamesLock() { return Names().lock; }

std::string LookupCustomSourceName(const std::string& host) {
  std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
  LoadCustomSourceNames();
  const auto& names = Names().names;
  const auto it = names.find(host);
  return it == names.end() ? std::string() : it->second;
}

void LoadCustomSourceNames() {
  NameMap& map = Names();
  if (map.loaded) return;
  map.names.clear();
  map.loaded = true;
  const std::optional<std::string> text = ReadWholeFile(FilePath());
  if (!text) return;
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
  std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
  LoadCustomSourceNames();
  const std::string key = OneLineField(host);
  if (key.empty()) return false;
  if (name.empty())
    Names().names.erase(key);
  else
    Names().names[key] = OneLineField(name);
  return SaveCustomSourceNames();
}

std::map<std::string, std::string> CustomSourceNames() {
  std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
  LoadCustomSourceNames();
  return Names().names;
}

void UnloadCustomSourceNames() {
  Names().loaded = false;
  Names().names.clear();
}

}  // namespace cv
