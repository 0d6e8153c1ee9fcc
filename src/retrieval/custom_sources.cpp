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

namespace {

// Runs `body` on the names, loaded, under their lock; what the loading had to say is
// reported after the lock is let go (the message may wait for the user).
template <class Body>
auto WithLoadedNames(Body body) -> decltype(body(Names())) {
  std::string notice;
  auto result = [&] {
    std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
    LoadCustomSourceNames();
    notice.swap(Names().notice);
    return body(Names());
  }();
  ReportNotice(std::move(notice));
  return result;
}

}  // namespace

std::string LookupCustomSourceName(const std::string& host) {
  return WithLoadedNames([&](const NameMap& map) {
    const auto it = map.names.find(host);
    return it != map.names.end() ? it->second : std::string();
  });
}

void LoadCustomSourceNames() {
  NameMap& map = Names();
  if (map.loaded) return;
  map.names.clear();
  map.loaded = true;
  // A file that is not a regular file, is larger than any list of names or is no text
  // is moved aside (the next save cannot lose it) and said; the map stays empty. Line
  // ends and byte-order marks of other systems read as the program's own.
  DataFileRead file = ReadDataTextFile(FilePath(), kMaxCustomSourcesBytes);
  if (file.status == DataFileRead::kRefused) map.notice = std::move(file.message);
  if (file.status != DataFileRead::kRead) return;
  const std::string* text = &file.bytes;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + at, end - at);
    at = end + 1;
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
  return WithLoadedNames([&](NameMap& map) {
    const std::string key = OneLineField(host);
    if (key.empty()) return false;
    if (name.empty())
      map.names.erase(key);
    else
      map.names[key] = OneLineField(name);
    return SaveCustomSourceNames();
  });
}

std::map<std::string, std::string> CustomSourceNames() {
  return WithLoadedNames([](const NameMap& map) { return map.names; });
}

void UnloadCustomSourceNames() {
  Names().loaded = false;
  Names().names.clear();
}

}  // namespace cv
