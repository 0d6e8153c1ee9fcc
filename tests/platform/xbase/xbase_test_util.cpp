#include "xbase_test_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/folders.h"

namespace cv::xbase::test {

std::string ScratchDir(const std::string& name) {
  const std::string dir = PrivateTempFolder() + "xbase-" + name + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PatchFile(const std::string& path, uint64_t offset, std::string_view bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint64_t FileSizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string r;
  for (unsigned char c : bytes) {
    r += kDigits[c >> 4];
    r += kDigits[c & 15];
  }
  return r;
}

namespace {

std::string Normalised(Table& t, int i) {
  const FieldInfo& f = t.Field(i);
  std::string_view raw = t.FieldRaw(i);
  switch (f.type) {
    case 'C': {
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
      return std::string(raw);
    }
    case 'N':
    case 'F': {
      if (raw.find_first_not_of(' ') == std::string_view::npos) return "";
      char buf[64];
      if (f.decimals > 0) {
        std::snprintf(buf, sizeof buf, "%.*f", f.decimals, t.FieldDouble(i));
      } else {
        std::snprintf(buf, sizeof buf, "%ld", t.FieldLong(i));
      }
      return buf;
    }
    case 'D': {
      int y, m, d;
      return t.FieldDate(i, y, m, d) ? std::string(raw.substr(0, 8)) : "";
    }
    case 'L':
      if (raw.empty()) return "";
      if (std::string_view("TtYy").find(raw[0]) != std::string_view::npos) return "T";
      if (std::string_view("FfNn").find(raw[0]) != std::string_view::npos) return "F";
      return "";
    case 'M': {
      std::string bytes;
      t.ReadMemo(i, bytes);
      return bytes;
    }
    default:
      return std::string(raw);
  }
}

}  // namespace

std::string Dump(Table& t) {
  std::string out, live, dead;
  for (int i = 0; i < t.FieldCount(); ++i) {
    const FieldInfo& f = t.Field(i);
    out += "F " + f.name + " " + f.type + " " + std::to_string(f.width) + " " + std::to_string(f.decimals) + "\n";
  }
  for (t.Top(); !t.Eof(); t.Skip(1)) {
    std::string line = t.Deleted() ? "X" : "R";
    for (int i = 0; i < t.FieldCount(); ++i) line += " " + Hex(Normalised(t, i));
    (t.Deleted() ? dead : live) += line + "\n";
  }
  return out + live + dead;
}

int Run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PythonOracle() {
  const std::string py = "/usr/bin/python3";
  if (Run(py + " -c 'import dbf, dbfread' 2>/dev/null", nullptr) != 0) return "";
  return py + " " CV_TEST_TOOLS_DIR "/../platform/xbase/oracle.py";
}

std::string PerlOracle() {
  if (Run("perl -MXBase -e 1 2>/dev/null", nullptr) != 0) return "";
  return "perl " CV_TEST_TOOLS_DIR "/../platform/xbase/oracle.pl";
}

std::vector<FieldDef> ArticleFields() {
  return {{"ID", 'N', 10, 0},       {"DATE", 'D', 8, 0},      {"ARTDATE", 'D', 8, 0},  {"PAPER", 'C', 240, 0},
          {"SECTION", 'C', 240, 0}, {"TITLE", 'C', 240, 0},   {"AUTHOR", 'C', 240, 0}, {"URL", 'C', 254, 0},
          {"FRAME", 'C', 240, 0},   {"TEXT", 'M', 10, 0},     {"READ", 'N', 1, 0},     {"ATTR", 'N', 10, 0},
          {"RELEVANCE", 'N', 10, 0}, {"PIX", 'N', 10, 0},     {"NUM", 'N', 10, 0}};
}

}  // namespace cv::xbase::test
