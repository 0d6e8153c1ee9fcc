/*
 * Keeps named values, grouped under keys, in one text file for each root. Lookups go through
 * ReadTree, which parses the file again only when its stamp has changed and hands out a copy of
 * the cached tree. Changes go through Modify, which reads the file afresh under a file lock, lets
 * a callback edit one key, writes the whole tree back and then renews the cache. Parse and
 * Serialize are the two directions of the format and must be changed together.
 */
#include "platform/settings_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

// Folds only ASCII letters: "Path" equals "PATH", but cp1252 letters above 0x7F, such as 0xC4 and
// 0xE4, stay different. The outcome does not depend on the locale.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Identifies the file's present state by inode, size and modification time, or "-" when stat
// fails. The text is only compared for equality, so the nanoseconds need no padding.
std::string Stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// String values are written as UTF-8 between quotes; quote, backslash and control
// bytes are escaped so that any cp1252 text survives a round trip.
std::string Quote(const std::string& cp1252) {
  std::string out = "\"";
  for (char c : Cp1252ToUtf8(cp1252)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      // A newline becomes \x0a, so a value never spans lines; Parse splits the text at newlines
      // before it unquotes anything. UTF-8 bytes from 0x80 up pass unchanged.
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text starting at s[i] == '"'; returns false when unterminated.
bool Unquote(const std::string& s, size_t& i, std::string& out) {
  std::string utf8;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      // Leaves i just past the closing quote, where Parse expects the '=' after a name.
      ++i;
      out = Utf8ToCp1252(utf8);
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      c = s[++i];
      if (c == 'x' && i + 2 < s.size()) {
        // Takes exactly two hex digits, as Quote writes them: \x41 adds the byte 0x41, 'A'. Bytes
        // are gathered as UTF-8 and converted only at the closing quote, so a multi-byte character
        // is complete by then.
        utf8 += static_cast<char>(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
        continue;
      }
    }
    utf8 += c;
  }
  return false;
}

std::string DefaultPath(RegRoot root) {
  if (root == RegRoot::CurrentUser) {
    if (const char* p = std::getenv("CLIPVANE_REGISTRY_FILE"); p && *p) return p;
    return ConfigFolder() + "registry";
  }
  if (const char* p = std::getenv("CLIPVANE_SERVER_SETTINGS"); p && *p) return p;
  return "/etc/clipvane/server-settings";
}

std::mutex g_rootsMutex;
// Indexed by the number of the RegRoot, so its values must stay 0 and 1.
std::unique_ptr<SettingsStore> g_roots[2];

}  // namespace

RegValue RegValue::Dword(uint32_t v) {
  RegValue r;
  r.type = RegType::Dword;
  r.bytes.resize(4);
  // Lowest byte first, whatever the machine's order: 0x12345678 is kept as 78 56 34 12. Serialize
  // puts the number together in the same order.
  for (int k = 0; k < 4; ++k) r.bytes[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return r;
}

RegValue RegValue::Str(std::string s) {
  RegValue r;
  r.type = RegType::String;
  r.bytes = std::move(s);
  return r;
}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

SettingsStore& SettingsStore::ForRoot(RegRoot root) {
  std::lock_guard lock(g_rootsMutex);
  auto& slot = g_roots[static_cast<int>(root)];
  if (!slot) slot = std::make_unique<SettingsStore>(DefaultPath(root));
  return *slot;
}

// Destroys the root's earlier store, so a reference that ForRoot gave out before must not be used
// afterwards.
void SettingsStore::SetRootPath(RegRoot root, const std::string& path) {
  std::lock_guard lock(g_rootsMutex);
  g_roots[static_cast<int>(root)] = std::make_unique<SettingsStore>(path);
}

SettingsStore::Tree SettingsStore::Parse(const std::string& text) {
  Tree tree;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comments and lines that are not understood do not enter the tree, so the next Modify writes
    // the file without them.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      tree.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    if (tree.empty() || line[0] != '"') continue;  // a value outside a key: skip it
    size_t i = 0;
    std::string name;
    if (!Unquote(line, i, name) || i >= line.size() || line[i] != '=') continue;
    ++i;
    RegValue value;
    // For a line such as "a"= the index equals the line's length; compare accepts that position
    // and finds no match.
    if (line.compare(i, 6, "dword:") == 0) {
      value = RegValue::Dword(static_cast<uint32_t>(std::strtoul(line.c_str() + i + 6, nullptr, 16)));
    } else if (i < line.size() && line[i] == '"') {
      std::string s;
      if (!Unquote(line, i, s)) continue;
      value = RegValue::Str(std::move(s));
    } else {
      continue;
    }
    auto& values = tree.back().values;
    bool replaced = false;
    for (auto& v : values)
      if (EqualNoCase(v.name, name)) {
        // Of repeated names under one key the last value wins, in the place and spelling of the
        // first.
        v.value = value;
        replaced = true;
      }
    if (!replaced) values.push_back({std::move(name), std::move(value)});
  }
  return tree;
}

std::string SettingsStore::Serialize(const Tree& tree) {
  std::string out = "; Clipvane settings: one [key] a section, \"name\"=dword:hex or \"name\"=\"text\"\n";
  for (const auto& key : tree) {
    out += "\n[" + key.path + "]\n";
    for (const auto& v : key.values) {
      out += Quote(v.name) + "=";
      if (v.value.type == RegType::Dword) {
        uint32_t d = 0;
        for (int k = 0; k < 4 && k < static_cast<int>(v.value.bytes.size()); ++k)
          d |= static_cast<uint32_t>(static_cast<unsigned char>(v.value.bytes[k])) << (8 * k);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
      } else {
        out += Quote(v.value.bytes);
      }
      out += '\n';
    }
  }
  return out;
}

SettingsStore::Key* SettingsStore::FindKey(Tree& tree, const std::string& key) {
  for (auto& k : tree)
    if (EqualNoCase(k.path, key)) return &k;
  return nullptr;
}

SettingsStore::Tree SettingsStore::ReadTree() {
  std::lock_guard lock(mutex_);
  // Taken before the read: if the file changes in between, the older stamp is cached and the next
  // call parses again.
  const std::string stamp = Stamp(path_);
  if (stamp != cacheStamp_) {
    const auto text = ReadOwnSettingsFile(path_);
    cache_ = text ? Parse(*text) : Tree{};
    cacheStamp_ = stamp;
  }
  return cache_;
}

bool SettingsStore::KeyExists(const std::string& key) {
  Tree tree = ReadTree();
  return FindKey(tree, key) != nullptr;
}

std::optional<RegValue> SettingsStore::Get(const std::string& key, const std::string& name) {
  Tree tree = ReadTree();
  if (Key* k = FindKey(tree, key))
    for (const auto& v : k->values)
      if (EqualNoCase(v.name, name)) return v.value;
  return std::nullopt;
}

std::vector<std::string> SettingsStore::ValueNames(const std::string& key) {
  Tree tree = ReadTree();
  std::vector<std::string> names;
  if (Key* k = FindKey(tree, key))
    for (const auto& v : k->values) names.push_back(v.name);
  return names;
}

bool SettingsStore::Modify(const std::string& key, bool create,
                           const std::function<bool(Key&)>& op) {
  std::lock_guard lock(mutex_);
  const auto slash = path_.rfind('/');
  if (slash != std::string::npos && !MakeDirs(path_.substr(0, slash), 0700)) return false;
  FileLock fileLock(path_);
  if (!fileLock.Held()) return false;
  // Re-read under the lock: another program may have written since our last read. A
  // file that is there but cannot be read is not replaced by one that has lost its values.
  std::string unreadable;
  const auto text = ReadOwnSettingsFile(path_, &unreadable);
  if (!unreadable.empty()) return false;
  Tree tree = text ? Parse(*text) : Tree{};
  Key* k = FindKey(tree, key);
  if (!k) {
    if (!create) return false;
    tree.push_back({key, {}});
    k = &tree.back();
  }
  // The pointer k goes into the local tree, so op must not keep it. The file is written whatever
  // op returns; its result only becomes the answer once the write has succeeded.
  const bool result = op(*k);
  if (!WriteFileAtomic(path_, Serialize(tree), 0600)) return false;
  cache_ = std::move(tree);
  // Stamped while the file lock is still held, so the next ReadTree can use this tree without
  // parsing the file.
  cacheStamp_ = Stamp(path_);
  return result;
}

bool SettingsStore::Set(const std::string& key, const std::string& name, const RegValue& value) {
  return Modify(key, true, [&](Key& k) {
    for (auto& v : k.values)
      if (EqualNoCase(v.name, name)) {
        v.value = value;
        return true;
      }
    k.values.push_back({name, value});
    return true;
  });
}

bool SettingsStore::CreateKey(const std::string& key) {
  return Modify(key, true, [](Key&) { return true; });
}

bool SettingsStore::Delete(const std::string& key, const std::string& name) {
  // A missing key ends here, before Modify makes folders or takes the lock. Modify looks again
  // with create off, since the key may vanish in between. Deleting a value that the key does not
  // have still rewrites the file and gives true.
  if (!KeyExists(key)) return false;
  return Modify(key, false, [&](Key& k) {
    std::erase_if(k.values, [&](const Value& v) { return EqualNoCase(v.name, name); });
    return true;
  });
}

}  // namespace cv
