#include "platform/string_table.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

// Readers share the lock (the server's threads ask for texts side by side); loading
// takes it alone.
std::shared_mutex g_mutex;
std::unordered_map<int, std::string> g_table;
bool g_loaded = false;

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      switch (s[++i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += s[i]; break;
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

void ParseInto(const std::string& text, std::unordered_map<int, std::string>& table, int& count) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    char* endp = nullptr;
    const long id = std::strtol(line.c_str(), &endp, 10);
    if (endp != line.c_str() + tab) continue;
    table[static_cast<int>(id)] = Utf8ToCp1252(Unescape(line.substr(tab + 1)));
    ++count;
  }
}

int LoadFolder(const std::string& folder, std::unordered_map<int, std::string>& table) {
  std::vector<std::string> files;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) files.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end());
  int count = 0;
  for (const auto& f : files)
    if (const auto text = ReadWholeFile(JoinPath(folder, f))) ParseInto(*text, table, count);
  return count;
}

}  // namespace

int LoadStringTableFrom(const std::string& folder) {
  std::unordered_map<int, std::string> table;
  const int n = LoadFolder(folder, table);
  std::lock_guard lock(g_mutex);
  g_table = std::move(table);
  g_loaded = true;
  return n;
}

int LoadStringTableFromText(std::string_view text) {
  std::unordered_map<int, std::string> table;
  int n = 0;
  ParseInto(std::string(text), table, n);
  std::lock_guard lock(g_mutex);
  g_table = std::move(table);
  g_loaded = true;
  return n;
}

std::string LoadResString(int id) {
  const auto find = [id] {
    const auto it = g_table.find(id);
    return it == g_table.end() ? std::string() : it->second;
  };
  {
    std::shared_lock lock(g_mutex);
    if (g_loaded) return find();
  }
  std::lock_guard lock(g_mutex);
  if (!g_loaded) {
    LoadFolder(ResourceFolder() + "strings", g_table);
    g_loaded = true;
  }
  return find();
}

std::string LoadResStringWith(int id, std::initializer_list<std::string_view> values) {
  std::string text = LoadResString(id);
  size_t from = 0;
  for (const std::string_view value : values) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

}  // namespace cv
